// The signed-in user's sets: creation, title and description, removals,
// additions, the primary photo, the order of the photos and deletion. Each
// change goes to the service by POST; the kept set list and set pages are
// then patched so that the browser and the source list show the change
// without asking the service again.
#include "client/GRVflickr.h"

#include "client/GRVBatchResults.h"
#include "client/GRVflickrOrganising.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"

using namespace replytext;
using namespace grvorganising;

namespace {

const QString kCreateSet = QStringLiteral("flickrCreatePhotoSetWithTitle");

QString itemsPerPageSetting()
{
    // The setting is used as text, both in the markup of a new set's page and in that page's cache
    // key.
    return platform::UserDefaults::standard().stringForKey(QStringLiteral("itemsPerPage"));
}

// Farm and server are parts of the picture's address. Without them a photo element could not be
// displayed, so the callers fall back to having pages read again.
bool hasPictureAddress(const GRVflickrPhoto &photo)
{
    return !photo.farm().isEmpty() && !photo.server().isEmpty();
}

// The lines of a new set's element in the set list.
QString setElement(const QString &setID, const GRVflickrPhoto &primary, const QString &title,
                   const QString &description)
{
    // The element has to open with the id attribute and end with the closing photoset tag, because
    // setOpening and the later edits find it by exactly these two texts.
    return QStringLiteral("<photoset id=\"") + setID + QStringLiteral("\" primary=\"") + primary.photoID()
        + QStringLiteral("\" secret=\"") + primary.actualSecret() + QStringLiteral("\" server=\"") + primary.server()
        + QStringLiteral("\" farm=\"") + primary.farm() + QStringLiteral("\" photos=\"1\" videos=\"0\">\n<title>")
        + replyText(title) + QStringLiteral("</title>\n<description>") + replyText(description)
        + QStringLiteral("</description>\n</photoset>");
}

// The set list with a new set's element last, where the service puts it;
// null when the list has no "<photosets" element or, holding sets, no
// "</photosets>" to put it before. A list without sets (a self-closing
// opening element) becomes a list of the one set.
QString setListAddingSet(const QString &list, const QString &element)
{
    static constexpr QStringView kOpening = u"<photosets";
    const qsizetype at = find(list, kOpening);
    if (at < 0)
        return QString();
    const qsizetype tagEnd = list.indexOf(u'>', at);
    if (tagEnd < 0)
        return QString();
    // The character before the bracket tells a self-closing element such as <photosets
    // cancreate="1" />, which has no closing tag to insert before. The whole reply is then written
    // anew around the one element.
    if (list[tagEnd - 1] == u'/')
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                              "<photosets cancreate=\"1\">\n")
            + element + QStringLiteral("\n</photosets>\n</rsp>");
    // The search starts at the end of the opening tag, and the insertion leaves the sets already
    // listed in their places.
    const qsizetype closing = find(list, u"</photosets>", tagEnd);
    if (closing < 0)
        return QString();
    QString out = list;
    out.insert(closing, element + u'\n');
    return out;
}

} // namespace

// ---- creation -----------------------------------------------------------------

void GRVflickr::flickrCreatePhotoSetWithTitle(const QString &title, const QString &description,
                                              const std::shared_ptr<GRVflickrPhoto> &primaryPhoto,
                                              GRVflickrDelegate *delegate)
{
    if (!primaryPhoto)
        return;
    // The receiver is settled at the time of the call, so a change of delegate while the request
    // is under way does not send the answer elsewhere.
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    // A null text becomes an empty one that is not null, so the worker and the set object get a
    // definite value for a missing title or description.
    const QString t = title.isNull() ? QStringLiteral("") : title;
    const QString d = description.isNull() ? QStringLiteral("") : description;
    detachNewThread([this, t, d, primaryPhoto, receiver] { threadCreatePhotoSetWithTitle(t, d, primaryPhoto, receiver); });
}

// Creates the set at the service first, then adds it to the kept list, stores its first page and
// hands a set object to the receiver. An error reply ends the method before any cache is touched.
void GRVflickr::threadCreatePhotoSetWithTitle(const QString &title, const QString &description,
                                              const std::shared_ptr<GRVflickrPhoto> &photo,
                                              const GRVflickrDelegateRef &receiver)
{
    const QString photoID = photo->photoID();
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.create"),
                                                       {{QStringLiteral("title"), title},
                                                        {QStringLiteral("description"), description},
                                                        {QStringLiteral("primary_photo_id"), photoID}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportErrorTo(check.errorText(reply.value_or(QString())), kCreateSet, receiver);
        return;
    }
    // Results go through the main thread to the receiver of this call, and not through
    // reportResult, because that receiver may be another object than the client's delegate.
    const auto deliver = [&](const QVariant &result) {
        performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                            {kCreateSet, QVariantList{result}, QVariant::fromValue(receiver)});
    };

    const QString nsid = userID();
    // The new identifier is known only from the reply; the list entry, the page, the mark and the
    // set object all depend on it.
    const QString setID = stringAfter(*reply, u"<photoset id=\"");
    const bool addressed = hasPictureAddress(*photo);
    // The service reported no error, yet the reply names no set. With a picture address this
    // counts as an error. Without one, the kept set lists of this user are dropped, so the next
    // request reads them afresh, and the receiver gets an empty value.
    if (setID.isEmpty()) {
        if (addressed) {
            reportErrorTo(platform::localized("UnknownErrSetCreate"), kCreateSet, receiver);
        } else {
            withCaches([&](GRVReplyCaches &c) { removeKeysContaining(c, GRVCache::retrievedSetsDictionary, nsid); });
            deliver(QVariant());
        }
        return;
    }

    const QString perPage = itemsPerPageSetting();
    // List, mark and page are changed in one withCaches call, so no other user of the caches sees
    // the new set in the list before its page is there.
    withCaches([&](GRVReplyCaches &c) {
        // With no list kept, none is made up: a list holding just the new set would hide the
        // user's other sets.
        if (const auto list = c.lookup(GRVCache::retrievedSetsDictionary, nsid)) {
            const QString patched = setListAddingSet(*list, setElement(setID, *photo, title, description));
            if (patched.isNull()) {
                c.remove(GRVCache::retrievedSetsDictionary, nsid); // read again when next asked for
            } else {
                c.store(GRVCache::retrievedSetsDictionary, nsid, patched);
                appendMark(c.addedSetArray, mark(photoID, setID));
            }
        }
        // The mark still keeps the primary photo from being added a second time, but no page is
        // stored, so the set's content has to come from the service.
        if (!addressed) {
            appendMark(c.addedSetArray, mark(photoID, setID));
            return;
        }
        // The new set's one page.
        const QString page = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                                            "<photoset id=\"")
            + setID + QStringLiteral("\" primary=\"") + photoID + QStringLiteral("\" owner=\"") + photo->ownerID()
            + QStringLiteral("\" ownername=\"") + replyText(photo->owner()) + QStringLiteral("\" page=\"1\" per_page=\"")
            + perPage + QStringLiteral("\" perpage=\"") + perPage + QStringLiteral("\" pages=\"1\" total=\"1\">\n")
            + withoutTabs(photo->stringRepresentation()) + QStringLiteral("\n</photoset>\n</rsp>\n");
        // The page size is part of the key. If the setting changes later, this page is not found
        // and the set is asked for at the new size.
        c.store(GRVCache::setCacheDict, pageKey(setID, perPage, 1), page);
    });

    auto set = GRVflickrPhotoSet::photoSetWithSetID(setID);
    // Without a picture address the object carries just its identifier, so a receiver cannot count
    // on title, owner or photo count being filled in.
    if (addressed) {
        set->setTitle(title);
        set->setSetDescription(description);
        set->setFarm(photo->farm());
        set->setServer(photo->server());
        set->setSecret(photo->actualSecret());
        set->setPrimary(photoID);
        set->setOwnerID(nsid);
        set->setPhotoCount(1);
    }
    deliver(QVariant::fromValue(set));
}

// ---- shared -------------------------------------------------------------------

void GRVflickr::sendDoneEditingPhotosetMetaData(const QVariantList &args)
{
    // Runs on the main thread and looks the delegate up at that moment; if it has gone meanwhile,
    // the message is dropped.
    if (GRVflickrDelegate *receiver = m_delegate.get())
        receiver->doneEditingPhotosetMetaData(args);
}

namespace {

QString setOpening(const QString &setID)
{
    // The closing quote belongs to the search text: without it, set 72 would also match the
    // element of set 720 and the wrong set would be edited.
    return QStringLiteral("<photoset id=\"") + setID + u'"';
}

} // namespace

// ---- title and description ------------------------------------------------------

void GRVflickr::flickrEditMetaForPhotoSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &title,
                                          const QString &description)
{
    if (!set)
        return;
    const QString t = title.isNull() ? QStringLiteral("") : title;
    const QString d = description.isNull() ? QStringLiteral("") : description;
    detachNewThread([this, set, t, d] { threadEditMetaForPhotoSet(set, t, d); });
}

// Sends both texts even if just one was changed, since the caller passes the full new title and
// description. The kept list is edited only after the service has accepted them.
void GRVflickr::threadEditMetaForPhotoSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const QString &title,
                                          const QString &description)
{
    static const QString kName = QStringLiteral("flickrEditMetaForPhotoSet");
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.editMeta"),
                                                       {{QStringLiteral("photoset_id"), set->setID()},
                                                        {QStringLiteral("title"), title},
                                                        {QStringLiteral("description"), description}},
                                                       Form::Post);
    if (!reply)
        return;
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kName);
        return;
    }

    const QString nsid = userID();
    withCaches([&](GRVReplyCaches &c) {
        // Set lists are kept under the user's identifier, and only the element of this set is
        // rewritten; its other attributes and the other sets stay as they are.
        editKeptElement(c, GRVCache::retrievedSetsDictionary, nsid, setOpening(set->setID()), u"</photoset>",
                        [&](QStringView element) { return withTitleAndDescription(element, title, description); });
    });

    // The delegate first gets the set with its new texts, in the order set, title, description,
    // and then the empty result that ends the call.
    performOnMainThread(&GRVflickr::sendDoneEditingPhotosetMetaData, {QVariant::fromValue(set), title, description});
    reportResult(kName, QVariantList());
    saveSettingsOnMainThread();
}

// ---- primary photo --------------------------------------------------------------

void GRVflickr::flickrSetPrimaryPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                      const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    if (!photo || !set)
        return;
    detachNewThread([this, photo, set] { threadSetPrimaryPhotoForPhotoset(photo, set); });
}

void GRVflickr::threadSetPrimaryPhotoForPhotoset(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                 const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    // The photo is already the primary one, so no request is sent and nothing is reported.
    if (set->primary() == photo->photoID())
        return;
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.setPrimaryPhoto"),
                                                       {{QStringLiteral("photoset_id"), set->setID()},
                                                        {QStringLiteral("photo_id"), photo->photoID()}},
                                                       Form::Post);
    if (const GRVResponseCheck check = responseContainsError(reply); check.isError) {
        reportError(check, reply, QStringLiteral("flickrSetPrimaryPhoto"));
        return;
    }

    const QString nsid = userID();
    const double now = platform::clock::secondsSinceReferenceDate();
    withCaches([&](GRVReplyCaches &c) {
        const QString list = editKeptElement(
            c, GRVCache::retrievedSetsDictionary, nsid, setOpening(set->setID()), u"</photoset>",
            [&](QStringView element) {
                // The picture of a set is addressed by the primary photo's server, farm and
                // secret, so these change together with the identifier. Changing the identifier
                // alone would leave the old picture in the list.
                return withAttributes(element, {{u"primary", photo->photoID()},
                                                {u"server", photo->server()},
                                                {u"farm", photo->farm()},
                                                {u"secret", photo->secret()}});
            });
        // A null list means there was no kept element to edit. The stamp is then left alone, so
        // the kept list does not pass for newer than it is.
        if (!list.isNull())
            c.setStamp(GRVCache::retrievedSetsDictionary, now);
    });
    // No result of its own is reported here. The set list is retrieved on this same thread, after
    // the patch, and the client's delegate learns of the change through it.
    threadRetrievePhotoSetsForUserWithUserID(nsid, m_delegate);
}

// ---- deletion -------------------------------------------------------------------

void GRVflickr::flickrDeleteSet(const std::shared_ptr<GRVflickrPhotoSet> &set, GRVflickrDelegate *delegate)
{
    if (!set)
        return;
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    detachNewThread([this, set, receiver] { threadDeleteSet(set, receiver); });
}

// Deletes the set at the service and then cuts its element from the user's kept list. The set's
// kept pages are not touched here.
void GRVflickr::threadDeleteSet(const std::shared_ptr<GRVflickrPhotoSet> &set, const GRVflickrDelegateRef &receiver)
{
    static const QString kName = QStringLiteral("flickrDeleteSet");
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.delete"),
                                                       {{QStringLiteral("photoset_id"), set->setID()}}, Form::Post);
    if (!reply) {
        // Whether the set went is unknown: the receiver asks for the list.
        reportError(QStringLiteral("noresponse"), kName);
        return;
    }
    const GRVResponseCheck check = responseContainsError(reply);
    // A set the service no longer knows is gone all the same.
    if (check.isError && !reply->contains(QLatin1String("set not found"), Qt::CaseInsensitive)) {
        reportError(check, reply, kName);
        return;
    }
    const QString nsid = userID();
    withCaches([&](GRVReplyCaches &c) {
        const std::optional<QString> list = c.lookup(GRVCache::retrievedSetsDictionary, nsid);
        if (!list)
            return;
        // The span runs from the opening of this set's element to its closing tag. If it is not
        // found, the list is left as it is.
        const ElementSpan span = elementSpan(*list, setOpening(set->setID()), u"</photoset>");
        if (span.found())
            c.store(GRVCache::retrievedSetsDictionary, nsid, removingSpan(*list, span));
    });
    // Success is reported only if the receiver still exists and is the client's own delegate.
    if (receiver.get() && receiver.get() == m_delegate.get())
        reportResult(kName, QVariantList{QVariant::fromValue(set)});
}

// ---- order ----------------------------------------------------------------------


void GRVflickr::flickrSetPhotoOrder(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                    const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    // A null photo refuses the whole request instead of being dropped as in the additions and
    // removals, because the list is an order and a gap would change its meaning. The check for an
    // empty list also protects the ids.front() call in the worker.
    if (!set || photos.isEmpty() || photos.contains(nullptr))
        return;
    detachNewThread([this, photos, set] { threadSetPhotoOrderForSet(photos, set); });
}

// The new order is tried on the kept page first, which can make the request unnecessary. The cache
// itself is changed only after the service has agreed.
void GRVflickr::threadSetPhotoOrderForSet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                          const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    static const QString kName = QStringLiteral("flickrSetPhotoOrderForPhotoset");
    // Both lists are filled in the same order: the identifiers for the service, the elements for
    // the kept page.
    QStringList ids, elements;
    for (const auto &photo : photos) {
        ids.append(photo->photoID());
        elements.append(withoutTabs(photo->stringRepresentation()));
    }
    const QString setID = set->setID();
    const QString firstPhoto = kPhotoOpening.toString() + ids.front() + u'"';

    // The kept page that holds the first photo, and that page in the new order.
    QString key, page, reordered;
    // The first photo in the new order serves to find the page, so pages of the set that do not
    // show it are passed over. The search ends at the first match.
    withCaches([&](GRVReplyCaches &c) {
        for (const QString &k : c.keys(GRVCache::setCacheDict)) {
            if (!isPageKeyOf(k, setID))
                continue;
            const std::optional<QString> text = c.lookup(GRVCache::setCacheDict, k);
            if (text && text->contains(firstPhoto)) {
                key = k;
                page = *text;
                return;
            }
        }
    });
    if (!key.isEmpty()) {
        const ReorderedPage kept = reorderedPage(page, u"<photoset id", u"\n</photoset>", elements);
        // The page already has this order, so success is reported without a request.
        if (kept.unchanged) {
            reportResult(kName, QStringLiteral(""));
            return;
        }
        reordered = kept.page;
    }

    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.reorderPhotos"),
                                                       {{QStringLiteral("photoset_id"), setID},
                                                        {QStringLiteral("photo_ids"), ids.join(u',')}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kName);
        return;
    }
    // The caches were free during the request, so the page may have been changed by another
    // thread. The text read earlier is passed along so that the new order replaces that text and
    // not a later one. An empty reordered text means there is no page to replace.
    if (!reordered.isEmpty())
        withCaches([&](GRVReplyCaches &c) { replaceIfUnchanged(c, GRVCache::setCacheDict, key, page, reordered); });
    reportResult(kName, QStringLiteral(""));
}

// ---- removals -------------------------------------------------------------------

namespace {

// The lists of one set (or pool) in a cache of three-field page keys: every
// per-page count at which some of its pages are kept.
QList<ListKey> listsOf(const GRVReplyCaches &caches, GRVCache cache, const QString &listID)
{
    // Keys that differ only in the page number yield the same list, and it is added once. Pages 1
    // and 2 at 100 per page and page 1 at 50 per page give two lists, not three.
    QList<ListKey> lists;
    for (const QString &key : caches.keys(cache)) {
        // The field at index 2 is taken out as the page number, which leaves the set's identifier
        // and the per-page count as the two fields of the list.
        const std::optional<ListKey> list = ListKey::ofPageKey(key, 2);
        if (list && list->fields.size() == 2 && list->fields[0] == listID && !lists.contains(*list))
            lists.append(*list);
    }
    return lists;
}

} // namespace

// The kept page a batch removal reports: the page the last removed photo was
// on, or the nearest one before it (the page itself may have emptied).
QVariantList GRVflickr::pageAfterRemovals(GRVCache cache, const QList<GRVRemovedFrom> &removedFrom,
                                          const QString &resultName)
{
    std::optional<QString> text;
    if (!removedFrom.isEmpty()) {
        const GRVRemovedFrom &last = removedFrom.last();
        text = withCaches([&](GRVReplyCaches &c) -> std::optional<QString> {
            // Looks at four pages at most and never below page 1. From page 5 it tries 5, 4, 3 and
            // 2; from page 2 it tries 2 and 1.
            for (qint64 page = last.page; page >= last.page - 3 && page >= 1; --page)
                if (auto found = c.lookup(cache, last.list.keyOfPage(page)))
                    return found;
            return std::nullopt;
        });
    }
    // When no page was found, an empty text is parsed, so the caller still gets a list to put into
    // its result.
    return parsePhotoQuery(text.value_or(QString()), false, resultName, nullptr, false);
}

void GRVflickr::flickrDeletePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                   const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    const auto given = withoutNullPhotos(photos);
    if (!set || given.isEmpty())
        return;
    detachNewThread([this, given, set] { threadDeletePhotosFromSet(given, set); });
}

// Sends one request per photo and adjusts the set's count, its pages and the marks as it goes.
// Each photo is settled before the next, so a failure halfway leaves the caches right for those
// already removed.
void GRVflickr::threadDeletePhotosFromSet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                          const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    static const QString kName = QStringLiteral("flickrDeletePhotosFromSet");
    const QString setID = set->setID();
    const QString nsid = userID();
    GRVBatchResults results(photos.size());
    QList<GRVRemovedFrom> removedFrom;
    for (const auto &photo : photos) {
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.removePhoto"),
                                                           {{QStringLiteral("photoset_id"), setID},
                                                            {QStringLiteral("photo_id"), photo->photoID()}},
                                                           Form::Post);
        const GRVBatchResults::Outcome outcome = results.record(photo->title(), reply);
        if (!GRVBatchResults::removesPhoto(outcome))
            continue;
        // The count drops only when this request took the photo out. Other outcomes that
        // removesPhoto accepts still clear the pages, but lowering the count for them could count
        // one removal twice.
        if (outcome == GRVBatchResults::Outcome::Done)
            withCaches([&](GRVReplyCaches &c) {
                // Photos and videos are counted in separate attributes of the set's element, so
                // the medium decides which one goes down by one.
                moveKeptCount(c, GRVCache::retrievedSetsDictionary, nsid, setOpening(setID), u"</photoset>",
                              setCountName(photo->media() == QLatin1String("video")), -1);
            });
        // The filter limits the removal to pages of this set; the photo may be in other sets whose
        // pages share the same cache.
        removedFrom += removePhotoFromListsInCache(photo, GRVCache::setCacheDict, {},
                                                   [&](const ListKey &list) { return list.fields.value(0) == setID; });
        // Also when no kept page showed it: a later addition must ask the service.
        withCaches([&](GRVReplyCaches &c) { c.addedSetArray.removeAll(mark(photo->photoID(), setID)); });
    }
    // Worked out after the loop, because later removals can still change or empty the page an
    // earlier photo was on.
    const QVariantList page = pageAfterRemovals(GRVCache::setCacheDict, removedFrom, kName);
    // Unlike the removal from a pool, the error goes out before the result here.
    if (results.hasFailures())
        reportError(results.failure({QStringLiteral("RemoveFromSetErrNone"), QStringLiteral("RemoveFromSetErr"),
                                     QStringLiteral("RemoveFromSetErrAdd"), QStringLiteral("RemoveFromSetErrAdv")},
                                    {set->title()}),
                    kName);
    reportResult(kName, QVariantList{QStringLiteral(""), page});
    saveSettingsOnMainThread();
}

// ---- additions ------------------------------------------------------------------

void GRVflickr::flickrAddPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    const auto given = withoutNullPhotos(photos);
    if (!set || given.isEmpty())
        return;
    detachNewThread([this, given, set] { threadAddPhotosToSet(given, set); });
}

// Follows the same steps as the addition to a pool, but the photo goes to the end of the set, the
// count in the set list is moved too, and photos of other owners are refused without a request.
void GRVflickr::threadAddPhotosToSet(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                     const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    static const QString kName = QStringLiteral("flickrAddPhotosToSet");
    const QString setID = set->setID();
    const QString nsid = userID();
    GRVBatchResults results(photos.size());
    for (const auto &photo : photos) {
        const QString photoID = photo->photoID();
        // The failure is recorded with a text of its own in place of a reply, so it appears in the
        // summary with those from the service.
        if (photo->ownerID() != nsid) {
            results.recordFailure(photo->title(), QStringLiteral("not found (not your photo)"));
            continue;
        }
        // Already put into the set by this client, or shown on a kept page of it.
        const QString element = kPhotoOpening.toString() + photoID + u'"';
        // The marks cover photos whose page is not kept, and the pages cover photos that were in
        // the set before this client added any. Either one is enough to skip the request.
        const bool there = withCaches([&](GRVReplyCaches &c) {
            if (c.addedSetArray.contains(mark(photoID, setID)))
                return true;
            const QMap<QString, QString> pages = c.dict(GRVCache::setCacheDict);
            for (auto it = pages.cbegin(); it != pages.cend(); ++it)
                if (isPageKeyOf(it.key(), setID) && it.value().contains(element))
                    return true;
            return false;
        });
        if (there)
            continue;

        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.photosets.addPhoto"),
                                                           {{QStringLiteral("photoset_id"), setID},
                                                            {QStringLiteral("photo_id"), photoID}},
                                                           Form::Post);
        if (results.record(photo->title(), reply) != GRVBatchResults::Outcome::Done)
            continue; // not marked: a later addition asks again
        const bool addressed = !photo->farm().isEmpty() && !photo->server().isEmpty();
        // Mark, count and pages change in one withCaches call, so a reader does not find the new
        // count with the old pages.
        withCaches([&](GRVReplyCaches &c) {
            appendMark(c.addedSetArray, mark(photoID, setID));
            moveKeptCount(c, GRVCache::retrievedSetsDictionary, nsid, setOpening(setID), u"</photoset>",
                          setCountName(photo->media() == QLatin1String("video")), 1);
            // The lists are gathered before any page is removed; once the pages of a page size are
            // gone, their keys could no longer tell that it was kept.
            const QList<ListKey> lists = listsOf(c, GRVCache::setCacheDict, setID);
            // Every per-page count of the set's kept pages, the photo at the
            // end; without its picture address they are read again instead.
            for (const ListKey &list : lists) {
                // The dictionary is read anew for each list, so the patch starts from what the
                // previous round stored. A set kept at 50 and at 100 per page is patched twice, as
                // the photo may end up on different pages.
                const QMap<QString, QString> patched = addressed
                    ? updatedCacheByAppendingPhoto(photo, c.dict(GRVCache::setCacheDict), list, true)
                    : QMap<QString, QString>();
                // All pages of this list go before the patched ones are stored, so a page the
                // patch does not contain cannot remain with outdated content.
                for (const QString &key : c.keys(GRVCache::setCacheDict))
                    if (list.holds(key))
                        c.remove(GRVCache::setCacheDict, key);
                for (auto it = patched.cbegin(); it != patched.cend(); ++it)
                    if (list.holds(it.key()))
                        c.store(GRVCache::setCacheDict, it.key(), it.value());
            }
        });
    }
    // One error sums up all failures of the batch, with the set's title for its text. The empty
    // result follows whether or not there were any.
    if (results.hasFailures())
        reportError(results.failure({QStringLiteral("AddToSetErrNone"), QStringLiteral("AddToSetErr"),
                                     QStringLiteral("AddToSetErrAdd"), QStringLiteral("AddToSetErrAdv")},
                                    {set->title()}),
                    kName);
    reportResult(kName, QVariantList());
}
