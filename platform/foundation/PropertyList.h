#pragma once
// XML property lists to and from QVariant.
//   string <-> QString, integer <-> qint64, real <-> double, true/false <-> bool,
//   date <-> QDateTime (UTC), data <-> QByteArray, array <-> QVariantList,
//   dict <-> QVariantMap.
// Values of other types cannot be written: toXml reports them instead of
// silently dropping them.
#include "platform/foundation/Files.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace platform::plist {

// Null when the value holds something a property list cannot store; error says what.
std::optional<QByteArray> toXml(const QVariant &value, QString *error = nullptr);

// Null for text that is not a well-formed XML property list.
std::optional<QVariant> fromXml(const QByteArray &xml, QString *error = nullptr);

// File forms: reading reports a missing file as an error too; writing is atomic.
std::optional<QVariant> readFile(const QString &path, QString *error = nullptr);
bool writeFile(const QString &path, const QVariant &value, mode_t mode = 0644, QString *error = nullptr,
               files::Durability durability = files::Durability::OnDisk);

} // namespace platform::plist
