#include "app/MainBrowserDelegate.h"

#include "app/MainController.h"
#include "organise/PastSearch.h"
#include "client/GRVflickrUser.h"

bool MainBrowserDelegate::respondsTo(browser::BrowserMessage message) const
{
    switch (message) {
    case browser::BrowserMessage::SelectionChanged:
    case browser::BrowserMessage::NeedsCurrentlySelectedContactID:
    case browser::BrowserMessage::NeedsCurrentlySelectedContactUsername:
    case browser::BrowserMessage::WantsPhotosForSet:
    case browser::BrowserMessage::WantsPhotosForGallery:
    case browser::BrowserMessage::WantsFavorites:
    case browser::BrowserMessage::WantsPhotoStream:
    case browser::BrowserMessage::WantsInterestingForDate:
    case browser::BrowserMessage::AddToSetShouldReloadSets:
    case browser::BrowserMessage::AddToGalleryShouldReloadGalleries:
        return true;
    default:
        return false;
    }
}

// The person of a person view: the contact of the selected row or, on a
// saved search limited to another person, that search's person.
QString MainBrowserDelegate::contactsImagesViewControllerNeedsCurrentlySelectedContactID()
{
    if (const auto contact = m_controller->currentlySelectedContact())
        return contact->personID();
    const auto search = m_controller->currentlySelectedSearch();
    return search ? search->userID() : QString();
}

QString MainBrowserDelegate::contactsImagesViewControllerNeedsCurrentlySelectedContactUsername()
{
    if (const auto contact = m_controller->currentlySelectedContact())
        return contact->username();
    const auto search = m_controller->currentlySelectedSearch();
    return search ? search->username() : QString();
}

void MainBrowserDelegate::contactsImageViewControllerWantsPhotosForSet(const std::shared_ptr<GRVflickrPhotoSet> &)
{
    m_controller->showPersonViewList(QStringLiteral("currentPage2"));
}

void MainBrowserDelegate::contactsImageViewControllerWantsPhotosForGallery(const std::shared_ptr<GRVflickrGallery> &)
{
    m_controller->showPersonViewList(QStringLiteral("currentPage4"));
}

void MainBrowserDelegate::contactsImageViewWantsFavorites()
{
    m_controller->showPersonViewList(QStringLiteral("currentPage3"));
}

void MainBrowserDelegate::contactsImageViewWantsPhotoStream()
{
    m_controller->showPersonViewList(QStringLiteral("currentPage1"));
}

void MainBrowserDelegate::goLeftPage()
{
    m_controller->pageBack();
}

void MainBrowserDelegate::goRightPage()
{
    m_controller->pageForward();
}

void MainBrowserDelegate::goLeft()
{
    m_controller->goLeft();
}

void MainBrowserDelegate::goRight()
{
    m_controller->goRight();
}

void MainBrowserDelegate::imagesViewControllerSelectionChanged(const browser::Photos &photos)
{
    m_controller->imagesViewControllerSelectionChanged(photos);
}

void MainBrowserDelegate::imageControllerShowMapForSelectedItem(QAction *)
{
    m_controller->showMapForSelectedItem(true);
}

void MainBrowserDelegate::toolbarShowOnFlickr(QAction *)
{
    m_controller->toolbarShowOnFlickr();
}

void MainBrowserDelegate::toolbarShowStreamsOnFlickr(QAction *)
{
    m_controller->toolbarShowStreamsOnFlickr();
}

void MainBrowserDelegate::toolbarDoDownload()
{
    m_controller->toolbarDoDownload();
}

void MainBrowserDelegate::downloadToDestination(const QString &folder)
{
    m_controller->downloadToDestination(folder);
}

void MainBrowserDelegate::toolbarDelete(browser::ImagesViewController *)
{
    m_controller->toolbarDelete();
}

void MainBrowserDelegate::setSizeSliderToDoubleValue(double value)
{
    m_controller->setSizeSliderToDoubleValue(value);
}

QString MainBrowserDelegate::URLForCurrentSelection()
{
    return m_controller->URLForCurrentSelection().value_or(QString());
}

std::shared_ptr<GRVflickrGroup> MainBrowserDelegate::currentlySelectedGroup()
{
    return m_controller->currentlySelectedGroup();
}

std::shared_ptr<GRVflickrGallery> MainBrowserDelegate::currentlySelectedGallery()
{
    return m_controller->currentlySelectedGallery();
}

std::shared_ptr<GRVflickrPhotoSet> MainBrowserDelegate::currentlySelectedPhotoset()
{
    return m_controller->currentlySelectedPhotoset();
}

std::shared_ptr<GRVflickrUser> MainBrowserDelegate::currentlySelectedContact()
{
    return m_controller->currentlySelectedContact();
}

organise::PhotoSets MainBrowserDelegate::photoSets()
{
    return m_controller->currentSets();
}

organise::Galleries MainBrowserDelegate::currentGalleries()
{
    return m_controller->currentGalleries();
}

organise::Groups MainBrowserDelegate::currentGroups()
{
    return m_controller->currentGroups();
}

void MainBrowserDelegate::imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization()
{
    m_controller->askForAuthorization();
}

void MainBrowserDelegate::interestingImagesViewControllerWantsInterestingForDate(const QString &date)
{
    m_controller->showInterestingForDate(date);
}

void MainBrowserDelegate::addToSetControllerShouldReloadSets()
{
    m_controller->reloadOwnSets();
}

void MainBrowserDelegate::addToGalleryControllerShouldReloadGalleries()
{
    m_controller->reloadOwnGalleries();
}
