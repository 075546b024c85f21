#pragma once
// The archived form of colours, fonts and attributed strings that the user
// defaults hold as data ("borderColor", "commentTextFont",
// "standardDescMessage").
//
// archive() writes a small header ("GLMA" and a version byte) and the value in
// Qt's data-stream form; unarchive() gives back the value, or an invalid
// QVariant for data that is not such an archive, is cut short, or holds a
// kind of value that is not archived here. Colours and fonts are Qt GUI types:
// reading and writing them needs the GUI library loaded (any program with a
// window has it); the archive itself depends on Qt Core only.
//
// An attributed string is a dictionary holding its text under "string" (the
// only attribute kept).
#include <QByteArray>
#include <QVariant>

namespace platform {

// Empty for a value of another kind.
QByteArray archive(const QVariant &value);
QVariant unarchive(const QByteArray &data);

QVariantMap attributedString(const QString &text);
// The text of an archived or unarchived attributed string; empty when none.
QString attributedStringText(const QVariant &value);

} // namespace platform
