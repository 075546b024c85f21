/*
 * Default service side of the browsers' hand-over: each call looks up the shared client afresh and
 * passes the request on. With no client, or with an empty argument, the add methods return
 * silently, so the caller gets no sign that nothing was sent.
 */
#include "browser/BrowserDelegate.h"

#include "client/GRVflickr.h"
#include "client/GRVflickrUser.h"

namespace browser {

bool BrowserHandOver::isAuthorized()
{
    const GRVflickr *client = GRVflickr::sharedFlickr();
    return client && client->isAuthorized();
}

QString BrowserHandOver::authorizedUserID()
{
    const GRVflickr *client = GRVflickr::sharedFlickr();
    // Tested before the fallback below, so a stored identifier is not returned while nobody is
    // signed in.
    if (!client || !client->isAuthorized())
        return {};
    const std::shared_ptr<GRVflickrUser> me = client->authorizedUser();
    return me ? me->personID() : client->userID(); // the stored identifier until the account is read
}

void BrowserHandOver::addPhotosToFavorites(const Photos &photos)
{
    if (GRVflickr *client = GRVflickr::sharedFlickr(); client && !photos.isEmpty())
        client->flickrAddPhotosToFavorites(photos);
}

void BrowserHandOver::addPhotosToGallery(const Photos &photos, const QString &galleryID)
{
    // The gallery is named by its identifier, so an empty string is refused here as a null set or
    // group is below.
    if (GRVflickr *client = GRVflickr::sharedFlickr(); client && !photos.isEmpty() && !galleryID.isEmpty())
        client->flickrAddPhotos(photos, QStringList(), galleryID);
}

void BrowserHandOver::addPhotosToSet(const Photos &photos, const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    if (GRVflickr *client = GRVflickr::sharedFlickr(); client && !photos.isEmpty() && set)
        client->flickrAddPhotos(photos, set);
}

void BrowserHandOver::addPhotosToGroup(const Photos &photos, const std::shared_ptr<GRVflickrGroup> &group)
{
    if (GRVflickr *client = GRVflickr::sharedFlickr(); client && !photos.isEmpty() && group)
        client->flickrAddPhotos(photos, group);
}

} // namespace browser
