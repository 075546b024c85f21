#pragma once
// What the photo browsers tell their owner (the main controller), and what
// they hand over to the dialogs and services that do the rest of an action.
//
// Messages marked "optional" are sent only when respondsTo() says the
// receiver implements them; the others are always sent and must be handled.
#include "platform/foundation/Trackable.h"

#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>
#include <memory>

class GRVflickrPhoto;
class GRVflickrGallery;
class GRVflickrGroup;
class GRVflickrPhotoSet;
class GRVflickrUser;
class QAction;

namespace browser {

class ImagesViewController;
class ImageBrowserViewWithKeyDownDelegate;

using Photo = std::shared_ptr<GRVflickrPhoto>;
using Photos = QList<Photo>;

// The optional messages, for respondsTo().
enum class BrowserMessage {
    SelectionChanged,
    DoubleClickedOnPhoto,
    ReceivedSpaceKey,
    WillShowInfoView,
    WillHideInfoView,
    ShowAllPhotosOfUser, // the "more" menu path; the context menu sends it as a menu action
    AddedPicturesToFavoritesWithItemRects,
    WantsToAddImagesToiPhoto,
    WantsiChatTheatre,
    AddToGalleryShouldReloadGalleries,
    WantsInterestingForDate,
    // The own-photos view.
    AddToSetShouldReloadSets,
    // The contacts view.
    NeedsCurrentlySelectedContactID,
    NeedsCurrentlySelectedContactUsername,
    WantsPhotosForSet,
    WantsPhotosForGallery,
    WantsFavorites,
    WantsPhotoStream,
};

class ImagesViewControllerDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(BrowserMessage) const { return false; }

    // Optional.
    virtual void imagesViewControllerSelectionChanged(const Photos &) {}
    virtual void imagesViewControllerDoubleClickedOnPhoto(const Photo &) {}
    virtual void imageBrowserReceivedSpaceKey(ImageBrowserViewWithKeyDownDelegate *) {}
    virtual void imagesViewControllerWillShowInfoView(ImagesViewController *) {}
    virtual void imagesViewControllerWillHideInfoView(ImagesViewController *) {}
    virtual void imagesViewControllerAddedPicturesToFavoritesWithItemRects(const QList<QRect> &) {}
    virtual void imagesViewControllerWantsToAddImagesToiPhoto() {}
    virtual void imagesViewControllerWantsiChatTheatre() {}
    virtual void addToGalleryControllerShouldReloadGalleries() {}
    // The user moved photos in the grid: it shows their new order.
    virtual void imagesViewControllerReorderedPhotos(ImagesViewController *) {}
    // A null day asks for today's photos.
    virtual void interestingImagesViewControllerWantsInterestingForDate(const QString &) {}
    // Optional on the "more" menu path; the context menus send it regardless.
    virtual void imageControllerShowAllPhotosOfUser(QAction *) {}
    // Optional: the own-photos view's sets dialog made new sets.
    virtual void addToSetControllerShouldReloadSets() {}
    // The own-photos view wants the details of its selected photos.
    virtual void myPhotoControllerWantsMoreInfoForPhoto() {}
    // Optional: the contacts view. The contact's identifier and user name
    // (empty: no contact), and which of the contact's lists to show.
    virtual QString contactsImagesViewControllerNeedsCurrentlySelectedContactID() { return {}; }
    virtual QString contactsImagesViewControllerNeedsCurrentlySelectedContactUsername() { return {}; }
    virtual void contactsImageViewControllerWantsPhotosForSet(const std::shared_ptr<GRVflickrPhotoSet> &) {}
    virtual void contactsImageViewControllerWantsPhotosForGallery(const std::shared_ptr<GRVflickrGallery> &) {}
    virtual void contactsImageViewWantsFavorites() {}
    virtual void contactsImageViewWantsPhotoStream() {}

    // Always sent by the own-photos view once photos go to sets or group
    // pools, before the requests start: the set or group when only one was
    // chosen (else null) and the cells' frames in the grid's content
    // coordinates. Empty by default for owners that show no own photos.
    virtual void addToSetControllerAddedPhotosToSet(const std::shared_ptr<GRVflickrPhotoSet> &,
                                                    const QList<QRect> &) {}
    virtual void addToGroupControllerAddedPhotosToGroup(const std::shared_ptr<GRVflickrGroup> &,
                                                        const QList<QRect> &) {}

    // Always sent: menu actions aimed at the owner.
    virtual void imageControllerFindSimilar(QAction *item) = 0;
    virtual void imageControllerFindSimilarGeo(QAction *item) = 0;
    virtual void imageControllerShowMapForSelectedItem(QAction *item) = 0;
    virtual void showDetails(QAction *item) = 0;
    virtual void toolbarShowOnFlickr(QAction *item) = 0;
    virtual void toolbarShowStreamsOnFlickr(QAction *item) = 0;

    // Always sent.
    virtual void goLeftPage() = 0;  // the previous-page button
    virtual void goRightPage() = 0; // the next-page button
    virtual void toolbarDelete(ImagesViewController *controller) = 0;
    virtual void imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization() = 0;
    virtual void imagesViewControllerWantsFullScreen() = 0;
    virtual void addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &gallery,
                                                            const QList<QRect> &rects) = 0;
    // The web address of what the selected source-list row shows, or empty.
    virtual QString URLForCurrentSelection() = 0;
    virtual std::shared_ptr<GRVflickrGroup> currentlySelectedGroup() = 0;
    virtual std::shared_ptr<GRVflickrGallery> currentlySelectedGallery() = 0;
    virtual std::shared_ptr<GRVflickrPhotoSet> currentlySelectedPhotoset() = 0;
    virtual std::shared_ptr<GRVflickrUser> currentlySelectedContact() = 0;

    // Sent by the grid through its view controller.
    virtual void goLeft() = 0;  // swipe right
    virtual void goRight() = 0; // swipe left
    virtual void toolbarDoDownload() = 0;
    virtual void setSizeSliderToDoubleValue(double value) = 0;
    virtual void downloadToDestination(const QString &folder) = 0;
};

// The far side of the actions whose dialogs and service calls live elsewhere
// (the organising operations, the add-to-gallery dialog, the tweet poster, the
// blog snippet, the mail helper). Each browser action goes as far as the call
// that hands over to one of these.
class BrowserHandOver : public virtual platform::Trackable {
public:
    // The service side goes, unless overridden, to the shared service client
    // (GRVflickr::sharedFlickr()); without one nobody is signed in and
    // nothing is sent.
    virtual bool isAuthorized();
    virtual QString authorizedUserID();
    // "flickrAddPhotosToFavorites": its outcome reaches the client's delegate.
    virtual void addPhotosToFavorites(const Photos &photos);
    // "flickrAddPhotos" to the gallery, without comments.
    virtual void addPhotosToGallery(const Photos &photos, const QString &galleryID);
    // "flickrAddPhotos" to a set of the user's, and to a group's pool.
    virtual void addPhotosToSet(const Photos &photos, const std::shared_ptr<GRVflickrPhotoSet> &set);
    virtual void addPhotosToGroup(const Photos &photos, const std::shared_ptr<GRVflickrGroup> &group);
    // Opens the add-to-gallery dialog as a sheet; it answers through the
    // controller's addToGalleryWindowController... members.
    virtual void beginAddToGallery(ImagesViewController *opener, const Photo &indexPhoto) = 0;
    // Opens the tweet poster with its busy indicator; its text follows later
    // through setTwitterMessage (a null text when none could be made).
    virtual void beginTwitterPoster(ImagesViewController *opener) = 0;
    virtual void setTwitterMessage(const QString &message) = 0;
    virtual void beginBlogSnippet(const Photos &photos) = 0;
    virtual void mailHTML(const QString &html, const QString &baseURL, const QString &subject,
                          const QUrl &alternateMailToURL) = 0;
};

} // namespace browser
