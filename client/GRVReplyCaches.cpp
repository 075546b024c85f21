/*
 * Keeps service replies in memory under size limits and converts them to and from a settings map.
 * Each cache is one entry holding a single text, a dictionary of texts or a dictionary of page
 * dictionaries, as the spec table says. Writes drop the old value, add the new one at the end of
 * the entry's order list, then drop the oldest keys until the limits hold again. The dictionary,
 * order list and character count of an entry must change together, which is why removals go
 * through the two forget methods. Restoring checks age, type and completeness before it replaces a
 * cache.
 */
#include "client/GRVReplyCaches.h"

#include <algorithm>
#include <cmath>

namespace {

using Shape = GRVCacheSpec::Shape;
// As a restore limit, a negative number switches the age check off in restoreFromSettings, which
// compares ages only when the limit is 0 or more.
constexpr double kAlways = -1;

// In restore order; lifetimes and restore limits in seconds.
const std::array<GRVCacheSpec, kGRVCacheCount> kSpecs{{
    {GRVCache::setCacheDict, "setCacheDict", Shape::Dict, 0, kAlways, true},
    {GRVCache::contactSetCacheDict, "contactSetCacheDict", Shape::Dict, 0, 25200, true},
    {GRVCache::hotTagsResponse, "hotTagsResponse", Shape::Text, 604800, 604800, true},
    {GRVCache::mostRecentResponse, "mostRecentResponse", Shape::Text, 3600, 3600, true},
    {GRVCache::allTagsResponse, "allTagsResponse", Shape::Text, 86400, 86400, true},
    {GRVCache::groupsDict, "groupsDict", Shape::Dict, 0, kAlways, true},
    {GRVCache::groupsContentDict, "groupsContentDict", Shape::Dict, 18000, 18000, true},
    {GRVCache::contactsContactsDict, "contactsContactsDict", Shape::Dict, 0, 18000, true},
    {GRVCache::exploreDict, "exploreDict", Shape::DictOfDicts, 10800, 10800, true},
    {GRVCache::contactsRecentResponse, "contactsRecentResponse", Shape::NullableDict, 7200, 7200, true},
    {GRVCache::favoritesDict, "favoritesDict", Shape::Dict, 0, kAlways, true},
    {GRVCache::searchesDictionary, "searchesDictionary", Shape::Dict, 10800, kAlways, true},
    {GRVCache::galleriesListDict, "galleriesListDict", Shape::Dict, 86400, kAlways, true},
    {GRVCache::galleriesContentsDict, "galleriesContentsDict", Shape::Dict, 0, kAlways, true},
    {GRVCache::normalContactsDict, "normalContactsDict", Shape::Dict, 7200, 7200, true},
    {GRVCache::photoSizesDict, "photoSizesDict", Shape::Dict, 0, 18000, true},
    {GRVCache::userDictionary, "userDictionary", Shape::Dict, 0, 18000, true},
    {GRVCache::retrievedSetsDictionary, "retrievedSetsDictionary", Shape::Dict, 0, kAlways, true},
    {GRVCache::collectionsList, "collectionsList", Shape::Dict, 0, kAlways, false},
    {GRVCache::contactsResponse, "contactsResponse", Shape::Text, 0, kAlways, true},
    {GRVCache::commentsDict, "commentsDict", Shape::Dict, 10800, 10800, true},
    {GRVCache::ownRecentDict, "ownRecentDict", Shape::Dict, 3600, 3600, true},
    {GRVCache::photoExifInfoDict, "photoExifInfoDict", Shape::Dict, 1209600, 1209600, true},
}};

// Stands in each saved record beside the value, which is stored under the cache's own field name,
// so no field may have this name.
const QString kTimeOfCache = QStringLiteral("timeOfCache");
// How far ahead of now a restored stamp may lie before it is taken for wrong.
constexpr double kFutureSlack = 300;

// Tests the stored type instead of trying a conversion, because QVariant would also turn a text or
// a bool into a number.
bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// A dictionary of texts, or nothing when any value is not a text.
std::optional<QMap<QString, QString>> textDict(const QVariant &v)
{
    // An invalid variant fails here too, so a missing value is told apart from an empty
    // dictionary, which gives an empty map.
    if (v.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    QMap<QString, QString> out;
    const QVariantMap map = v.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

// Whether a kept text is whole: every element it opens is closed again and
// nothing ends inside a tag, a comment or a declaration. A reply then ends
// with its document element ("</rsp>"), a page or a run of elements with its
// last one; a text cut short by a killed save or a cut reply does not.
bool entryIsWhole(QStringView text)
{
    // Counts open elements without comparing their names: "<a><b/></a>" goes 1, 1, 0 and is whole,
    // "<a><b>" ends at 2 and is not. A text without any "<", the empty one included, counts as
    // whole.
    qsizetype depth = 0;
    const qsizetype n = text.size();
    // Gives the index of the last character of the end mark, so that the loop's search from i + 1
    // goes on right behind it, or -1 when the mark is missing.
    const auto skipPast = [&](qsizetype from, QStringView end) {
        const qsizetype at = text.indexOf(end, from);
        return at < 0 ? qsizetype(-1) : at + end.size() - 1;
    };
    for (qsizetype i = text.indexOf(u'<'); i >= 0 && i < n; i = text.indexOf(u'<', i + 1)) {
        if (i + 1 >= n)
            return false;
        const QStringView rest = text.mid(i);
        // The longer openings are tested before "<!", which they also begin with. Otherwise a ">"
        // inside a comment or a CDATA section would end it too early, and markup in the rest would
        // be counted.
        if (rest.startsWith(u"<!--"))
            i = skipPast(i + 4, u"-->");
        else if (rest.startsWith(u"<![CDATA["))
            i = skipPast(i + 9, u"]]>");
        else if (rest.startsWith(u"<?"))
            i = skipPast(i + 2, u"?>");
        else if (rest.startsWith(u"<!"))
            i = skipPast(i + 2, u">");
        else {
            // A tag: its end is the first ">" outside a quoted value.
            const bool closing = text[i + 1] == u'/';
            // Null while outside a quoted value, otherwise the quote character that ends it, so an
            // apostrophe inside double quotes changes nothing.
            QChar quote;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                const QChar c = text[j];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                }
            }
            if (j >= n)
                return false;
            if (closing) {
                // Fails at once below zero: "</a><a>" would otherwise add up to 0 and pass.
                if (--depth < 0)
                    return false;
            } else if (text[j - 1] != u'/') {
                // A tag ending in "/>" opens and closes itself, so it leaves the depth alone.
                ++depth;
            }
            i = j;
        }
        // Must come before the next search: with i at -1 that search would start again at index 0
        // and the loop would never end.
        if (i < 0)
            return false;
    }
    return depth == 0;
}

QVariantMap toVariant(const QMap<QString, QString> &dict)
{
    QVariantMap out;
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

} // namespace

const std::array<GRVCacheSpec, kGRVCacheCount> &grvCacheSpecs()
{
    return kSpecs;
}

const GRVCacheSpec &grvCacheSpec(GRVCache id)
{
    // The specs stand in restore order, so an id cannot index them directly. This table of
    // pointers is built on the first call and needs one spec for each id, since an id without one
    // would leave a null pointer to be dereferenced below.
    static const auto byId = [] {
        std::array<const GRVCacheSpec *, kGRVCacheCount> out{};
        for (const auto &spec : kSpecs)
            out[size_t(spec.id)] = &spec;
        return out;
    }();
    return *byId[size_t(id)];
}

GRVReplyCaches::GRVReplyCaches()
{
    // Dictionaries start empty, texts and the nullable dictionary null.
    for (const auto &spec : kSpecs)
        entry(spec.id).null = spec.shape == Shape::Text || spec.shape == Shape::NullableDict;
}

// Empties a cache that has outlived its lifetime and says whether it did. A lifetime of 0 means it
// does not expire here. The limit itself is still young enough: with 3600, an age of 3600 seconds
// stays and 3601 goes.
bool GRVReplyCaches::expireIfOlderThanLifetime(GRVCache id, double now)
{
    const GRVCacheSpec &spec = grvCacheSpec(id);
    if (spec.lifetime <= 0 || now - stamp(id) <= spec.lifetime)
        return false;
    setStamp(id, now);
    empty(id);
    return true;
}

GRVReplyCaches::Kept GRVReplyCaches::Kept::of(const QString &text, As as)
{
    Kept kept;
    // Counted in UTF-16 units whichever form is kept, so the limits do not depend on the encoding:
    // "é" counts as 1 though it takes two bytes in UTF-8.
    kept.characters = text.size();
    // The encoder would replace a lone surrogate half, so a text with one stays a QString. An
    // empty text stays one as well, which keeps null and empty apart.
    kept.inUtf8 = as == As::Utf8 && !text.isEmpty() && text.isValidUtf16();
    if (kept.inUtf8)
        kept.utf8 = text.toUtf8();
    else
        kept.text = text;
    return kept;
}

QString GRVReplyCaches::Kept::toString() const
{
    return inUtf8 ? QString::fromUtf8(utf8) : text;
}

GRVReplyCaches::KeptDict GRVReplyCaches::keptDict(const QMap<QString, QString> &texts, Kept::As as)
{
    KeptDict kept;
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        kept.insert(it.key(), Kept::of(it.value(), as));
    return kept;
}

QMap<QString, QString> GRVReplyCaches::textsOf(const KeptDict &kept)
{
    QMap<QString, QString> texts;
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        texts.insert(it.key(), it->toString());
    return texts;
}

std::optional<QString> GRVReplyCaches::text(GRVCache id) const
{
    return entry(id).text;
}

// A text over the entry limit is not kept, and the cache then reads as null, just as if no text
// had been given. The previous text is gone in both cases.
void GRVReplyCaches::setText(GRVCache id, const std::optional<QString> &text)
{
    ++m_changes;
    Entry &e = entry(id);
    const bool keep = text && text->size() <= kMaxEntryCharacters;
    e.text = keep ? text : std::nullopt;
    e.null = !keep;
    trimTotal();
}

// A key marked by askAgain reads as missing here, while keptAnyway still gives its old text. A
// caller can so ask the service again and have the old reply to fall back on.
std::optional<QString> GRVReplyCaches::lookup(GRVCache id, const QString &key) const
{
    if (entry(id).askAgain.contains(key))
        return std::nullopt;
    return keptAnyway(id, key);
}

std::optional<QString> GRVReplyCaches::keptAnyway(GRVCache id, const QString &key) const
{
    const Entry &e = entry(id);
    auto it = e.dict.constFind(key);
    if (it == e.dict.cend())
        return std::nullopt;
    return it->toString();
}

// Marks the present keys of a dictionary as due for a new request without dropping their texts. A
// mark goes when its key is stored or removed, or when the cache is refilled or emptied. The other
// shapes have no marks, so they are emptied instead.
void GRVReplyCaches::askAgain(GRVCache id)
{
    const Shape shape = grvCacheSpec(id).shape;
    if (shape != Shape::Dict && shape != Shape::NullableDict) {
        empty(id);
        return;
    }
    ++m_changes;
    Entry &e = entry(id);
    for (auto it = e.dict.cbegin(); it != e.dict.cend(); ++it)
        e.askAgain.insert(it.key());
}

// Takes a key out of the marks, the dictionary, the order list and the character count together. A
// key that is not there is no error.
void GRVReplyCaches::forget(Entry &e, const QString &key)
{
    e.askAgain.remove(key);
    auto it = e.dict.find(key);
    if (it == e.dict.end())
        return;
    e.characters -= it->characters;
    e.dict.erase(it);
    e.order.erase(std::remove(e.order.begin(), e.order.end(), key), e.order.end());
}

void GRVReplyCaches::store(GRVCache id, const QString &key, const QString &text)
{
    ++m_changes;
    Entry &e = entry(id);
    // Dropping the old text first keeps it from being counted twice and from leaving its key in
    // the order list a second time. The key then goes to the end as the newest. This also means
    // that a text over the limit removes the earlier one without replacing it.
    forget(e, key);
    if (text.size() > kMaxEntryCharacters)
        return;
    e.dict.insert(key, Kept::of(text));
    e.order.push_back(key);
    e.characters += text.size();
    e.null = false;
    trim(e);
    trimTotal();
}

// Drops keys in the order they were stored; reading a key does not make it newer. The last
// remaining key stays even when it alone exceeds the character limit, though trimTotal may still
// take it.
void GRVReplyCaches::trim(Entry &e)
{
    while (e.order.size() > 1 && (qsizetype(e.order.size()) > kMaxEntries || e.characters > kMaxCharacters)) {
        const QString oldest = e.order.front();
        forget(e, oldest);
    }
}

// Holds all caches together under one limit by taking from whichever is largest at the moment.
// With a limit of 9 and caches of 5, 3 and 2 characters, the one of 5 loses its oldest key; if
// that held 1 character, the total is 9 and the loop ends. The sums are taken anew each round
// because another cache may then be the largest. What was just stored can be dropped too.
void GRVReplyCaches::trimTotal()
{
    for (;;) {
        qsizetype total = 0;
        Entry *largest = nullptr;
        for (Entry &e : m_entries) {
            total += charactersOf(e);
            if (!largest || charactersOf(e) > charactersOf(*largest))
                largest = &e;
        }
        if (total <= kMaxTotalCharacters || !largest)
            return;
        Entry &e = *largest;
        // A single text has no older part to give up, so it goes whole and the cache becomes null.
        if (e.text) {
            e.text.reset();
            e.null = true;
        } else if (!e.nested.isEmpty()) {
            // The order list holds the outer keys here, so a key goes with all its pages.
            forgetNested(e, e.order.front());
        } else {
            forget(e, e.order.front());
        }
    }
}

bool GRVReplyCaches::remove(GRVCache id, const QString &key)
{
    Entry &e = entry(id);
    const bool had = e.dict.contains(key);
    forget(e, key);
    // Only a removal that took something out counts as a change.
    if (had)
        ++m_changes;
    return had;
}

// Keys marked by askAgain are included, although lookup gives nothing for them.
QStringList GRVReplyCaches::keys(GRVCache id) const
{
    return entry(id).dict.keys();
}

QMap<QString, QString> GRVReplyCaches::dict(GRVCache id) const
{
    return textsOf(entry(id).dict);
}

void GRVReplyCaches::setDict(GRVCache id, const QMap<QString, QString> &entries)
{
    keepDict(id, entries, Kept::As::Utf8);
}

// Replaces the whole dictionary and clears its marks. An empty map leaves the cache empty but not
// null. The order list is filled in the map's key order, so when the limits are exceeded the
// lowest keys go first. Given keeps the strings as handed over and skips the encoding.
void GRVReplyCaches::keepDict(GRVCache id, const QMap<QString, QString> &entries, Kept::As as)
{
    ++m_changes;
    Entry &e = entry(id);
    e.dict.clear();
    e.askAgain.clear();
    e.order.clear();
    e.characters = 0;
    e.null = false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // One text over the limit is left out alone; the others are still kept.
        if (it.value().size() > kMaxEntryCharacters)
            continue;
        e.dict.insert(it.key(), Kept::of(it.value(), as));
        e.order.push_back(it.key());
        e.characters += it.value().size();
    }
    trim(e);
    trimTotal();
}

bool GRVReplyCaches::isNull(GRVCache id) const
{
    return entry(id).null;
}

std::optional<QMap<QString, QString>> GRVReplyCaches::nested(GRVCache id, const QString &key) const
{
    const Entry &e = entry(id);
    auto it = e.nested.constFind(key);
    if (it == e.nested.cend())
        return std::nullopt;
    return textsOf(*it);
}

void GRVReplyCaches::forgetNested(Entry &e, const QString &key)
{
    auto it = e.nested.find(key);
    if (it == e.nested.end())
        return;
    // The pages' characters must be subtracted before the erase, while they can still be read.
    for (const Kept &page : *it)
        e.characters -= page.characters;
    e.nested.erase(it);
    e.order.erase(std::remove(e.order.begin(), e.order.end(), key), e.order.end());
}

void GRVReplyCaches::storeNested(GRVCache id, const QString &key, const QMap<QString, QString> &pages)
{
    keepNested(id, key, pages, Kept::As::Utf8);
}

// Replaces all pages of one key. The entry limit applies to the pages together, and the old pages
// are gone even when the new ones exceed it. The loop below bounds the number of keys, while the
// characters are bounded by trimTotal alone.
void GRVReplyCaches::keepNested(GRVCache id, const QString &key, const QMap<QString, QString> &pages, Kept::As as)
{
    ++m_changes;
    Entry &e = entry(id);
    forgetNested(e, key);
    qsizetype characters = 0;
    for (const QString &page : pages)
        characters += page.size();
    if (characters > kMaxEntryCharacters)
        return;
    e.nested.insert(key, keptDict(pages, as));
    e.characters += characters;
    e.order.push_back(key);
    while (qsizetype(e.order.size()) > kMaxNestedKeys)
        forgetNested(e, e.order.front());
    trimTotal();
}

QMap<QString, QMap<QString, QString>> GRVReplyCaches::allNested(GRVCache id) const
{
    QMap<QString, QMap<QString, QString>> all;
    const Entry &e = entry(id);
    for (auto it = e.nested.cbegin(); it != e.nested.cend(); ++it)
        all.insert(it.key(), textsOf(it.value()));
    return all;
}

// Drops texts, nested pages, marks and order in one step by assigning a fresh entry, then sets the
// same null state the constructor gives this shape.
void GRVReplyCaches::empty(GRVCache id)
{
    ++m_changes;
    const Shape shape = grvCacheSpec(id).shape;
    Entry &e = entry(id);
    e = Entry();
    e.null = shape == Shape::Text || shape == Shape::NullableDict;
}

// Goes through the whole spec table, so caches that are not saved to the settings are emptied as
// well.
void GRVReplyCaches::emptyAccountLists()
{
    for (const auto &spec : kSpecs)
        empty(spec.id);
    addedFavoritesArray.clear();
    addedSetArray.clear();
    addedToGroupArray.clear();
    rawTagsKeyedAfterCleanTags.reset();
    beginAccountGeneration();
}

void GRVReplyCaches::rememberUserIDSearch(const QString &username, const QString &reply)
{
    ++m_changes;
    // An overlong reply also removes the one remembered before, so an outdated answer does not
    // stay behind.
    if (reply.size() > kMaxLookupCharacters) {
        userIDSearchDict.remove(username);
        return;
    }
    // No order is kept for these replies, so a new name arriving at a full dictionary clears it
    // entirely. A name already in it is replaced without that.
    if (userIDSearchDict.size() >= kMaxEntries && !userIDSearchDict.contains(username))
        userIDSearchDict.clear();
    userIDSearchDict.insert(username, reply);
}

// Writes one record per saved cache, holding its stamp and its value. A null text or nullable
// dictionary leaves the value out, and the restore reads that absence as null. A plain dictionary
// is written even when empty, because its absence counts as unusable. Ask-again marks are not
// written.
QVariantMap GRVReplyCaches::toSettings() const
{
    QVariantMap out;
    for (const auto &spec : kSpecs) {
        if (!spec.saved)
            continue;
        const Entry &e = entry(spec.id);
        QVariantMap record{{kTimeOfCache, stamp(spec.id)}};
        const QString field = QString::fromLatin1(spec.field);
        switch (spec.shape) {
        case Shape::Text:
            if (e.text)
                record.insert(field, *e.text);
            break;
        case Shape::NullableDict:
            if (!e.null)
                record.insert(field, toVariant(textsOf(e.dict)));
            break;
        case Shape::Dict:
            record.insert(field, toVariant(textsOf(e.dict)));
            break;
        case Shape::DictOfDicts: {
            QVariantMap nested;
            for (auto it = e.nested.cbegin(); it != e.nested.cend(); ++it)
                nested.insert(it.key(), toVariant(textsOf(it.value())));
            record.insert(field, nested);
            break;
        }
        }
        out.insert(field, record);
    }
    return out;
}

// Restores each cache on its own and returns the names of what could not be used. Inside the
// switch, "continue" goes on to the next cache, leaving this one's content and stamp as they were,
// while "break" leads to the stamp being set. A dictionary that lost only some cut texts is still
// restored, though those keys are named in the result.
QStringList GRVReplyCaches::restoreFromSettings(const QVariantMap &settings, double now)
{
    QStringList unusable;
    for (const auto &spec : kSpecs) {
        const QString field = QString::fromLatin1(spec.field);
        const QVariant stored = settings.value(field);
        if (!stored.isValid())
            continue; // never saved: counts as too old, or absent
        if (stored.typeId() != QMetaType::QVariantMap) {
            unusable.append(field);
            continue;
        }
        const QVariantMap record = stored.toMap();
        const QVariant time = record.value(kTimeOfCache);
        if (time.isValid() && !isNumber(time)) {
            unusable.append(field);
            continue;
        }
        // A stamp from the future (the clock was set back, or the file was
        // edited) would keep the cache young for ever: it counts as the oldest.
        double timeOfCache = time.isValid() ? time.toDouble() : 0.0;
        // NaN would pass each comparison below as false, hence the test for a finite number. A
        // stamp 300 seconds ahead is still taken, one 301 ahead becomes 0. A cache without an age
        // limit, such as searchesDictionary, is restored even so, but with stamp 0 its lifetime of
        // 10800 has long run out at the next expiry check.
        if (!std::isfinite(timeOfCache) || timeOfCache > now + kFutureSlack)
            timeOfCache = 0.0;
        // With a limit of 25200, a record 25200 seconds old is still restored and one of 25201 is
        // passed over without being named as unusable.
        if (spec.restoreLimit >= 0 && now - timeOfCache > spec.restoreLimit)
            continue;
        const QVariant value = record.value(field);
        // A text cut short is never taken for the whole reply: it is left out
        // (named in the caller's log line), so the next read asks again.
        const auto cut = [&unusable, &field](const QString &key) {
            unusable.append(key.isNull() ? field + QStringLiteral(" (cut short)")
                                         : QStringLiteral("%1 \"%2\" (cut short)").arg(field, key));
        };
        switch (spec.shape) {
        case Shape::Text:
            if (value.isValid() && value.typeId() != QMetaType::QString) {
                unusable.append(field);
                continue;
            }
            if (value.isValid() && !entryIsWhole(value.toString())) {
                cut(QString());
                continue;
            }
            setText(spec.id, value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt);
            break;
        case Shape::NullableDict:
        case Shape::Dict: {
            // Only the nullable shape may lack its value. For a plain dictionary the invalid value
            // goes on to textDict, which refuses it.
            if (!value.isValid() && spec.shape == Shape::NullableDict) {
                empty(spec.id);
                break;
            }
            auto dict = textDict(value);
            if (!dict) {
                unusable.append(field);
                continue;
            }
            for (auto it = dict->begin(); it != dict->end();) {
                if (entryIsWhole(it.value())) {
                    ++it;
                    continue;
                }
                // The key is reported before the erase, which invalidates the iterator. The erase
                // returns the next position, so the loop moves on by itself only past texts it
                // keeps.
                cut(it.key());
                it = dict->erase(it);
            }
            keepDict(spec.id, *dict, Kept::As::Given);
            break;
        }
        case Shape::DictOfDicts: {
            if (value.typeId() != QMetaType::QVariantMap) {
                unusable.append(field);
                continue;
            }
            const QVariantMap map = value.toMap();
            QMap<QString, QMap<QString, QString>> nestedValue;
            bool ok = true;
            // A single date whose value is no dictionary of texts makes the whole cache unusable.
            // Everything is collected first, so that such a failure is found before the present
            // content is touched.
            for (auto it = map.cbegin(); it != map.cend() && ok; ++it) {
                const auto pages = textDict(it.value());
                ok = pages.has_value();
                if (!ok)
                    break;
                // A date with a page cut short goes whole.
                if (std::all_of(pages->cbegin(), pages->cend(), [](const QString &page) { return entryIsWhole(page); }))
                    nestedValue.insert(it.key(), *pages);
                else
                    cut(it.key());
            }
            if (!ok) {
                unusable.append(field);
                continue;
            }
            // keepNested adds to what is there, so the old keys must go first.
            empty(spec.id);
            for (auto it = nestedValue.cbegin(); it != nestedValue.cend(); ++it)
                keepNested(spec.id, it.key(), it.value(), Kept::As::Given);
            break;
        }
        }
        setStamp(spec.id, timeOfCache);
    }
    return unusable;
}
