// The two shared reply parsers: a photo list becomes photo records followed by
// its paging values, a group list becomes group records. Replies are read by
// plain text search (ReplyText.h): a value is the text after the first whole
// occurrence of its search text, up to the next double quote.
#include "client/GRVflickr.h"

#include "client/GRVflickrGroup.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrUser.h"
#include "client/ReplyText.h"
#include "client/ServiceAddresses.h"

#include <QDate>
#include <QTime>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

using namespace replytext;

namespace {

// The values a photo element is read for. Each is found by its search text
// (the attribute opening, without its ="), the first whole occurrence in the
// element deciding ("secret" is not read from "originalsecret").
enum Slot {
    Owner, Secret, Server, Farm, Title, IsPublic, IsFriend, IsFamily, OwnerName, Tags, License, Media, Views,
    UrlSq, UrlT, UrlS, UrlM, UrlL, UrlO, HeightO, WidthO, HeightL, WidthL, HeightM, WidthM,
    DateUpload, DateTaken, Latitude, Longitude, CanDownload,
    SlotCount
};

constexpr std::array<std::u16string_view, SlotCount> kSearch = {
    u"\" owner", u"secret", u"server", u"farm", u"title", u"ispublic", u"isfriend", u"isfamily", u"ownername",
    u"tags", u"license", u"media", u"views",
    u"url_sq", u"url_t", u"url_s", u"url_m", u"url_l", u"url_o", u"height_o", u"width_o", u"height_l", u"width_l",
    u"height_m", u"width_m", u"dateupload", u"datetaken", u"latitude", u"longitude", u"can_download",
};

// The slots of the size list's values, in the order of
// GRVflickrPhoto::SizePlaces.
constexpr int kFirstSizeSlot = UrlSq, kLastSizeSlot = WidthM;
static_assert(kLastSizeSlot - kFirstSizeSlot + 1 == GRVflickrPhoto::kSizeValueCount);

// Every search text has at least this many code units.
constexpr size_t kTail = 4;
static_assert(std::all_of(kSearch.begin(), kSearch.end(), [](std::u16string_view s) { return s.size() >= kTail; }));

// The last four code units of a text, as one word for a quick first test.
quint64 tailWord(const char16_t *end)
{
    quint64 word;
    std::memcpy(&word, end - kTail, sizeof word);
    return word;
}

// Search texts by their last character, so that each "=\"" in an element is
// tried against the few that can end there, and the tail word of each.
struct SearchIndex {
    std::array<std::array<signed char, 8>, 128> byLast{};
    std::array<quint64, SlotCount> tail{};
    // Whether the search text begins with a name, which must then be whole
    // (replytext::isWholeMatch).
    std::array<bool, SlotCount> wholeName{};
    SearchIndex()
    {
        for (auto &row : byLast)
            row.fill(-1);
        for (int s = 0; s < SlotCount; ++s) {
            tail[size_t(s)] = tailWord(kSearch[s].data() + kSearch[s].size());
            wholeName[size_t(s)] = isNameCharacter(kSearch[s].front());
            auto &row = byLast[size_t(kSearch[s].back())];
            size_t i = 0;
            while (row[i] >= 0)
                ++i;
            row[i] = static_cast<signed char>(s);
        }
    }
};
const SearchIndex kIndex;

// The values of one element: null views for the absent ones. `found` tells
// whether the search text occurred at all (its value may still be absent when
// no double quote closes it).
struct Values {
    std::array<QStringView, SlotCount> value{};
    std::array<bool, SlotCount> found{};
    QStringView operator[](int slot) const { return value[size_t(slot)]; }
};

// The double quotes of an element in order. Quotes come every few characters
// in an element, too close for a search per quote to pay off: sixteen code
// units at a time are compared at once into a bit mask, whose bits are then
// taken one by one.
class Quotes {
public:
    Quotes(const char16_t *data, qsizetype n, qsizetype from)
        : m_data(data)
        , m_n(n)
        , m_base(from)
        , m_mask(from < n ? maskAt(from) : 0)
    {
    }

    // The next quote, or n once there is none.
    qsizetype next()
    {
        while (m_mask == 0) {
            m_base += kBlock;
            if (m_base >= m_n)
                return m_n;
            m_mask = maskAt(m_base);
        }
        const qsizetype at = m_base + std::countr_zero(m_mask);
        m_mask &= m_mask - 1;
        return at;
    }

private:
    static constexpr qsizetype kBlock = 16;

    // Bit i: a quote at `at` + i (none past the end).
    quint32 maskAt(qsizetype at) const
    {
#ifdef __SSE2__
        if (at + kBlock <= m_n) {
            const __m128i quote = _mm_set1_epi16('"');
            const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_data + at));
            const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(m_data + at + 8));
            const __m128i both = _mm_packs_epi16(_mm_cmpeq_epi16(low, quote), _mm_cmpeq_epi16(high, quote));
            return quint32(_mm_movemask_epi8(both));
        }
#endif
        quint32 mask = 0;
        const qsizetype end = std::min(m_n, at + kBlock);
        for (qsizetype i = at; i < end; ++i)
            if (m_data[i] == u'"')
                mask |= quint32(1) << (i - at);
        return mask;
    }

    const char16_t *m_data;
    qsizetype m_n;
    qsizetype m_base;
    quint32 m_mask;
};

// Finds, in one pass over the element, the first whole occurrence of every
// search text followed by =" and the value after it, which ends at the next
// double quote. The result is the same as searching the element once per
// search text with valueAfter.
Values readElement(QStringView element)
{
    Values values;
    auto &decided = values.found;
    int open = SlotCount;
    const char16_t *const data = element.utf16();
    const qsizetype n = element.size();
    // The slots whose value starts after the last quote, waiting for its end.
    std::array<signed char, SlotCount> waiting;
    int waitingCount = 0;
    qsizetype start = 0;
    Quotes quotes(data, n, 2);
    for (qsizetype q = quotes.next(); q < n && (open > 0 || waitingCount > 0); q = quotes.next()) {
        for (int i = 0; i < waitingCount; ++i)
            values.value[size_t(waiting[size_t(i)])] = element.sliced(start, q - start);
        waitingCount = 0;
        if (data[q - 1] != u'=')
            continue;
        const qsizetype eq = q - 1; // the text before eq must end with the search text
        const char16_t last = data[eq - 1];
        if (last >= 128 || eq < qsizetype(kTail))
            continue;
        const quint64 tail = tailWord(data + eq);
        for (signed char s : kIndex.byLast[last]) {
            if (s < 0)
                break;
            if (decided[s] || tail != kIndex.tail[size_t(s)])
                continue;
            const std::u16string_view search = kSearch[s];
            const qsizetype len = qsizetype(search.size());
            if (eq < len || std::memcmp(data + eq - len, search.data(), size_t(len) * sizeof(char16_t)) != 0
                || (eq > len && kIndex.wholeName[size_t(s)] && isNameCharacter(data[eq - len - 1])))
                continue; // another text, or the end of a longer name
            decided[s] = true;
            --open;
            waiting[size_t(waitingCount++)] = s;
            start = q + 1;
        }
    }
    return values;
}

// One string per distinct value within a parse: owners, servers, farms,
// pixel sizes and tags repeat from photo to photo, and the records then share
// their text instead of each holding a copy. A small open-addressing table
// (FNV-1a over the code units, kept with each string so that probes compare
// hashes first); long values are not worth it and are copied.
class Interner {
public:
    QString operator()(QStringView v)
    {
        if (v.isNull())
            return QString();
        if (v.isEmpty())
            return QStringLiteral("");
        if (v.size() > 48)
            return v.toString();
        const size_t hash = hashOf(v);
        for (size_t i = hash & (m_table.size() - 1);; i = (i + 1) & (m_table.size() - 1)) {
            Entry &slot = m_table[i];
            if (slot.text.isNull()) {
                slot = {v.toString(), hash};
                const QString out = slot.text;
                if (++m_count * 2 > m_table.size())
                    grow();
                return out;
            }
            if (slot.hash == hash && QStringView(slot.text) == v)
                return slot.text;
        }
    }

private:
    struct Entry {
        QString text; // null: a free slot
        size_t hash = 0;
    };

    static size_t hashOf(QStringView v)
    {
        size_t hash = 14695981039346656037ull;
        for (const QChar c : v)
            hash = (hash ^ c.unicode()) * 1099511628211ull;
        return hash;
    }

    void grow()
    {
        std::vector<Entry> old(m_table.size() * 2);
        old.swap(m_table);
        for (Entry &e : old) {
            if (e.text.isNull())
                continue;
            size_t i = e.hash & (m_table.size() - 1);
            while (!m_table[i].text.isNull())
                i = (i + 1) & (m_table.size() - 1);
            m_table[i] = std::move(e);
        }
    }

    std::vector<Entry> m_table = std::vector<Entry>(256);
    size_t m_count = 0;
};

QString text(QStringView v)
{
    if (v.isNull())
        return QString();
    if (v.isEmpty())
        return QStringLiteral("");
    return v.toString();
}

// "yyyy-MM-dd HH:mm:ss" read in the local time zone; invalid for any other
// shape. The result keeps the wall-clock time with the local offset of that
// moment, found with localtime_r: a date in Qt's local-time form would read
// the time-zone file again for every photo.
QDateTime localDate(QStringView v)
{
    if (v.size() != 19 || v[4] != u'-' || v[7] != u'-' || v[10] != u' ' || v[13] != u':' || v[16] != u':')
        return {};
    const auto number = [&](qsizetype from, qsizetype len) {
        int value = 0;
        for (qsizetype i = from; i < from + len; ++i) {
            const char16_t c = v[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!date.isValid() || !time.isValid())
        return {};
    // The wall clock read as UTC, then moved by the offset in force at the
    // instant it names (asked twice, for the moments around a change of offset).
    constexpr qint64 kEpochDay = 2440588; // the Julian day of 1970-01-01
    const qint64 wall = (date.toJulianDay() - kEpochDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
    const auto offsetAt = [](qint64 seconds) -> long {
        const time_t t = time_t(seconds);
        struct tm local {};
        return localtime_r(&t, &local) ? local.tm_gmtoff : 0;
    };
    const long offset = offsetAt(wall - offsetAt(wall));
    return QDateTime(date, time, Qt::OffsetFromUTC, int(offset));
}

// Whether the text is all ASCII without a tab; if so `bytes` holds it, one
// byte a character. One pass over an element instead of three (a tab test,
// an ASCII test and the copy).
bool asciiWithoutTabs(QStringView text, QByteArray &bytes)
{
    // Made at its exact size: the record keeps it (resize() would leave room
    // to grow, up to the next power of two).
    bytes = QByteArray(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    const char16_t *in = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    char16_t seen = 0; // every code unit or'ed: past 127 once one is not ASCII
    bool tab = false;
#ifdef __SSE2__
    // Eight code units at a time: their high bits and tabs gathered, their
    // low bytes stored.
    __m128i high = _mm_setzero_si128(), tabs = _mm_setzero_si128();
    const __m128i highMask = _mm_set1_epi16(qint16(0xff80)), tabUnit = _mm_set1_epi16('\t');
    for (; i + 8 <= n; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        high = _mm_or_si128(high, _mm_and_si128(units, highMask));
        tabs = _mm_or_si128(tabs, _mm_cmpeq_epi16(units, tabUnit));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(units, units));
    }
    // A lane that is not zero saw a unit past 127 or a tab.
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_or_si128(high, tabs), _mm_setzero_si128())) != 0xffff)
        seen = 0x80;
#endif
    for (; i < n; ++i) {
        const char16_t c = in[i];
        seen |= c;
        tab |= c == u'\t';
        out[i] = char(c);
    }
    if (seen < 128 && !tab)
        return true;
    bytes.clear();
    return false;
}

const QString &label(GRVflickrPhoto::Size size)
{
    static const std::array<QString, GRVflickrPhoto::kSizeCount> labels = [] {
        std::array<QString, GRVflickrPhoto::kSizeCount> out;
        for (int i = 0; i < GRVflickrPhoto::kSizeCount; ++i)
            out[i] = GRVflickrPhoto::label(GRVflickrPhoto::Size(i));
        return out;
    }();
    return labels[int(size)];
}

// The size list a photo element gives, as where each entry's values come
// from: a slot of the element, or a fixed text. Entries follow the order
// square, thumbnail, medium, small, large, original; without a medium address
// the full-size picture stands in for the medium. An entry's values go in the
// order width, height, label, address, and the entry ends before the first
// absent one (so an entry without both pixel texts has no label).
enum FixedText : qint8 { kAbsent = -1, kText0 = -2, kText75 = -3, kText100 = -4, kText240 = -5 };

struct SizeLayoutEntry {
    qint8 label = -1; // a GRVflickrPhoto::Size, -1 for none
    qint8 width = kAbsent, height = kAbsent, url = kAbsent; // a slot or a FixedText
};

struct SizeLayout {
    std::array<SizeLayoutEntry, 7> entry;
    int count = 0;
};

// `present(slot)` tells whether the element holds the slot's value.
template <class Present>
SizeLayout sizeLayout(Present present)
{
    using Size = GRVflickrPhoto::Size;
    SizeLayout out;
    const auto orAbsent = [&](int slot) { return present(slot) ? qint8(slot) : qint8(kAbsent); };
    const auto orZero = [&](int slot) { return present(slot) ? qint8(slot) : qint8(kText0); };
    const auto add = [&](Size label, qint8 width, qint8 height, qint8 url) {
        SizeLayoutEntry &e = out.entry[size_t(out.count++)];
        e.width = width;
        if (width == kAbsent || height == kAbsent)
            return;
        e.height = height;
        e.label = qint8(label);
        e.url = url;
    };
    if (present(UrlSq))
        add(Size::Square, kText75, kText75, UrlSq);
    if (present(UrlT))
        add(Size::Thumbnail, kText100, kText100, UrlT);
    if (present(UrlM))
        add(Size::Medium, orZero(WidthM), orZero(HeightM), UrlM);
    if (present(UrlS))
        add(Size::Small, kText240, kText240, UrlS);
    if (present(UrlL))
        add(Size::Large, orZero(WidthL), orZero(HeightL), UrlL);
    if (present(UrlO))
        add(Size::Original, orAbsent(WidthO), orAbsent(HeightO), UrlO);
    if (!present(UrlM))
        add(Size::Medium, orAbsent(WidthO), orAbsent(HeightO), orAbsent(UrlO));
    return out;
}

const QString &fixedText(qint8 which)
{
    static const QString texts[] = {QString(), QStringLiteral("0"), QStringLiteral("75"), QStringLiteral("100"),
                                    QStringLiteral("240")};
    return texts[-which - 1];
}

// One entry made from its layout: `value(slot, pixels)` gives a slot's text,
// `pixels` telling whether it is a width or a height.
template <class Value>
GRVSizeEntry sizeEntry(const SizeLayoutEntry &e, Value &&value)
{
    const auto of = [&](qint8 from, bool isPixels) -> QString {
        if (from < 0)
            return fixedText(from);
        return value(from, isPixels);
    };
    return GRVSizeEntry(e.label >= 0 ? label(GRVflickrPhoto::Size(e.label)) : QString(), of(e.width, true),
                        of(e.height, true), of(e.url, false));
}

// The whole list: `v[slot]` is a view of the value (null when absent):
// readElement's Values, or the values of the places a record keeps.
template <class Values, class Intern>
QList<GRVSizeEntry> sizeEntries(const Values &v, Intern &intern)
{
    const SizeLayout layout = sizeLayout([&](int slot) { return !v[slot].isNull(); });
    QList<GRVSizeEntry> out;
    out.reserve(layout.count);
    for (int i = 0; i < layout.count; ++i)
        out.append(sizeEntry(layout.entry[size_t(i)],
                             [&](int slot, bool pixels) { return pixels ? intern(v[slot]) : text(v[slot]); }));
    return out;
}

// The labels of that list, as Fields::sizeLabels.
quint32 sizeLabels(const Values &v)
{
    const SizeLayout layout = sizeLayout([&](int slot) { return !v[slot].isNull(); });
    quint32 out = 0;
    int count = 0;
    for (int i = 0; i < layout.count; ++i)
        if (const int label = layout.entry[size_t(i)].label; label >= 0)
            out |= quint32(label) << (3 + 3 * count++);
    return out | quint32(count);
}

// Places in an element's UTF-8 form, from places in its UTF-16 text. Only the
// code units past ASCII are noted (few in an element), each with the bytes it
// adds to its place: one for a unit below U+0800 and for each half of a
// surrogate pair (four bytes for two units), two for the others. The text
// holds no lone surrogate half (it went into UTF-8 exactly).
class Utf8Places {
public:
    explicit Utf8Places(QStringView text)
    {
        const char16_t *data = text.utf16();
        const qsizetype n = text.size();
        quint32 extra = 0;
        qsizetype i = 0;
        while (i < n) {
#ifdef __SSE2__
            // Eight ASCII units at a time are passed over.
            const __m128i highMask = _mm_set1_epi16(qint16(0xff80));
            while (i + 8 <= n) {
                const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, highMask), _mm_setzero_si128())) != 0xffff)
                    break;
                i += 8;
            }
            if (i >= n)
                break;
#endif
            const char16_t c = data[i];
            if (c >= 0x80) {
                extra += c < 0x800 || QChar::isSurrogate(c) ? 1 : 2;
                m_wide.push_back({quint32(i), extra});
            }
            ++i;
        }
    }

    // The byte where the unit at `unit` starts.
    quint32 operator()(qsizetype unit) const
    {
        // The last wide unit before `unit` tells the bytes added up to it.
        const auto after = std::lower_bound(m_wide.begin(), m_wide.end(), quint32(unit),
                                            [](const Wide &w, quint32 u) { return w.unit < u; });
        return quint32(unit) + (after == m_wide.begin() ? 0 : std::prev(after)->extra);
    }

private:
    struct Wide {
        quint32 unit;  // where the unit stands
        quint32 extra; // the bytes the units past ASCII add, up to and with this one
    };
    std::vector<Wide> m_wide;
};

// Where `value` stands in `element`, as a value the record reads from the
// element's UTF-8 form: a place and a size in bytes.
GRVflickrPhoto::SourceValue placeIn(QStringView element, QStringView value, const Utf8Places *bytes)
{
    GRVflickrPhoto::SourceValue out;
    out.kind = GRVflickrPhoto::SourceValue::InSource;
    const qsizetype at = value.data() - element.data();
    out.at = bytes ? (*bytes)(at) : quint32(at);
    out.size = bytes ? (*bytes)(at + value.size()) - out.at : quint32(value.size());
    return out;
}

} // namespace

QList<GRVSizeEntry> GRVflickrPhoto::sizesOfElement(QStringView element)
{
    const auto copy = [](QStringView value) { return text(value); };
    return sizeEntries(readElement(element), copy);
}

namespace {

// Pixel texts repeat from record to record ("500", "375", "1024"): the size
// lists made on one thread share one string for each of the last few seen
// (a small table by the text's hash, each slot holding the last one).
constexpr qsizetype kShortPixels = 7;

QString pixelText(QByteArrayView bytes)
{
    thread_local std::array<QString, 64> seen;
    quint64 word = 0;
    std::memcpy(&word, bytes.data(), size_t(bytes.size()));
    QString &slot = seen[size_t((word * 0x9E3779B97F4A7C15ull) >> 58)];
    if (slot.size() != bytes.size() || QLatin1String(bytes) != slot || !QtPrivate::isAscii(QLatin1String(bytes)))
        slot = QString::fromUtf8(bytes);
    return slot;
}

// The size list's values of a kept source: each runs from its place (a byte,
// plus one; 0 for a value the element lacks) to the next double quote, as
// readElement found it. An ASCII source's values are read as Latin-1, any
// other's as UTF-8. A place the parser kept is always followed by its closing
// quote, so a value is there when its place is in the source; it is looked
// for only when read (a record asked for one size reads three of twelve).
class PlacedValues {
public:
    PlacedValues(const QByteArray &source, bool ascii, const GRVflickrPhoto::SizePlaces &places)
        : m_source(source)
        , m_ascii(ascii)
        , m_places(places)
    {
    }

    bool present(int slot) const { return start(slot) >= 0; }
    QByteArrayView bytes(int slot) const
    {
        const qsizetype at = start(slot);
        if (at < 0)
            return {};
        const char *from = m_source.constData() + at;
        const void *quote = std::memchr(from, '"', size_t(m_source.size() - at));
        return quote ? QByteArrayView(from, static_cast<const char *>(quote) - from) : QByteArrayView();
    }
    QString operator()(int slot, bool pixels) const
    {
        const QByteArrayView v = bytes(slot);
        if (v.isNull())
            return QString();
        if (v.isEmpty())
            return QStringLiteral("");
        if (pixels && v.size() <= kShortPixels)
            return pixelText(v);
        return m_ascii ? QString::fromLatin1(v) : QString::fromUtf8(v);
    }
    SizeLayout layout() const
    {
        return sizeLayout([this](int slot) { return present(slot); });
    }

private:
    // Where the slot's value starts in the source; -1 when it has none.
    qsizetype start(int slot) const
    {
        if (slot < kFirstSizeSlot || slot > kLastSizeSlot)
            return -1;
        const quint16 place = m_places[size_t(slot - kFirstSizeSlot)];
        return place == 0 || place - 1 >= m_source.size() ? -1 : qsizetype(place - 1);
    }

    const QByteArray &m_source;
    bool m_ascii;
    const GRVflickrPhoto::SizePlaces &m_places;
};

} // namespace

QList<GRVSizeEntry> GRVflickrPhoto::sizesOfPlaces(const QByteArray &source, bool ascii, const SizePlaces &places)
{
    const PlacedValues values(source, ascii, places);
    const SizeLayout layout = values.layout();
    QList<GRVSizeEntry> out;
    out.reserve(layout.count);
    for (int i = 0; i < layout.count; ++i)
        out.append(sizeEntry(layout.entry[size_t(i)], values));
    return out;
}

bool GRVflickrPhoto::placedSize(const QByteArray &source, const SizePlaces &places, Size size,
                                std::array<QByteArrayView, 3> &values)
{
    static const char *const kFixed[] = {nullptr, "0", "75", "100", "240"};
    const PlacedValues placed(source, false, places);
    const SizeLayout layout = placed.layout();
    for (int i = 0; i < layout.count; ++i) {
        const SizeLayoutEntry &e = layout.entry[size_t(i)];
        if (e.label != int(size))
            continue;
        const auto of = [&](qint8 from) { return from >= 0 ? placed.bytes(from) : QByteArrayView(kFixed[-from - 1]); };
        values = {of(e.width), of(e.height), of(e.url)};
        return true;
    }
    return false;
}

QVariantList GRVflickr::parsePhotoQuery(const QString &reply, bool, const QString &, const std::shared_ptr<GRVflickrUser> &,
                                        bool) const
{
    QVariantList result;
    const QStringView all(reply);

    QStringView page = valueAfter(all, u"<photos page=\"");
    if (page.isNull())
        page = valueAfter(all, u"page=\"");
    const QStringView pages = valueAfter(all, u"pages=\"");
    QStringView perPage = valueAfter(all, u"perpage=\"");
    if (perPage.isNull())
        perPage = valueAfter(all, u"per_page=\"");
    const QStringView total = valueAfter(all, u"total=\"");

    const std::shared_ptr<const Session> s = session();
    const QString &nsid = s->nsid;
    const QString mePersonID = s->me ? s->me->personID() : QString();
    const QString webPrefix = service::webURL(QStringLiteral("/photos/"));
    // The set's owner, named once in its header, for elements without one.
    std::optional<QString> headerOwner;
    Interner intern;

    for (qsizetype at = nextPhotoElement(all, 0); at >= 0;) {
        qsizetype openingEnd = -1;
        const qsizetype end = photoElementEnd(all, at, &openingEnd);
        const QStringView element = all.sliced(at, end - at);
        at = nextPhotoElement(all, end);

        const Values v = readElement(element);
        const QStringView idView = valueAfter(element, kPhotoOpening);
        QString ownerID = intern(v[Owner]);
        if (ownerID.isNull()) {
            if (!headerOwner)
                headerOwner = stringAfter(all, u"owner=\"");
            ownerID = *headerOwner;
        }
        const qint64 license = integerValue(v[License]);
        bool canDownload = license >= 1;
        if (v.found[CanDownload])
            canDownload = boolValue(v[CanDownload]);
        const bool ownedByUser = !nsid.isEmpty() && ownerID == nsid;

        GRVflickrPhoto::Fields f;
        // An element without tabs that UTF-8 carries exactly is kept once, in
        // UTF-8: the record reads its sizes and most of its values from it
        // when asked for (GRVflickrPhoto::Fields).
        // Places in the source count its bytes: for an element past ASCII they
        // are worked out from the places in the text (`bytes`).
        QByteArray asciiBytes;
        const bool ascii = asciiWithoutTabs(element, asciiBytes);
        const bool hasTab = !ascii && element.contains(u'\t');
        bool compact = !hasTab && (ascii || grvUtf8IsExact(element));
        std::optional<Utf8Places> bytes;
        if (compact) {
            f.source = ascii ? std::move(asciiBytes) : element.toUtf8();
            compact = f.source.size() < (qsizetype(1) << 24);
        }
        if (compact) {
            if (!ascii) {
                f.source.squeeze(); // the encoder leaves room for three bytes a character
                bytes.emplace(element);
            }
            f.sourceIsAscii = ascii;
            f.element = GRVCompactText::fromUtf8(f.source);
        } else {
            f.source = QByteArray();
            f.element = hasTab ? GRVCompactText(element.toString().remove(u'\t')) : GRVCompactText(element);
        }
        const Utf8Places *const places = bytes ? &*bytes : nullptr;
        const auto placeOf = [&](QStringView value) { return placeIn(element, value, places); };

        if (!compact)
            f.photoID = text(idView);
        f.owner = intern(v[OwnerName]);
        f.secret = text(v[Secret]);
        f.server = intern(v[Server]);
        f.farm = intern(v[Farm]);
        if (compact && !v[Title].isNull() && !v[Title].contains(u'&'))
            f.titleInSource = placeOf(v[Title]);
        else
            f.title = text(v[Title]);
        if (compact) {
            f.idInSource = placeOf(idView);
            f.website = webPrefix;
            f.websiteOwner = ownerID;
        } else {
            f.website.reserve(webPrefix.size() + ownerID.size() + 1 + idView.size());
            f.website += webPrefix;
            f.website += ownerID;
            f.website += u'/';
            f.website += idView;
        }
        f.isPublic = v[IsPublic].isNull() ? true : integerValue(v[IsPublic]) != 0;
        f.isFriend = integerValue(v[IsFriend]) != 0;
        f.isFamily = integerValue(v[IsFamily]) != 0;
        f.canBeDownloaded = canDownload || ownedByUser;
        if (!v[Latitude].isNull() && v[Latitude] != u"0") {
            if (compact)
                f.latitudeInSource = placeOf(v[Latitude]);
            else
                f.latitude = text(v[Latitude]);
        }
        if (!v[Longitude].isNull() && v[Longitude] != u"0") {
            if (compact)
                f.longitudeInSource = placeOf(v[Longitude]);
            else
                f.longitude = text(v[Longitude]);
        }
        f.isOwnedByUser = ownedByUser;
        if (!v[DateTaken].isNull())
            f.dateTaken = localDate(v[DateTaken]);
        if (!v[DateUpload].isNull())
            f.datePosted = QDateTime::fromSecsSinceEpoch(integerValue(v[DateUpload]), Qt::UTC);
        if (!v[Views].isNull())
            f.views = quint64(std::max<qint64>(integerValue(v[Views]), 0));

        // The description is a child element: it follows the opening tag (an
        // attribute value cannot hold a "<").
        QStringView description;
        const qsizetype tagEnd = std::max<qsizetype>(openingEnd - (element.data() - all.data()), 0);
        if (const qsizetype open = find(element, u"<description>", tagEnd); open >= 0) {
            const qsizetype start = open + 13;
            if (const qsizetype close = find(element, u"</description>", start); close >= 0)
                description = element.sliced(start, close - start);
        }
        if (compact && !description.isEmpty() && !description.contains(u'&'))
            f.descriptionInSource = placeOf(description);
        else
            f.description = description.isEmpty() ? QStringLiteral("") : description.toString();

        // The user's own tags are shown as written when the raw tags are known.
        const bool rawTags = !mePersonID.isNull() && ownerID == mePersonID && hasRawTagsDictionary();
        if (compact && !rawTags && !v[Tags].isNull()) {
            f.tagsInSource = placeOf(v[Tags]);
        } else {
            for (QStringView tag : v[Tags].split(u' ', Qt::SkipEmptyParts))
                f.tags.append(intern(tag));
        }
        if (rawTags) {
            f.hasLoadedMoreInfo = true;
            for (QString &tag : f.tags)
                if (const auto raw = rawTagForCleanTag(tag))
                    tag = *raw;
        }
        f.media = intern(v[Media]);
        f.license = license;
        if (compact) {
            f.sizeLabels = sizeLabels(v);
            // Places fit in 16 bits in all but the most outlandish elements,
            // which are read again instead.
            if (f.source.size() < 0xffff) {
                f.sizePlacesKept = true;
                for (int slot = kFirstSizeSlot; slot <= kLastSizeSlot; ++slot)
                    if (!v[slot].isNull())
                        f.sizePlaces[size_t(slot - kFirstSizeSlot)] = quint16(placeOf(v[slot]).at + 1);
            }
        } else
            f.imageURLs = sizeEntries(v, intern);
        f.ownerID = std::move(ownerID);
        const auto photo = GRVflickrPhoto::photoWithFields(std::move(f));

        result.append(QVariant::fromValue(photo));
    }

    if (page.isNull() || pages.isNull() || perPage.isNull() || total.isNull()) {
        result.append(QStringLiteral("NO GOOD"));
    } else {
        result.append(text(page));
        result.append(text(pages));
        result.append(text(perPage));
        result.append(text(total));
    }
    return result;
}

QVariantList GRVflickr::parsedGroupsFromResponse(const QString &reply) const
{
    QVariantList result;
    const QStringView all(reply);
    if (all.count(u'\n') < 3)
        return result; // fewer than four lines
    // Icon servers and farms repeat from group to group: one string each.
    Interner intern;
    replytext::forEachLine(all, [&](QStringView line) {
        if (!contains(line, u"<group nsid=\""))
            return;
        auto group = GRVflickrGroup::groupWithID(stringAfter(line, u"<group nsid=\""), stringAfter(line, u"\" name=\""),
                                                 intern(valueAfter(line, u"\" iconserver=\"")),
                                                 intern(valueAfter(line, u"\" iconfarm=\"")));
        group->setIsAdmin(integerValue(valueAfter(line, u"\" admin=\"")) != 0);
        group->setNumberOfPhotos(integerValue(valueAfter(line, u"\" photos=\"")));
        group->setPrivacy(int(std::clamp<qint64>(integerValue(valueAfter(line, u"\" privacy=\"")), std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max())));
        result.append(QVariant::fromValue(group));
    });
    return result;
}
