// The signed-in user's galleries: creation, additions, removals, the primary
// photo, the order, title and description. A gallery holds at most 18 photos
// of other people. Each change goes to the service by POST; the kept gallery
// list and the kept contents of the gallery are then patched.
#include "client/GRVflickr.h"

#include "client/GRVflickrGallery.h"
#include "client/GRVflickrOrganising.h"
#include "client/GRVflickrPhoto.h"
#include "client/ReplyText.h"

#include <QStringList>

using namespace replytext;
using namespace grvorganising;

namespace {

const QString kCreateGallery = QStringLiteral("flickrCreateGallery");
const QString kNoResponse = QStringLiteral("noresponse");

// What the service holds in one gallery.
constexpr qsizetype kMaxGalleryPhotos = 18;

// The kept contents of a gallery holding these photos.
QString galleryContents(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    QStringList elements;
    for (const auto &photo : photos)
        elements.append(withoutTabs(photo->stringRepresentation()));
    return QStringLiteral("one\ntwo\n<photos page=\"1\" pages=\"1\" perpage=\"500\" total=\"")
        + QString::number(photos.size()) + QStringLiteral("\">\n") + elements.join(u'\n')
        + QStringLiteral("\n</photos>");
}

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
    if (title.isNull() || photos.isEmpty())
        return;
    for (const auto &photo : photos)
        if (!photo)
            return;
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    const QString d = description.isNull() ? QStringLiteral("") : description;
    detachNewThread([this, title, d, photos, receiver] { threadCreateGallery(title, d, photos, receiver); });
}

void GRVflickr::threadCreateGallery(const QString &title, const QString &description,
                                    const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                    const GRVflickrDelegateRef &receiver)
{
    const std::shared_ptr<GRVflickrPhoto> &primary = photos.front();
    const QString primaryID = primary->photoID();
    const std::optional<QString> reply = executeMethod(QStringLiteral("flickr.galleries.create"),
                                                       {{QStringLiteral("title"), title},
                                                        {QStringLiteral("description"), description},
                                                        {QStringLiteral("primary_photo_id"), primaryID}},
                                                       Form::Post);
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kCreateGallery);
        return;
    }
    const QString galleryID = stringAfter(*reply, u"<gallery id=\"");
    if (galleryID.isEmpty()) {
        reportError(kNoResponse, kCreateGallery);
        return;
    }
    const QString url = stringAfter(*reply, u"url=\"");

    // The service holds the first 18 photos: the primary one now, the rest
    // through the follow-up call. When that fails the gallery holds the
    // primary photo alone, and its contents are read from the service later.
    const QList<std::shared_ptr<GRVflickrPhoto>> sent = photos.mid(0, kMaxGalleryPhotos);
    bool contentsKnown = true;
    if (sent.size() >= 2) {
        const std::optional<QString> edited = executeMethod(QStringLiteral("flickr.galleries.editPhotos"),
                                                            {{QStringLiteral("gallery_id"), galleryID},
                                                             {QStringLiteral("primary_photo_id"), primaryID},
                                                             {QStringLiteral("photo_ids"), photoIDs(sent)}},
                                                            Form::Post);
        contentsKnown = !responseContainsError(edited).isError;
    }

    const QString nsid = userID();
    const QString element = QStringLiteral("<gallery id=\"") + galleryID + QStringLiteral("\" url=\"") + url
        + QStringLiteral("\" owner=\"") + nsid + QStringLiteral("\" primary_photo_id=\"") + primaryID
        + QStringLiteral("\" date_create=\"1\" date_update=\"1\" count_photos=\"")
        + QString::number(contentsKnown ? sent.size() : 1) + QStringLiteral("\" count_videos=\"0\" primary_photo_server=\"")
        + primary->server() + QStringLiteral("\" primary_photo_farm=\"") + primary->farm()
        + QStringLiteral("\" primary_photo_secret=\"") + primary->secret() + QStringLiteral("\">\n<title>")
        + replyText(title) + QStringLiteral("</title>\n<description>") + replyText(description)
        + QStringLiteral("</description>\n</gallery>\n");
    const std::optional<QString> list = withCaches([&](GRVReplyCaches &c) -> std::optional<QString> {
        const std::optional<QString> old = c.lookup(GRVCache::galleriesListDict, nsid);
        c.store(GRVCache::galleriesListDict, nsid, old ? element + *old : element);
        if (contentsKnown)
            c.store(GRVCache::galleriesContentsDict, galleryID, galleryContents(sent));
        else
            c.remove(GRVCache::galleriesContentsDict, galleryID);
        return c.lookup(GRVCache::galleriesListDict, nsid);
    });
    if (!list)
        return;
    performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                        {kCreateGallery, parsedGalleriesFromText(*list), QVariant::fromValue(receiver)});
}
