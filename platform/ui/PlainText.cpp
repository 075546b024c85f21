#include "platform/ui/PlainText.h"

#include "platform/foundation/Text.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace platform::ui {

namespace {

bool breaksLine(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == QChar::LineSeparator
           || c == QChar::ParagraphSeparator || c == u'\u0085';
}

// An embedding, an override, the end of one, or an isolate.
bool isDirectionControl(char16_t u)
{
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// The text without its direction controls, up to `characters` of what is
// left when `characters` is not negative. Only so much of the text is
// copied.
QString withoutControls(const QString &text, qsizetype characters = -1)
{
    const qsizetype end = characters < 0 ? text.size() : std::min(text.size(), characters);
    const auto first = std::find_if(text.cbegin(), text.cbegin() + end, [](QChar c) { return isDirectionControl(c.unicode()); });
    if (first == text.cbegin() + end)
        return text.left(end); // none: the text itself, shared, when it is whole
    QString kept;
    kept.reserve(characters < 0 ? text.size() : std::min(text.size(), characters));
    for (const QChar c : text) {
        if (characters >= 0 && kept.size() == characters)
            break;
        if (!isDirectionControl(c.unicode()))
            kept.append(c);
    }
    return kept;
}

// The text on one line, as written, cut at `characters`. Only its start is
// copied: the work does not grow with the text.
QString oneLine(const QString &text, qsizetype characters)
{
    // A few more than kept, so that the cut finds where a character ends.
    QString line = withoutControls(text, characters + 8);
    if (std::any_of(line.cbegin(), line.cend(), breaksLine)) {
        for (QChar &c : line)
            if (breaksLine(c))
                c = u' ';
    }
    return platform::shortenedForDisplay(line, characters);
}

bool setsDirection(QChar c)
{
    const char16_t u = c.unicode();
    return isDirectionControl(u) || u == 0x200E || u == 0x200F || u == 0x061C;
}

QString isolatedLine(const QString &line)
{
    if (std::none_of(line.cbegin(), line.cend(), setsDirection))
        return line;
    return QChar(0x2068) + line + QChar(0x2069);
}

} // namespace

QString lineOfWords(const QString &words)
{
    return isolatedLine(oneLine(words, kMaxLineCharacters));
}

QString wordsAsWritten(const QString &words)
{
    if (std::none_of(words.cbegin(), words.cend(), [](QChar c) { return isDirectionControl(c.unicode()); }))
        return words;
    return withoutControls(words);
}

QString isolatedLines(const QString &given)
{
    if (std::none_of(given.cbegin(), given.cend(), setsDirection))
        return given;
    const QString text = wordsAsWritten(given);
    QStringList lines = text.split(u'\n');
    for (QString &line : lines)
        line = isolatedLine(line);
    return lines.join(u'\n');
}

QString plainToolTip(const QString &given)
{
    // At most so many lines of at most so many characters.
    QString text;
    qsizetype from = 0;
    for (qsizetype lines = 0; from <= given.size(); ++lines) {
        if (lines == kMaxTipLines) {
            text.append(QStringLiteral("\n\u2026"));
            break;
        }
        qsizetype end = given.indexOf(u'\n', from);
        if (end < 0)
            end = given.size();
        if (lines > 0)
            text.append(u'\n');
        text.append(isolatedLine(oneLine(given.mid(from, std::min(end - from, kMaxTipLineCharacters + 8)),
                                         kMaxTipLineCharacters)));
        from = end + 1;
    }
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaped, in a paragraph that keeps the text's own spaces and line
    // breaks and still wraps a long line.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QLatin1String("<br>"));
    return QLatin1String("<p style=\"white-space:pre-wrap\">") + escaped + QLatin1String("</p>");
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    if (widget)
        widget->setToolTip(plainToolTip(text));
}

void setPlainToolTip(QAction *action, const QString &text)
{
    if (action)
        action->setToolTip(plainToolTip(text));
}

QString literalMenuText(const QString &title)
{
    return oneLine(title, kMaxMenuItemCharacters).replace(u'&', QLatin1String("&&"));
}

QString writtenMenuText(const QString &text)
{
    QString written;
    written.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A single "&" marks the next letter; "&&" is an "&" of the title.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        written.append(text[i]);
    }
    return written;
}

void makePlainTextLabel(QLabel *label)
{
    if (!label)
        return;
    label->setTextFormat(Qt::PlainText);
    label->setOpenExternalLinks(false);
}

void makePlainTextAlert(QMessageBox *box)
{
    if (!box)
        return;
    box->setTextFormat(Qt::PlainText);
    // The title's label and the message's; the message's is made when the
    // message is set.
    for (QLabel *label : box->findChildren<QLabel *>())
        if (label->objectName() == QLatin1String("qt_msgbox_label")
            || label->objectName() == QLatin1String("qt_msgbox_informativelabel"))
            makePlainTextLabel(label);
}

} // namespace platform::ui
