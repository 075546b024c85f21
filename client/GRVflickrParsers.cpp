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

QString text(QLatin1String v)
{
    if (v.isNull())
        return QString();
    if (v.isEmpty())
        return QStringLiteral("");
    return QString(v);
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
    bytes.resize(text.size());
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

// A size entry built from its values in the order width, height, label, url;
// it ends before the first absent one.
GRVSizeEntry sizeEntry(QString width, QString height, const QString &sizeLabel, QString url)
{
    if (width.isNull() || height.isNull())
        return GRVSizeEntry(QString(), std::move(width), QString(), QString());
    return GRVSizeEntry(sizeLabel, std::move(width), std::move(height), std::move(url));
}

// `v[slot]` is a view of the value (null when absent): readElement's Values,
// or the values of the places a record keeps.
template <class Values, class Intern>
QList<GRVSizeEntry> sizeEntries(const Values &v, Intern &intern)
{
    static const QString k75 = QStringLiteral("75");
    static const QString k100 = QStringLiteral("100");
    static const QString k240 = QStringLiteral("240");
    static const QString k0 = QStringLiteral("0");
    using Size = GRVflickrPhoto::Size;
    const auto orZero = [&](auto value) { return value.isNull() ? k0 : intern(value); };
    QList<GRVSizeEntry> out;
    out.reserve(6);
    if (!v[UrlSq].isNull())
        out.append(sizeEntry(k75, k75, label(Size::Square), text(v[UrlSq])));
    if (!v[UrlT].isNull())
        out.append(sizeEntry(k100, k100, label(Size::Thumbnail), text(v[UrlT])));
    if (!v[UrlM].isNull())
        out.append(sizeEntry(orZero(v[WidthM]), orZero(v[HeightM]), label(Size::Medium), text(v[UrlM])));
    if (!v[UrlS].isNull())
        out.append(sizeEntry(k240, k240, label(Size::Small), text(v[UrlS])));
    if (!v[UrlL].isNull())
        out.append(sizeEntry(orZero(v[WidthL]), orZero(v[HeightL]), label(Size::Large), text(v[UrlL])));
    if (!v[UrlO].isNull())
        out.append(sizeEntry(intern(v[WidthO]), intern(v[HeightO]), label(Size::Original), text(v[UrlO])));
    // Without a medium address the full-size picture stands in for it.
    if (v[UrlM].isNull())
        out.append(sizeEntry(intern(v[WidthO]), intern(v[HeightO]), label(Size::Medium), text(v[UrlO])));
    return out;
}

// The labels of the size list sizeEntries makes, as Fields::sizeLabels: an
// entry has its label when its width and height are both present.
quint32 sizeLabels(const Values &v)
{
    using Size = GRVflickrPhoto::Size;
    quint32 out = 0;
    int count = 0;
    const auto add = [&](Size size) { out |= quint32(size) << (3 + 3 * count++); };
    const bool original = !v[WidthO].isNull() && !v[HeightO].isNull();
    if (!v[UrlSq].isNull())
        add(Size::Square);
    if (!v[UrlT].isNull())
        add(Size::Thumbnail);
    if (!v[UrlM].isNull())
        add(Size::Medium);
    if (!v[UrlS].isNull())
        add(Size::Small);
    if (!v[UrlL].isNull())
        add(Size::Large);
    if (!v[UrlO].isNull() && original)
        add(Size::Original);
    if (v[UrlM].isNull() && original)
        add(Size::Medium);
    return out | quint32(count);
}

// Where `value` stands in `element`, as a value the record reads from it.
GRVflickrPhoto::SourceValue placeIn(QStringView element, QStringView value)
{
    GRVflickrPhoto::SourceValue out;
    out.kind = GRVflickrPhoto::SourceValue::InSource;
    out.at = quint32(value.data() - element.data());
    out.size = quint32(value.size());
    return out;
}

} // namespace

QList<GRVSizeEntry> GRVflickrPhoto::sizesOfElement(QStringView element)
{
    const auto copy = [](QStringView value) { return text(value); };
    return sizeEntries(readElement(element), copy);
}

// A value runs from its place to the next double quote, as readElement found it.
QList<GRVSizeEntry> GRVflickrPhoto::sizesOfPlaces(const QByteArray &source, bool ascii, const SizePlaces &places)
{
    const auto placeOf = [&](int slot) { return places[size_t(slot - kFirstSizeSlot)]; };
    if (ascii) {
        struct {
            std::array<QLatin1String, SlotCount> value{};
            QLatin1String operator[](int slot) const { return value[size_t(slot)]; }
        } v;
        const char *const data = source.constData();
        for (int slot = kFirstSizeSlot; slot <= kLastSizeSlot; ++slot) {
            if (const quint16 place = placeOf(slot)) {
                const char *start = data + place - 1;
                const void *quote = std::memchr(start, '"', size_t(source.size() - (place - 1)));
                if (quote)
                    v.value[size_t(slot)] = QLatin1String(start, static_cast<const char *>(quote));
            }
        }
        const auto copy = [](QLatin1String value) { return text(value); };
        return sizeEntries(v, copy);
    }
    // Places count UTF-16 code units: they point into the decoded text.
    const QString decoded = QString::fromUtf8(source);
    Values v;
    for (int slot = kFirstSizeSlot; slot <= kLastSizeSlot; ++slot) {
        if (const quint16 place = placeOf(slot)) {
            const qsizetype quote = decoded.indexOf(u'"', place - 1);
            if (quote >= 0)
                v.value[size_t(slot)] = QStringView(decoded).sliced(place - 1, quote - (place - 1));
        }
    }
    const auto copy = [](QStringView value) { return text(value); };
    return sizeEntries(v, copy);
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
        QByteArray asciiBytes;
        const bool ascii = asciiWithoutTabs(element, asciiBytes);
        const bool hasTab = !ascii && element.contains(u'\t');
        const bool compact = !hasTab && element.size() < (qsizetype(1) << 24) && (ascii || grvUtf8IsExact(element));
        if (compact) {
            f.source = ascii ? std::move(asciiBytes) : element.toUtf8();
            if (!ascii)
                f.source.squeeze(); // the encoder leaves room for three bytes a character
            f.sourceIsAscii = ascii;
            f.element = GRVCompactText::fromUtf8(f.source);
        } else {
            f.element = hasTab ? GRVCompactText(element.toString().remove(u'\t')) : GRVCompactText(element);
        }

        if (!compact)
            f.photoID = text(idView);
        f.owner = intern(v[OwnerName]);
        f.secret = text(v[Secret]);
        f.server = intern(v[Server]);
        f.farm = intern(v[Farm]);
        if (compact && !v[Title].isNull() && !v[Title].contains(u'&'))
            f.titleInSource = placeIn(element, v[Title]);
        else
            f.title = text(v[Title]);
        if (compact) {
            f.idInSource = placeIn(element, idView);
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
                f.latitudeInSource = placeIn(element, v[Latitude]);
            else
                f.latitude = text(v[Latitude]);
        }
        if (!v[Longitude].isNull() && v[Longitude] != u"0") {
            if (compact)
                f.longitudeInSource = placeIn(element, v[Longitude]);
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
            f.descriptionInSource = placeIn(element, description);
        else
            f.description = description.isEmpty() ? QStringLiteral("") : description.toString();

        // The user's own tags are shown as written when the raw tags are known.
        const bool rawTags = !mePersonID.isNull() && ownerID == mePersonID && hasRawTagsDictionary();
        if (compact && !rawTags && !v[Tags].isNull()) {
            f.tagsInSource = placeIn(element, v[Tags]);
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
            if (element.size() < 0xffff) {
                f.sizePlacesKept = true;
                for (int slot = kFirstSizeSlot; slot <= kLastSizeSlot; ++slot)
                    if (!v[slot].isNull())
                        f.sizePlaces[size_t(slot - kFirstSizeSlot)] = quint16(v[slot].data() - element.data() + 1);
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
    for (qsizetype from = 0; from <= all.size();) {
        qsizetype nl = all.indexOf(u'\n', from);
        if (nl < 0)
            nl = all.size();
        const QStringView line = all.sliced(from, nl - from);
        from = nl + 1;
        if (!contains(line, u"<group nsid=\""))
            continue;
        auto group = GRVflickrGroup::groupWithID(stringAfter(line, u"<group nsid=\""), stringAfter(line, u"\" name=\""),
                                                 intern(valueAfter(line, u"\" iconserver=\"")),
                                                 intern(valueAfter(line, u"\" iconfarm=\"")));
        group->setIsAdmin(integerValue(valueAfter(line, u"\" admin=\"")) != 0);
        group->setNumberOfPhotos(integerValue(valueAfter(line, u"\" photos=\"")));
        group->setPrivacy(int(std::clamp<qint64>(integerValue(valueAfter(line, u"\" privacy=\"")), std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max())));
        result.append(QVariant::fromValue(group));
    }
    return result;
}
