/*
 * Picks values, lines and photo elements out of reply text by searching it in place, without
 * building a document tree. The multi-character searches go through find(); findWhole() adds the
 * check for a whole name, and valueAfter() cuts at the next quote. Returned views point into the
 * caller's text, which must outlive them. The second half writes and takes apart cache keys of
 * quoted fields: keyFields() is the one parser, and ListKey builds on it to take the page field
 * out and put another in. Nothing is kept between calls.
 */
#include "client/ReplyText.h"

#include <QStringList>
#include <array>
#include <limits>

namespace replytext {

namespace {
constexpr QStringView kPhotoClosing = u"</photo>";

bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'\v';
}
} // namespace

namespace {
// How often a character turns up in a reply, roughly: the search skips along
// the needle's rarest character. A table for ASCII, since every search asks it
// for each character of its needle.
constexpr int rawCommonness(char16_t c)
{
    // Only the order of these ranks counts. A badly chosen rank costs speed but no match, since
    // find() compares the whole needle anyway.
    if (c == u'<' || c == u'>')
        return 1;
    if ((c >= u'A' && c <= u'Z') || c == u'_' || c == u'q' || c == u'x' || c == u'z' || c == u'j' || c == u'k')
        return 2;
    if (c >= 128)
        return 3;
    switch (c) {
    case u'w': case u'v': case u'y': case u'b': case u'g': case u'p': case u'f': case u'm': case u'u': case u'c':
    case u'h': case u'l': case u'd':
        return 4;
    case u'/': case u'=': case u'-': case u':': case u'.': case u'\n':
        return 5;
    case u' ': case u'"': case u'e': case u't': case u'a': case u'o': case u'i': case u'n': case u's': case u'r':
        return 9;
    default:
        return c >= u'0' && c <= u'9' ? 7 : 6;
    }
}

constexpr std::array<unsigned char, 128> kCommonness = [] {
    std::array<unsigned char, 128> out{};
    for (char16_t c = 0; c < 128; ++c)
        out[c] = static_cast<unsigned char>(rawCommonness(c));
    return out;
}();

int commonness(char16_t c)
{
    // The 3 must stay equal to rawCommonness() past ASCII; the test also keeps the index inside
    // the table.
    return c < 128 ? kCommonness[c] : 3;
}
} // namespace

qsizetype find(QStringView text, QStringView needle, qsizetype from)
{
    const qsizetype n = needle.size();
    if (from < 0)
        from = 0;
    // An empty needle matches at `from` itself, the end of the text included. It must leave here,
    // as needle[0] is read below.
    if (n == 0)
        return from <= text.size() ? from : -1;
    const qsizetype last = text.size() - n; // the last place a match can start
    // Also catches a needle longer than the text: `last` is then negative, while `from` is at
    // least 0.
    if (from > last)
        return -1;
    // Skip from one occurrence of the needle's rarest character to the next
    // (a vectorised character search), and compare the needle around it.
    qsizetype pivot = 0;
    // A tie keeps the earlier character, and only the first 16 are weighed, which bounds the
    // set-up for long needles. In "secret=\"" the "c" ranks 4, below its neighbours' 9 and the 5
    // of "=", so pivot is 2.
    for (qsizetype i = 1, best = commonness(needle[0].unicode()); i < n && i < 16; ++i) {
        const int c = commonness(needle[i].unicode());
        if (c < best) {
            best = c;
            pivot = i;
        }
    }
    const QChar key = needle[pivot];
    // Starting at from + pivot keeps at - pivot from falling below `from`; the test against `last`
    // keeps the slice inside the text.
    for (qsizetype at = text.indexOf(key, from + pivot); at >= 0 && at - pivot <= last;
         at = text.indexOf(key, at + 1)) {
        if (text.sliced(at - pivot, n) == needle)
            return at - pivot;
    }
    return -1;
}

QString replaced(const QString &text, QStringView what, QStringView with)
{
    qsizetype at = find(text, what);
    // An empty `what` would match at the same place for ever, as the loop moves on by its length.
    if (what.isEmpty() || at < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (; at >= 0; at = find(text, what, from)) {
        out += QStringView(text).sliced(from, at - from);
        out += with;
        from = at + what.size();
    }
    out += QStringView(text).sliced(from);
    return out;
}

qsizetype findWhole(QStringView text, QStringView search, qsizetype from)
{
    qsizetype at = find(text, search, from);
    // Stops at -1 and at 0, where nothing can stand before the match. For "page=\"" in
    // perpage="20" page="3" the hit at 3 follows an "r", so the search goes on to 13.
    while (at > 0 && !isWholeMatch(text.utf16(), at, search))
        at = find(text, search, at + 1);
    return at;
}

QStringView valueAfter(QStringView text, QStringView search)
{
    const qsizetype at = findWhole(text, search);
    if (at < 0)
        return {};
    const qsizetype start = at + search.size();
    const qsizetype end = text.indexOf(u'"', start);
    if (end < 0)
        return {};
    return text.sliced(start, end - start);
}

QString stringAfter(QStringView text, QStringView search)
{
    const QStringView v = valueAfter(text, search);
    if (v.isNull())
        return QString();
    // Keeps a present but empty value non-null, so that isNull() still means absent.
    if (v.isEmpty())
        return QStringLiteral("");
    return v.toString();
}

qint64 integerValue(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    bool saturated = false;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            break;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. At 922337203685477580 a
        // further 7 still fits and an 8 saturates; with a minus sign that 8 gives the minimum,
        // which is the exact value.
        if (!saturated && value > (kMax - digit) / 10)
            saturated = true;
        if (!saturated)
            value = value * 10 + digit;
    }
    if (saturated)
        return negative ? std::numeric_limits<qint64>::min() : kMax;
    return negative ? -value : value;
}

bool boolValue(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && isBlank(text[i]))
        ++i;
    if (i >= n)
        return false;
    // The letters are tested before the sign, so "+Y" is false. "-007" is true; "0.5" is false, as
    // the "." follows the skipped zero.
    const QChar c = text[i];
    if (c == u'Y' || c == u'y' || c == u'T' || c == u't')
        return true;
    if (c == u'-' || c == u'+')
        ++i;
    while (i < n && text[i] == u'0')
        ++i;
    return i < n && text[i] >= u'1' && text[i] <= u'9';
}

QStringView line(QStringView text, int index)
{
    qsizetype start = 0;
    for (int i = 0; i < index; ++i) {
        const qsizetype nl = text.indexOf(u'\n', start);
        if (nl < 0)
            return {};
        start = nl + 1;
    }
    const qsizetype end = text.indexOf(u'\n', start);
    return text.sliced(start, (end < 0 ? text.size() : end) - start);
}

qsizetype nextPhotoElement(QStringView text, qsizetype from)
{
    return find(text, kPhotoOpening, from);
}

qsizetype photoElementEnd(QStringView text, qsizetype start, qsizetype *openingEnd)
{
    // `start` must come from nextPhotoElement(): the opening's length is skipped without checking
    // that it is there.
    const qsizetype tagEnd = text.indexOf(u'>', start + kPhotoOpening.size());
    if (openingEnd)
        *openingEnd = tagEnd;
    if (tagEnd < 0)
        return text.size();
    const qsizetype afterTag = tagEnd + 1;
    if (text[tagEnd - 1] == u'/')
        return afterTag; // closes itself
    // The closing tag is looked for only up to the next photo, so a reply of
    // elements that are never closed is still read in one pass.
    const qsizetype next = find(text, kPhotoOpening, afterTag);
    // In <photo id="1"><photo id="2"></photo> the first element ends at 14, after its own tag, and
    // leaves the closing tag to the second.
    const QStringView before = text.sliced(afterTag, (next < 0 ? text.size() : next) - afterTag);
    const qsizetype close = find(before, kPhotoClosing);
    if (close < 0)
        return afterTag; // never closed before the next photo, or never closed
    return afterTag + close + kPhotoClosing.size();
}

qsizetype countPhotoElements(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype at = nextPhotoElement(text, 0); at >= 0; at = nextPhotoElement(text, photoElementEnd(text, at)))
        ++count;
    return count;
}

QString withoutTabs(const QString &text)
{
    if (!text.contains(u'\t'))
        return text;
    QString out = text;
    out.remove(u'\t');
    return out;
}

QString pageKey(QStringView listID, QStringView perPage, QStringView page)
{
    QString key;
    // The 8 are six quotes and two blanks.
    key.reserve(listID.size() + perPage.size() + page.size() + 8);
    key += u'"';
    key += listID;
    key += u"\" \"";
    key += perPage;
    key += u"\" \"";
    key += page;
    key += u'"';
    return key;
}

QString pageKey(QStringView listID, QStringView perPage, qint64 page)
{
    return pageKey(listID, perPage, QString::number(page));
}

QStringList keyFields(QStringView key)
{
    // A lone quote is both first and last character; the size test keeps the slice length from
    // going negative.
    if (key.size() < 2 || key.front() != u'"' || key.back() != u'"')
        return {};
    QStringList out;
    const QStringView inner = key.sliced(1, key.size() - 2);
    qsizetype from = 0;
    for (;;) {
        const qsizetype sep = inner.indexOf(u"\" \"", from);
        const QStringView field = inner.sliced(from, (sep < 0 ? inner.size() : sep) - from);
        // A quote left inside a field means the key does not split cleanly, so the whole key is
        // refused. Empty fields are kept: "a" "" "3" gives three.
        if (field.contains(u'"'))
            return {};
        out.append(field.toString());
        if (sep < 0)
            break;
        from = sep + 3;
    }
    return out;
}

bool isPageKeyOf(QStringView key, QStringView listID, QStringView perPage)
{
    const QStringList fields = keyFields(key);
    // Keys with any other number of fields, such as a search's, are refused here. A null `perPage`
    // accepts every count, while an empty non-null one matches only an empty field.
    if (fields.size() != 3 || fields[0] != listID)
        return false;
    return perPage.isNull() || fields[1] == perPage;
}

ListKey ListKey::of(const QString &listID, const QString &perPage)
{
    return ListKey{{listID, perPage}, 2};
}

std::optional<ListKey> ListKey::ofPageKey(QStringView key, qsizetype pageField)
{
    QStringList fields = keyFields(key);
    if (pageField < 1 || fields.size() <= pageField)
        return std::nullopt;
    fields.removeAt(pageField);
    return ListKey{std::move(fields), pageField};
}

QString ListKey::keyOfPage(QStringView page) const
{
    QString key;
    // Runs one step past the list's fields, since the page adds one; fields behind the page are
    // read one place lower. With pageField 9, the key's field 10 is fields[9].
    for (qsizetype i = 0; i <= fields.size(); ++i) {
        if (i > 0)
            key += u' ';
        key += u'"';
        if (i == pageField)
            key += page;
        else
            key += fields.value(i < pageField ? i : i - 1);
        key += u'"';
    }
    return key;
}

QString ListKey::keyOfPage(qint64 page) const
{
    return keyOfPage(QString::number(page));
}

namespace {
// The fields of a page key of `list` with the page taken out, and the page;
// nothing when the key has another number of fields.
std::optional<std::pair<QStringList, QString>> splitPageKey(const ListKey &list, QStringView key)
{
    QStringList fields = keyFields(key);
    // Besides refusing other keys, this makes the fields left after takeAt() as many as the
    // list's, which the indexing in holdsAtAnyPerPage() relies on.
    if (fields.size() != list.fields.size() + 1 || list.pageField >= fields.size())
        return std::nullopt;
    QString page = fields.takeAt(list.pageField);
    return std::pair{std::move(fields), std::move(page)};
}
} // namespace

QString ListKey::pageOf(QStringView key) const
{
    const auto split = splitPageKey(*this, key);
    if (!split || split->first != fields)
        return QString();
    // An empty page field must not come back null, because holds() takes null for a key of another
    // list.
    return split->second.isNull() ? QStringLiteral("") : split->second;
}

bool ListKey::holdsAtAnyPerPage(QStringView key) const
{
    const auto split = splitPageKey(*this, key);
    if (!split)
        return false;
    // Skips the per-page field, right before the page: a list of "L" at "500" also holds "L" "100"
    // "1", for which pageOf() gives null.
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (i != pageField - 1 && split->first[i] != fields[i])
            return false;
    return true;
}

} // namespace replytext
