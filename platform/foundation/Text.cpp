/*
 * Turns raw bytes into text, either refusing or replacing invalid UTF-8, and cuts long text at a
 * grapheme boundary.
 */
#include "platform/foundation/Text.h"

#include <QStringDecoder>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace platform {

std::optional<QString> decodeUtf8Strict(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs on assignment to QString, so hasError means something only after this
    // line.
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString decodeUtf8Replacing(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder(bytes);
}

QString shortenedForDisplay(const QString &text, qsizetype maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    static const QString kEllipsis = QStringLiteral("\u2026");
    const qsizetype room = std::max<qsizetype>(0, maxCharacters - kEllipsis.size());
    // The last character boundary at or before the room left.
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
    boundaries.setPosition(room);
    // With a limit of 10, room is 9; if that splits a surrogate pair starting at 8, the cut is 8.
    const qsizetype cut = boundaries.isAtBoundary() ? room : std::max<qsizetype>(0, boundaries.toPreviousBoundary());
    return text.left(cut) + kEllipsis;
}

} // namespace platform
