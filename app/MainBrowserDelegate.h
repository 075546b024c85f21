#pragma once
// What the photo browsers tell the main controller: the browser's owner side
// of its delegate messages, passed on to the controller. The messages whose
// work belongs to windows not built yet (viewers, downloads, the add-to
// animations) are received and left alone here.
//
// It also answers the add-to dialogs a browser opens (their delegate's
// delegate) with the user's own sets, galleries and groups as the source list
// holds them, in its order.
#include "browser/BrowserDelegate.h"
#include "organise/OrganiseDelegates.h"

class MainController;

class MainBrowserDelegate : public browser::ImagesViewControllerDelegate, public organise::OwnListsSource {
public:
    explicit MainBrowserDelegate(MainController *controller)
        : m_controller(controller)
    {
    }

    void imageControllerFindSimilar(QAction *) override {}
    void imageControllerFindSimilarGeo(QAction *) override {}
    // The selected photos on the map, brought to the front.
    void imageControllerShowMapForSelectedItem(QAction *) override;
    void showDetails(QAction *) override {}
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
    void addToGalleryControllerShouldReloadGalleries() override;
    void imagesViewControllerWantsFullScreen() override {}
    void addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &,
                                                    const QList<QRect> &) override
    {
    }
    QString URLForCurrentSelection() override;
    std::shared_ptr<GRVflickrGroup> currentlySelectedGroup() override;
    std::shared_ptr<GRVflickrGallery> currentlySelectedGallery() override;
    std::shared_ptr<GRVflickrPhotoSet> currentlySelectedPhotoset() override;
    std::shared_ptr<GRVflickrUser> currentlySelectedContact() override;

    bool respondsTo(browser::BrowserMessage message) const override;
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

    organise::PhotoSets photoSets() override;
    organise::Galleries currentGalleries() override;
    organise::Groups currentGroups() override;

private:
    MainController *m_controller;
};
