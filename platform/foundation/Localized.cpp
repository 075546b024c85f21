#include "platform/foundation/Localized.h"

#include "platform/foundation/Log.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace platform {
namespace {
const QHash<QString, QString> &table()
{
    static const QHash<QString, QString> strings = [] {
        QHash<QString, QString> out;
        QFile file(QStringLiteral(":/strings/en.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            log(QStringLiteral("localized: no string table in the resources"));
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
    }();
    return strings;
}
} // namespace

QString localized(const QString &key)
{
    const auto &t = table();
    auto it = t.constFind(key);
    return it == t.cend() ? key : *it;
}

} // namespace platform
