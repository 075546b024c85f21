// The commands of the main window's menus and toolbar: which of them the
// selection allows, deleting and removing photos with their confirmations,
// the reloads and the paging, the filter's modes, the web pages, and the
// display settings that apply at once when the preferences change them.
#include "app/MainBrowserDelegate.h"
#include "viewer/LargeImageViewController.h"
#include "app/MainController.h"
#include "app/AuthorizationPanelController.h"
#include "app/MainProgressIndicatorWindowController.h"
#include "client/MakerSite.h"
#include "app/SourceListRows.h"

#include "app/ApplicationDefaults.h"
#include "browser/ImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "upload/UploadImagesViewController.h"
#include "client/ServiceAddresses.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/Workspace.h"
#include "platform/ui/InterfaceLoader.h"
#include "platform/ui/Sheets.h"
#include "widgets/ContrastingLabelExtensions.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextEdit>
#include <QUrl>

using namespace sourcelist;

namespace {

platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// A confirmation of one kind of removal: its texts and the key its "do not
// ask again" answer turns off.
struct RemovalSheet {
    // Every string but askKey is a key for platform::localized, not text to show. askKey names a
    // boolean in the user defaults: true shows the sheet, false removes straight away.
    const char *title, *defaultButton, *alternateButton, *message, *askKey;
};

// The argument is a Removal value cast to int and used directly as an index, so the rows must
// stand in the order of that enumeration and the index must lie between 0 and 4. A new kind of
// removal needs a row here and a case in removePhotos.
const RemovalSheet &sheetOf(int kind)
{
    static const RemovalSheet sheets[] = {
        {"RemoveFromGroup", "RemoveFromGroupOK", "RemoveFromGroupDNAA", "RemoveFromGroupMsg",
         "askWhenRemovingFromGroup"},
        {"RemoveFromSet", "RemoveFromSetOK", "RemoveFromSetDNAA", "RemoveFromSetMsg", "askWhenRemovingFromSet"},
        {"RemoveFromGallery", "RemoveFromGalleryOK", "RemoveFromGalleryDNAA", "RemoveFromGalleryMsg",
         "askWhenRemovingFromGallery"},
        {"RemoveFromFav", "RemovePhotoFromFav", "RemoveFromFavDNAA", "RemoveFromFavMsg", "askWhenRemovingFavorites"},
        {"DeleteFromFlickr", "DeletePhotoFromFlickr", "DeleteFromFlickrDNAA", "DeleteFromFlickrMsg",
         "askWhenDeletingPhotosFromFlickr"},
    };
    return sheets[kind];
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Accepts null, so callers can pass items that the interface may lack. An item needs both an
// action and the enabled state to be usable, and this helper sets them together.
template <typename Item>
void turnOn(Item *item, std::function<void()> action)
{
    if (!item)
        return;
    item->setAction(std::move(action));
    item->setEnabled(true);
}

template <typename Item>
void turnOff(Item *item)
{
    if (item)
        item->turnOff();
}

// Drops just the action through the item's own clearAction. Callers use it where they don't want
// the full turnOff.
template <typename Item>
void clearAction(Item *item)
{
    if (item)
        item->clearAction();
}

} // namespace

// ---- set-up --------------------------------------------------------------------------

void MainController::wireCommands()
{
    // Everything below looks up items in the window, parents menus to it or connects to its
    // signals, so without a window nothing is wired, the settings observers at the end included.
    if (!m_window)
        return;
    // Items that no selection governs.
    const std::pair<const char *, std::function<void()>> fixed[] = {
        {"viewOwnPhotosMenuItem", [this] { viewOwnPhotos(); }},
        {"viewFavoritesMenuItem", [this] { viewFavorites(); }},
        {"viewExploreMenuItem", [this] { viewExplore(); }},
        {"viewContactsRecentMenuItem", [this] { viewContactsRecent(); }},
        {"reloadPhotosMenuItem", [this] { reloadPhotos(); }},
        {"reloadFavoritesMenuItem", [this] { reloadFavoritesMenu(); }},
        {"reloadPhotosetListMenuItem", [this] { reloadPhotosetList(); }},
        {"reloadPhotosetContentsMenuItem", [this] { reloadPhotosetContents(); }},
        {"reloadGalleriesMenuItem", [this] { reloadGalleriesMenu(); }},
        {"reloadGalleriesContentsMenuItem", [this] { reloadGalleriesContents(); }},
        {"reloadGroupsListMenuItem", [this] { reloadGroupsList(); }},
        {"reloadContactsListMenuItem", [this] { reloadContactsList(); }},
        {"reloadAllMenuItem", [this] { reloadAll(); }},
        {"openFlickrURLMenuItem", [this] { openFlickrURL(); }},
        {"openOwnFlickrPageMenuItem", [this] { openownflickrpage(); }},
        {"openGetFlickrAccountMenuItem", [this] { opengetflickraccount(); }},
        {"openFlickrHelpPageMenuItem", [this] { openflickrhelppage(); }},
        {"contactFlickrMenuItem", [this] { contactFlickr(); }},
        {"contactSupportMenuItem", [this] { contactQuorvaneSoftware(); }},
        {"showDownloadsMenuItem", [this] { showDownloadsWindow(); }},
    };
    // The items are found by object name, so the names in the table must match those in the
    // interface exactly. A name that finds nothing is skipped without a message.
    for (const auto &[name, action] : fixed)
        if (auto *item = m_window->findChild<platform::ui::MenuItem *>(QString::fromLatin1(name)))
            item->setAction(action);

    // The toolbar is fixed: with nothing selected yet every item that acts on
    // photos is off (the filter field stays usable).
    if (m_toolbar)
        for (platform::ui::ToolbarItem *item : m_toolbar->items())
            if (item != m_searchFieldToolbarItem)
                item->turnOff();
    // This desktop has no iPhoto or Aperture.
    for (QAction *item : std::initializer_list<QAction *>{m_iPhotoToolbarItem, m_addToApertureToolbarItem,
                                                          m_downloadToiPhotoMenuItem, m_downloadToApertureMenuItem})
        if (item) {
            // Hiding comes on top of disabling: the selection code below still passes these four
            // items to its turnOff loops, and an invisible item stays out of the menus whatever
            // its state.
            item->setVisible(false);
            item->setEnabled(false);
        }
    // The download item's pop-up menu offers the menu's download commands
    // besides the desktop picture.
    if (m_downloadToolbarItem && m_setAsDesktopPictureItem)
        if (platform::ui::Menu *popUp = platform::ui::menuOfItem(m_setAsDesktopPictureItem)) {
            // QWidget::setParent with a parent alone resets the window flags, and a menu without
            // its popup flags would become an ordinary child widget. Passing the present flags
            // along keeps it a pop-up.
            popUp->setParent(m_window, popUp->windowFlags());
            // Indexes 0 and 1 put the two download commands ahead of what the pop-up already
            // holds. They are the same item objects as in the menu, so turning one on or off shows
            // in both places.
            popUp->insertItem(m_downloadMenuItem, 0);
            popUp->insertItem(m_downloadToMenuItem, 1);
            // The menu is attached after the inserts. In selectionChanged the button itself gets
            // toolbarDoDownload as its click action, so the pop-up is the way to the other
            // commands.
            m_downloadToolbarItem->setMenu(popUp);
        }

    // The filter's modes, one of them on.
    if (m_searchField) {
        m_filterMenu = new platform::ui::Menu(m_searchField);
        // The order of this table is a contract: changeFilterToText, changeFilterToTags,
        // changeFilterToAny and changeFilterToUser find their menu item by position 0 to 3.
        // Reordering or inserting a mode means changing those numbers too.
        const std::pair<const char *, void (MainController::*)()> modes[] = {
            {"Search title", &MainController::changeFilterToText},
            {"Search tags", &MainController::changeFilterToTags},
            {"Search any", &MainController::changeFilterToAny},
            {"Search user", &MainController::changeFilterToUser},
        };
        for (const auto &[mode, command] : modes) {
            // The menu is the item's parent and so owns it, and the search field owns the menu.
            auto *item = new platform::ui::MenuItem(m_filterMenu);
            item->setTitle(platform::localized(mode));
            item->setCheckable(true);
            // Compares the text, not the pointer. "Search any" starts checked; the filter command
            // itself is not run here, so no filtering is triggered during set-up.
            item->setChecked(QLatin1String(mode) == QLatin1String("Search any"));
            // The init capture is needed because a structured binding can't be captured by its
            // plain name in C++17. It copies the member pointer, so the lambda doesn't depend on
            // the loop variable.
            item->setAction([this, command = command] { (this->*command)(); });
            m_filterMenu->addAction(item);
        }
        m_searchField->setSearchMenu(m_filterMenu);
    }

    // The window's back and forward buttons page the shown list.
    if (m_pageButtons)
        connect(m_pageButtons, &platform::ui::SegmentedControl::action, this,
                [this] { leftOrRight(m_pageButtons ? m_pageButtons->selectedSegment() : 0); });

    // Relayout when the window changes size.
    connect(m_window, &platform::ui::Window::didResize, this, &MainController::windowDidResize);
    // Last, so that the controls the observers act on have been wired before a preference change
    // can arrive.
    observeDisplaySettings();
}

// A new row: the photo commands start off until photos are selected, and the
// row's own commands get their actions.
void MainController::resetCommandsForNewRow()
{
    // These commands depend on a selection, which the new row doesn't have yet.
    // imagesViewControllerSelectionChanged turns them on again when photos are selected.
    for (platform::ui::MenuItem *item : {m_setAsDesktopPictureMenuItem.data(), m_downloadMenuItem.data(),
                                         m_downloadToMenuItem.data(), m_downloadToiPhotoMenuItem.data(),
                                         m_downloadToApertureMenuItem.data(), m_visitFlickrMenuItem.data()})
        turnOff(item);
    for (platform::ui::ToolbarItem *item :
         {m_visitFlickrToolbarItem.data(), m_iPhotoToolbarItem.data(), m_addToApertureToolbarItem.data(),
          m_doDownloadToolbarItem.data(), m_setAsDesktopPictureToolbarItem.data(), m_downloadToToolbarItem.data()})
        turnOff(item);
    turnOff(m_addToFavMen.data());
    // The delete and download toolbar items lose just their action here, where the items above are
    // turned off altogether. turnOffPhotoCommands is the place that turns these two off as well.
    clearAction(m_deleteToolbarItem.data());
    clearAction(m_downloadToolbarItem.data());
    if (m_deleteMenuItem) {
        m_deleteMenuItem->turnOff();
        // The title goes back to the plain one because the last selection may have left a longer
        // text, such as the one for deleting a set.
        m_deleteMenuItem->setTitle(platform::localized("Delete"));
    }
    setRowCommandActions();
}

void MainController::setRowCommandActions()
{
    // These commands act on the row as a whole, so they are on whatever the selection is. The
    // toolbar's and the menu's search share one handler.
    turnOn(m_filterMenuItem.data(), [this] { filterPhotos(); });
    setPagingActions(true);
    turnOn(m_searchToolbarItem.data(), [this] { toolbarSearch(); });
    turnOn(m_searchMenuItem.data(), [this] { toolbarSearch(); });
    turnOn(m_goFullscreenMenuItem.data(), [this] { menuEnterFullScreen(); });
}

// Every browser change starts with the download and delete commands off.
void MainController::turnOffPhotoCommands()
{
    // Unlike resetCommandsForNewRow this leaves alone the visit and favourites items, the Delete
    // menu item and its title, and the row's own commands.
    for (platform::ui::ToolbarItem *item :
         {m_downloadToolbarItem.data(), m_deleteToolbarItem.data(), m_iPhotoToolbarItem.data(),
          m_addToApertureToolbarItem.data(), m_doDownloadToolbarItem.data(), m_setAsDesktopPictureToolbarItem.data(),
          m_downloadToToolbarItem.data()})
        turnOff(item);
    for (platform::ui::MenuItem *item : {m_setAsDesktopPictureMenuItem.data(), m_downloadMenuItem.data(),
                                         m_downloadToMenuItem.data(), m_downloadToiPhotoMenuItem.data(),
                                         m_downloadToApertureMenuItem.data()})
        turnOff(item);
}

// ---- command state by selection ------------------------------------------------------

void MainController::imagesViewControllerSelectionChanged(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    const QVariant item = selectedItem();
    const RowKind kind = kindOfItem(item);
    auto *upload = qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get());
    // On the upload page the count comes from the page's own selection, because the argument is
    // not used for it there. The tests on n below therefore work for both kinds of page, while
    // tests on the photos themselves are kept for the others.
    const qsizetype n = upload ? upload->selectedPhotos().size() : photos.size();
    const bool onUploadPage = upload != nullptr;
    const bool search = recordOf<PastSearch>(item) != nullptr;

    // The menu's Delete.
    if (m_deleteMenuItem) {
        // Starts from "off, plain title" and turns the item on only if one of the cases below
        // gives it a title, so a state left from the previous selection can't survive.
        m_deleteMenuItem->setTitle(platform::localized("Delete"));
        m_deleteMenuItem->turnOff();
        const bool canDelete = kind == RowKind::Photos || kind == RowKind::Favorites || kind == RowKind::Set
                               || kind == RowKind::Gallery || kind == RowKind::Group || search;
        // A null title means nothing to delete. Three photos in a set give "DeleteSelectedItems";
        // the same set with none selected gives "DeleteSelectedPhotoset"; a saved search with none
        // selected gives "DeleteSelectedSearch". Favourites with none selected, or a saved search
        // with photos selected, stay off.
        const char *title = nullptr;
        if (canDelete) {
            if (n > 0 && !search)
                title = "DeleteSelectedItems";
            else if (n == 0 && search)
                title = "DeleteSelectedSearch";
            else if (n == 0 && kind == RowKind::Set)
                title = "DeleteSelectedPhotoset";
        }
        if (title) {
            m_deleteMenuItem->setTitle(platform::localized(title));
            turnOn(m_deleteMenuItem.data(), [this] { menuDelete(); });
        }
    }
    // The shown map's markers follow the selection.
    if (!onUploadPage)
        moveMapMarkersToSelection(photos);

    // The desktop picture: one photo, and no video.
    const auto desktopPicture = [this] { toolbarSetAsDesktopPicture(); };
    // Zero is left out on purpose of both branches: the block for an empty selection further down
    // turns these items off.
    if (n >= 2) {
        clearAction(m_setAsDesktopPictureItem.data());
        turnOff(m_setAsDesktopPictureMenuItem.data());
        turnOff(m_setAsDesktopPictureToolbarItem.data());
    } else if (n == 1) {
        // The pop-up's item gets just its action, while its menu and toolbar counterparts are also
        // enabled.
        if (m_setAsDesktopPictureItem)
            m_setAsDesktopPictureItem->setAction(desktopPicture);
        turnOn(m_setAsDesktopPictureMenuItem.data(), desktopPicture);
        turnOn(m_setAsDesktopPictureToolbarItem.data(), desktopPicture);
    }
    // Must follow the branch for one photo, since it takes back what that branch has just turned
    // on when the single selected item is a video.
    if (!onUploadPage
        && std::any_of(photos.begin(), photos.end(),
                       [](const auto &photo) { return photo->media() == QLatin1String("video"); })) {
        clearAction(m_setAsDesktopPictureItem.data());
        turnOff(m_setAsDesktopPictureMenuItem.data());
        turnOff(m_setAsDesktopPictureToolbarItem.data());
    }

    // Both lists include the desktop picture items, so the loops over them overrule the decision
    // made above. They run for an empty selection and for the upload row, where that is wanted.
    platform::ui::ToolbarItem *downloadToolbarItems[] = {
        m_downloadToolbarItem, m_iPhotoToolbarItem, m_addToApertureToolbarItem, m_doDownloadToolbarItem,
        m_setAsDesktopPictureToolbarItem, m_downloadToToolbarItem};
    platform::ui::MenuItem *downloadMenuItems[] = {m_setAsDesktopPictureMenuItem, m_downloadMenuItem,
                                                   m_downloadToMenuItem, m_downloadToiPhotoMenuItem,
                                                   m_downloadToApertureMenuItem};
    // Nothing selected: the photo commands are off.
    if (n == 0) {
        // Each photo command has to be named here or in the two lists, because the return below
        // skips all the code that would otherwise decide its state.
        turnOff(m_addToFavMen.data());
        clearAction(m_deleteToolbarItem.data());
        turnOff(m_visitFlickrToolbarItem.data());
        turnOff(m_visitFlickrMenuItem.data());
        for (auto *toolbarItem : downloadToolbarItems)
            turnOff(toolbarItem);
        for (auto *menuItem : downloadMenuItems)
            turnOff(menuItem);
        // Leaves before the viewer's pictures are fetched, as there is no selection to fetch for.
        return;
    }
    // The photos' pages.
    if (onUploadPage) {
        // This test looks at the browser that is shown, whereas the download test below looks at
        // the kind of the selected row.
        turnOff(m_visitFlickrToolbarItem.data());
        turnOff(m_visitFlickrMenuItem.data());
    } else {
        turnOn(m_visitFlickrToolbarItem.data(), [this] { toolbarShowOnFlickr(); });
        turnOn(m_visitFlickrMenuItem.data(), [this] { toolbarShowOnFlickr(); });
    }
    // Downloads; their work belongs to the downloads window.
    if (kind == RowKind::Upload) {
        for (auto *toolbarItem : downloadToolbarItems)
            turnOff(toolbarItem);
        for (auto *menuItem : downloadMenuItems)
            turnOff(menuItem);
    } else {
        // A click downloads; the button's arrow opens the pop-up of the others.
        turnOn(m_downloadToolbarItem.data(), [this] { toolbarDoDownload(); });
        turnOn(m_doDownloadToolbarItem.data(), [this] { toolbarDoDownload(); });
        turnOn(m_downloadToToolbarItem.data(), [this] { toolbarDoDownloadToFolder(); });
        turnOn(m_downloadMenuItem.data(), [this] { toolbarDoDownload(); });
        turnOn(m_downloadToMenuItem.data(), [this] { toolbarDoDownloadToFolder(); });
    }
    // This desktop has no iPhoto or Aperture.
    turnOff(m_iPhotoToolbarItem.data());
    turnOff(m_addToApertureToolbarItem.data());
    turnOff(m_downloadToiPhotoMenuItem.data());
    turnOff(m_downloadToApertureMenuItem.data());

    // Adding to favourites, and the delete toolbar item.
    const bool ownList = kind == RowKind::Upload || kind == RowKind::Favorites || kind == RowKind::MyFlickr
                         || kind == RowKind::Photos || kind == RowKind::Set;
    // In these lists the favourites command is off. Any other kind of row turns it on for now, and
    // the check with canAddSelectionToFavorites at the end may still turn it off.
    if (ownList)
        turnOff(m_addToFavMen.data());
    else
        turnOn(m_addToFavMen.data(), [this] { addToFavorites(); });
    // Groups are missing here, so the item is first turned off for them and then decided again in
    // the group block below, which has to come later for that reason.
    const bool deletable = kind == RowKind::Photos || kind == RowKind::Upload || kind == RowKind::MyFlickr
                           || kind == RowKind::Favorites || kind == RowKind::Set || kind == RowKind::Gallery;
    const auto deleteOn = [this] { turnOn(m_deleteToolbarItem.data(), [this] { toolbarDelete(); }); };
    // The upload row has a further condition: its page must be the current browser and must report
    // that it can be edited.
    if (deletable && (kind != RowKind::Upload || (upload && upload->canEdit())))
        deleteOn();
    else
        turnOff(m_deleteToolbarItem.data());
    // A group: its administrator removes any photo, others only their own.
    if (kind == RowKind::Group) {
        turnOn(m_addToFavMen.data(), [this] { addToFavorites(); });
        const auto group = currentlySelectedGroup();
        const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
        const QString myID = me ? me->personID() : QString();
        // The test for an empty ID comes first because an unknown user would otherwise match a
        // photo whose owner ID is empty too. With two own photos and one of somebody else the
        // result is false, and a user who is not the administrator gets no delete item.
        const bool allOwn = !myID.isEmpty() && std::all_of(photos.begin(), photos.end(), [&](const auto &photo) {
            return photo->ownerID() == myID;
        });
        if ((group && group->isAdmin()) || allOwn)
            deleteOn();
        else
            turnOff(m_deleteToolbarItem.data());
    }
    // Off, as the browser's favourites button is, for the user's own photos.
    if (const auto *recent = qobject_cast<browser::RecentImagesViewController *>(m_currentBrowserViewController.get());
        recent && !recent->canAddSelectionToFavorites())
        turnOff(m_addToFavMen.data());
    // An open viewer's pictures of the selection and its neighbours.
    fetchViewerPicturesOfSelection();
}

// ---- deleting and removing -------------------------------------------------------------

void MainController::menuDelete()
{
    // A selected set or saved search without selected photos goes itself.
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    // Asks the grid itself rather than relying on the item's title, so the choice between the set
    // and its photos reflects the selection at the moment of the click.
    const bool photosSelected =
        current && current->browserView() && !current->browserView()->selectionIndexes().isEmpty();
    const QVariant item = selectedItem();
    if (!photosSelected) {
        // recordOf gives null when the row holds another type of record, so the two tests exclude
        // each other and other rows fall through to the photos.
        if (const auto set = recordOf<GRVflickrPhotoSet>(item)) {
            deleteSet(set);
            return;
        }
        if (const auto search = recordOf<PastSearch>(item)) {
            deleteSearch(search);
            return;
        }
    }
    // With photos selected the menu takes the toolbar's path, including its test that the toolbar
    // item is enabled.
    toolbarDelete();
}

void MainController::toolbarDelete()
{
    // The toolbar item's enabled state, set by imagesViewControllerSelectionChanged, serves as the
    // permission for both delete commands. Whoever changes the rules there changes what can be
    // deleted here.
    if (!m_deleteToolbarItem || !m_deleteToolbarItem->isEnabled()) {
        QApplication::beep();
        return;
    }
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    if (!current || !current->browserView() || current->browserView()->selectionIndexes().isEmpty())
        return;
    const QVariant item = selectedItem();
    // Taken once, so that the confirmation and the removal work on the same list.
    const auto photos = current->selectedPhotos();
    switch (kindOfItem(item)) {
    case RowKind::MostRecent:
    case RowKind::MyFlickr:
    case RowKind::Photos:
    case RowKind::SavedSearch:
    case RowKind::ContactArea:
        askOrRemove(Removal::Delete, photos);
        break;
    case RowKind::Favorites:
        askOrRemove(Removal::Favorites, photos);
        break;
    case RowKind::Gallery: {
        // The service refuses to leave a gallery empty.
        const qsizetype all = current->allImages().size();
        // With five photos in the gallery, selecting four goes on to the confirmation and
        // selecting five is refused. A gallery of one is refused whatever is selected.
        if (all < 2 || photos.size() >= all) {
            platform::ui::AlertTexts texts;
            texts.title = platform::localized("RemoveOneFromGalleryAPIWarning");
            texts.message = platform::localized("RemoveOneFromGalleryAPIWarningMsg");
            texts.defaultButton = platform::localized("OK");
            // A notice with a single button, so its answer needs no handling. The alert is kept in
            // the same member as the confirmations.
            m_removalSheet = platform::ui::beginAlertSheet(texts, m_window, [](int) {});
            if (m_removalSheet)
                m_removalSheet->setIcon(QMessageBox::Critical);
            return;
        }
        askOrRemove(Removal::Gallery, photos);
        break;
    }
    case RowKind::Set:
        askOrRemove(Removal::Set, photos);
        break;
    case RowKind::Upload:
        // The upload page removes its own entries. They don't go through askOrRemove or
        // removePhotos.
        if (auto *upload = qobject_cast<upload::UploadImagesViewController *>(current))
            upload->remove();
        break;
    case RowKind::Group: {
        const auto group = currentlySelectedGroup();
        if (!group)
            return;
        // A copy, because photos of other owners are filtered out of it for users who don't
        // administer the group.
        QList<std::shared_ptr<GRVflickrPhoto>> taken = photos;
        if (!group->isAdmin()) {
            const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
            const QString myID = me ? me->personID() : QString();
            // If the user's ID is unknown, the condition holds for every photo and the list ends
            // up empty, which leads to the beep below instead of a request.
            taken.removeIf([&](const auto &photo) { return myID.isEmpty() || photo->ownerID() != myID; });
        }
        if (taken.isEmpty()) {
            QApplication::beep();
            return;
        }
        askOrRemove(Removal::Group, taken);
        break;
    }
    default:
        break;
    }
}

// Each list's "do not ask again" answer is kept and honoured, the deletion
// from the service and the favourites as well.
void MainController::askOrRemove(Removal kind, const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    const RemovalSheet &sheet = sheetOf(int(kind));
    // A false value skips the sheet but not the work: the removal is the same call as the one
    // after a confirmation.
    if (!defaults().boolForKey(key(sheet.askKey))) {
        removePhotos(kind, photos, true);
        return;
    }
    platform::ui::AlertTexts texts;
    texts.title = platform::localized(sheet.title);
    texts.message = platform::localized(sheet.message);
    texts.defaultButton = platform::localized(sheet.defaultButton);
    texts.alternateButton = platform::localized(sheet.alternateButton);
    texts.otherButton = platform::localized("cancel");
    // The sheet is answered later, when the controller may already have been destroyed. The
    // guarded pointer turns null in that case and the answer is dropped, as it is while the
    // program is ending.
    QPointer<MainController> self(this);
    // The photos are captured by value, so the answer applies to the list the question was asked
    // about, even if the selection has changed since.
    m_removalSheet = platform::ui::beginAlertSheet(texts, m_window, [self, kind, photos](int code) {
        if (!self || self->isEnding())
            return;
        // Code 1 removes, code 0 removes and stops asking, and any other code cancels. Cancelling
        // a deletion also hides the progress indicator.
        if (code != 1 && code != 0) {
            if (kind == Removal::Delete)
                self->hideProgInd();
            return;
        }
        if (code == 0) {
            // The answer is stored under the key of this one kind, so the other confirmations keep
            // appearing, and it is written out before the removal starts.
            defaults().setBool(false, key(sheetOf(int(kind)).askKey));
            defaults().synchronize();
        }
        self->removePhotos(kind, photos, true);
    });
}

// Sends the request for one kind of removal, then takes the photos off the grid without waiting
// for the reply. Does nothing without a service object or for an empty list.
void MainController::removePhotos(Removal kind, const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                  bool updateShownList)
{
    if (!m_flickr || photos.isEmpty())
        return;
    m_removalFailed = false;
    // Turns false when the group, set or gallery the photos should leave is no longer selected. No
    // request goes out in that case, so none may be counted as awaiting an answer.
    bool sent = true;
    switch (kind) {
    case Removal::Group:
        if (const auto group = currentlySelectedGroup())
            m_flickr->flickrRemovePhotos(photos, group);
        else
            sent = false;
        break;
    case Removal::Set:
        if (const auto set = currentlySelectedPhotoset())
            m_flickr->flickrDeletePhotos(photos, set);
        else
            sent = false;
        break;
    case Removal::Gallery:
        if (const auto gallery = currentlySelectedGallery())
            m_flickr->flickrRemovePhotos(photos, gallery->galleryID());
        else
            sent = false;
        break;
    case Removal::Favorites:
        m_flickr->flickrRemovePhotosFromFavorites(photos);
        // Marks the favourites list as out of date.
        m_shouldReloadFavorites = true;
        break;
    case Removal::Delete:
        m_flickr->flickrDeletePhotos(photos);
        // What the panel holds typed for them can no longer be saved.
        if (m_currentBrowserViewController && m_currentBrowserViewController->infoViewController())
            m_currentBrowserViewController->infoViewController()->photosDeleted(photos);
        break;
    }
    // Counts requests, not photos: removing five photos from a set adds one.
    if (sent)
        ++m_removalsUnanswered;
    showProgInd();
    // Deleting from the service changes the shown list only on "Photos".
    if (kind == Removal::Delete && kindOfItem(selectedItem()) != RowKind::Photos)
        return;
    // Reached by removals from a group, set, gallery or the favourites, and by deletions on
    // "Photos". A deletion made in another list has already returned above and leaves its grid as
    // it is.
    if (updateShownList)
        takeRemovedPhotosOffTheGrid(photos);
}

void MainController::takeRemovedPhotosOffTheGrid(const QList<std::shared_ptr<GRVflickrPhoto>> &photos)
{
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    if (!current)
        return;
    // The position has to be read before removeImages, which takes the photo out of the list. If
    // the photo at index 3 is the only one removed, 3 afterwards refers to the photo that stood at
    // index 4.
    const qsizetype first = photos.isEmpty() ? -1 : current->indexOfPhoto(photos.first());
    current->removeImages(photos);
    // The grid draws from the controller's images, so it is reloaded after they have been removed.
    if (current->browserView())
        current->browserView()->reloadData();
    // An open large view shows the photo that took the first removed one's
    // place, or the new last one.
    updateLargeViewAfterRemoval(first, photos);
}

// ---- the filter --------------------------------------------------------------------------

void MainController::filterPhotos()
{
    if (!m_searchField)
        return;
    m_searchField->setFocus(Qt::ShortcutFocusReason);
}

// Makes the given item the only checked one; a null item leaves none checked. The mode's string
// serves both as the menu title in wireCommands and as the field's placeholder, so the two match
// in each language.
void MainController::changeFilterTo(const char *mode, QAction *item)
{
    if (m_filterMenu)
        for (QAction *each : m_filterMenu->actions())
            each->setChecked(each == item);
    if (m_searchField)
        m_searchField->setPlaceholderString(platform::localized(mode));
    // Comes after the check mark and the placeholder have been changed, so the filter is applied
    // with the new mode already in place.
    filterChanged();
}

void MainController::changeFilterToText()
{
    // The number is the item's position in the modes table of wireCommands. QList::value gives
    // null instead of failing when the menu has fewer entries.
    changeFilterTo("Search title", m_filterMenu ? m_filterMenu->actions().value(0) : nullptr);
}

void MainController::changeFilterToTags()
{
    changeFilterTo("Search tags", m_filterMenu ? m_filterMenu->actions().value(1) : nullptr);
}

void MainController::changeFilterToAny()
{
    changeFilterTo("Search any", m_filterMenu ? m_filterMenu->actions().value(2) : nullptr);
}

void MainController::changeFilterToUser()
{
    changeFilterTo("Search user", m_filterMenu ? m_filterMenu->actions().value(3) : nullptr);
}

// ---- browsing and paging ------------------------------------------------------------------

void MainController::selectRowForCommand(const QString &rowKey)
{
    if (!m_tableView)
        return;
    // A negative row means that the list has no such entry at present, and the command then leaves
    // the selection as it is.
    const qsizetype row = rowOfKey(rowKey);
    if (row >= 0)
        m_tableView->selectRowIndexes({row}, false);
}

void MainController::viewOwnPhotos()
{
    selectRowForCommand(Photos);
}

void MainController::viewFavorites()
{
    selectRowForCommand(Favorites);
}

void MainController::viewExplore()
{
    selectRowForCommand(Interesting);
}

void MainController::viewContactsRecent()
{
    selectRowForCommand(Contacts);
}

// A text field being edited keeps the keys: the caret goes to the line's end
// or start.
void MainController::nextPage()
{
    // The window's focus widget is asked first, since the paging keys would otherwise turn the
    // page while somebody is typing.
    QWidget *focus = m_window ? m_window->focusWidget() : nullptr;
    if (auto *field = qobject_cast<QLineEdit *>(focus)) {
        // The argument is false so that the caret moves without extending a selection.
        field->end(false);
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        text->moveCursor(QTextCursor::EndOfLine);
        return;
    }
    // QPlainTextEdit is not derived from QTextEdit, so the cast above misses it and it needs a
    // test of its own.
    if (auto *text = qobject_cast<QPlainTextEdit *>(focus)) {
        text->moveCursor(QTextCursor::EndOfLine);
        return;
    }
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->pressForwardButton();
}

void MainController::previousPage()
{
    QWidget *focus = m_window ? m_window->focusWidget() : nullptr;
    if (auto *field = qobject_cast<QLineEdit *>(focus)) {
        // Mirrors nextPage: the caret goes to the start of the line, again without selecting.
        field->home(false);
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        text->moveCursor(QTextCursor::StartOfLine);
        return;
    }
    if (auto *text = qobject_cast<QPlainTextEdit *>(focus)) {
        text->moveCursor(QTextCursor::StartOfLine);
        return;
    }
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->pressBackwardButton();
}

// Presses the browser's button directly. Unlike previousPage it pays no heed to a text field that
// has the focus.
void MainController::goLeft()
{
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->pressBackwardButton();
}

void MainController::goRight()
{
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->pressForwardButton();
}

void MainController::leftOrRight(int segment)
{
    // Segment 0 is the back button, and any other value pages forward.
    if (segment == 0)
        pageBack();
    else
        pageForward();
}

// The page moves first, so that the entry's state file, written before the
// row is run again, holds the new page; a changed order of the shown set or
// gallery is sent before the next page is asked for.
void MainController::pageBack()
{
    // Done before any of the returns below, so animation is switched off even when the page
    // doesn't change.
    if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->setAnimates(false);
    if (kindOfItem(selectedItem()) == RowKind::Upload)
        return;
    // An open large view steps through its photos instead; the page stays.
    if (stepLargeView(false))
        return;
    // Pages count from 1, so there is nothing before page 1. From page 3 the number becomes 2 and
    // the row is run with "2".
    if (m_currentPage < 2)
        return;
    --m_currentPage;
    sendPhotoOrderOfSelection();
    executeActionForSelectedRowInOutlineViewWithPage(QString::number(m_currentPage));
}

void MainController::pageForward()
{
    if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->setAnimates(false);
    if (kindOfItem(selectedItem()) == RowKind::Upload)
        return;
    if (stepLargeView(true))
        return;
    // On page 4 of 4 the command ends here. While the number of pages is still 0 it ends here too.
    if (m_currentPage >= m_numberOfPages)
        return;
    ++m_currentPage;
    sendPhotoOrderOfSelection();
    executeActionForSelectedRowInOutlineViewWithPage(QString::number(m_currentPage));
}

void MainController::reload()
{
    // The account check that could not be made is tried again.
    if (!m_serviceNote.isEmpty() && m_flickr && m_hasAuthenticationFromFlickr)
        m_flickr->checkSignIn();
    // The shown page as the service holds it now, not as it was kept: the
    // same photos in other lists, and their comments, go with it, so that
    // no list shows an older title than this one.
    if (m_flickr)
        m_flickr->askAgainForPhotoLists();
    // Stays on the shown page, whereas the menu's reloads start their list again at page 1.
    executeActionForSelectedRowInOutlineViewWithPage(QString::number(m_currentPage));
}

// ---- reloads -------------------------------------------------------------------------------

namespace {

// Reload stamps are seconds since 2001 kept at single precision, as earlier
// versions kept them; widened to compare.
bool stampIsRecent(const QString &stampKey)
{
    // Between 2^29 and 2^30 seconds, neighbouring single-precision values are 64 apart, so a stamp
    // can be off by up to 32 seconds. 700000040, for example, is kept as 700000064.
    const double stored = double(float(defaults().doubleForKey(stampKey)));
    // One hour, the limit included. With a stamp of 700000000 the result is true at 700003600 and
    // false at 700003601. A stamp that lies ahead of the clock also counts as recent.
    return platform::clock::secondsSinceReferenceDate() - stored <= 3600;
}

bool stampIsRecent(const char *stampKey)
{
    return stampIsRecent(key(stampKey));
}

void stampNow(const QString &stampKey)
{
    // Rounded to single precision before it is stored, so the value written equals the value that
    // stampIsRecent reads back.
    defaults().setDouble(double(float(platform::clock::secondsSinceReferenceDate())), stampKey);
}

void stampNow(const char *stampKey)
{
    stampNow(key(stampKey));
}

// The reloads in the order "reload all" runs them.
enum class Reload { OwnPhotos, SetContents, Favorites, SetList, GalleryList, GalleryContents, Groups, Contacts };
// reloadAll walks this array, not the enumeration. A new reload needs a value above, an entry here
// and a case in runReload.
constexpr Reload kAllReloads[] = {Reload::OwnPhotos,   Reload::SetContents,     Reload::Favorites, Reload::SetList,
                                  Reload::GalleryList, Reload::GalleryContents, Reload::Groups,    Reload::Contacts};

// One reload: its kept replies emptied and its list asked for again, the
// shown list run again when the selected row shows it; then its stamp. The
// stamp's key, or null when there was nothing to reload (no sets, no
// galleries); `before` runs first with the key.
const char *runReload(MainController *c, Reload which, const std::function<void(const char *)> &before)
{
    GRVflickr *flickr = c->flickr();
    if (!flickr)
        return nullptr;
    GRVOutlineView *list = c->tableView();
    // The row is examined before any cache is emptied or list requested, because that work may
    // change the source list.
    const RowKind kind = list ? kindOfItem(list->itemAtRow(list->selectedRow())) : RowKind::None;
    const auto me = flickr->authorizedUser();
    // Falls back to the service's own userID when no authorized user is known. The ID is used for
    // the galleries and the groups.
    const QString myID = me ? me->personID() : flickr->userID();
    const char *stamp = nullptr;
    // The switch just prepares the work and doesn't run it, so that `before` can first look at the
    // old stamp. Cases that leave rerunOn at None don't run the shown row again.
    std::function<void()> work;
    RowKind rerunOn = RowKind::None;
    switch (which) {
    case Reload::OwnPhotos:
        stamp = "flickrLastOwnPhotosReloadTime";
        // The user's photos can also turn up among the recent ones and in searches, so those
        // caches are emptied along with them.
        work = [flickr] {
            flickr->emptyOwnPhotosCache();
            flickr->emptyOwnRecentCache();
            flickr->emptySearchesCache();
        };
        rerunOn = RowKind::Photos;
        break;
    case Reload::Favorites:
        stamp = "flickrLastFavoritesReloadTime";
        work = [flickr] { flickr->emptyFavoritesCache(); };
        rerunOn = RowKind::Favorites;
        break;
    case Reload::SetList:
        stamp = "flickrLastSetReloadTime";
        work = [flickr] {
            flickr->emptyRetrievedSetsCache();
            flickr->flickrRetrievePhotoSetsForUserWithUserID(flickr->userID(), nullptr);
        };
        break;
    case Reload::SetContents:
        // Returns before `before` is called, so a user without sets gets neither a notice nor a
        // stamp. The galleries below do the same.
        if (c->currentSets().isEmpty())
            return nullptr;
        stamp = "flickrLastSetContentReloadTimeAllSets";
        work = [flickr, c] {
            // The service empties set contents by ID, hence the loop. Galleries have one call for
            // all.
            for (const auto &set : c->currentSets())
                flickr->emptySetContentsCache(set->setID());
        };
        rerunOn = RowKind::Set;
        break;
    case Reload::GalleryList:
        // The key is a constant of MainController, so code elsewhere can use the same stamp for
        // the gallery list.
        stamp = MainController::kGalleryListReloadStamp;
        work = [flickr, c, myID] {
            flickr->emptyGalleriesListCache();
            flickr->flickrRetrieveGalleriesForUserID(myID, c);
        };
        break;
    case Reload::GalleryContents:
        if (c->currentGalleries().isEmpty())
            return nullptr;
        stamp = "flickrLastGalleryContentReloadTimeAllGalleries";
        work = [flickr] { flickr->emptyGalleriesContentsCache(); };
        rerunOn = RowKind::Gallery;
        break;
    case Reload::Groups:
        stamp = "flickrLastGroupsReloadTime";
        work = [flickr, myID] {
            flickr->emptyRetrievedGroupsCacheForUserID(myID);
            flickr->flickrRetrieveOurGroups();
        };
        break;
    case Reload::Contacts:
        stamp = "flickrLastContactsReloadTime";
        work = [flickr] {
            flickr->emptyRetrievedContactsCache();
            flickr->flickrRetrieveContacts();
        };
        break;
    }
    // The order matters: `before` tests the stamp that stampNow overwrites at the end. Called any
    // later, it would find each stamp recent and the notice would appear every time.
    before(stamp);
    work();
    // Runs the row again from page 1, and only if it is of the kind just reloaded. Reloading the
    // favourites while a set is shown empties the cache but leaves the grid alone.
    if (rerunOn != RowKind::None && kind == rerunOn)
        c->executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    stampNow(stamp);
    return stamp;
}

// A single reload command: its notice first when its stamp is recent.
void singleReload(MainController *c, Reload which)
{
    // The notice only informs. The reload goes ahead behind it, since the sheet's return value and
    // answer are not waited for.
    runReload(c, which, [c](const char *stamp) {
        if (stampIsRecent(stamp))
            c->showHourlyReloadNotice();
    });
    defaults().synchronize();
}

} // namespace

// The same sequence of test, work and stamp for callers that bring their own key and work. The
// stamp is written after the work, and the defaults are written out at the end.
void MainController::runStampedReload(const QString &stampKey, const std::function<void()> &work)
{
    if (stampIsRecent(stampKey))
        showHourlyReloadNotice();
    work();
    stampNow(stampKey);
    defaults().synchronize();
}

void MainController::showHourlyReloadNotice()
{
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("ReloadingHourly");
    texts.message = platform::localized("ReloadingHourlyMsg");
    texts.defaultButton = platform::localized("OK");
    // No decision hangs on the answer, so the handler is empty. The alert is remembered so that
    // its icon can be set.
    m_hourlyReloadNotice = platform::ui::beginAlertSheet(texts, m_window, [](int) {});
    if (m_hourlyReloadNotice)
        m_hourlyReloadNotice->setIcon(QMessageBox::Information);
}

void MainController::reloadPhotos()
{
    singleReload(this, Reload::OwnPhotos);
}

void MainController::reloadFavoritesMenu()
{
    singleReload(this, Reload::Favorites);
}

void MainController::reloadPhotosetList()
{
    singleReload(this, Reload::SetList);
}

void MainController::reloadPhotosetContents()
{
    singleReload(this, Reload::SetContents);
}

void MainController::reloadGroupsList()
{
    singleReload(this, Reload::Groups);
}

void MainController::reloadContactsList()
{
    singleReload(this, Reload::Contacts);
}

void MainController::reloadGalleriesMenu()
{
    singleReload(this, Reload::GalleryList);
}

void MainController::reloadGalleriesContents()
{
    singleReload(this, Reload::GalleryContents);
}

// Each stamp is tested before it is overwritten; one notice at the end.
void MainController::reloadAll()
{
    bool anyRecent = false;
    // The result of runReload is ignored, as a reload that had nothing to do never calls the
    // lambda. If three of the stamps are recent, anyRecent becomes true once and a single notice
    // follows.
    for (Reload which : kAllReloads)
        runReload(this, which, [&anyRecent](const char *stamp) { anyRecent = stampIsRecent(stamp) || anyRecent; });
    if (anyRecent)
        showHourlyReloadNotice();
    // Written out once for all the stamps rather than after each reload.
    defaults().synchronize();
}

// ---- web pages and mail ---------------------------------------------------------------------

void MainController::openWebPage(const QString &path)
{
    // The path starts with a slash, and service::webURL turns it into the full address.
    platform::workspace::openURL(QUrl(service::webURL(path)));
}

// One alert for the pages that did not open while it is shown: a page
// opened for each selected photo may fail for each.
void MainController::pageNotOpened(const QUrl &url)
{
    // The authorization panel may already be showing this failure itself, and a second alert for
    // the same address would only repeat it.
    if (const AuthorizationPanelController *panel = AuthorizationPanelController::existing();
        panel && panel->showsOpeningFailure(url))
        return;
    if (!m_window)
        return;
    const QString address = url.toString(QUrl::FullyEncoded);
    // No alert on screen means that the earlier failures have been dealt with, so the list starts
    // afresh.
    if (!m_pageNotOpenedAlert)
        m_pagesNotOpened.clear();
    // Each address is listed once, however often it fails while the alert is open.
    if (!m_pagesNotOpened.contains(address))
        m_pagesNotOpened << address;
    const QString pages = m_pagesNotOpened.join(QLatin1Char('\n'));
    // Puts the whole list on the clipboard each time, not just the latest address. If page A fails
    // and then page B, both the clipboard and the alert hold A and B on separate lines.
    QGuiApplication::clipboard()->setText(pages);
    const QString message = platform::localized("PageNotOpenedMsg").arg(pages);
    if (m_pageNotOpenedAlert) {
        // The open alert is updated in place, which keeps several failures from stacking up
        // sheets.
        m_pageNotOpenedAlert->setInformativeText(message);
        return;
    }
    QMessageBox *box = platform::ui::beginAlertSheet(
        {platform::localized("PageNotOpened"), message, platform::localized("OK"), {}, {}}, m_window,
        [self = QPointer<MainController>(this)](int) {
            if (self)
                self->m_pageNotOpenedAlert = nullptr; // ended: a later failure gets an alert of its own
        });
    if (!box)
        return;
    box->setObjectName(QStringLiteral("pageNotOpenedAlert"));
    // The message contains addresses, which must be shown literally and not be interpreted as rich
    // text.
    box->setTextFormat(Qt::PlainText);
    // Lets the user select and copy a single address out of the list.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set only once the alert exists. From here on pageNotOpened adds to it, until the handler
    // above sets the pointer back to null.
    m_pageNotOpenedAlert = box;
}

void MainController::openownflickrpage()
{
    // Without an authorized account there is no user ID to build the address from, so the sign-up
    // page opens instead.
    if (m_flickr && m_flickr->isAuthorized())
        openWebPage(QStringLiteral("/photos/") + m_flickr->userID());
    else
        openWebPage(QStringLiteral("/signup/"));
}

void MainController::opengetflickraccount()
{
    openWebPage(QStringLiteral("/signup/"));
}

void MainController::openflickrhelppage()
{
    openWebPage(QStringLiteral("/help/"));
}

void MainController::contactFlickr()
{
    openWebPage(QStringLiteral("/help/contact/"));
}

void MainController::openFlickrURL()
{
    openWebPage(QStringLiteral("/"));
}

void MainController::contactQuorvaneSoftware()
{
    // QString::arg would also read %20 as a place marker, but a single call replaces just the
    // lowest number, %1, so the encoded space survives. A second arg call would overwrite it.
    platform::workspace::openURL(
        QUrl(QStringLiteral("mailto:%1?subject=glimmora%20feedback").arg(app::supportMailAddress())));
}

void MainController::openPhotoPages(bool streams)
{
    // Entries on the upload page have no web page to open.
    if (kindOfItem(selectedItem()) == RowKind::Upload || !m_currentBrowserViewController)
        return;
    // Opens one page for each selected photo: the owner's stream if streams is true, otherwise the
    // photo's own page. A photo without an address is passed over.
    for (const auto &photo : m_currentBrowserViewController->selectedPhotos()) {
        if (streams)
            openWebPage(QStringLiteral("/photos/") + photo->ownerID());
        else if (!photo->photowebsite().isEmpty())
            platform::workspace::openWebURL(photo->photowebsite(), platform::workspace::WebLinks::WebOnly);
    }
}

void MainController::toolbarShowOnFlickr()
{
    openPhotoPages(false);
}

void MainController::toolbarShowStreamsOnFlickr()
{
    openPhotoPages(true);
}

void MainController::addToFavorites()
{
    // Full screen takes it over, unless a large view is open too.
    if (m_fsWinCtr) {
        // With full screen and a large view both open, neither branch acts, and the return below
        // also keeps the command from the browser behind them.
        if (!m_largeImageViewController)
            m_fsWinCtr->miniControllerFav();
        return;
    }
    // Called by name because the method need not exist in every browser controller; one without it
    // just ignores the call. The name must match an invokable method or slot exactly, which the
    // compiler can't check.
    if (m_currentBrowserViewController)
        QMetaObject::invokeMethod(m_currentBrowserViewController.get(), "addSelectedPhotosToFavorites");
}

// ---- downloads ------------------------------------------------------------------------------

void MainController::toolbarDoDownload()
{
    const auto photos = m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos()
                                                       : QList<std::shared_ptr<GRVflickrPhoto>>();
    // The hand-off object does the downloading. Without it, or with nothing selected, the command
    // has no effect.
    if (photos.isEmpty() || !m_downloadHandOff)
        return;
    m_downloadHandOff->addPhotosToDownloadQueue(photos, QString());
}

void MainController::toolbarDoDownloadToFolder()
{
    // Stops a second chooser from opening while one is remembered as open.
    if (!m_window || m_downloadFolderChooser)
        return;
    auto *chooser = new QFileDialog(m_window);
    // The dialog is opened without blocking, so it can't live on the stack. It deletes itself when
    // closed.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    chooser->setWindowModality(Qt::WindowModal);
    platform::ui::hearApplicationShortcuts(chooser);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly, true);
    chooser->setLabelText(QFileDialog::Accept, platform::localized("Save..."));
    m_downloadFolderChooser = chooser;
    // The selection is read when the folder is chosen, not when the dialog opens, so it is tested
    // for being empty here and not before.
    connect(chooser, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        const auto photos = m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos()
                                                           : QList<std::shared_ptr<GRVflickrPhoto>>();
        if (!folder.isEmpty() && !photos.isEmpty() && m_downloadHandOff)
            m_downloadHandOff->addPhotosToDownloadQueue(photos, folder);
    });
    // Returns at once; the handler connected above does the rest. Cancelling emits no
    // fileSelected, so nothing is queued.
    chooser->open();
}

// The last step of toolbarDoDownloadToFolder for callers that already have a folder.
void MainController::downloadToDestination(const QString &folder)
{
    const auto photos = m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos()
                                                       : QList<std::shared_ptr<GRVflickrPhoto>>();
    if (!photos.isEmpty() && !folder.isEmpty() && m_downloadHandOff)
        m_downloadHandOff->addPhotosToDownloadQueue(photos, folder);
}

void MainController::toolbarSetAsDesktopPicture()
{
    const auto photos = m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos()
                                                       : QList<std::shared_ptr<GRVflickrPhoto>>();
    // Only the first photo is used. imagesViewControllerSelectionChanged turns the command on for
    // a selection of exactly one.
    if (!photos.isEmpty() && m_downloadHandOff)
        m_downloadHandOff->addPhotoToDesktopPictureQueue(photos.first());
}

void MainController::showDownloadsWindow()
{
    if (m_downloadHandOff)
        m_downloadHandOff->toggleWindow();
}

// ---- the upload page's reports ----------------------------------------------------------------

void MainController::uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    if (!set || !m_tableView)
        return;
    // Remembered before the list is rebuilt, since the new set can move the selected entry to
    // another row number.
    const QVariant selected = selectedItem();
    m_currentPhotoSets.append(set);
    reloadSourceList();
    const qsizetype row = m_tableView->rowForItem(selected);
    if (row >= 0 && row != m_tableView->selectedRow()) {
        // The flag is down just while the old entry is selected again, so that putting the
        // selection back isn't taken for a request to load the row. It must be raised again
        // straight afterwards.
        m_shouldReloadWhenReselected = false;
        m_tableView->selectRowIndexes({row}, false);
        m_shouldReloadWhenReselected = true;
    }
}

// ---- relayout and display settings ---------------------------------------------------------

void MainController::windowDidResize()
{
    if (m_largeImageViewController && m_largeImageViewController->view())
        m_largeImageViewController->view()->windowDidResizeToSize();
    // A visible progress window is shown anew to fit the changed size; one that is hidden stays
    // hidden.
    if (m_progressController && m_progressController->window() && m_progressController->window()->isVisible())
        doShowProgInd();
}

void MainController::splitViewDidResizeSubviews(platform::ui::SplitView *)
{
    // Moving the splitter changes the space of the same views, so it is handled like a resize of
    // the window.
    windowDidResize();
}

void MainController::applyBrowserBackgroundColor(const QColor &background)
{
    // An invalid colour arrives here when the stored value doesn't unarchive to a colour, and the
    // grid then keeps its present colours.
    if (!background.isValid() || !m_currentBrowserViewController || !m_currentBrowserViewController->browserView())
        return;
    auto *grid = m_currentBrowserViewController->browserView();
    grid->setBackgroundColor(background);
    // The title colour is derived from the background and isn't a setting of its own, so it stays
    // readable on any choice.
    const QColor title = contrastingLabelColor(background);
    grid->setTitleColor(title);
    // A white title gets a light grey subtitle, any other a middle grey.
    const QColor rgb = title.toRgb();
    // All three channels must be at full strength. A white title gives a subtitle of 0.8 grey,
    // while a black or even a slightly off-white one gives 0.5.
    const bool white = rgb.redF() == 1.0f && rgb.greenF() == 1.0f && rgb.blueF() == 1.0f;
    const float grey = white ? 0.8f : 0.5f;
    grid->setSubtitleColor(QColor::fromRgbF(grey, grey, grey, 1.0f));
    grid->update();
}

void MainController::applyNumberOfItemsInBrowser(qint64 value)
{
    // Set before the test for the service object, so the new page size applies even if there are
    // no caches to empty yet.
    m_perpage = app::perpageForNumberOfItems(value);
    if (!m_flickr)
        return;
    // Kept pages were cut to the old size: page 2 at 50 a page starts at photo 51, at 100 a page
    // at photo 101. Mixing them would repeat or skip photos, so the paged lists' caches are
    // emptied. The shown list isn't run again here.
    m_flickr->emptyContactsRecentCache();
    m_flickr->emptyExploreCache();
    m_flickr->emptyFavoritesCache();
    m_flickr->emptyGroupContentCache();
    m_flickr->emptyMostRecentCache();
    m_flickr->emptyOwnPhotosCache();
    m_flickr->emptyOwnRecentCache();
    m_flickr->emptySearchesCache();
    m_flickr->emptyGalleriesContentsCache();
    for (const auto &set : m_currentPhotoSets)
        m_flickr->emptySetContentsCache(set->setID());
}

void MainController::observeDisplaySettings()
{
    auto &store = defaults();
    // The colour is stored as an archive, so it is unpacked first. A value of another type becomes
    // an invalid QColor, which applyBrowserBackgroundColor ignores.
    store.addObserver(QStringLiteral("browserBackgroundColor"), this, [this](const QVariant &value) {
        applyBrowserBackgroundColor(platform::unarchive(value.toByteArray()).value<QColor>());
    });
    store.addObserver(QStringLiteral("numberOfItemsInBrowser"), this,
                      [this](const QVariant &value) { applyNumberOfItemsInBrowser(value.toLongLong()); });
    // "browserZoom" acts through the bound size slider.
    for (const char *key : {"shouldShowBorders", "borderColor", "windowedBackgroundColor", "fullscreenBackgroundColor"})
        store.addObserver(QString::fromLatin1(key), this, [this, key](const QVariant &value) {
            // Inside the loop the variable hides the helper function of the same name, hence the
            // explicit conversion. The lambda may keep the bare pointer because it refers to a
            // string literal, which lives as long as the program.
            applyViewerSetting(QString::fromLatin1(key), value);
        });
    // What the window keeps of itself is written as it changes, not only at
    // the quit, so that a program killed comes back as it was left: the keys
    // its controls are bound to (the size slider), the page shown, the source
    // list's row and sections, whether the details panel is out, the map's
    // type, and the end of the first launch (the welcome window's).
    QStringList kept = m_interface ? m_interface->boundKeys() : QStringList();
    // These keys belong to no bound control, so they are added by hand to those the interface
    // reports. A new piece of window state that should survive a kill has to be added here as
    // well.
    kept << QStringLiteral("lastSwitchedTo") << QStringLiteral("tableStatus") << QStringLiteral("shouldShowInfoView")
         << QStringLiteral("mapTerrainSetting") << QStringLiteral("isFirstLaunch");
    app::saveEachChangeOf(store, kept, this);
}
