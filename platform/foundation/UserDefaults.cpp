#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QFile>
#include <QFileInfo>

namespace platform {

UserDefaults::UserDefaults(QString path)
    : m_path(std::move(path))
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

UserDefaults &UserDefaults::standard()
{
    static UserDefaults *instance = new UserDefaults(folders::defaultsFile());
    return *instance;
}

void UserDefaults::loadLocked()
{
    m_registered.clear();
    m_persistent.clear();
    m_dirty = false;
    // What a killed save left behind goes first (each is a whole copy, token
    // and all); a save under way in another process is left alone.
    files::removeStaleTemporaries(QFileInfo(m_path).absolutePath());
    if (!QFile::exists(m_path))
        return;
    QString error;
    const auto value = plist::readFile(m_path, &error);
    if (value && value->typeId() == QMetaType::QVariantMap) {
        m_persistent = value->toMap();
        return;
    }
    if (!value && !QFile(m_path).open(QIODevice::ReadOnly)) {
        // Unreadable rather than corrupt (permissions): leave it where it is.
        log(QStringLiteral("UserDefaults: cannot read %1: %2").arg(m_path, error));
        return;
    }
    if (value)
        error = QStringLiteral("the top level is not a dictionary");
    const QString aside = files::setAside(m_path);
    log(QStringLiteral("UserDefaults: %1 is corrupt (%2); set aside as %3, starting from defaults")
            .arg(m_path, error, aside.isEmpty() ? QStringLiteral("(rename failed)") : aside));
}

void UserDefaults::reloadFromDisk()
{
    std::lock_guard lock(m_mutex);
    loadLocked();
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_persistent.constFind(key);
    if (it != m_persistent.cend())
        return *it;
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return QString();
    }
}

qint64 UserDefaults::integerForKey(const QString &key) const
{
    return objectForKey(key).toLongLong();
}

double UserDefaults::doubleForKey(const QString &key) const
{
    return objectForKey(key).toDouble();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        return s == QLatin1String("yes") || s == QLatin1String("true") || s.toLongLong() != 0;
    }
    return v.toBool();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &v : arrayForKey(key)) {
        if (v.typeId() != QMetaType::QString)
            return QStringList();
        out.append(v.toString());
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(m_mutex);
    m_persistent.insert(key, value);
    m_dirty = true;
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    std::lock_guard lock(m_mutex);
    if (m_persistent.remove(key))
        m_dirty = true;
}

bool UserDefaults::synchronize()
{
    std::lock_guard writing(m_writeMutex);
    QVariantMap snapshot;
    {
        std::lock_guard lock(m_mutex);
        if (!m_dirty)
            return true;
        snapshot = m_persistent;
        m_dirty = false;
    }
    QString error;
    // The file holds the access token: owner only.
    if (plist::writeFile(m_path, snapshot, 0600, &error))
        return true;
    log(QStringLiteral("UserDefaults: cannot save %1: %2").arg(m_path, error));
    std::lock_guard lock(m_mutex);
    m_dirty = true;
    return false;
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard lock(m_mutex);
    return m_persistent;
}

} // namespace platform
