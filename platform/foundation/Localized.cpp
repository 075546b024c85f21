/*
 * Loads tables of texts from JSON resources on first use and keeps them for the rest of the
 * process. Lookups fall back to the key, and the forms that take arguments pass the result through
 * formatted(), which fills the markers.
 */
#include "platform/foundation/Localized.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <QMutex>

#include <map>

namespace platform {
namespace {
// A missing or unreadable table is logged and comes back empty, so its lookups yield the keys. A
// value that is not a string becomes an empty text, not its key.
QHash<QString, QString> readTable(const QString &path)
{
    QHash<QString, QString> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        log(QStringLiteral("localized: no string table %1 in the resources").arg(path));
        return out;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (!doc.isObject()) {
        log(QStringLiteral("localized: the string table is not readable: %1").arg(error.errorString()));
        return out;
    }
    const QJsonObject obj = doc.object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> strings = readTable(QStringLiteral(":/strings/en.json"));
    return strings;
}

// The other tables, each read once when first asked for; never emptied, so
// a reference handed out stays valid.
const QHash<QString, QString> &namedTable(const QString &name)
{
    static QMutex mutex;
    static std::map<QString, QHash<QString, QString>> tables;
    // Held while the file is read, so two threads never load the same table twice. Map nodes stay
    // put when others are added, so the returned reference remains good after the lock is
    // released.
    QMutexLocker lock(&mutex);
    auto it = tables.find(name);
    if (it == tables.end())
        it = tables.emplace(name, readTable(QStringLiteral(":/strings/%1.json").arg(name))).first;
    return it->second;
}
} // namespace

QString localized(const StringTable &table, const QString &key, const QStringList &arguments)
{
    const auto &t = namedTable(table.name);
    auto it = t.constFind(key);
    return formatted(it == t.cend() ? key : *it, arguments);
}

// Returns the text unfilled: a "%%" in it stays two signs here.
QString localized(const QString &key)
{
    const auto &t = table();
    auto it = t.constFind(key);
    return it == t.cend() ? key : *it;
}

QString localized(const QString &key, const QStringList &arguments)
{
    return formatted(localized(key), arguments);
}

QString formatted(const QString &format, const QStringList &arguments)
{
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c != u'%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const QChar next = format[i + 1];
        if (next == u'%') {
            out += u'%';
            ++i;
        } else if (next >= u'1' && next <= u'9' && next.unicode() - u'1' < arguments.size()) {
            // One digit makes a marker, so "%12" is argument 1 followed by "2". With the arguments
            // "3" and "%1", "%1 of %2" gives "3 of %1".
            out += arguments[next.unicode() - u'1'];
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace platform
