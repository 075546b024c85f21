// A user's sets, galleries and collections. Each list goes to a receiver of
// the caller's choosing, carried as element 2 of the relay's array.
#include "client/GRVflickr.h"

#include "client/GRVflickrCollection.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "client/HTMLEntities.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"

#include <QHash>
#include <QStringList>
#include <algorithm>

using replytext::integerValue;
using replytext::stringAfter;
using replytext::valueAfter;

namespace {

// Results and errors are reported to receivers under these three names, so changing a spelling
// changes what every receiver is handed.
const QString kSets = QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID");
const QString kGalleries = QStringLiteral("flickrRetrieveGalleriesForUserID");
// The text says "WithUserID" while the public method below ends in "WithID", so this name cannot
// be derived from the method's.
const QString kCollections = QStringLiteral("flickrRetrieveCollectionsForUserWithUserID");

// The placeholder secret of a just-uploaded photo: a set list that still
// shows it is fetched again.
constexpr QStringView kPlaceholderSecret = u"secret=\"temporarySecret";

// Galleries come 500 to a page; a reply claiming more pages than this is not
// followed further (50000 galleries is far beyond any account).
constexpr qint64 kMaxGalleryPages = 100;

// The text between `open` and the next `close`; null when either is missing.
QString textBetween(QStringView text, QStringView open, QStringView close)
{
    const qsizetype at = replytext::find(text, open);
    if (at < 0)
        return QString();
    const qsizetype start = at + open.size();
    // The search for the closing text starts after the opening one, so an earlier stray match
    // cannot give a negative length. In "<title>Sea</title>" the start is 7 and the end is 10,
    // which yields "Sea".
    const qsizetype end = replytext::find(text, close, start);
    if (end < 0)
        return QString();
    // An element that is present but empty gives an empty string that is not null, so callers
    // testing isNull() still set the field.
    return text.mid(start, end - start).toString();
}

// One set element (or the chunk of the reply that ends with it) as a record.
std::shared_ptr<GRVflickrPhotoSet> setFromElement(QStringView chunk, const QString &ownerID, bool withVideos)
{
    // Without an identifier there is no record, and the caller drops the chunk. The other
    // attributes are optional: a missing one leaves the field as the factory made it.
    const QString setID = stringAfter(chunk, u"<photoset id=\"");
    if (setID.isNull())
        return nullptr;
    auto set = GRVflickrPhotoSet::photoSetWithSetID(setID);
    set->setOwnerID(ownerID);
    if (const QString v = stringAfter(chunk, u"primary=\""); !v.isNull())
        set->setPrimary(v);
    if (const QString v = stringAfter(chunk, u"secret=\""); !v.isNull())
        set->setSecret(v);
    if (const QString v = stringAfter(chunk, u"server=\""); !v.isNull())
        set->setServer(v);
    if (const QString v = stringAfter(chunk, u"farm=\""); !v.isNull())
        set->setFarm(v);
    // The set list counts videos as items and the collections path does not: photos="12"
    // videos="3" gives 15 with withVideos and 12 without. The leading space makes the marker match
    // only a whole attribute name, not the tail of a longer one such as count_photos.
    if (withVideos)
        set->setPhotoCount(integerValue(valueAfter(chunk, u" photos=\"")) + integerValue(valueAfter(chunk, u" videos=\"")));
    else
        set->setPhotoCount(integerValue(valueAfter(chunk, u"photos=\"")));
    if (const QString v = textBetween(chunk, u"<title>", u"</title>"); !v.isNull())
        set->setTitle(v);
    if (const QString v = textBetween(chunk, u"<description>", u"</description>"); !v.isNull())
        set->setSetDescription(v);
    return set;
}

// A gallery list page without its envelope: the lines between the list's
// opening element and its closing one.
QStringList trimmedGalleryLines(const QString &reply)
{
    QStringList lines = reply.split(QLatin1Char('\n'));
    // The XML declaration, the status element, the opening list element and
    // the last line (empty after the final line break).
    if (lines.size() <= 4)
        return {};
    // Skips three lines at the front and one at the end. Eight lines (three of envelope, two
    // galleries, "</galleries>", "</rsp>" and an empty one) become the four from the first gallery
    // to "</rsp>", and the two checks below remove the last two of those.
    lines = lines.mid(3, lines.size() - 4);
    // "</rsp>" is six characters long, while a line holding "</gallery>" has at least ten and
    // stays. If the reply lacks the final line break, "</rsp>" has already gone as the last line
    // and this check finds "</galleries>", which is too long to match.
    if (!lines.isEmpty() && lines.constLast().size() <= 6)
        lines.removeLast(); // "</rsp>"
    if (!lines.isEmpty() && lines.constLast().contains(QLatin1String("</galleries>")))
        lines.removeLast();
    return lines;
}

} // namespace

// ---- parsing ----------------------------------------------------------------

QVariantList GRVflickr::parsedPhotoSetsFromResponse(const QString &reply, const QString &ownerID, bool withVideos) const
{
    // The reply is cut after each closing tag, so a chunk runs from the end of the previous set to
    // the end of this one. The first chunk therefore also holds the envelope, and whatever follows
    // the last closing tag is ignored.
    static constexpr QStringView kClose = u"</photoset>";
    QVariantList sets;
    qsizetype from = 0;
    for (;;) {
        const qsizetype close = replytext::find(reply, kClose, from);
        if (close < 0)
            break;
        const qsizetype end = close + kClose.size();
        if (auto set = setFromElement(QStringView(reply).mid(from, end - from), ownerID, withVideos))
            sets.append(QVariant::fromValue(set));
        from = end;
    }
    return sets;
}

// Accepts the trimmed, joined lines of several pages as well as a single page, and empty text
// gives an empty list. The opening marker cannot match the "<galleries" envelope, because the two
// words part at the "y".
QVariantList GRVflickr::parsedGalleriesFromText(const QString &text) const
{
    static constexpr QStringView kOpen = u"<gallery";
    static constexpr QStringView kClose = u"</gallery>";
    QVariantList galleries;
    qsizetype from = 0;
    for (;;) {
        const qsizetype start = replytext::find(text, kOpen, from);
        if (start < 0)
            break;
        const qsizetype close = replytext::find(text, kClose, start);
        // A last element with no closing tag is read to the end of the text, and `from` then moves
        // there too, which ends the loop.
        const qsizetype end = close < 0 ? text.size() : close;
        const QStringView e = QStringView(text).mid(start, end - start);
        from = close < 0 ? text.size() : close + kClose.size();

        auto gallery = GRVflickrGallery::gallery();
        gallery->setTitle(textBetween(e, u"<title>", u"</title>"));
        gallery->setGalleryID(stringAfter(e, u"gallery id=\""));
        gallery->setNumberOfItemsInGallery(integerValue(valueAfter(e, u"count_photos=\""))
                                           + integerValue(valueAfter(e, u"count_videos=\"")));
        gallery->setUrl(stringAfter(e, u"url=\""));
        if (const QString v = stringAfter(e, u"primary_photo_id=\""); !v.isNull())
            gallery->setPrimaryPhotoID(v);
        if (const QString v = stringAfter(e, u"primary_photo_server=\""); !v.isNull())
            gallery->setPrimaryPhotoServer(v);
        if (const QString v = stringAfter(e, u"primary_photo_farm=\""); !v.isNull())
            gallery->setPrimaryPhotoFarm(v);
        if (const QString v = stringAfter(e, u"primary_photo_secret=\""); !v.isNull())
            gallery->setPrimaryPhotoSecret(v);
        // Escaped once in the reply, as the service stores it plain.
        const QString description = textBetween(e, u"<description>", u"</description>");
        gallery->setGalleryDescription(description.isNull() ? QStringLiteral("")
                                                            : gtm_stringByUnescapingFromHTML(description));
        galleries.append(QVariant::fromValue(gallery));
    }
    return galleries;
}

// ---- delivery ---------------------------------------------------------------

GRVflickrDelegateRef GRVflickr::receiverOrDelegate(GRVflickrDelegate *delegate) const
{
    // Called before the worker thread starts, so the receiver is fixed at the time of the request,
    // and a delegate set on the client later does not take over this result.
    return delegate ? GRVflickrDelegateRef(delegate) : m_delegate;
}

void GRVflickr::reportToReceiver(const QString &resultName, const QVariant &result, const GRVflickrDelegateRef &receiver)
{
    // Retrieval runs on a detached thread, and this hop brings the result to the main thread. The
    // order of the three elements (name, result, receiver) is what the relay unpacks.
    performOnMainThread(&GRVflickr::sendDelegateFlickrMethodReturnedResult,
                        {resultName, result, QVariant::fromValue(receiver)});
}

// ---- sets -------------------------------------------------------------------

void GRVflickr::flickrRetrievePhotoSetsForUserWithUserID(const QString &userID, GRVflickrDelegate *delegate)
{
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    // A null identifier becomes an empty one and is sent as such. Unlike the gallery and
    // collection requests, this one does not put the signed-in user in its place.
    const QString id = userID.isNull() ? QStringLiteral("") : userID;
    detachNewThread([this, id, receiver] { threadRetrievePhotoSetsForUserWithUserID(id, receiver); });
}

// Serves the set list from the cache when it can, and otherwise fetches, checks and stores it.
// Both kinds of failure go to the same receiver as the result would, through the relay's error
// method.
void GRVflickr::threadRetrievePhotoSetsForUserWithUserID(const QString &userID, const GRVflickrDelegateRef &receiver)
{
    const QVariant carried = QVariant::fromValue(receiver);
    std::optional<QString> reply
        = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::retrievedSetsDictionary, userID); });
    // The marker has no closing quote, so it matches any secret that begins with the placeholder
    // text. A fresh reply that still shows it is stored all the same, and the next call then
    // fetches again.
    const bool fetched = !reply || replytext::contains(*reply, kPlaceholderSecret);
    if (fetched) {
        reply = executeMethod(QStringLiteral("flickr.photosets.getList"), {{QStringLiteral("user_id"), userID}});
        if (!reply) {
            performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod, {QStringLiteral("noresponse"), kSets, carried});
            return;
        }
    }
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
                            {check.errorText(*reply), kSets, carried});
        return;
    }
    // Stored only after the error check, so an error reply is not kept. The raw reply goes in,
    // because the collections path reads the same dictionary and parses it in that form.
    if (fetched)
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::retrievedSetsDictionary, userID, *reply); });
    reportToReceiver(kSets, parsedPhotoSetsFromResponse(*reply, userID, true), receiver);
}

// ---- galleries --------------------------------------------------------------

void GRVflickr::flickrRetrieveGalleriesForUserID(const QString &userID, GRVflickrDelegate *delegate)
{
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    detachNewThread([this, userID, receiver] { threadRetrieveGalleriesForUserID(userID, receiver); });
}

// Answers from the cache or gathers all pages into one text, which is both stored and parsed.
// Errors go through reportError, while the receiver gets an empty list, so it cannot tell a
// failure from a user without galleries.
void GRVflickr::threadRetrieveGalleriesForUserID(const QString &givenID, const GRVflickrDelegateRef &receiver)
{
    const QString me = userID();
    const QString user = givenID.isEmpty() ? me : givenID;
    if (user.isEmpty())
        return; // signed out: there is nobody to ask for

    const double now = platform::clock::secondsSinceReferenceDate();
    // One stamp covers the whole dictionary, not each user. The purge comes before the lookup, so
    // an outdated list of another user is not returned. It leaves the stamp alone, so until a
    // fetch renews it, each call purges again.
    const std::optional<QString> cached = withCaches([&](GRVReplyCaches &c) {
        // Past a day, only the signed-in user's own list is kept.
        if (now - c.stamp(GRVCache::galleriesListDict) > grvCacheSpec(GRVCache::galleriesListDict).lifetime) {
            for (const QString &key : c.keys(GRVCache::galleriesListDict))
                if (key != me)
                    c.remove(GRVCache::galleriesListDict, key);
        }
        return c.lookup(GRVCache::galleriesListDict, user);
    });
    // This tests for presence, not for content: the empty text stored for a user without galleries
    // is a valid answer and saves a request.
    if (cached) {
        reportToReceiver(kGalleries, parsedGalleriesFromText(*cached), receiver);
        return;
    }

    GRVParameters parameters{{QStringLiteral("user_id"), user},
                             {QStringLiteral("per_page"), QStringLiteral("500")},
                             {QStringLiteral("page"), QStringLiteral("1")}};
    const QString method = QStringLiteral("flickr.galleries.getList");
    const std::optional<QString> first = executeMethod(method, parameters);
    // The uses of *first below rely on this check counting an absent reply as an error.
    const GRVResponseCheck check = responseContainsError(first);
    if (check.isError) {
        // The client's delegate hears why; the caller still gets its (empty) list.
        reportError(check, first, kGalleries);
        reportToReceiver(kGalleries, QVariantList(), receiver);
        return;
    }

    // With 1200 galleries the service reports 3 pages, and the loop asks for pages 2 and 3. A
    // claim of 250 pages is cut to 100.
    const qint64 pages = std::min(integerValue(valueAfter(*first, u"pages=\"")), kMaxGalleryPages);
    const qint64 total = integerValue(valueAfter(*first, u"total=\""));
    QStringList lines = trimmedGalleryLines(*first);
    bool complete = true;
    for (qint64 page = 2; page <= pages; ++page) {
        parameters.insert(QStringLiteral("page"), QString::number(page));
        const std::optional<QString> more = executeMethod(method, parameters);
        if (!more) {
            // Shown without this page, and not kept: the next call asks again.
            complete = false;
            continue;
        }
        const GRVResponseCheck pageCheck = responseContainsError(more);
        // An error reply on a later page discards everything gathered so far, whereas a page with
        // no reply at all is merely left out.
        if (pageCheck.isError) {
            reportError(pageCheck, more, kGalleries);
            withCaches([&](GRVReplyCaches &c) { c.setStamp(GRVCache::galleriesListDict, now); });
            reportToReceiver(kGalleries, QVariantList(), receiver);
            return;
        }
        lines += trimmedGalleryLines(*more);
    }

    // Joining with line breaks restores elements that span several lines, so the parser sees each
    // one whole.
    const QString text = total == 0 ? QStringLiteral("") : lines.join(QLatin1Char('\n'));
    withCaches([&](GRVReplyCaches &c) {
        if (complete)
            c.store(GRVCache::galleriesListDict, user, text);
        c.setStamp(GRVCache::galleriesListDict, now);
    });
    reportToReceiver(kGalleries, parsedGalleriesFromText(text), receiver);
}

// ---- collections ------------------------------------------------------------

void GRVflickr::flickrRetrieveCollectionsForUserWithID(const QString &userID, GRVflickrDelegate *delegate)
{
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    detachNewThread([this, userID, receiver] { threadRetrieveCollectionsForUserWithID(userID, receiver); });
}

// Needs two replies: the collections, which name their sets briefly, and the set list, which has
// the details. Failing to get the first falls back to plain sets, while failing to get the second
// ends the request with an error.
void GRVflickr::threadRetrieveCollectionsForUserWithID(const QString &givenID, const GRVflickrDelegateRef &receiver)
{
    // The snapshot is held for the whole call, so the identifier and the account checked below
    // belong to the same session even if the user changes meanwhile.
    const std::shared_ptr<const Session> s = session();
    const QString user = givenID.isEmpty() ? s->nsid : givenID;
    const GRVParameters parameters{{QStringLiteral("user_id"), user}};

    // Collections exist for pro accounts only.
    std::optional<QString> collections;
    // The test is on the signed-in account, even when another user's collections are asked for.
    if (s->me && s->me->isPro()) {
        collections = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::collectionsList, user); });
        if (!collections) {
            collections = executeMethod(QStringLiteral("flickr.collections.getList"), parameters);
            if (responseContainsError(collections).isError)
                collections.reset(); // read as a user without collections
            else
                withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::collectionsList, user, *collections); });
        }
    }

    std::optional<QString> sets = withCaches([&](GRVReplyCaches &c) { return c.lookup(GRVCache::retrievedSetsDictionary, user); });
    if (!sets) {
        sets = executeMethod(QStringLiteral("flickr.photosets.getList"), parameters);
        if (responseContainsError(sets).isError) {
            performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
                                {QStringLiteral("error retrieving sets or collections"), kSets,
                                 QVariant::fromValue(receiver)});
            return;
        }
        withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::retrievedSetsDictionary, user, *sets); });
    }

    // The result list then holds photo sets instead of collections, under the same name, so a
    // receiver must handle both. The space in the marker keeps it from matching the "<collections"
    // envelope.
    if (!collections || !replytext::contains(*collections, u"<collection ")) {
        reportToReceiver(kCollections, parsedPhotoSetsFromResponse(*sets, user, false), receiver);
        return;
    }

    // Each set of the set list by its identifier: the element from its
    // "<photoset id=" through its "</photoset>".
    static constexpr QStringView kSetOpen = u"<photoset id=\"";
    static constexpr QStringView kSetClose = u"</photoset>";
    // The values are views into *sets, so that string must not be changed or reset while the table
    // is in use. If an identifier occurs twice, the later element wins.
    QHash<QString, QStringView> elements;
    for (qsizetype from = 0;;) {
        const qsizetype start = replytext::find(*sets, kSetOpen, from);
        if (start < 0)
            break;
        const qsizetype close = replytext::find(*sets, kSetClose, start);
        if (close < 0)
            break;
        const QStringView element = QStringView(*sets).mid(start, close + kSetClose.size() - start);
        elements.insert(stringAfter(element, kSetOpen), element);
        from = close + kSetClose.size();
    }

    // Every collection in reply order with the sets named directly in it.
    static constexpr QStringView kCollectionOpen = u"<collection ";
    static constexpr QStringView kSetTag = u"<set id=\"";
    const QStringView text(*collections);
    QVariantList result;
    for (qsizetype at = replytext::find(text, kCollectionOpen); at >= 0;) {
        const qsizetype tagEnd = replytext::find(text, u">", at);
        // Limiting the search to the opening tag keeps an attribute missing here from being read
        // off a set further inside.
        const QStringView tag = text.mid(at, (tagEnd < 0 ? text.size() : tagEnd) - at);
        const qsizetype next = replytext::find(text, kCollectionOpen, at + kCollectionOpen.size());
        const qsizetype closing = replytext::find(text, u"</collection>", at);
        qsizetype bodyEnd = text.size();
        if (next >= 0)
            bodyEnd = next;
        // The body ends at the nearer of the next opening and the next closing tag. A parent's
        // body thus stops where a nested collection begins, and the nested one becomes its own
        // entry in a flat result. With the next opening at 200 and the closing at 150, the body
        // ends at 150.
        if (closing >= 0 && closing < bodyEnd)
            bodyEnd = closing;
        const QStringView body = tagEnd < 0 || tagEnd > bodyEnd ? QStringView() : text.mid(tagEnd, bodyEnd - tagEnd);

        auto collection = GRVflickrCollection::collection();
        collection->setCollectionID(stringAfter(tag, u"id=\""));
        collection->setTitle(stringAfter(tag, u"title=\""));
        collection->setCollectionDescription(gtm_stringByUnescapingFromHTML(stringAfter(tag, u"description=\"")));
        collection->setIconLargeURL(stringAfter(tag, u"iconlarge=\""));
        collection->setIconSmallURL(stringAfter(tag, u"iconsmall=\""));
        QVariantList items;
        for (qsizetype s = replytext::find(body, kSetTag); s >= 0; s = replytext::find(body, kSetTag, s + kSetTag.size())) {
            const QString setID = stringAfter(body.mid(s), kSetTag);
            if (setID.isNull())
                break;
            std::shared_ptr<GRVflickrPhotoSet> set;
            // The set list's element is preferred because it also carries the photo count and the
            // primary photo's data. The fallback fills in only the identifier, owner, title and
            // description.
            if (const auto it = elements.constFind(setID); it != elements.cend())
                set = setFromElement(*it, user, false);
            if (!set) {
                // A set the set list does not hold: what the collection says of it.
                const qsizetype end = replytext::find(body, u">", s);
                const QStringView setTag = body.mid(s, (end < 0 ? body.size() : end) - s);
                set = GRVflickrPhotoSet::photoSetWithSetID(setID);
                set->setOwnerID(user);
                if (const QString v = stringAfter(setTag, u"title=\""); !v.isNull())
                    set->setTitle(v);
                if (const QString v = stringAfter(setTag, u"description=\""); !v.isNull())
                    set->setSetDescription(v);
            }
            items.append(QVariant::fromValue(set));
        }
        collection->setContainingItems(items);
        result.append(QVariant::fromValue(collection));
        // The next opening was searched for past the current one, so the loop advances each time
        // and ends when the search returns a negative position.
        at = next;
    }
    reportToReceiver(kCollections, result, receiver);
}
