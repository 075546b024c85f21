#pragma once
// Text decoding shared by everything that reads bytes from outside, the cut
// of a long outside text for display, and the letters of names the program
// makes itself.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform {

// The bytes as UTF-8, or null when they are not valid UTF-8.
std::optional<QString> decodeUtf8Strict(const QByteArray &bytes);
// The bytes as UTF-8, each sequence that is not UTF-8 read as U+FFFD: for a
// text of many people's words (the service passes what its users wrote
// through as bytes), where one bad byte must not cost the rest.
QString decodeUtf8Replacing(const QByteArray &bytes);

// The text when it has at most maxCharacters characters (UTF-16 units);
// otherwise its start, cut where a character ends (never inside a surrogate
// pair or between a letter and its combining marks) to leave room for the
// ellipsis that follows it.
QString shortenedForDisplay(const QString &text, qsizetype maxCharacters);
// The longest message from outside (a service's error text) an alert shows.
inline constexpr qsizetype kMaxShownOutsideMessage = 1000;

// A to Z, a to z or 0 to 9 (no other script's letters or digits).
inline bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace platform
