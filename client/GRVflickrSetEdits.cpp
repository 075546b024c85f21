// The signed-in user's sets: creation, title and description, removals,
// additions, the primary photo, the order of the photos and deletion. Each
// change goes to the service by POST; the kept set list and set pages are
// then patched so that the browser and the source list show the change
// without asking the service again.
#include "client/GRVflickr.h"

#include "client/GRVflickrOrganising.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/ReplyText.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"

using namespace replytext;
using namespace grvorganising;

namespace {

const QString kCreateSet = QStringLiteral("flickrCreatePhotoSetWithTitle");

QString itemsPerPage()
{
    return platform::UserDefaults::standard().stringForKey(QStringLiteral("itemsPerPage"));
}

bool hasPictureAddress(const GRVflickrPhoto &photo)
{
    return !photo.farm().isEmpty() && !photo.server().isEmpty();
}

// The lines of a new set's element in the set list.
QString setElement(const QString &setID, const GRVflickrPhoto &primary, const QString &title,
                   const QString &description)
{
    return QStringLiteral("<photoset id=\"") + setID + QStringLiteral("\" primary=\"") + primary.photoID()
        + QStringLiteral("\" secret=\"") + primary.actualSecret() + QStringLiteral("\" server=\"") + primary.server()
        + QStringLiteral("\" farm=\"") + primary.farm() + QStringLiteral("\" photos=\"1\" videos=\"0\">\n<title>")
        + replyText(title) + QStringLiteral("</title>\n<description>") + replyText(description)
        + QStringLiteral("</description>\n</photoset>");
}

// The set list with a new set's element first; null when the list has no
// opening "<photosets" element to put it after. A list without sets (a
// self-closing opening element) becomes a list of the one set.
QString setListAddingSet(const QString &list, const QString &element)
{
    static constexpr QStringView kOpening = u"<photosets";
    const qsizetype at = find(list, kOpening);
    if (at < 0)
        return QString();
    const qsizetype tagEnd = list.indexOf(u'>', at);
    if (tagEnd < 0)
        return QString();
    if (list[tagEnd - 1] == u'/')
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n"
                              "<photosets cancreate=\"1\">\n")
            + element + QStringLiteral("\n</photosets>\n</rsp>");
    QString out = list;
    out.insert(tagEnd + 1, u'\n' + element);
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
    const GRVflickrDelegateRef receiver = receiverOrDelegate(delegate);
    const QString t = title.isNull() ? QStringLiteral("") : title;
    const QString d = description.isNull() ? QStringLiteral("") : description;
    detachNewThread([this, t, d, primaryPhoto, receiver] { threadCreatePhotoSetWithTitle(t, d, primaryPhoto, receiver); });
}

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
    if (!reply)
        return;
    const GRVResponseCheck check = responseContainsError(reply);
    if (check.isError) {
        reportError(check, reply, kCreateSet);
        return;
    }
    const auto deliver = [&](const QVariant &result) {
        performOnMainThread(&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
                            {kCreateSet, QVariantList{result}, QVariant::fromValue(receiver)});
    };

    const QString nsid = userID();
    const QString setID = stringAfter(*reply, u"<photoset id=\"");
    const bool addressed = hasPictureAddress(*photo);
    if (setID.isEmpty()) {
        if (addressed) {
            reportError(platform::localized("UnknownErrSetCreate"), kCreateSet);
        } else {
            withCaches([&](GRVReplyCaches &c) { removeKeysContaining(c, GRVCache::retrievedSetsDictionary, nsid); });
            deliver(QVariant());
        }
        return;
    }

    const QString perPage = itemsPerPage();
    withCaches([&](GRVReplyCaches &c) {
        if (const auto list = c.lookup(GRVCache::retrievedSetsDictionary, nsid)) {
            const QString patched = setListAddingSet(*list, setElement(setID, *photo, title, description));
            if (patched.isNull()) {
                c.remove(GRVCache::retrievedSetsDictionary, nsid); // read again when next asked for
            } else {
                c.store(GRVCache::retrievedSetsDictionary, nsid, patched);
                appendMark(c.addedSetArray, mark(photoID, setID));
            }
        }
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
        c.store(GRVCache::setCacheDict, pageKey(setID, perPage, 1), page);
    });

    auto set = GRVflickrPhotoSet::photoSetWithSetID(setID);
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
