#pragma once
// Reading the service's replies by plain text search, and the pieces of a
// photo list that the parsers, the page cutting and the cache patching share.
//
// The value rule: the value after a search text is the text that follows the
// first occurrence of the search text up to the next double quote. It is
// absent (a null view or string) when the search text does not occur, or when
// no double quote closes the value. A search text that begins with a name
// ("page=\"", "person id=\"") matches only a whole name: "page=\"" is not
// found inside "perpage=\"", nor "secret=\"" inside "originalsecret=\"".
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <optional>

namespace replytext {

// Where `needle` first occurs in `text` at or after `from`, or -1. It skips
// along the needle's rarest character ("<" in "</photo>"): several times
// faster on replies than QString's own search, whose skip table suits XML
// text badly.
qsizetype find(QStringView text, QStringView needle, qsizetype from = 0);
inline bool contains(QStringView text, QStringView needle)
{
    return find(text, needle) >= 0;
}

// The text with every occurrence of `what` (not empty) replaced by `with`,
// searched from left to right without looking at what was put in.
QString replaced(const QString &text, QStringView what, QStringView with);

// Whether `c` can be part of an element or attribute name: letters, digits,
// "_", "-", ".", ":" and every character past ASCII.
inline constexpr std::array<bool, 128> kNameCharacters = [] {
    std::array<bool, 128> out{};
    for (char16_t c = 0; c < 128; ++c)
        out[c] = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-' || c == u'.' || c == u':';
    return out;
}();
constexpr bool isNameCharacter(char16_t c)
{
    return c >= 128 || kNameCharacters[c];
}
// Whether a match of `search` that starts at `at` in `data` is whole: the
// search does not begin with a name, or nothing of a longer name stands
// right before it.
inline bool isWholeMatch(const char16_t *data, qsizetype at, QStringView search)
{
    return at == 0 || search.isEmpty() || !isNameCharacter(data[at - 1]) || !isNameCharacter(search.front().unicode());
}
// Where `search` first occurs in `text` at or after `from` as a whole match,
// or -1.
qsizetype findWhole(QStringView text, QStringView search, qsizetype from = 0);

// The value after `search` in `text`; null when absent. A present but empty
// value is an empty, non-null view into `text`.
QStringView valueAfter(QStringView text, QStringView search);
// The same as a string (null when absent, empty when present but empty).
QString stringAfter(QStringView text, QStringView search);

// A number read the forgiving way: leading blanks, an optional sign, then the
// digits up to the first other character; 0 when there are none. Values past
// the range of qint64 stop at its ends.
qint64 integerValue(QStringView text);
// True for a text that starts (after blanks) with "Y", "y", "T", "t" or a
// non-zero digit (after an optional sign and leading zeros).
bool boolValue(QStringView text);

// Line `index` of `text`, lines being separated by "\n"; null when the text has
// fewer lines.
QStringView line(QStringView text, int index);
// Calls `fn` with each line of `text` in turn, as a view into it (what follows
// the last "\n" is a line as well, empty or not): a reply of thousands of
// lines is read in place, not copied line by line first.
template <typename Fn>
void forEachLine(QStringView text, Fn &&fn)
{
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        fn(text.sliced(from, end - from));
        from = end + 1;
    }
}

// Photo elements. A photo element starts at "<photo id=\"". It ends after its
// "/>" when it closes itself; otherwise it runs through its "</photo>", unless
// another photo element starts first or no "</photo>" follows, in which case it
// ends after its opening tag. An opening tag without any ">" runs to the end of
// the text.
inline constexpr QStringView kPhotoOpening = u"<photo id=\"";

// Where the next photo element at or after `from` starts, or -1.
qsizetype nextPhotoElement(QStringView text, qsizetype from);
// One past the end of the photo element that starts at `start`; `openingEnd`,
// when given, gets the place of its opening tag's ">" (-1 when there is none).
qsizetype photoElementEnd(QStringView text, qsizetype start, qsizetype *openingEnd = nullptr);
// Number of photo elements, as the page cutting gathers them.
qsizetype countPhotoElements(QStringView text);

// The text without its tab characters (shared, not copied, when it has none).
QString withoutTabs(const QString &text);

// Cache keys of paged lists: "\"<list>\" \"<per page>\" \"<page>\"".
QString pageKey(QStringView listID, QStringView perPage, QStringView page);
QString pageKey(QStringView listID, QStringView perPage, qint64 page);
// The fields of a cache key written as quoted fields joined by single blanks
// ("\"a\" \"b\" \"3\"" gives a, b and 3); empty when the key is not of that form.
QStringList keyFields(QStringView key);
// Whether `key` is a page key of the list `listID` (its first field), with
// `perPage` as its second field when given. The list of the user's own
// favourites has the empty identifier.
bool isPageKeyOf(QStringView key, QStringView listID, QStringView perPage = QStringView());

// A paged list as its cache keys name it: the keys' quoted fields with the
// page field left out. Most lists have three-field keys ("<list>" "<per page>"
// "<page>"); a search's keys have nineteen fields, the page at field 9 (from
// 0). In both the per-page count is the field right before the page.
struct ListKey {
    QStringList fields;      // every field of the list's page keys but the page
    qsizetype pageField = 2; // where the page stands in a page key

    // The list of the three-field keys "<listID>" "<perPage>" "<page>".
    static ListKey of(const QString &listID, const QString &perPage);
    // The list a page key belongs to; nothing when the key is not of quoted
    // fields or has no field at pageField (pageField 0 is refused: no
    // per-page field before it).
    static std::optional<ListKey> ofPageKey(QStringView key, qsizetype pageField);

    QString perPage() const { return fields.value(pageField - 1); }
    QString keyOfPage(QStringView page) const;
    QString keyOfPage(qint64 page) const;
    // The page field of `key` when it is a page key of this list; null otherwise.
    QString pageOf(QStringView key) const;
    bool holds(QStringView key) const { return !pageOf(key).isNull(); }
    // Whether `key` is a page key of this list at any per-page count.
    bool holdsAtAnyPerPage(QStringView key) const;

    friend bool operator==(const ListKey &, const ListKey &) = default;
};

} // namespace replytext
