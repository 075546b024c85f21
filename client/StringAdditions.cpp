/*
 * Tests, counts and replaces characters in UTF-16 text. The set functions return stateless
 * predicates; one private scan runs them for both the contains tests and the replacement, and
 * reports each match's length so that the caller can step over a whole surrogate pair. Substring
 * counting relies on QString::indexOf instead.
 */
#include "client/StringAdditions.h"

#include <QStringView>

namespace {

// The character starting at `i` and the number of code units it takes (2 for a
// surrogate pair, otherwise 1).
char32_t characterAt(QStringView text, qsizetype i, qsizetype *units)
{
    const QChar c = text[i];
    // The bound is checked before the next unit is read, so a high surrogate at the very end is
    // returned as itself.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        *units = 2;
        return QChar::surrogateToUcs4(c, text[i + 1]);
    }
    *units = 1;
    return c.unicode();
}

// Position of the first character of the set at or after `from`, or -1; the
// character's length in code units goes to `units`.
qsizetype indexOfCharacterFromSet(QStringView text, const GRVCharacterSet &set, qsizetype from,
                                  qsizetype *units)
{
    // Calling an empty std::function would throw, so the empty set is answered here.
    if (!set)
        return -1;
    for (qsizetype i = from; i < text.size(); i += *units) {
        if (set(characterAt(text, i, units)))
            return i;
    }
    return -1;
}

} // namespace

GRVCharacterSet punctuationCharacterSet()
{
    return [](char32_t c) { return QChar::isPunct(c); };
}

GRVCharacterSet whitespaceCharacterSet()
{
    // The tab is a control character by category, so it has to be named beside the space
    // separators.
    return [](char32_t c) { return c == U'\t' || QChar::category(c) == QChar::Separator_Space; };
}

GRVCharacterSet uppercaseLetterCharacterSet()
{
    return [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        return category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase;
    };
}

bool containsUppercaseElements(const QString &text)
{
    qsizetype units = 0;
    return indexOfCharacterFromSet(text, uppercaseLetterCharacterSet(), 0, &units) >= 0;
}

bool containsWhitespaceElements(const QString &text)
{
    qsizetype units = 0;
    return indexOfCharacterFromSet(text, whitespaceCharacterSet(), 0, &units) >= 0;
}

qsizetype numberOfOccurrencesOfString(const QString &text, const QString &string, Qt::CaseSensitivity cs)
{
    // An empty string would match without moving the search on, since the step below adds its
    // size, and the loop would not end.
    if (string.isEmpty())
        return 0;
    qsizetype count = 0;
    // Counting "aa" in "aaaa" finds 0, then 2, then nothing from 4 on: the count is 2.
    for (qsizetype at = text.indexOf(string, 0, cs); at >= 0; at = text.indexOf(string, at + string.size(), cs))
        ++count;
    return count;
}

QString stringByReplacingOccurrencesOfCharactersFromSet(const QString &text, const GRVCharacterSet &set,
                                                        const QString &replacement)
{
    qsizetype units = 0;
    qsizetype at = indexOfCharacterFromSet(text, set, 0, &units);
    if (at < 0)
        return text;

    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    // Everything before copied is already in result. Replacing "-" by "--" in "a-b": the match at
    // 1 appends "a" and "--", copied becomes 2, and the tail "b" follows after the loop.
    while (at >= 0) {
        result.append(QStringView(text).mid(copied, at - copied));
        result.append(replacement);
        copied = at + units;
        at = indexOfCharacterFromSet(text, set, copied, &units);
    }
    result.append(QStringView(text).mid(copied));
    return result;
}
