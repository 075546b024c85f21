#include "app/ListStateStore.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QFile>
#include <QFileInfo>

ListStateStore::Stored ListStateStore::read(const QString &path) const
{
    Stored stored;
    const auto unsaved = m_unsaved.constFind(path);
    if (unsaved != m_unsaved.cend()) {
        stored.outcome = Outcome::Read;
        stored.state = *unsaved;
        return stored;
    }
    if (!QFileInfo::exists(path))
        return stored;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        stored.outcome = Outcome::Unreadable;
        stored.error = file.errorString();
        return stored;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        stored.outcome = Outcome::Unreadable;
        stored.error = file.errorString();
        return stored;
    }
    const auto value = platform::plist::fromXml(bytes, &stored.error);
    if (!value || value->typeId() != QMetaType::QVariantMap) {
        stored.outcome = Outcome::Corrupt;
        if (value)
            stored.error = QStringLiteral("the top level is not a dictionary");
        return stored;
    }
    stored.outcome = Outcome::Read;
    stored.state = value->toMap();
    return stored;
}

bool ListStateStore::exists(const QString &path) const
{
    return m_unsaved.contains(path) || QFileInfo::exists(path);
}

bool ListStateStore::write(const QString &path, const QVariantMap &state, QString *error)
{
    m_unsaved.insert(path, state);
    return writeUnsaved(error);
}

void ListStateStore::remove(const QString &path)
{
    m_unsaved.remove(path);
    QFile::remove(path);
}

bool ListStateStore::writeUnsaved(QString *error)
{
    for (auto it = m_unsaved.begin(); it != m_unsaved.end();) {
        QString why;
        if (platform::plist::writeFile(it.key(), it.value(), 0644, &why)) {
            it = m_unsaved.erase(it);
            continue;
        }
        platform::log(QStringLiteral("state file not saved, kept in memory: %1").arg(why));
        if (error)
            *error = why;
        ++it;
    }
    return m_unsaved.isEmpty();
}
