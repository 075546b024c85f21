// The signed-in user's galleries: creation, additions, removals, the primary
// photo, the order, title and description. A gallery holds at most 18 photos
// of other people. Each change goes to the service by POST; the kept gallery
// list and the kept contents of the gallery are then patched.
#include "client/GRVflickr.h"

#include "client/GRVflickrGallery.h"
#include "client/GRVflickrOrganising.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrOperation.h"
#include "client/ReplyText.h"
#include "platform/foundation/Clock.h"

#include <QStringList>

using namespace replytext;
using namespace grvorganising;

namespace {

// This name goes out with both the error reports and the final result of a creation, so a receiver
// can tell which request an answer belongs to.
const QString kCreateGallery = QStringLiteral("flickrCreateGallery");

// What the service holds in one gallery.
constexpr qsizetype kMaxGalleryPhotos = 18;

// The kept contents of a gallery holding these photos.
QString galleryContents(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    // The photos header has to be the third line: contentsWithTotal looks for total= in line index
    // 2, and the two words ahead of it only fill the lines before. Three photos give total="3",
    // then one element after another, then the closing tag on its own line.
    QStringList elements;
    for (const auto &photo : photos)
        elements.append(withoutTabs(photo->stringRepresentation()));
    return QStringLiteral("one\ntwo\n<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"")
        + QString::number(photos.size()) + QStringLiteral("\">\n") + elements.join(u'\n')
        + QStringLiteral("\n</photos>");
}

// Where a gallery's element starts in the kept gallery list.
QString galleryOpening(const QString &galleryID)
{
    // The closing quote belongs to the search text. Without it a search for gallery 12 would also
    // stop at gallery 123.
    return QStringLiteral("<gallery id=\"") + galleryID + u'"';
}

// Only the exact text "video" counts as a video; everything else is counted as a photo. The answer
// picks which of the gallery's two kept counts is moved.
bool countsAsVideo(const GRVflickrPhoto &photo)
{
    return photo.media() == QLatin1String("video");
}

// The ids keep the order of the list, because editPhotos takes the order of its photo_ids as the
// order of the gallery.
QString photoIDs(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    QStringList ids;
    for (const auto &photo : photos)
        ids.append(photo->photoID());
    return ids.join(u',');
}

} // namespace

// ---- creation -----------------------------------------------------------------

void GRVflickr::flickrCreateGalleryWithTitle(const QString &title, const QString &description,
                                             const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                             GRVflickrDelegate *delegate)
{
    // The worker takes photos.front() as the primary photo and reads each photo without a check,
    // so an empty list or a null entry must be stopped here. Such a call ends silently, with no
    // error told.
    if (title.isNull() || photos.isEmpty())
        return;
    for (const auto &photo : photos)
        if (!photo)
            return;
    // The receiver is settled on the calling thread, and the worker carries this reference instead
    // of the raw pointer.
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    const QString d = description.isNull() ? QStringLiteral("") : description;
    detachNewThread([this, title, d, photos, receiver] { threadCreateGallery(title, d, photos, receiver); });
}

// Runs on a worker thread. It creates the gallery with its primary photo, sends the whole photo
// list in a second call, writes the gallery's element by hand for the kept list, and hands the
// parsed list to the main thread. The photo list must not be empty.
void GRVflickr::threadCreateGallery(const QString &title, const QString &description,
                                    const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                    const GRVflickrDelegateRef &receiver)
{
    const std::shared_ptr<GRVflickrPhoto> &primary = photos.front();
    const QString primaryID = primary->photoID();
    // The create call takes one photo only, the primary one, which is why a gallery with more
    // photos needs the editPhotos call further down.
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.create"),
                                                       {{QStringLiteral("title"), title},
                                                        {QStringLiteral("description"), description},
                                                        {QStringLiteral("primary_photo_id"), primaryID}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        // Errors go to the receiver of this request. The reply may be missing altogether, so an
        // empty text stands in for it. No cache has been touched at this point.
        reportErrorTo(check.errorText(reply.value_or(QString())), kCreateGallery, receiver);
        return;
    }
    // The new id is needed for the follow-up call and as the key of the kept contents. A reply
    // that passes the error check but holds no id is therefore treated as no response.
    const QString galleryID = stringAfter(*reply, u"<gallery id=\"");
    if (galleryID.isEmpty()) {
        reportErrorTo(QStringLiteral("noresponse"), kCreateGallery, receiver);
        return;
    }
    const QString url = stringAfter(*reply, u"url=\"");

    // The service holds the first 18 photos: the primary one now, the rest
    // through the follow-up call. When that fails the gallery holds the
    // primary photo alone, and its contents are read from the service later.
    const QList<std::shared_ptr<GRVflickrPhoto>> sent = photos.mid(0, kMaxGalleryPhotos);
    // Stays true for a single photo, since the create call has already placed it. With 25 photos
    // given, 18 are sent and counted; if the second call fails, the count written below is 1 and
    // no contents are kept.
    bool contentsKnown = true;
    if (sent.size() >= 2) {
        // photo_ids is the full list of the gallery and not just the additions, so the primary
        // photo is named in it again.
        const std::optional<QString> edited = executeMethod(QStringLiteral("flickr.galleries.editPhotos"),
                                                            {{QStringLiteral("gallery_id"), galleryID},
                                                             {QStringLiteral("primary_photo_id"), primaryID},
                                                             {QStringLiteral("photo_ids"), photoIDs(sent)}},
                                                            Form::Post);
        // A failure here is not reported as an error: the gallery exists by now, so the receiver
        // still gets the list with the new gallery in it.
        contentsKnown = !responseContainsError(edited).isError;
    }

    const QString nsid = userID();
    // The element must start and end like those from the service, because galleryOpening and the
    // closing tag are how later edits find it. keptPrimaryPhoto reads primary_photo_id from it,
    // and a change of the primary photo rewrites the four primary_photo attributes.
    const QString element = QStringLiteral("<gallery id=\"") + galleryID + QStringLiteral("\" url=\"") + url
        + QStringLiteral("\" owner=\"") + nsid + QStringLiteral("\" primary_photo_id=\"") + primaryID
        + QStringLiteral("\" date_create=\"1\" date_update=\"1\" count_photos=\"")
        + QString::number(contentsKnown ? sent.size() : 1) + QStringLiteral("\" count_videos=\"0\" primary_photo_server=\"")
        + primary->server() + QStringLiteral("\" primary_photo_farm=\"") + primary->farm()
        + QStringLiteral("\" primary_photo_secret=\"") + primary->secret() + QStringLiteral("\">\n<title>")
        + replyText(title) + QStringLiteral("</title>\n<description>") + replyText(description)
        + QStringLiteral("</description>\n</gallery>\n");
    // The list with the new gallery first is told whether or not it can be
    // kept (one too large is not, and is asked for again when next needed).
    const QString list = withCaches([&](GRVReplyCaches &c) {
        const std::optional<QString> old = c.lookup(GRVCache::galleriesListDict, nsid);
        const QString joined = old ? element + *old : element;
        c.store(GRVCache::galleriesListDict, nsid, joined);
        if (contentsKnown)
            c.store(GRVCache::galleriesContentsDict, galleryID, galleryContents(sent));
        else
            c.remove(GRVCache::galleriesContentsDict, galleryID);
        return joined;
    });
    // The list is parsed here on the worker, as the arguments are built before the hand-over; only
    // the delivery takes place on the main thread.
    performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                        {kCreateGallery, parsedGalleriesFromText(list), QVariant::fromValue(receiver)});
}

// ---- the gallery's photos, read from the service ------------------------------------

std::optional<QString> GRVflickr::refreshedGalleryContents(const QString &galleryID, const QString &resultName)
{
    // Asks for one page of 500, far more than the 18 photos a gallery holds, so no second page is
    // needed. The callers rely on this fresh read because editPhotos replaces the whole list: ids
    // taken from an old copy would drop photos added elsewhere.
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.getPhotos"),
                                                       {{QStringLiteral("extras"), extrasString()},
                                                        {QStringLiteral("gallery_id"), galleryID},
                                                        {QStringLiteral("per_page"), QStringLiteral("500")},
                                                        {QStringLiteral("page"), QStringLiteral("1")}});
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        // An empty name makes the failure silent. Otherwise the error is told here, so a caller
        // that gets nothing back just returns and must not report it again.
        if (!resultName.isEmpty())
            reportError(check, reply, resultName);
        return std::nullopt;
    }
    // The same cleaned text is stored and returned, so callers patch exactly what is kept. If
    // their own edit then fails, the kept contents still match what the service just gave.
    const QString contents = grvoperation::cleanedGalleryReply(*reply);
    withCaches([&](GRVReplyCaches &c) { c.store(GRVCache::galleriesContentsDict, galleryID, contents); });
    return contents;
}

namespace {

// The gallery's primary photo as the kept gallery list names it; null when
// the list does not hold the gallery.
QString keptPrimaryPhoto(const std::optional<QString> &list, const QString &galleryID)
{
    // Without a kept list there is nothing to look in. Callers test the returned id against the
    // photos they hold, so a null one simply makes them choose another.
    if (!list)
        return QString();
    const ElementSpan span = elementSpan(*list, galleryOpening(galleryID), u"</gallery>");
    if (!span.found())
        return QString();
    // The search is limited to this gallery's own element; a search to the end of the list could
    // return the primary photo of the next gallery.
    return stringAfter(QStringView(*list).sliced(span.start, span.end - span.start), u"primary_photo_id=\"");
}

// The contents without the photo elements of `ids`, each with its line end.
QString contentsWithout(QString contents, const QStringList &ids)
{
    // Works on its own copy of the text, so the caller's contents stay as they were. Ids that are
    // not in the text are passed over.
    for (const QString &id : ids) {
        const qsizetype at = find(contents, kPhotoOpening.toString() + id + u'"');
        if (at < 0)
            continue;
        qsizetype end = photoElementEnd(contents, at);
        // The line end goes with the element, otherwise each removal would leave a blank line
        // behind.
        if (end < contents.size() && contents[end] == u'\n')
            ++end;
        contents.remove(at, end - at);
    }
    return contents;
}

// The contents with the header's total made `total`; null without a header.
QString contentsWithTotal(const QString &contents, qint64 total)
{
    // Only the header line is searched, so a total= further down in a photo element is never
    // mistaken for the gallery's total.
    const QStringView header = line(contents, 2);
    const QStringView old = valueAfter(header, u"total=\"");
    if (old.isNull())
        return QString();
    // Both views point into contents itself, so the distance between the two pointers is the
    // position of the old number in the whole text.
    const qsizetype at = old.data() - contents.constData();
    // The text is cut around the old number and joined again, since the new one may have another
    // length: total="9" becomes total="10" and all that follows moves by one character.
    return QStringView(contents).first(at).toString() + QString::number(total)
        + QStringView(contents).sliced(at + old.size()).toString();
}

} // namespace

// ---- additions ------------------------------------------------------------------

void GRVflickr::flickrAddPhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QStringList &comments,
                                const QString &galleryID)
{
    // The worker reads every photo without a check, so one null entry refuses the whole request,
    // silently.
    if (galleryID.isEmpty() || photos.isEmpty() || photos.contains(nullptr))
        return;
    detachNewThread([this, photos, comments, galleryID] { threadAddPhotosToGallery(photos, comments, galleryID); });
}

// Takes one of two routes. With no kept contents each photo is added by its own call; with kept
// contents the gallery is read afresh and its whole new list is sent in one edit, after which the
// contents are patched.
void GRVflickr::threadAddPhotosToGallery(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                         const QStringList &comments, const QString &galleryID)
{
    static const QString kName = QStringLiteral("flickrAddPhotosToGallery");
    const QString nsid = userID();
    const bool kept = withCaches(
        [&](GRVReplyCaches &c) { return c.lookup(GRVCache::galleriesContentsDict, galleryID).has_value(); });

    if (!kept) {
        // One call per photo, each with its comment.
        for (qsizetype i = 0; i < photos.size(); ++i) {
            const auto &photo = photos[i];
            // Photos of the signed-in user are passed over without an error, as a gallery takes
            // only those of other people.
            if (photo->ownerID() == nsid)
                continue;
            // Comments belong to photos by position, which holds only when both lists have the
            // same length. Three photos with two comments are sent with none of the comments used.
            const QString comment = comments.size() == photos.size() ? comments[i] : QStringLiteral("");
            const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.addPhoto"),
                                                               {{QStringLiteral("gallery_id"), galleryID},
                                                                {QStringLiteral("photo_id"), photo->photoID()},
                                                                {QStringLiteral("comment"), comment}},
                                                               Form::Post);
            const GRVResponseCheck check = responseContainsError(reply);
            if (check.isError) {
                // One refused photo does not stop the rest. A run can therefore report several
                // errors and still end with the result below.
                reportError(check, reply, kName);
                continue;
            }
            // The count moves by one after each accepted photo, so it stays right when some of the
            // others fail.
            withCaches([&](GRVReplyCaches &c) {
                moveKeptCount(c, GRVCache::galleriesListDict, nsid, galleryOpening(galleryID), u"</gallery>",
                              galleryCountName(countsAsVideo(*photo)), 1);
            });
        }
        reportResult(kName, QVariantList());
        return;
    }

    // The whole new list at once, built from what the service holds now.
    const std::optional<QString> contents = refreshedGalleryContents(galleryID, kName);
    // refreshedGalleryContents has already told the error.
    if (!contents)
        return;
    const QStringList held = photoIDsOf(*contents);
    // A full gallery is refused as a whole. One with some room left takes what fits, in the loop
    // below.
    if (held.size() >= kMaxGalleryPhotos) {
        reportError(QStringLiteral("Failed to add photo"), kName);
        return;
    }
    QStringList candidates;
    QStringList elements;
    qint64 addedVideos = 0;
    // Skips the user's own photos, those already held, repeats within the request and whatever
    // exceeds the limit. With 16 held and five new photos, the first two are taken and the other
    // three are left out without an error.
    for (const auto &photo : photos) {
        const QString id = photo->photoID();
        if (photo->ownerID() == nsid || held.contains(id) || candidates.contains(id)
            || held.size() + candidates.size() >= kMaxGalleryPhotos)
            continue;
        candidates.append(id);
        elements.append(withoutTabs(photo->stringRepresentation()));
        addedVideos += countsAsVideo(*photo) ? 1 : 0;
    }
    // With nothing left to add, the service is not called, but the request still ends with a
    // result.
    if (candidates.isEmpty()) {
        reportResult(kName, QVariantList());
        return;
    }
    QString primary = keptPrimaryPhoto(withCaches([&](GRVReplyCaches &c) {
        return c.lookup(GRVCache::galleriesListDict, nsid);
    }), galleryID);
    // The primary photo must be among the ids sent. The kept list may be out of date or lack this
    // gallery, so an id that is not held gives way to the first held photo, or to the first new
    // one in an empty gallery.
    if (!held.contains(primary))
        primary = held.isEmpty() ? candidates.front() : held.front();

    // The held ids come first and the new ones follow, the same order in which the elements are
    // put into the kept contents below.
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.editPhotos"),
                                                       {{QStringLiteral("gallery_id"), galleryID},
                                                        {QStringLiteral("primary_photo_id"), primary},
                                                        {QStringLiteral("photo_ids"), (held + candidates).join(u',')}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kName);
        return;
    }

    // The kept contents with the new photos at the end.
    QString patched = contentsWithTotal(*contents, held.size() + candidates.size());
    // Without a total in the header the patched text is null, and -1 then marks it as unusable in
    // the same way as a missing closing tag.
    const qsizetype closing = patched.isNull() ? -1 : patched.lastIndexOf(QLatin1String("</photos>"));
    withCaches([&](GRVReplyCaches &c) {
        const QString opening = galleryOpening(galleryID);
        // Photos and videos are counted apart. Three additions with one video among them move the
        // photo count by 2 and the video count by 1.
        moveKeptCount(c, GRVCache::galleriesListDict, nsid, opening, u"</gallery>", galleryCountName(false),
                      candidates.size() - addedVideos);
        moveKeptCount(c, GRVCache::galleriesListDict, nsid, opening, u"</gallery>", galleryCountName(true), addedVideos);
        // Contents that cannot be patched are dropped, not left without the new photos. The counts
        // above have been moved either way.
        if (closing < 0) {
            c.remove(GRVCache::galleriesContentsDict, galleryID);
            return;
        }
        // The new elements go directly in front of the closing tag, and the added line end keeps
        // that tag on a line of its own.
        patched.insert(closing, elements.join(u'\n') + u'\n');
        c.store(GRVCache::galleriesContentsDict, galleryID, patched);
    });
    reportResult(kName, QVariantList());
}

// ---- removals -------------------------------------------------------------------

void GRVflickr::flickrRemovePhotos(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QString &galleryID)
{
    if (galleryID.isEmpty() || photos.isEmpty() || photos.contains(nullptr))
        return;
    detachNewThread([this, photos, galleryID] { threadRemovePhotosFromGallery(photos, galleryID); });
}

void GRVflickr::threadRemovePhotosFromGallery(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                              const QString &galleryID)
{
    static const QString kName = QStringLiteral("flickrRemovePhotosFromGallery");
    // The list sent below is this fresh one minus the removed photos, so photos that were added
    // elsewhere stay in the gallery.
    const std::optional<QString> contents = refreshedGalleryContents(galleryID, kName);
    if (!contents)
        return;
    QStringList remaining = photoIDsOf(*contents);
    QStringList removed;
    qint64 removedVideos = 0;
    for (const auto &photo : photos) {
        const QString id = photo->photoID();
        // Only ids the gallery really holds count as removed, each once. If it holds a, b and c
        // and the request names b, b and x, then a and c remain and one removal is counted.
        if (remaining.removeAll(id) > 0) {
            removed.append(id);
            removedVideos += countsAsVideo(*photo) ? 1 : 0;
        }
    }
    const QString nsid = userID();
    // When none of the photos was in the gallery the edit call is left out, but the contents are
    // still stored and told below.
    if (!removed.isEmpty()) {
        // The service keeps no empty gallery list: the last photo stays.
        if (remaining.isEmpty()) {
            reportError(QStringLiteral("Failed to remove photo"), kName);
            return;
        }
        QString primary = keptPrimaryPhoto(withCaches([&](GRVReplyCaches &c) {
            return c.lookup(GRVCache::galleriesListDict, nsid);
        }), galleryID);
        // If the primary photo is one of those removed, or the kept list does not name it, the
        // first remaining photo is sent in its place.
        if (!remaining.contains(primary))
            primary = remaining.front();
        const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.editPhotos"),
                                                           {{QStringLiteral("gallery_id"), galleryID},
                                                            {QStringLiteral("primary_photo_id"), primary},
                                                            {QStringLiteral("photo_ids"), remaining.join(u',')}},
                                                           Form::Post);
        const GRVResponseCheck check = responseContainsError(reply);
        if (check.isError) {
            reportError(check, reply, kName);
            return;
        }
    }

    // The return type is written out because the lambda returns both an empty optional and a
    // string, from which the compiler could not deduce one type.
    const std::optional<QString> text = withCaches([&](GRVReplyCaches &c) -> std::optional<QString> {
        const QString opening = galleryOpening(galleryID);
        // Both amounts are negative or zero: three removals with one video move the photo count by
        // -2 and the video count by -1.
        moveKeptCount(c, GRVCache::galleriesListDict, nsid, opening, u"</gallery>", galleryCountName(false),
                      -(removed.size() - removedVideos));
        moveKeptCount(c, GRVCache::galleriesListDict, nsid, opening, u"</gallery>", galleryCountName(true),
                      -removedVideos);
        // The new total is the number of ids that remain, not the old total minus the removals, so
        // a wrong number in the header is put right as well.
        const QString patched = contentsWithTotal(contentsWithout(*contents, removed), remaining.size());
        if (patched.isNull()) {
            c.remove(GRVCache::galleriesContentsDict, galleryID);
            return std::nullopt;
        }
        c.store(GRVCache::galleriesContentsDict, galleryID, patched);
        return patched;
    });
    if (!text) {
        // The patch failed and the entry is gone, so the contents are fetched again, on this same
        // worker and after the work on the caches has ended.
        threadRetrievePhotosOfGallery(galleryID);
        return;
    }
    // The result carries the photos that are left, parsed from the patched text without another
    // call to the service.
    reportResult(kName, QVariantList{QStringLiteral(""), parsePhotoQuery(*text, false, kName, nullptr, false)});
}

// ---- primary photo --------------------------------------------------------------

void GRVflickr::flickrSetPrimaryPhoto(const std::shared_ptr<GRVflickrPhoto> &photo,
                                      const std::shared_ptr<GRVflickrGallery> &gallery)
{
    if (!photo || !gallery)
        return;
    detachNewThread([this, photo, gallery] { threadSetPrimaryPhotoForGallery(photo, gallery); });
}

void GRVflickr::threadSetPrimaryPhotoForGallery(const std::shared_ptr<GRVflickrPhoto> &photo,
                                                const std::shared_ptr<GRVflickrGallery> &gallery)
{
    // Choosing the photo that is already primary ends here, with no call and no result.
    if (gallery->primaryPhotoID() == photo->photoID())
        return;
    static const QString kName = QStringLiteral("flickrSetPrimaryPhotoForGallery");
    const QString galleryID = gallery->galleryID();
    // Even a change of the primary photo has to send the complete list of ids, so the current one
    // is read first.
    const std::optional<QString> contents = refreshedGalleryContents(galleryID, kName);
    if (!contents)
        return;
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.editPhotos"),
                                                       {{QStringLiteral("gallery_id"), galleryID},
                                                        {QStringLiteral("primary_photo_id"), photo->photoID()},
                                                        {QStringLiteral("photo_ids"), photoIDsOf(*contents).join(u',')}},
                                                       Form::Post);
    if (const GRVResponseCheck check = responseContainsError(reply); check.isError) {
        reportError(check, reply, kName);
        return;
    }

    const QString nsid = userID();
    const double now = platform::clock::secondsSinceReferenceDate();
    withCaches([&](GRVReplyCaches &c) {
        const QString list = editKeptElement(
            c, GRVCache::galleriesListDict, nsid, galleryOpening(galleryID), u"</gallery>", [&](QStringView element) {
                // The four values are changed together because they describe one picture. The
                // thumbnail's cache file, for one, is named after both the id and the secret, and
                // a mix of two photos would name neither.
                return withAttributes(element, {{u"primary_photo_id", photo->photoID()},
                                                {u"primary_photo_server", photo->server()},
                                                {u"primary_photo_farm", photo->farm()},
                                                {u"primary_photo_secret", photo->secret()}});
            });
        // The stamp moves only when the gallery was found in the kept list and changed there;
        // otherwise the list keeps its old stamp.
        if (!list.isNull())
            c.setStamp(GRVCache::galleriesListDict, now);
    });
    // No result is reported under this request's own name. The galleries are retrieved for the
    // user instead, with the delegate as receiver.
    threadRetrieveGalleriesForUserID(nsid, m_delegate);
}

// ---- order ----------------------------------------------------------------------

void GRVflickr::flickrSetPhotoOrder(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                    const std::shared_ptr<GRVflickrGallery> &gallery)
{
    // The photos must be the whole gallery in the wanted order, because their ids are sent as its
    // complete list.
    if (!gallery || photos.isEmpty() || photos.contains(nullptr))
        return;
    detachNewThread([this, photos, gallery] { threadSetPhotoOrderForGallery(photos, gallery); });
}

void GRVflickr::threadSetPhotoOrderForGallery(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                              const std::shared_ptr<GRVflickrGallery> &gallery)
{
    static const QString kName = QStringLiteral("flickrSetPhotoOrderForGallery");
    const QString galleryID = gallery->galleryID();
    QStringList ids, elements;
    for (const auto &photo : photos) {
        ids.append(photo->photoID());
        elements.append(withoutTabs(photo->stringRepresentation()));
    }
    const std::optional<QString> contents = withCaches(
        [&](GRVReplyCaches &c) { return c.lookup(GRVCache::galleriesContentsDict, galleryID); });
    QString reordered;
    if (contents) {
        // The new order is tried on the kept contents before the service is asked. If it changes
        // nothing, the call is saved and the result is told at once.
        const ReorderedPage kept = reorderedPage(*contents, u"<photos page=\"", u"\n</photos>", elements);
        if (kept.unchanged) {
            reportResult(kName, QStringLiteral(""));
            return;
        }
        reordered = kept.page;
    }
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.editPhotos"),
                                                       {{QStringLiteral("gallery_id"), galleryID},
                                                        {QStringLiteral("primary_photo_id"), gallery->primaryPhotoID()},
                                                        {QStringLiteral("photo_ids"), ids.join(u',')}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kName);
        return;
    }
    // Empty when no contents were kept; then only the service learns the new order.
    if (!reordered.isEmpty())
        withCaches([&](GRVReplyCaches &c) {
            // The text the new order was built from is handed over as well, since another thread
            // may have stored newer contents during the service call.
            replaceIfUnchanged(c, GRVCache::galleriesContentsDict, galleryID, contents, reordered);
        });
    reportResult(kName, QStringLiteral(""));
}

// ---- title and description ------------------------------------------------------

void GRVflickr::flickrEditMetaForGallery(const std::shared_ptr<GRVflickrGallery> &gallery, const QString &title,
                                         const QString &description)
{
    if (!gallery || title.isNull())
        return;
    const QString d = description.isNull() ? QStringLiteral("") : description;
    detachNewThread([this, gallery, title, d] { threadEditMetaForGallery(gallery, title, d); });
}

void GRVflickr::threadEditMetaForGallery(const std::shared_ptr<GRVflickrGallery> &gallery, const QString &title,
                                         const QString &description)
{
    static const QString kName = QStringLiteral("flickrEditMetaForGallery");
    // When both texts equal those of the record, nothing is sent and nothing is told.
    if (title == gallery->title() && description == gallery->galleryDescription())
        return;
    const QString galleryID = gallery->galleryID();
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.editMeta"),
                                                       {{QStringLiteral("gallery_id"), galleryID},
                                                        {QStringLiteral("title"), title},
                                                        {QStringLiteral("description"), description}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kName);
        return;
    }
    const QString nsid = userID();
    // Only the element in the kept list is edited; the gallery record passed in is not touched
    // here. The new texts reach the receiver through galleries parsed from the edited list.
    const QString list = withCaches([&](GRVReplyCaches &c) {
        return editKeptElement(c, GRVCache::galleriesListDict, nsid, galleryOpening(galleryID), u"</gallery>",
                               [&](QStringView element) { return withTitleAndDescription(element, title, description); });
    });
    if (!list.isNull())
        reportResult(kName, parsedGalleriesFromText(list));
}

// ---- a deleted photo ------------------------------------------------------------

void GRVflickr::removeDeletedPhotoFromGalleries(const std::shared_ptr<GRVflickrPhoto> &photo)
{
    // Works on the kept texts alone, without a call to the service. The photo must not be null.
    const QString photoID = photo->photoID();
    const QString element = kPhotoOpening.toString() + photoID + u'"';
    withCaches([&](GRVReplyCaches &c) {
        // The loop runs over its own copy of the dictionary, so storing and removing entries on
        // the way does not disturb it.
        const QMap<QString, QString> kept = c.dict(GRVCache::galleriesContentsDict);
        for (auto it = kept.cbegin(); it != kept.cend(); ++it) {
            if (!contains(it.value(), element))
                continue;
            // The total is read from the header and lowered by one, never below zero: 7 becomes 6,
            // and 0 stays 0.
            const qint64 total = integerValue(valueAfter(line(it.value(), 2), u"total=\""));
            const QString patched = contentsWithTotal(contentsWithout(it.value(), {photoID}), std::max<qint64>(total - 1, 0));
            if (patched.isNull())
                c.remove(GRVCache::galleriesContentsDict, it.key());
            else
                c.store(GRVCache::galleriesContentsDict, it.key(), patched);
            // The gallery's count in whichever kept list (its owner's) holds it.
            for (const QString &owner : c.keys(GRVCache::galleriesListDict))
                moveKeptCount(c, GRVCache::galleriesListDict, owner, galleryOpening(it.key()), u"</gallery>",
                              galleryCountName(countsAsVideo(*photo)), -1);
        }
    });
}

// ---- deletion and emptying --------------------------------------------------------

void GRVflickr::flickrDeleteGallery(const std::shared_ptr<GRVflickrGallery> &)
{
}

void GRVflickr::emptyGalleriesListCache()
{
    // Once the lists are gone, keptPrimaryPhoto finds nothing, and the next addition or removal
    // sends the first photo as primary. The kept contents are a separate cache and stay.
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::galleriesListDict); });
}

void GRVflickr::emptyGalleriesContentsCache()
{
    // Without kept contents, additions go photo by photo and a new order is sent without patching
    // anything. The gallery lists stay.
    withCaches([](GRVReplyCaches &c) { c.empty(GRVCache::galleriesContentsDict); });
}
