#include "app/MainBrowserDelegate.h"

#include "app/MainController.h"
#include "client/GRVflickrUser.h"

bool MainBrowserDelegate::respondsTo(browser::BrowserMessage message) const
{
    return message == browser::BrowserMessage::NeedsCurrentlySelectedContactID
           || message == browser::BrowserMessage::NeedsCurrentlySelectedContactUsername
           || message == browser::BrowserMessage::WantsInterestingForDate;
}

QString MainBrowserDelegate::contactsImagesViewControllerNeedsCurrentlySelectedContactID()
{
    const auto contact = m_controller->currentlySelectedContact();
    return contact ? contact->personID() : QString();
}

QString MainBrowserDelegate::contactsImagesViewControllerNeedsCurrentlySelectedContactUsername()
{
    const auto contact = m_controller->currentlySelectedContact();
    return contact ? contact->username() : QString();
}

void MainBrowserDelegate::interestingImagesViewControllerWantsInterestingForDate(const QString &date)
{
    m_controller->interestingImagesViewControllerWantsInterestingForDate(date);
}

void MainBrowserDelegate::goLeftPage()
{
    m_controller->previousPage();
}

void MainBrowserDelegate::goRightPage()
{
    m_controller->nextPage();
}

void MainBrowserDelegate::goLeft()
{
    m_controller->previousPage();
}

void MainBrowserDelegate::goRight()
{
    m_controller->nextPage();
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
