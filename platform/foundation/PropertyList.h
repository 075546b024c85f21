#pragma once
// XML property lists to and from QVariant.
//   string <-> QString, integer <-> qint64, real <-> double, true/false <-> bool,
//   date <-> QDateTime (UTC), data <-> QByteArray, array <-> QVariantList,
//   dict <-> QVariantMap.
// Values of other types cannot be written: toXml reports them instead of
// silently dropping them.
#include "platform/foundation/Files.h"
#include "platform/foundation/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

namespace platform::plist {

// Null when the value holds something a property list cannot store; error says what.
std::optional<QByteArray> toXml(const QVariant &value, QString *error = nullptr);

// Null for text that is not a well-formed XML property list.
std::optional<QVariant> fromXml(const QByteArray &xml, QString *error = nullptr);

// The bound of a property list read from a file when its reader names none.
// The program's readers each name the bound of their own kind of file; this
// one serves a test's look at a file it has just written.
inline constexpr qint64 kMaxPropertyListFileBytes = 64 * 1024 * 1024;

// File forms: reading reports a missing file as an error too; writing is atomic.
// The file is opened without blocking and read only when it is a regular
// file of at most maxBytes (a symbolic link is followed to it); refusal, when
// given, says why one was not read (Refusal::None: read, but no property list).
std::optional<QVariant> readFile(const QString &path, QString *error = nullptr,
                                 qint64 maxBytes = kMaxPropertyListFileBytes, files::Refusal *refusal = nullptr);
bool writeFile(const QString &path, const QVariant &value, mode_t mode = 0644, QString *error = nullptr,
               files::Durability durability = files::Durability::OnDisk);

} // namespace platform::plist
