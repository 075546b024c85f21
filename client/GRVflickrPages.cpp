// Page cutting and cache patching. The list reads fetch five browser pages at
// once and keep each page as a reply text of its own; the editing operations
// keep those texts true after a photo is added, removed or changed, by plain
// text surgery on the cached pages.
//
// A page text has the shape of a service reply: two filler lines, the list
// header on its third line, one photo element per line and the closing list
// tag. Where a patch cannot find what it needs (a page missing, no header, the
// photo not there), the list's pages are left out of the result so that the
// caller drops them and the next read fetches the list again; a list is never
// left half-patched.
#include "client/GRVflickr.h"

#include "client/GRVflickrOperation.h"
#include "client/GRVflickrOrganising.h"
#include "client/GRVflickrPhoto.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"

#include <QSet>
#include <algorithm>
#include <vector>

using namespace replytext;

namespace {

constexpr qint64 kMaxCount = 0x7fffffff;

// What the service can hold: at most 4,000 pages of at most 500 photos.
constexpr qint64 kMaxPerPage = 500;
constexpr qint64 kMaxPages = 4000;
constexpr qint64 kMaxTotal = kMaxPages * kMaxPerPage;

const QString kFiller = QStringLiteral("one\ntwo\n");
const QString kPhotosClosing = QStringLiteral("\n</photos>");
const QString kSetClosing = QStringLiteral("\n</photoset>");
const QString kMergedPhotosClosing = QStringLiteral("</photos>\n</rsp>\n");
const QString kMergedSetClosing = QStringLiteral("</photoset>\n</rsp>\n");

// The header template of a photo list, and of a set (with its identity
// still to be filled in), as the removal callers describe their lists.
const QString kListTemplate =
    QStringLiteral("<photos page=\"grvglimmora1\" pages=\"grvglimmora2\" perpage=\"grvglimmora3\" total=\"grvglimmora4\">");

QString setTemplate(const QString &setID, const QString &primary, const QString &owner, const QString &ownerName)
{
    return QStringLiteral("<photoset id=\"%1\" primary=\"%2\" owner=\"%3\" ownername=\"%4\" page=\"grvglimmora1\" "
                          "pages=\"grvglimmora2\" per_page=\"grvglimmora3\" perpage=\"grvglimmra3\" total=\"grvglimmora4\">")
        .arg(setID, primary, owner, ownerName);
}

// A paging value of a reply: a plain decimal number no larger than high;
// `absent` when the attribute is missing; nothing for anything else (a sign,
// blanks, letters, more digits than any sane value has).
std::optional<qint64> pagingValue(QStringView text, qint64 high, qint64 absent)
{
    if (text.isNull())
        return absent;
    if (text.isEmpty() || text.size() > 10)
        return std::nullopt;
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return std::min(value, high);
}

qint64 clampedCount(QStringView text)
{
    return std::clamp<qint64>(integerValue(text), 0, kMaxCount);
}

qint64 pageCount(qint64 total, qint64 perPage)
{
    return perPage > 0 ? (total + perPage - 1) / perPage : 0;
}

QMap<QString, QString> cutIntoPages(const QString &reply, const QString &itemsPerPage, bool isSet, bool fromService,
                                    qint64 maxTotal = kMaxTotal);

// The reply without its "dateadded" attributes, each removed with the blank
// that follows it (when one does). An attribute whose value is never closed
// loses only its opening, so the removal always ends.
QString withoutDateAdded(const QString &reply)
{
    static constexpr QStringView kAttribute = u"dateadded=\"";
    QString current = reply;
    while (contains(current, kAttribute)) {
        QString out;
        out.reserve(current.size());
        qsizetype from = 0;
        for (qsizetype at = find(current, kAttribute); at >= 0; at = find(current, kAttribute, from)) {
            out += QStringView(current).sliced(from, at - from);
            const qsizetype close = current.indexOf(u'"', at + kAttribute.size());
            qsizetype end = close < 0 ? at + kAttribute.size() : close + 1;
            if (close >= 0 && end < current.size() && current[end] == u' ')
                ++end;
            from = end;
        }
        out += QStringView(current).sliced(from);
        current = std::move(out); // a removal can join two pieces into a new attribute: look again
    }
    return current;
}

struct SetIdentity {
    QString setID, primary, owner, ownerName;
};

QString listHeader(bool isSet, const SetIdentity &set, qint64 page, qint64 pages, const QString &perPage, qint64 total)
{
    if (isSet)
        return QStringLiteral("<photoset id=\"%1\" primary=\"%2\" owner=\"%3\" ownername=\"%4\" page=\"%5\" pages=\"%6\" "
                              "per_page=\"%7\" perpage=\"%7\" total=\"%8\">")
            .arg(set.setID, set.primary, set.owner, set.ownerName, QString::number(page), QString::number(pages),
                 perPage, QString::number(total));
    return QStringLiteral("<photos page=\"%1\" pages=\"%2\" perpage=\"%3\" total=\"%4\">")
        .arg(QString::number(page), QString::number(pages), perPage, QString::number(total));
}

// The text with its line `index` (lines separated by "\n") replaced; null
// when the text has fewer lines.
QString replacingLine(const QString &text, int index, const QString &replacement)
{
    const QStringView old = line(text, index);
    if (old.isNull())
        return QString();
    const qsizetype start = old.data() - text.constData();
    QString out;
    out.reserve(text.size() - old.size() + replacement.size());
    out += QStringView(text).first(start);
    out += replacement;
    out += QStringView(text).sliced(start + old.size());
    return out;
}

// The photo lines of a cached page: what follows its header line up to its
// closing list tag ("</photos>" or "</photoset>"), without the line break
// before that tag. Null when the page has no header or no closing tag.
QStringView photoLines(QStringView page)
{
    const qsizetype header = find(page, u"<photos");
    if (header < 0)
        return {};
    const qsizetype headerEnd = find(page, u">\n", header);
    if (headerEnd < 0)
        return {};
    const qsizetype start = headerEnd + 2;
    const qsizetype close = find(page, u"</photos", start);
    if (close < 0)
        return {};
    QStringView body = page.sliced(start, close - start);
    if (body.endsWith(u'\n'))
        body.chop(1);
    return body;
}

// The cached pages of one list at one per-page count, gathered from page 1 on.
struct CachedList {
    int pages = 0;                   // 0: nothing of the list is cached
    qsizetype photos = 0;            // photo elements on those pages
    std::vector<QString> texts;      // the pages (shared with the cache, not copied)
    std::vector<QStringView> bodies; // their photo lines
    qsizetype length = 0;            // of the photo lines, each with a line break

    const QString &firstPage() const { return texts.front(); }
    // Appends every page's photo lines, each followed by a line break.
    void appendLines(QString &to) const
    {
        for (QStringView body : bodies) {
            to += body;
            to += u'\n';
        }
    }
};

// Null when the list is cached but not whole: a page from 1 to the number of
// cached pages missing or empty, or a page without header or closing tag.
std::optional<CachedList> gatherList(const QMap<QString, QString> &cache, const ListKey &listKey)
{
    CachedList list;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        if (listKey.holds(it.key()))
            ++list.pages;
    list.texts.reserve(size_t(list.pages));
    for (int p = 1; p <= list.pages; ++p) {
        list.texts.push_back(cache.value(listKey.keyOfPage(p)));
        const QString &page = list.texts.back();
        if (page.isEmpty())
            return std::nullopt;
        const QStringView body = photoLines(page);
        if (body.isNull())
            return std::nullopt;
        list.bodies.push_back(body);
        list.photos += countPhotoElements(body);
        list.length += body.size() + 1;
    }
    return list;
}

// Removes every occurrence of `what` from the text, in place.
void removeEveryOccurrence(QString &text, QStringView what)
{
    qsizetype at = find(text, what);
    if (at < 0)
        return;
    QChar *data = text.data();
    qsizetype write = at;
    qsizetype read = at + what.size();
    while ((at = find(text, what, read)) >= 0) {
        std::copy(data + read, data + at, data + write);
        write += at - read;
        read = at + what.size();
    }
    std::copy(data + read, data + text.size(), data + write);
    text.resize(write + text.size() - read);
}

// Drops the last page of a cut list when the service has more photos than
// the cache held and that page is short: it must be fetched again.
void applyLastPageRule(QMap<QString, QString> &pages, qint64 perPage)
{
    const QString last = QString::number(pages.size());
    const auto it = pages.constFind(last);
    if (it == pages.cend())
        return;
    const qint64 pagesValue = integerValue(valueAfter(line(*it, 2), u"pages=\""));
    if (pagesValue > pages.size() && countPhotoElements(*it) < perPage)
        pages.remove(last);
}

// The list's pages rebuilt without the photo; null when they cannot be.
std::optional<QMap<QString, QString>> listWithoutPhoto(const QString &photoID,
                                                      const QMap<QString, QString> &cache,
                                                      const GRVListDescriptor &list)
{
    const qint64 perPage = integerValue(list.perpage);
    if (list.standardStatLine.isEmpty() || perPage < 1 || photoID.isEmpty())
        return std::nullopt;
    const ListKey listKey = list.listKey();
    const std::optional<CachedList> cached = gatherList(cache, listKey);
    if (!cached)
        return std::nullopt;
    if (cached->pages == 0)
        return QMap<QString, QString>();

    const qint64 finalTotal = clampedCount(list.finalTotal);
    const qint64 counted = std::max<qint64>(cached->photos, 1);
    QString header = list.standardStatLine;
    header.replace(QStringLiteral("grvglimmora1"), QStringLiteral("1"))
        .replace(QStringLiteral("grvglimmora2"), QString::number(pageCount(finalTotal, counted)))
        .replace(QStringLiteral("grvglimmora3"), QString::number(cached->photos))
        .replace(QStringLiteral("grvglimmora4"), QString::number(finalTotal));

    QString merged;
    merged.reserve(kFiller.size() + header.size() + 1 + cached->length + kMergedSetClosing.size());
    merged += kFiller;
    merged += header;
    merged += u'\n';
    cached->appendLines(merged);
    merged += list.isSet ? kMergedSetClosing : kMergedPhotosClosing;

    // The photo's element, with the line break after it; it must be there and
    // closed, or the list is dropped.
    const QString opening = QStringLiteral("<photo id=\"%1\"").arg(photoID);
    const qsizetype at = find(merged, opening);
    if (at < 0)
        return std::nullopt;
    const qsizetype end = photoElementEnd(merged, at);
    const QStringView element = QStringView(merged).sliced(at, end - at);
    if (!element.endsWith(u"/>") && !element.endsWith(u"</photo>"))
        return std::nullopt;
    QString doomed = element.toString();
    if (end < merged.size() && merged[end] == u'\n')
        doomed += u'\n';
    removeEveryOccurrence(merged, doomed);

    QMap<QString, QString> pages = cutIntoPages(merged, list.perpage, list.isSet, false);
    applyLastPageRule(pages, perPage);
    QMap<QString, QString> out;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        out.insert(listKey.keyOfPage(it.key()), it.value());
    return out;
}

// The cache without any page of the list (at every per-page count).
QMap<QString, QString> withoutList(const QMap<QString, QString> &cache, const ListKey &listKey)
{
    QMap<QString, QString> out;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it)
        if (!listKey.holdsAtAnyPerPage(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

// The marks of what this client added to the lists of a cache ("<photo>,
// <list>"), or null when the cache keeps none.
QStringList GRVReplyCaches::*marksOf(GRVCache cache)
{
    switch (cache) {
    case GRVCache::setCacheDict: return &GRVReplyCaches::addedSetArray;
    case GRVCache::groupsContentDict: return &GRVReplyCaches::addedToGroupArray;
    default: return nullptr;
    }
}

} // namespace

// ---- cutting ----------------------------------------------------------------

namespace {

// Cuts a list text into pages of itemsPerPage. A reply of the service has
// its paging values checked before anything is built from them: a page,
// per-page, pages or total that is not a plain number, a page or per-page of
// 0 or past what the service holds, refuse the reply (no pages: the caller
// reports it and caches nothing); a total past it is held to it, and a total
// below the photos up to this page's is raised to them. Pages written, and
// their keys, come only from these checked numbers, and a page never holds
// more photos than the reply's per-page. A list merged from cached pages
// (already checked when they were stored) is cut as it is.
QMap<QString, QString> cutIntoPages(const QString &reply, const QString &itemsPerPage, bool isSet, bool fromService,
                                    qint64 maxTotal)
{
    QMap<QString, QString> result;
    const QString text = withoutDateAdded(reply);

    QStringView replyPerPageValue = valueAfter(text, u"perpage=\"");
    if (replyPerPageValue.isNull())
        replyPerPageValue = valueAfter(text, u"per_page=\"");
    qint64 page = 1;
    qint64 replyPerPage = kMaxPerPage;
    qint64 replyTotal = 0;
    if (fromService) {
        const std::optional<qint64> checkedPage = pagingValue(valueAfter(text, u"page=\""), kMaxPages + 1, 1);
        const std::optional<qint64> checkedPerPage = pagingValue(replyPerPageValue, kMaxPerPage + 1, kMaxPerPage);
        const std::optional<qint64> checkedPages = pagingValue(valueAfter(text, u"pages=\""), kMaxPages, 0);
        const std::optional<qint64> checkedTotal = pagingValue(valueAfter(text, u"total=\""), kMaxTotal, 0);
        if (!checkedPage || !checkedPerPage || !checkedPages || !checkedTotal || *checkedPage < 1
            || *checkedPage > kMaxPages || *checkedPerPage < 1 || *checkedPerPage > kMaxPerPage)
            return result;
        page = *checkedPage;
        replyPerPage = *checkedPerPage;
        replyTotal = *checkedTotal;
    } else {
        const QStringView pageValue = valueAfter(text, u"page=\"");
        page = std::max<qint64>(pageValue.isNull() ? 1 : clampedCount(pageValue), 1);
        replyPerPage = replyPerPageValue.isNull() ? kMaxPerPage : clampedCount(replyPerPageValue);
        replyTotal = clampedCount(valueAfter(text, u"total=\""));
    }

    // The photos, of a reply no more than its per-page.
    const QStringView all(text);
    std::vector<std::pair<qsizetype, qsizetype>> photos; // start, end
    bool surplus = false;
    for (qsizetype at = nextPhotoElement(all, 0); at >= 0;) {
        if (fromService && qint64(photos.size()) == replyPerPage) {
            surplus = true;
            break;
        }
        const qsizetype end = photoElementEnd(all, at);
        photos.emplace_back(at, end);
        at = nextPhotoElement(all, end);
    }
    const qint64 total = fromService
        ? std::min(std::max(replyTotal, (page - 1) * replyPerPage + qint64(photos.size())), maxTotal)
        : replyTotal;

    // At least one photo per page, so the page arithmetic stays defined.
    const qint64 wanted = std::max<qint64>(clampedCount(itemsPerPage), 1);
    const QString perPage = QString::number(wanted);
    const qint64 pages = pageCount(total, wanted);

    SetIdentity set;
    if (isSet) {
        set.setID = valueAfter(text, u"<photoset id=\"").toString();
        set.primary = valueAfter(text, u" primary=\"").toString();
        set.owner = valueAfter(text, u" owner=\"").toString();
        set.ownerName = valueAfter(text, u" ownername=\"").toString();
    }

    if (total <= wanted && !surplus && (!fromService || page == 1)) {
        const QString page1 = replacingLine(text, 2, listHeader(isSet, set, 1, pages, perPage, total));
        if (!page1.isNull()) {
            result.insert(QStringLiteral("1"), page1);
            return result;
        }
        // Fewer than three lines: no header to replace; cut the elements instead.
    }

    const qint64 first = (replyPerPage / wanted) * (page - 1) + 1;
    const QString &closing = isSet ? kSetClosing : kPhotosClosing;
    qint64 pageNumber = first;
    size_t next = 0;
    std::vector<std::pair<qsizetype, qsizetype>> elements; // of one page: start, end
    while (next < photos.size()) {
        elements.clear();
        qsizetype length = 0;
        for (qint64 n = 0; n < wanted && next < photos.size(); ++n, ++next) {
            elements.push_back(photos[next]);
            length += photos[next].second - photos[next].first + 1;
        }
        const QString header = listHeader(isSet, set, pageNumber, pages, perPage, total);
        QString pageText;
        pageText.reserve(kFiller.size() + header.size() + 1 + length + closing.size());
        pageText += kFiller;
        pageText += header;
        pageText += u'\n';
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i > 0)
                pageText += u'\n';
            pageText += all.sliced(elements[i].first, elements[i].second - elements[i].first);
        }
        pageText += closing;
        result.insert(QString::number(pageNumber), pageText);
        ++pageNumber;
    }
    return result;
}

} // namespace

QMap<QString, QString> GRVflickr::splitUpPagesOfResponse(const QString &reply, const QString &itemsPerPage,
                                                         bool isSet) const
{
    return cutIntoPages(reply, itemsPerPage, isSet, true);
}

QMap<QString, QString> grvoperation::cutReplyIntoPages(const QString &reply, const QString &perPage, bool isSet,
                                                       qint64 maxTotal)
{
    return cutIntoPages(reply, perPage, isSet, true, std::clamp<qint64>(maxTotal, 0, kMaxTotal));
}

// ---- removing ---------------------------------------------------------------

replytext::ListKey GRVListDescriptor::listKey() const
{
    return keys ? *keys : ListKey::of(setID, perpage);
}

std::optional<QMap<QString, QString>> GRVflickr::updatedCacheByRemovingItem(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                                           const QMap<QString, QString> &cache,
                                                                           const QList<GRVListDescriptor> &ids) const
{
    QMap<QString, QString> result;
    if (!photo)
        return result;
    const QString photoID = photo->photoID();
    QList<ListKey> done;
    for (const GRVListDescriptor &list : ids) {
        const ListKey listKey = list.listKey();
        if (done.contains(listKey))
            continue;
        done.append(listKey);
        const auto pages = listWithoutPhoto(photoID, cache, list);
        if (!pages)
            continue; // left out: the caller's removal of the list's keys drops it
        for (auto it = pages->cbegin(); it != pages->cend(); ++it)
            result.insert(it.key(), it.value());
    }
    return result;
}

QList<GRVRemovedFrom> GRVflickr::removePhotoFromListsInCache(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                            GRVCache id, GRVKeyShape shape,
                                                            const std::function<bool(const ListKey &)> &accepts)
{
    QList<GRVRemovedFrom> removedFrom;
    const QString photoID = photo ? photo->photoID() : QString();
    if (photoID.isEmpty())
        return removedFrom;
    const QString opening = QStringLiteral("<photo id=\"%1\"").arg(photoID);
    const bool isSet = id == GRVCache::setCacheDict;
    QStringList GRVReplyCaches::*const marks = marksOf(id);

    // The look-up, the patch and the write-back are one section: an edit of
    // the same cache on another worker lands before or after it, never inside.
    withCaches([&](GRVReplyCaches &c) {
        const QMap<QString, QString> cache = c.dict(id);
        QList<GRVListDescriptor> lists;
        QList<ListKey> touched; // every list that holds the photo, patched or dropped
        QStringList unreadable; // entries that hold the photo under a key of no list
        for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
            if (!contains(it.value(), opening))
                continue;
            const std::optional<ListKey> listKey = ListKey::ofPageKey(it.key(), shape.pageField);
            if (!listKey || listKey->fields.size() + 1 != shape.fieldCount) {
                unreadable.append(it.key());
                continue;
            }
            if (accepts && !accepts(*listKey))
                continue;
            const qint64 page = integerValue(listKey->pageOf(it.key()));
            if (!touched.contains(*listKey)) {
                touched.append(*listKey);
                removedFrom.append({*listKey, page});
            } else {
                removedFrom[touched.indexOf(*listKey)].page = page;
            }
            const QStringView header = line(it.value(), 2);
            const QStringView total = valueAfter(header, u"total=\"");
            if (total.isNull())
                continue; // no total to lower: the list is dropped
            GRVListDescriptor list;
            list.setID = listKey->fields.value(0);
            list.perpage = listKey->perPage();
            list.keys = *listKey;
            list.finalTotal = QString::number(std::max<qint64>(clampedCount(total) - 1, 0));
            list.isSet = isSet;
            list.standardStatLine = isSet ? setTemplate(list.setID, stringAfter(header, u"primary=\""),
                                                        stringAfter(header, u"owner=\""),
                                                        stringAfter(header, u"ownername=\""))
                                          : kListTemplate;
            lists.append(list);
        }
        if (marks) {
            QStringList &marked = c.*marks;
            for (const ListKey &list : touched)
                marked.removeAll(QStringLiteral("%1, %2").arg(photoID, list.fields.value(0)));
        }
        const auto rebuilt = updatedCacheByRemovingItem(photo, cache, lists);
        for (const QString &key : c.keys(id)) {
            const bool ofTouchedList = std::any_of(touched.cbegin(), touched.cend(), [&](const ListKey &list) {
                return list.holdsAtAnyPerPage(key);
            });
            if (ofTouchedList || unreadable.contains(key))
                c.remove(id, key);
        }
        if (rebuilt)
            for (auto it = rebuilt->cbegin(); it != rebuilt->cend(); ++it)
                c.store(id, it.key(), it.value());
    });
    return removedFrom;
}

void GRVflickr::removeDeletedPhotoFromCaches(const std::shared_ptr<GRVflickrPhoto> &photo,
                                             const std::optional<QStringList> &setsHolding)
{
    if (!photo)
        return;
    const QString photoID = photo->photoID();
    if (photoID.isEmpty())
        return;
    const QString me = userID();
    const QString element = QStringLiteral("<photo id=\"%1\"").arg(photoID);
    const QString markPrefix = photoID + QStringLiteral(", ");

    for (GRVCache id : {GRVCache::setCacheDict, GRVCache::contactSetCacheDict, GRVCache::groupsContentDict,
                        GRVCache::favoritesDict})
        removePhotoFromListsInCache(photo, id);
    removePhotoFromListsInCache(photo, GRVCache::normalContactsDict, kUserPhotosKeyShape);
    removeDeletedPhotoFromGalleries(photo);

    const double now = platform::clock::secondsSinceReferenceDate();
    const bool video = photo->media() == QLatin1String("video");
    withCaches([&](GRVReplyCaches &c) {
        if (!setsHolding)
            c.remove(GRVCache::retrievedSetsDictionary, me);
        for (const QString &set : setsHolding.value_or(QStringList()))
            grvorganising::moveKeptCount(c, GRVCache::retrievedSetsDictionary, me,
                                         QStringLiteral("<photoset id=\"%1\"").arg(set), u"</photoset>",
                                         grvorganising::setCountName(video), -1);
        for (QStringList *marks : {&c.addedSetArray, &c.addedToGroupArray})
            marks->removeIf([&](const QString &mark) { return mark.startsWith(markPrefix); });

        // The lists kept whole without pages of their own: dropped when they
        // show it, so that they are read again.
        if (const auto recent = c.text(GRVCache::mostRecentResponse); recent && contains(*recent, element))
            c.setText(GRVCache::mostRecentResponse, std::nullopt);
        for (const QString &key : c.keys(GRVCache::contactsRecentResponse))
            if (contains(c.lookup(GRVCache::contactsRecentResponse, key).value_or(QString()), element))
                c.remove(GRVCache::contactsRecentResponse, key);
        // A day of interesting photos loses the pages that show it: the day
        // is then fetched again.
        const auto days = c.allNested(GRVCache::exploreDict);
        for (auto day = days.cbegin(); day != days.cend(); ++day) {
            QMap<QString, QString> pages = day.value();
            if (pages.removeIf([&](const auto &page) { return contains(page.value(), element); }) > 0)
                c.storeNested(GRVCache::exploreDict, day.key(), pages);
        }

        c.setStamp(GRVCache::ownRecentDict, now);
        c.empty(GRVCache::ownRecentDict);
        c.setStamp(GRVCache::commentsDict, now);
        c.remove(GRVCache::commentsDict, photoID);
        c.setStamp(GRVCache::photoExifInfoDict, now);
        c.remove(GRVCache::photoExifInfoDict, photoID);
    });
}

// ---- adding -----------------------------------------------------------------

namespace {

// The cache with the photo's element put first on the list's page 1 and the
// list cut again; without the list's pages when it cannot be patched whole;
// the cache itself when nothing of the list is cached.
QMap<QString, QString> cacheAddingPhoto(const QString &element, const QMap<QString, QString> &cache,
                                        const ListKey &listKey)
{
    const QString perPage = listKey.perPage();
    const qint64 wanted = integerValue(perPage);

    std::optional<CachedList> cached;
    if (wanted >= 1)
        cached = gatherList(cache, listKey);
    if (cached && cached->pages == 0)
        return cache; // nothing of the list is cached
    const QStringView total = cached ? valueAfter(line(cached->firstPage(), 2), u"total=\"") : QStringView();
    if (!cached || total.isNull() || !element.startsWith(kPhotoOpening))
        return withoutList(cache, listKey);

    const qint64 newTotal = std::min(clampedCount(total) + 1, kMaxCount);
    const qint64 counted = std::max<qint64>(cached->photos, 1);
    QString merged;
    merged.reserve(kFiller.size() + 128 + element.size() + 1 + cached->length + kMergedPhotosClosing.size());
    merged += kFiller;
    merged += QStringLiteral("<photos page=\"1\" pages=\"%1\" perpage=\"%2\" total=\"%3\">")
                  .arg(QString::number(pageCount(newTotal, counted)), QString::number(cached->photos),
                       QString::number(newTotal));
    merged += u'\n';
    merged += element;
    merged += u'\n';
    cached->appendLines(merged);
    merged += kMergedPhotosClosing;

    QMap<QString, QString> pages = cutIntoPages(merged, perPage, false, false);
    applyLastPageRule(pages, wanted);
    QMap<QString, QString> out;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        out.insert(listKey.keyOfPage(it.key()), it.value());
    return out;
}


// The list's pages with the photo's element at the end of the list (a new last
// page when the last one is full) and the raised total and page count on
// every page. When the kept pages do not hold the whole list the photo's place
// is on a page not kept, and only the headers change. No pages when the list
// cannot be patched whole, or when nothing of it is kept.
QMap<QString, QString> listAppendingPhoto(const QString &element, const QMap<QString, QString> &cache,
                                          const ListKey &listKey, bool isSet)
{
    QMap<QString, QString> out;
    // The per-page count the pages were cut for is the one their keys name.
    QString perPage = listKey.perPage();
    if (integerValue(perPage) < 1)
        perPage = platform::UserDefaults::standard().stringForKey(QStringLiteral("itemsPerPage"));
    const qint64 wanted = integerValue(perPage);
    if (wanted < 1 || !element.startsWith(kPhotoOpening))
        return out;
    const std::optional<CachedList> cached = gatherList(cache, listKey);
    if (!cached || cached->pages == 0)
        return out;
    const QStringView header = line(cached->firstPage(), 2);
    const QStringView total = valueAfter(header, u"total=\"");
    if (total.isNull())
        return out;

    const qint64 oldTotal = clampedCount(total);
    const qint64 newTotal = std::min(oldTotal + 1, kMaxCount);
    const bool whole = cached->photos >= oldTotal;
    const qint64 counted = std::max<qint64>(cached->photos + (whole ? 1 : 0), 1);
    SetIdentity set;
    if (isSet) {
        set.setID = stringAfter(header, u"<photoset id=\"");
        set.primary = stringAfter(header, u" primary=\"");
        set.owner = stringAfter(header, u" owner=\"");
        set.ownerName = stringAfter(header, u" ownername=\"");
    }
    QString merged;
    merged.reserve(kFiller.size() + 256 + cached->length + element.size() + 1 + kMergedSetClosing.size());
    merged += kFiller;
    merged += listHeader(isSet, set, 1, pageCount(newTotal, counted), QString::number(counted), newTotal);
    merged += u'\n';
    cached->appendLines(merged);
    if (whole) {
        merged += element;
        merged += u'\n';
    }
    merged += isSet ? kMergedSetClosing : kMergedPhotosClosing;

    QMap<QString, QString> pages = cutIntoPages(merged, perPage, isSet, false);
    applyLastPageRule(pages, wanted);
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        out.insert(listKey.keyOfPage(it.key()), it.value());
    return out;
}

} // namespace

QMap<QString, QString> GRVflickr::updatedCacheByAddingPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                            const QMap<QString, QString> &cache,
                                                            const QString &keyID) const
{
    const QString listID = QString(keyID).remove(u'"');
    const QString element = photo ? photo->stringRepresentation() : QString();
    // The list at every per-page count some of its pages are kept at, each
    // patched (or dropped) on its own.
    QList<ListKey> lists;
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const std::optional<ListKey> list = ListKey::ofPageKey(it.key(), 2);
        if (list && list->fields.size() == 2 && list->fields[0] == listID && !lists.contains(*list))
            lists.append(*list);
    }
    QMap<QString, QString> out = cache;
    for (const ListKey &list : lists)
        out = cacheAddingPhoto(element, out, list);
    return out;
}

QMap<QString, QString> GRVflickr::updatedCacheByAppendingPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                              const QMap<QString, QString> &cache,
                                                              const ListKey &list, bool isSet) const
{
    return listAppendingPhoto(photo ? withoutTabs(photo->stringRepresentation()) : QString(), cache, list, isSet);
}

// ---- rewriting one photo ----------------------------------------------------

void GRVflickr::updateCachesWithOriginalStringRepresentation(const QString &original, const QString &newRepresentation)
{
    const QString oldText = withoutTabs(original);
    const QString newText = withoutTabs(newRepresentation);
    if (oldText.isEmpty() || oldText == newText)
        return;

    // The rewritten text, or null when the entry does not hold the old element.
    const auto rewritten = [&](const QString &entry) -> QString {
        const QString text = withoutTabs(entry);
        if (!contains(text, oldText))
            return QString();
        return replaced(text, oldText, newText);
    };

    for (GRVCache id : {GRVCache::searchesDictionary, GRVCache::setCacheDict, GRVCache::groupsContentDict,
                        GRVCache::favoritesDict}) {
        withCaches([&](GRVReplyCaches &c) {
            const QMap<QString, QString> cache = c.dict(id);
            for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
                const QString text = rewritten(it.value());
                if (!text.isNull())
                    c.store(id, it.key(), text);
            }
        });
    }

    // The interesting photos keep a page dictionary per day; the pages that do
    // not hold the photo stay as they are.
    withCaches([&](GRVReplyCaches &c) {
        const auto days = c.allNested(GRVCache::exploreDict);
        for (auto day = days.cbegin(); day != days.cend(); ++day) {
            QMap<QString, QString> pages = day.value();
            bool changed = false;
            for (auto page = pages.begin(); page != pages.end(); ++page) {
                const QString text = rewritten(page.value());
                if (!text.isNull()) {
                    page.value() = text;
                    changed = true;
                }
            }
            if (changed)
                c.storeNested(GRVCache::exploreDict, day.key(), pages);
        }
    });
}
