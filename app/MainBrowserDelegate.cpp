/*
 * Passes what the browser, the large view, the full-screen view, the info panel and the upload
 * side report to the main controller, and hands back the controller's answers about the current
 * selection. The only member used here is the controller pointer, which is used without a null
 * check, so the controller has to be there for as long as calls come in. Most methods are one
 * call, often dropping the sender. The rest choose between a contact and a saved search, turn a
 * request into a page key, unpack a photo from a menu action, or act on the controller's result.
 * The respondsTo overloads say which messages are answered.
 */
#include "app/MainBrowserDelegate.h"

#include "app/MainController.h"
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "platform/ui/Menus.h"
#include "organise/PastSearch.h"
#include "client/GRVflickrUser.h"

bool MainBrowserDelegate::respondsTo(browser::BrowserMessage message) const
{
    // The cases share one return, so a message counts as answered only by being listed here. An
    // enumerator added later falls to default and gets false without a compiler warning, even if a
    // method for it is written below; add it to this list together with its method.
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
    case browser::BrowserMessage::DoubleClickedOnPhoto:
    case browser::BrowserMessage::ReceivedSpaceKey:
    case browser::BrowserMessage::WillShowInfoView:
    case browser::BrowserMessage::WillHideInfoView:
    case browser::BrowserMessage::AddedPicturesToFavoritesWithItemRects:
    case browser::BrowserMessage::WantsToAddImagesToiPhoto:
    case browser::BrowserMessage::WantsiChatTheatre:
    case browser::BrowserMessage::ShowAllPhotosOfUser:
        return true;
    default:
        return false;
    }
}

bool MainBrowserDelegate::respondsTo(viewer::ViewerMessage message) const
{
    // There is no default here, unlike in the browser overload, so a compiler that checks switches
    // over enums can point out a new enumerator that has no case.
    switch (message) {
    case viewer::ViewerMessage::KeyWasPressed:
    case viewer::ViewerMessage::Canceled:
    case viewer::ViewerMessage::CancelAnimationEnded:
        return true;
    case viewer::ViewerMessage::ShowCurrentBrowser: // nothing to do: the browser shows again on the close
        return false;
    }
    // Reached only for a value without a case above; without this return such a value would run
    // off the end of a function that must return a bool.
    return false;
}

void MainBrowserDelegate::imagesViewControllerDoubleClickedOnPhoto(const browser::Photo &photo)
{
    m_controller->openLargeView(photo);
}

void MainBrowserDelegate::imageBrowserReceivedSpaceKey(browser::ImageBrowserViewWithKeyDownDelegate *)
{
    m_controller->imageBrowserReceivedSpaceKey();
}

void MainBrowserDelegate::imagesViewControllerWantsFullScreen()
{
    m_controller->imagesViewControllerWantsFullScreen();
}

void MainBrowserDelegate::showDetails(QAction *)
{
    m_controller->showDetails();
}

void MainBrowserDelegate::imagesViewControllerWillShowInfoView(browser::ImagesViewController *)
{
    m_controller->imagesViewControllerWillShowInfoView();
}

void MainBrowserDelegate::imagesViewControllerWillHideInfoView(browser::ImagesViewController *)
{
    m_controller->imagesViewControllerWillHideInfoView();
}

void MainBrowserDelegate::imagesViewControllerAddedPicturesToFavoritesWithItemRects(const QList<QRect> &rects)
{
    m_controller->imagesViewControllerAddedPicturesToFavoritesWithItemRects(rects);
}

// The rectangles go on as they came, like those of the set, group and favorites methods: nothing
// here maps them to other coordinates or matches their number against the photos added.
void MainBrowserDelegate::addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &gallery,
                                                                     const QList<QRect> &rects)
{
    m_controller->addToGalleryControllerAddedPhotosToGallery(gallery, rects);
}

void MainBrowserDelegate::addToSetControllerAddedPhotosToSet(const std::shared_ptr<GRVflickrPhotoSet> &set,
                                                             const QList<QRect> &rects)
{
    m_controller->addToSetControllerAddedPhotosToSet(set, rects);
}

void MainBrowserDelegate::addToGroupControllerAddedPhotosToGroup(const std::shared_ptr<GRVflickrGroup> &group,
                                                                 const QList<QRect> &rects)
{
    m_controller->addToGroupControllerAddedPhotosToGroup(group, rects);
}

// The index is passed on unchecked, so its range, and any value that stands for no photo, is a
// matter between the sender and the controller.
void MainBrowserDelegate::largeImageViewControllerKeyWasPressed(qint64 activeIndex)
{
    m_controller->largeImageViewControllerKeyWasPressed(activeIndex);
}

void MainBrowserDelegate::largeImageViewControllerCanceled()
{
    m_controller->largeImageViewControllerCanceled();
}

void MainBrowserDelegate::cancelAnimationEnded()
{
    m_controller->cancelAnimationEnded();
}

void MainBrowserDelegate::fullscreenWantsToDownload()
{
    m_controller->fullscreenWantsToDownload();
}

void MainBrowserDelegate::largeImageViewAddToFav()
{
    m_controller->largeImageViewAddToFav();
}

void MainBrowserDelegate::closeDownFullScreen()
{
    m_controller->closeDownFullScreen();
}

void MainBrowserDelegate::fullscreenAddToFav()
{
    m_controller->fullscreenAddToFav();
}

void MainBrowserDelegate::editorDidHide()
{
    m_controller->editorDidHide();
}

void MainBrowserDelegate::myPhotoControllerWantsMoreInfoForPhoto()
{
    m_controller->myPhotoControllerWantsMoreInfoForPhoto();
}

// The person of a person view: the contact of the selected row or, on a
// saved search limited to another person, that search's person.
QString MainBrowserDelegate::contactsImagesViewControllerNeedsCurrentlySelectedContactID()
{
    // The contact wins: the search is asked for only when no contact is selected. A selected
    // contact gives its personID, a saved search without a contact gives its userID, and with
    // neither the result is a null QString, which callers can test with isEmpty().
    if (const auto contact = m_controller->currentlySelectedContact())
        return contact->personID();
    const auto search = m_controller->currentlySelectedSearch();
    return search ? search->userID() : QString();
}

// Looks in the same order as the method for the ID above, contact first and then search, so that
// ID and name belong to the same person. A change to the order or the fallback in one has to be
// made in the other too.
QString MainBrowserDelegate::contactsImagesViewControllerNeedsCurrentlySelectedContactUsername()
{
    if (const auto contact = m_controller->currentlySelectedContact())
        return contact->username();
    const auto search = m_controller->currentlySelectedSearch();
    return search ? search->username() : QString();
}

// The set is not passed on; the controller gets only the key of the list to show. The keys of the
// four lists are currentPage1 for the photo stream, 2 for a set, 3 for favorites and 4 for a
// gallery. They are plain strings, so a mistyped one still compiles.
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

// The reordered mark is cleared only after sendPhotoOrderOfSelection returns true; after false it
// stays as it was. Only a RecentImagesViewController has the mark cleared: for another controller,
// or a null one, qobject_cast gives null and just the sending takes place.
void MainBrowserDelegate::imagesViewControllerReorderedPhotos(browser::ImagesViewController *controller)
{
    // Sent now, so that neither a kill nor a failure on leaving loses it; a
    // failure is said and the service's order shown again.
    if (m_controller->sendPhotoOrderOfSelection())
        if (auto *recent = qobject_cast<browser::RecentImagesViewController *>(controller))
            recent->resetWasReordered();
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

// The controller's optional is flattened here: no URL becomes a null QString, so a caller tests
// for an empty string and cannot tell a missing URL from an empty one.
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

// Null when no contact is selected, which is what the two methods for the person's ID and username
// test before they turn to the search.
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

// Only the authorization is asked for. The message carries no photos, so nothing is kept here with
// which the adding could be repeated afterwards.
void MainBrowserDelegate::imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization()
{
    m_controller->askForAuthorization();
}

// The date stays the string the sender gave; it is neither parsed nor checked on the way.
void MainBrowserDelegate::interestingImagesViewControllerWantsInterestingForDate(const QString &date)
{
    m_controller->showInterestingForDate(date);
}

void MainBrowserDelegate::addToSetControllerShouldReloadSets()
{
    m_controller->reloadOwnSets();
}

void MainBrowserDelegate::uploadControllerDidFinishUpload()
{
    m_controller->uploadControllerDidFinishUpload();
}

void MainBrowserDelegate::uploadListChanged(upload::ListChange change)
{
    m_controller->uploadListChanged(change);
}

// The callback is taken by value and moved on, which saves a copy of what it captured. After the
// move it must not be called or tested here.
void MainBrowserDelegate::whenUploadListSaved(std::function<void(const QString &failure)> then)
{
    m_controller->whenUploadListSaved(std::move(then));
}

void MainBrowserDelegate::uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    m_controller->uploadImageControllerDidCreateNewSet(set);
}

void MainBrowserDelegate::addToGalleryControllerShouldReloadGalleries()
{
    m_controller->reloadOwnGalleries();
}

// Every info view message is answered, including one added to the enum later, so a new message
// needs its handler at once: nothing here would hold it back.
bool MainBrowserDelegate::respondsTo(viewer::InfoViewMessage) const
{
    return true;
}

namespace {

// The photo a menu action carries. The result is null for a null action, and a default-constructed
// Photo when the action's object holds nothing that converts to one. The three menu handlers below
// pass the result on without a test, so the controller's methods can be given a null photo.
browser::Photo photoOf(QAction *item)
{
    return item ? platform::ui::representedObject(item).value<browser::Photo>() : nullptr;
}

} // namespace

void MainBrowserDelegate::imageControllerFindSimilar(QAction *item)
{
    m_controller->findSimilarByTags(photoOf(item));
}

void MainBrowserDelegate::imageControllerFindSimilarGeo(QAction *item)
{
    m_controller->findSimilarByPlace(photoOf(item));
}

void MainBrowserDelegate::imageControllerShowAllPhotosOfUser(QAction *item)
{
    m_controller->showAllPhotosOfOwner(photoOf(item));
}

// No menu action comes with this message, so the photo is the first of the controller's selection
// instead of one unpacked by photoOf. The similar search below does the same.
void MainBrowserDelegate::largeImageViewShowAllPhotosByUser()
{
    m_controller->showAllPhotosOfOwner(m_controller->firstSelectedPhoto());
}

void MainBrowserDelegate::largeImageViewFindSimilar()
{
    m_controller->findSimilarByTags(m_controller->firstSelectedPhoto());
}

void MainBrowserDelegate::infoViewControllerWantsInfo(viewer::InfoPanel *panel)
{
    m_controller->infoViewControllerWantsInfo(panel);
}

void MainBrowserDelegate::infoViewControllerWantsEXIF(viewer::InfoPanel *panel)
{
    m_controller->infoViewControllerWantsEXIF(panel);
}

void MainBrowserDelegate::infoViewControllerWantsComments(viewer::InfoPanel *panel)
{
    m_controller->infoViewControllerWantsComments(panel);
}

void MainBrowserDelegate::infoViewControllerWantsToAddComment(viewer::InfoPanel *panel, const QString &text)
{
    m_controller->infoViewControllerWantsToAddComment(panel, text);
}

void MainBrowserDelegate::infoViewControllerWantsToCreateSearchForTag(viewer::InfoPanel *, const QString &tag)
{
    m_controller->addTagSearch(tag);
}

void MainBrowserDelegate::infoViewControllerWantsToCreateSearchForUsername(viewer::InfoPanel *,
                                                                           const QString &username,
                                                                           const QString &userID)
{
    // The order changes here: the message brings the username first, showUser takes the user ID
    // first. Both are QStrings, so a swap would compile and look up the name as an ID.
    m_controller->showUser(userID, username, true);
}

// The full-screen panel's messages end in the same controller methods as those of the ordinary
// panel above. The panel pointer passed along is what tells the two apart, so it must be the
// sender's own.
void MainBrowserDelegate::fullscreenInfoViewControllerWantsInfo(viewer::InfoPanel *panel)
{
    m_controller->infoViewControllerWantsInfo(panel);
}

void MainBrowserDelegate::fullscreenInfoViewControllerWantsEXIF(viewer::InfoPanel *panel)
{
    m_controller->infoViewControllerWantsEXIF(panel);
}

void MainBrowserDelegate::fullscreenInfoViewControllerWantsComments(viewer::InfoPanel *panel)
{
    m_controller->infoViewControllerWantsComments(panel);
}

void MainBrowserDelegate::fullscreenInfoViewControllerWantsToAddComment(viewer::InfoPanel *panel, const QString &text)
{
    m_controller->infoViewControllerWantsToAddComment(panel, text);
}

void MainBrowserDelegate::fullscreenInfoViewControllerWantsToCreateSearchForTag(viewer::InfoPanel *,
                                                                                const QString &tag)
{
    m_controller->addTagSearch(tag);
}

void MainBrowserDelegate::fullscreenInfoViewControllerWantsToCreateSearchForUsername(viewer::InfoPanel *,
                                                                                     const QString &username,
                                                                                     const QString &userID)
{
    // The last argument is false here and true for the ordinary info panel, the one difference
    // between the two sets of info view handlers. Keep it when merging them.
    m_controller->showUser(userID, username, false);
}

void MainBrowserDelegate::reloadCurrentBrowserView()
{
    // Both steps can give null: there may be no current browser controller, or one that has no
    // view. In either case nothing is reloaded, and the caller is not told.
    if (auto *browser = m_controller->currentBrowserViewController())
        if (browser->browserView())
            browser->browserView()->reloadData();
}
