#pragma once
// What the photo browsers and the viewers tell the main controller: the
// owner's side of their delegate messages (the browsers', the large view's,
// full screen's), passed on to the controller.
//
// It also answers the add-to dialogs a browser opens (their delegate's
// delegate) with the user's own sets, galleries and groups as the source list
// holds them, in its order.
#include "browser/BrowserDelegate.h"
#include "organise/OrganiseDelegates.h"
#include "upload/UploadDelegate.h"
#include "app/FullScreenHost.h"
#include "viewer/ViewerDelegates.h"

class MainController;

class MainBrowserDelegate : public browser::ImagesViewControllerDelegate,
                            public viewer::LargeImageViewControllerDelegate,
                            public viewer::InfoViewControllerDelegate,
                            public FullScreenHost::Owner,
                            public organise::OwnListsSource,
                            public upload::UploadDelegate {
public:
    explicit MainBrowserDelegate(MainController *controller)
        : m_controller(controller)
    {
    }

    // Searches from a photo (the item's represented object).
    void imageControllerFindSimilar(QAction *item) override;
    void imageControllerFindSimilarGeo(QAction *item) override;
    // The selected photos on the map, brought to the front.
    void imageControllerShowMapForSelectedItem(QAction *) override;
    void showDetails(QAction *) override;
    // Opening the large view, and the information panel sliding.
    void imagesViewControllerDoubleClickedOnPhoto(const browser::Photo &photo) override;
    void imageBrowserReceivedSpaceKey(browser::ImageBrowserViewWithKeyDownDelegate *) override;
    void imagesViewControllerWillShowInfoView(browser::ImagesViewController *) override;
    void imagesViewControllerWillHideInfoView(browser::ImagesViewController *) override;
    // The add-to reports (the animations).
    void imagesViewControllerAddedPicturesToFavoritesWithItemRects(const QList<QRect> &rects) override;
    void addToSetControllerAddedPhotosToSet(const std::shared_ptr<GRVflickrPhotoSet> &set,
                                            const QList<QRect> &rects) override;
    void addToGroupControllerAddedPhotosToGroup(const std::shared_ptr<GRVflickrGroup> &group,
                                                const QList<QRect> &rects) override;
    // There is no photo library to add to on this desktop, and no video
    // chat to show photos in: both requests do nothing.
    void imagesViewControllerWantsToAddImagesToiPhoto() override {}
    void imagesViewControllerWantsiChatTheatre() override {}
    void imageControllerShowAllPhotosOfUser(QAction *item) override;
    void toolbarShowOnFlickr(QAction *) override;
    void toolbarShowStreamsOnFlickr(QAction *) override;
    // The selection decides which commands of the menus and toolbar act.
    void imagesViewControllerSelectionChanged(const browser::Photos &photos) override;

    void goLeftPage() override;
    void goRightPage() override;
    void toolbarDelete(browser::ImagesViewController *) override;
    void imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization() override;
    void interestingImagesViewControllerWantsInterestingForDate(const QString &date) override;
    void addToSetControllerShouldReloadSets() override;
    // The upload page's reports (it finds them by casting its delegate).
    void uploadControllerDidFinishUpload() override;
    void uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set) override;
    void uploadListChanged(upload::ListChange change) override;
    void whenUploadListSaved(std::function<void(const QString &failure)> then) override;
    void addToGalleryControllerShouldReloadGalleries() override;
    // A set's or gallery's new order goes to the service at once.
    void imagesViewControllerReorderedPhotos(browser::ImagesViewController *) override;
    void imagesViewControllerWantsFullScreen() override;
    void addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &gallery,
                                                    const QList<QRect> &rects) override;
    QString URLForCurrentSelection() override;
    std::shared_ptr<GRVflickrGroup> currentlySelectedGroup() override;
    std::shared_ptr<GRVflickrGallery> currentlySelectedGallery() override;
    std::shared_ptr<GRVflickrPhotoSet> currentlySelectedPhotoset() override;
    std::shared_ptr<GRVflickrUser> currentlySelectedContact() override;

    bool respondsTo(browser::BrowserMessage message) const override;
    bool respondsTo(viewer::ViewerMessage message) const override;
    bool respondsTo(viewer::InfoViewMessage message) const override;
    QString contactsImagesViewControllerNeedsCurrentlySelectedContactID() override;
    QString contactsImagesViewControllerNeedsCurrentlySelectedContactUsername() override;
    // A person view switching between the person's lists.
    void contactsImageViewControllerWantsPhotosForSet(const std::shared_ptr<GRVflickrPhotoSet> &) override;
    void contactsImageViewControllerWantsPhotosForGallery(const std::shared_ptr<GRVflickrGallery> &) override;
    void contactsImageViewWantsFavorites() override;
    void contactsImageViewWantsPhotoStream() override;

    void goLeft() override;
    void goRight() override;
    void toolbarDoDownload() override;
    void setSizeSliderToDoubleValue(double value) override;
    void downloadToDestination(const QString &folder) override;

    // The large view's and full screen's requests.
    void largeImageViewControllerKeyWasPressed(qint64 activeIndex) override;
    void largeImageViewControllerCanceled() override;
    void cancelAnimationEnded() override;
    void fullscreenWantsToDownload() override;
    void largeImageViewShowAllPhotosByUser() override;
    void largeImageViewFindSimilar() override;
    void largeImageViewAddToFav() override;
    void closeDownFullScreen() override;
    void fullscreenAddToFav() override;
    void editorDidHide() override;
    void myPhotoControllerWantsMoreInfoForPhoto() override;

    // The information panels' requests.
    void infoViewControllerWantsInfo(viewer::InfoPanel *panel) override;
    void infoViewControllerWantsEXIF(viewer::InfoPanel *panel) override;
    void infoViewControllerWantsComments(viewer::InfoPanel *panel) override;
    void infoViewControllerWantsToAddComment(viewer::InfoPanel *panel, const QString &text) override;
    void infoViewControllerWantsToCreateSearchForTag(viewer::InfoPanel *, const QString &tag) override;
    void infoViewControllerWantsToCreateSearchForUsername(viewer::InfoPanel *, const QString &username,
                                                          const QString &userID) override;
    void fullscreenInfoViewControllerWantsInfo(viewer::InfoPanel *panel) override;
    void fullscreenInfoViewControllerWantsEXIF(viewer::InfoPanel *panel) override;
    void fullscreenInfoViewControllerWantsComments(viewer::InfoPanel *panel) override;
    void fullscreenInfoViewControllerWantsToAddComment(viewer::InfoPanel *panel, const QString &text) override;
    void fullscreenInfoViewControllerWantsToCreateSearchForTag(viewer::InfoPanel *, const QString &tag) override;
    // A new user search from full screen leaves the source list's selection.
    void fullscreenInfoViewControllerWantsToCreateSearchForUsername(viewer::InfoPanel *, const QString &username,
                                                                    const QString &userID) override;
    void reloadCurrentBrowserView() override;

    organise::PhotoSets photoSets() override;
    organise::Galleries currentGalleries() override;
    organise::Groups currentGroups() override;

private:
    MainController *m_controller;
};
