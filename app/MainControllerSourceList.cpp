// The source list's own commands: its context menu and the action pop-up,
// the reloads and web pages they offer, editing and deleting sets and
// galleries. Every item carries the record it concerns, so a list that
// changes while a menu or sheet is open never turns a command on another row.
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "browser/MyPhotosImagesViewController.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVflickrGroup.h"
#include "client/GenerallyAccessible.h"
#include "client/ServiceAddresses.h"
#include "organise/SearchViewController.h"
#include "organise/SetEditorWindowController.h"
#include "platform/ui/PlainText.h"
#include "platform/foundation/Localized.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Modifiers.h"
#include "platform/ui/NamedImage.h"
#include "platform/ui/Sheets.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

using namespace sourcelist;

namespace {

// The small system font of the source list's menu items.
QFont smallMenuFont(const QMenu *menu)
{
    // Two points smaller than the menu's font, but not below 6: 13 becomes 11, and 7 becomes 6. A
    // font sized in pixels reports -1 as its point size and also ends at 6.
    QFont font = menu->font();
    font.setPointSizeF(std::max(6.0, font.pointSizeF() - 2));
    return font;
}

QIcon smallIcon(const char *name)
{
    const QImage image = platform::ui::namedImage(QString::fromLatin1(name));
    if (image.isNull())
        return QIcon();
    // The picture is fitted into 12 by 12 with its proportions kept: 16 by 16 becomes 12 by 12,
    // and 32 by 16 becomes 12 by 6.
    return QIcon(QPixmap::fromImage(image.scaled(12, 12, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// An item of the source list's menus: its localized title in the small font
// and, when named, its icon.
QAction *addSourceListItem(QMenu *menu, const QString &title, const char *icon, const QVariant &record,
                           std::function<void()> action)
{
    // An item without an action gets an empty function, not a wrapper round one, because calling
    // an empty std::function throws.
    QAction *item = platform::ui::addMenuItem(menu, title, record,
                                              action ? [action](QAction *) { action(); } : std::function<void(QAction *)>());
    item->setFont(smallMenuFont(menu));
    if (icon)
        item->setIcon(smallIcon(icon));
    return item;
}

// Shows one of two items by the Alt key: read when the menu opens and again
// whenever a modifier changes while it is open.
class AlternateItems : public QObject {
public:
    // The menu is the parent, so the object needs no other owner and goes when the menu goes. Both
    // items have to live as long as the menu, as they are held by plain pointers.
    AlternateItems(QMenu *menu, QAction *plain, QAction *alternate)
        : QObject(menu)
        , m_plain(plain)
        , m_alternate(alternate)
    {
        menu->installEventFilter(this);
        // Sets the right item from the start, so that the two are not both visible before the
        // first event.
        update();
    }
    void update()
    {
        const bool alt = platform::ui::keyboardModifiers().testFlag(Qt::AltModifier);
        m_plain->setVisible(!alt);
        m_alternate->setVisible(alt);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Any key event leads to a fresh reading, not just one of the Alt key; reading again when
        // nothing has changed does no harm.
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease || event->type() == QEvent::Show)
            update();
        // The event is only watched. Returning true would keep it from the menu, which needs it to
        // open and to be used from the keyboard.
        return false;
    }

private:
    QAction *m_plain;
    QAction *m_alternate;
};

// The service takes at most this many photos into a gallery at once.
constexpr qsizetype kMostPhotosForAGallery = 18;

} // namespace

// ---- the context menu ------------------------------------------------------------------

QMenu *MainController::menuForOutlineView(qsizetype row)
{
    // Builds the menu for one row, or returns null when the row offers no commands. The tests run
    // from top to bottom and the first match decides. The menu is a child of the table view, so it
    // lives as long as the view unless it is deleted earlier.
    if (!m_tableView || row < 0)
        return nullptr;
    const QVariant item = m_tableView->itemAtRow(row);
    auto *menu = new QMenu(m_tableView);
    // The actions capture the record itself, not the row number, so each command still concerns
    // the row that was clicked after the list has been reloaded.
    const auto add = [menu](const char *key, const char *icon, const QVariant &record, std::function<void()> action) {
        return addSourceListItem(menu, platform::localized(key), icon, record, std::move(action));
    };
    const auto addFormat = [menu](const char *key, const QString &argument, const char *icon, const QVariant &record,
                                  std::function<void()> action) {
        return addSourceListItem(menu, platform::localized(key, {platform::ui::lineOfWords(argument)}), icon, record,
                                 std::move(action));
    };

    if (const auto search = recordOf<PastSearch>(item)) {
        add("NewSearch", "smartfolder16", item, [this] { newSearch(); });
        add("EditSearch", "edit16", item, [this, search] { editSearch(search); });
        menu->addSeparator();
        // The map is offered only when both coordinates are known; a search whose place has not
        // been found yet gets no such item.
        if (!search->latitude().isEmpty() && !search->longitude().isEmpty()) {
            // The map windows are opened by the map commands once they are
            // wired to this list.
            add("ShowMapForSearch", "map16", item, [this, search] { showMapForSearch(search); });
            menu->addSeparator();
        }
        QAction *one = add("DeleteSearch", "Delete16", item, [this, search] { deleteSearch(search); });
        QAction *all = add("DeleteAllSearches", "Delete16", item, [this] { deleteAllSearches(); });
        // Both delete commands share one place in the menu: the single search normally, all
        // searches while Alt is held. The menu owns the new object, so the pointer is not kept.
        new AlternateItems(menu, one, all);
        return menu;
    }
    const RowKind kind = kindOfItem(item);
    if (kind == RowKind::ContactArea || kind == RowKind::Contacts) {
        // A person's row also offers a search of that person's photos. The row above the people
        // carries no such record and gets only the commands for the whole list.
        if (const auto person = recordOf<GRVflickrUser>(item)) {
            addFormat("SearchThisUsersPhotosItem", person->username(), "search16", item,
                      [this, person] { searchUsersPhotos(person); });
            menu->addSeparator();
        }
        add("ManageContactsOnFlickrItem", "NSEveryone", item, [this] { manageContactsOnFlickr(); });
        menu->addSeparator();
        add("ReloadContacts", "refresh16", item, [this] { reloadContactsList(); });
        return menu;
    }
    if (kind == RowKind::MostRecent || isKey(item, Searches)) {
        add("NewSearch", "smartfolder16", item, [this] { newSearch(); });
        menu->addSeparator();
        // Without saved searches it shows, off and without action.
        std::function<void()> deleteAll;
        if (!m_currentSearches.isEmpty())
            deleteAll = [this] { deleteAllSearches(); };
        QAction *all = add("DeleteAllSearches", "Delete16", item, deleteAll);
        all->setEnabled(!m_currentSearches.isEmpty());
        return menu;
    }
    // Commands for one set capture the set; those for the whole list take no record and are
    // repeated for the heading row further down.
    if (const auto set = recordOf<GRVflickrPhotoSet>(item)) {
        add("EditSetItem", "edit16", item, [this, set] { editSet(set); });
        menu->addSeparator();
        add("ShowSetsOnFlickrItem", "viewinbrowser16", item, [this] { showSetsOnFlickr(); });
        menu->addSeparator();
        add("DeleteSetItem", "Delete16", item, [this, set] { deleteSet(set); });
        menu->addSeparator();
        add("ReloadSetsItem", "refresh16", item, [this] { reloadPhotosetList(); });
        addFormat("ReloadSetsContentItem", set->title(), "refresh16", item, [this, set] { reloadSet(set); });
        return menu;
    }
    if (const auto gallery = recordOf<GRVflickrGallery>(item)) {
        add("EditGalleryItem", "edit16", item, [this, gallery] { editGallery(gallery); });
        menu->addSeparator();
        add("ShowGalleriesOnFlickrItem", "viewinbrowser16", item, [this] { showGalleriesOnFlickr(); });
        menu->addSeparator();
        add("ReloadGalleriesItem", "refresh16", item, [this] { reloadGalleries(); });
        addFormat("ReloadGalleryContentItem", gallery->title(), "refresh16", item,
                  [this, gallery] { reloadGallery(gallery); });
        return menu;
    }
    if (isKey(item, Sets)) {
        add("ShowSetsOnFlickrItem", "viewinbrowser16", item, [this] { showSetsOnFlickr(); });
        menu->addSeparator();
        add("ReloadSetsItem", "refresh16", item, [this] { reloadPhotosetList(); });
        return menu;
    }
    if (isKey(item, Galleries)) {
        add("ShowGalleriesOnFlickrItem", "viewinbrowser16", item, [this] { showGalleriesOnFlickr(); });
        menu->addSeparator();
        add("ReloadGalleriesItem", "refresh16", item, [this] { reloadGalleries(); });
        return menu;
    }
    if (kind == RowKind::Favorites) {
        add("ReloadFavorites", "refresh16", item, [this] { reloadFavoritesMenu(); });
        return menu;
    }
    if (kind == RowKind::Photos) {
        add("ReloadOwnPhotos", "refresh16", item, [this] { reloadPhotos(); });
        return menu;
    }
    if (const auto group = recordOf<GRVflickrGroup>(item)) {
        addFormat("ShowGroupInBrowser", group->groupName(), "viewinbrowser16", item,
                  [this, group] { showGroupInBrowser(group); });
        menu->addSeparator();
        add("ReloadGroupsItem", "refresh16", item, [this] { reloadGroupsList(); });
        return menu;
    }
    if (isKey(item, Groups)) {
        add("ReloadGroupsItem", "refresh16", item, [this] { reloadGroupsList(); });
        return menu;
    }
    // Without a location this row matches nothing and falls through to the end, where it gets no
    // menu.
    if (kind == RowKind::Nearby && locationAvailable()) {
        add("ShowMapForNearby", "map16", item, [this] { showMapForNearby(); });
        return menu;
    }
    // No test matched, so the menu is empty. It is deleted here because as a child of the table
    // view it would otherwise stay until the view goes.
    delete menu;
    return nullptr;
}

// Rebuilds the action pop-up from the present state. It has to be called again when the sets
// change, because the submenu works with the list as it was at the time of the call; deleteSetNow
// does so.
void MainController::setExtraMenu()
{
    if (!m_extraButton)
        return;
    m_extraButton->setEnabled(true);
    QMenu *menu = m_extraButton->itemMenu();
    if (!menu)
        return;
    menu->clear();
    const auto add = [](QMenu *into, const char *key, std::function<void()> action, const char *tip) {
        QAction *item = addSourceListItem(into, platform::localized(key), nullptr, QVariant(), std::move(action));
        if (tip)
            item->setToolTip(platform::localized(tip));
        return item;
    };
    add(menu, "ReloadOwnPhotos", [this] { reloadPhotos(); }, nullptr);
    add(menu, "ReloadFavorites", [this] { reloadFavoritesMenu(); }, nullptr);
    if (!m_currentPhotoSets.isEmpty()) {
        auto *sets = new QMenu(platform::localized("ReloadSetsContentsItem"), menu);
        sets->setFont(smallMenuFont(menu));
        // An item a set, made when the submenu first opens: thousands of
        // items would hold the main thread each time the sets list comes in.
        connect(sets, &QMenu::aboutToShow, this, [this, sets, list = m_currentPhotoSets] {
            // The submenu is filled at its first opening and found filled at later ones; without
            // this test each opening would add all the sets again.
            if (!sets->isEmpty())
                return;
            for (const auto &set : list)
                addSourceListItem(sets, platform::ui::lineOfWords(set->title()), nullptr, QVariant::fromValue(set),
                                  [this, set] { reloadSet(set); });
        });
        menu->addMenu(sets)->setFont(smallMenuFont(menu));
    }
    menu->addSeparator();
    add(menu, "ReloadSetsItem", [this] { reloadPhotosetList(); }, "ReloadSetsTooltip");
    add(menu, "ReloadGroupsItem", [this] { reloadGroupsList(); }, "ReloadGroupsTooltip");
    add(menu, "ReloadContacts", [this] { reloadContactsList(); }, "ReloadContactsTooltip");
}

// ---- reloads and pages -----------------------------------------------------------------

std::shared_ptr<GRVflickrPhotoSet> MainController::shownSetWithID(const QString &setID) const
{
    // Finds the record by identifier, not by pointer, because a fresh reading of the list may have
    // replaced the records while a menu, sheet or request still held an old one. Returns null when
    // the set is no longer listed.
    for (const auto &set : m_currentPhotoSets)
        if (set && set->setID() == setID)
            return set;
    return nullptr;
}

std::shared_ptr<GRVflickrGallery> MainController::shownGalleryWithID(const QString &galleryID) const
{
    // The same lookup for galleries, for the same reason.
    for (const auto &gallery : m_currentGalleries)
        if (gallery && gallery->galleryID() == galleryID)
            return gallery;
    return nullptr;
}

void MainController::reloadSet(const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    if (!set || !m_flickr)
        return;
    const QString id = set->setID();
    // The set's identifier is part of the stamp's key, so reloading one set does not affect the
    // stamp of another: set 12 uses "flickrLastSetContentReloadTime12".
    runStampedReload(QStringLiteral("flickrLastSetContentReloadTime") + id, [this, id] {
        m_flickr->emptySetContentsCache(id);
        // The page is loaded again only when this set is the one selected at that moment; for
        // another set, emptying its cache is all that is done. The comparison is by identifier,
        // since the selected row may carry a newer record.
        const auto selected = currentlySelectedPhotoset();
        if (selected && selected->setID() == id)
            executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    });
}

void MainController::reloadGallery(const std::shared_ptr<GRVflickrGallery> &gallery)
{
    if (!gallery || !m_flickr)
        return;
    const QString id = gallery->galleryID();
    runStampedReload(QStringLiteral("flickrLastGalleryContentReloadTime") + id, [this, id] {
        // The stamp belongs to this gallery, but the call that empties the cache takes no
        // identifier, unlike the one for sets. As there, the page is loaded again only if this
        // gallery is selected.
        m_flickr->emptyGalleriesContentsCache();
        const auto selected = currentlySelectedGallery();
        if (selected && selected->galleryID() == id)
            executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    });
}

void MainController::reloadGalleries()
{
    if (!m_flickr)
        return;
    // One stamp serves the whole list of galleries. The cache is emptied before the request, so
    // that the request is not answered from the old contents.
    runStampedReload(QLatin1String(kGalleryListReloadStamp), [this] {
        m_flickr->emptyGalleriesListCache();
        m_flickr->flickrRetrieveGalleriesForUserID(m_flickr->userID(), this);
    });
}

// The user's own sets page needs the identifier of the signed-in user; without it the general
// organiser page is opened, which does not need one.
void MainController::showSetsOnFlickr()
{
    const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
    if (m_flickr && m_flickr->isAuthorized() && me)
        openWebPage(QStringLiteral("/photos/%1/sets/").arg(me->personID()));
    else
        openWebPage(QStringLiteral("/photos/organize/?start_tab=sets"));
}

// Takes the identifier of the signed-in user, or else the one the client holds. There is no
// general page to fall back on here, so with neither nothing is opened.
void MainController::showGalleriesOnFlickr()
{
    const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
    const QString id = me ? me->personID() : (m_flickr ? m_flickr->userID() : QString());
    if (!id.isEmpty())
        openWebPage(QStringLiteral("/photos/%1/galleries/").arg(id));
}

void MainController::manageContactsOnFlickr()
{
    if (m_flickr && !m_flickr->userID().isEmpty())
        openWebPage(QStringLiteral("/people/%1/contacts/?see=contacts").arg(m_flickr->userID()));
}

void MainController::showGroupInBrowser(const std::shared_ptr<GRVflickrGroup> &group)
{
    if (group)
        openWebPage(QStringLiteral("/groups/%1").arg(group->groupID()));
}

// Opens the panel if need be and enters the person's name. It starts no search itself; the user
// can add further criteria first.
void MainController::searchUsersPhotos(const std::shared_ptr<GRVflickrUser> &person)
{
    if (!person)
        return;
    if (!m_searchVisible)
        toolbarSearch();
    if (m_searchController)
        m_searchController->setUsernameFieldText(person->username());
}

// ---- editing sets and galleries --------------------------------------------------------

QRectF MainController::editorRectForItem(const QVariant &item) const
{
    // The place in the window where the editor is to appear, worked out from the item's present
    // row; without a table it is an empty rectangle.
    if (!m_tableView)
        return QRectF();
    return QRectF(m_tableView->rectOfRowInWindow(m_tableView->rowForItem(item)));
}

// Opens the editor on the record the list holds now, found by identifier, so the title and
// description offered are the present ones. A set that has left the list is not edited.
void MainController::editSet(const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    const auto shown = set ? shownSetWithID(set->setID()) : nullptr;
    if (!shown)
        return;
    organise::SetEditorWindowController *editor = organise::SetEditorWindowController::sharedController();
    // The editor is shared, so the delegate is set at each opening, before it is shown.
    editor->setDelegate(this);
    editor->showEditorAtRect(editorRectForItem(QVariant::fromValue(shown)), m_window, shown);
}

// Works as editSet does, with the editor for galleries.
void MainController::editGallery(const std::shared_ptr<GRVflickrGallery> &gallery)
{
    const auto shown = gallery ? shownGalleryWithID(gallery->galleryID()) : nullptr;
    if (!shown)
        return;
    organise::GalleryEditorWindowController *editor = organise::GalleryEditorWindowController::sharedController();
    editor->setDelegate(this);
    editor->showEditorAtRect(editorRectForItem(QVariant::fromValue(shown)), m_window, shown);
}

// Sends the new texts only when one of them differs, which saves a request when the user accepts
// without a change. The record itself is not altered here: doneEditingPhotosetMetaData does that
// with the values it is handed.
void MainController::setEditorDidAcceptTitle(organise::SetEditorWindowController *editor, const QString &title,
                                             const QString &description, const organise::PhotoSet &set)
{
    if (set && m_flickr && (title != set->title() || description != set->setDescription()))
        m_flickr->flickrEditMetaForPhotoSet(set, title, description);
    reloadSourceList();
    // Closes the editor by its cancel path whether or not a request was sent; the texts have been
    // handed over by then.
    if (editor)
        editor->cancel(editor);
}

// The same steps for a gallery: compare, send if something differs, reload the list, close the
// editor.
void MainController::galleryEditorDidAcceptTitle(organise::GalleryEditorWindowController *editor,
                                                 const QString &title, const QString &description,
                                                 const organise::Gallery &gallery)
{
    if (gallery && m_flickr && (title != gallery->title() || description != gallery->galleryDescription()))
        m_flickr->flickrEditMetaForGallery(gallery, title, description);
    reloadSourceList();
    if (editor)
        editor->cancel(editor);
}

qint64 MainController::rowForSet(const organise::PhotoSet &set)
{
    // The cast to const picks the const overload; without it the method would call itself without
    // end.
    return std::as_const(*this).rowForSet(set);
}

// Takes over an edited set's texts. The result holds the record, the title and the description in
// that order; a list that does not begin with a set is ignored.
void MainController::doneEditingPhotosetMetaData(const QVariantList &result)
{
    if (m_ending)
        return;
    const auto set = recordOf<GRVflickrPhotoSet>(result.value(0));
    if (!set)
        return;
    set->setTitle(result.value(1).toString());
    set->setSetDescription(result.value(2).toString());
    // The list may hold another record of the same set by now.
    if (const auto shown = shownSetWithID(set->setID()); shown && shown != set) {
        // When the sets were read again between the request and its answer, the answer carries the
        // old record and the list shows a new one. Both get the texts, or the row would keep its
        // former title.
        shown->setTitle(set->title());
        shown->setSetDescription(set->setDescription());
    }
    reloadSourceList();
}

// ---- deleting sets ---------------------------------------------------------------------

void MainController::deleteSet(QAction *item)
{
    // The set travels in the item's "set" property. An item without it yields a null record, which
    // the overload below ignores.
    if (item)
        deleteSet(item->property("set").value<organise::PhotoSet>());
}

void MainController::deleteSet(const std::shared_ptr<GRVflickrPhotoSet> &set)
{
    if (!set)
        return;
    platform::ui::AlertTexts texts;
    texts.title = platform::localized("DeleteSet");
    texts.message = platform::localized("DeleteSetMsg");
    texts.defaultButton = platform::localized("DeleteSetOK");
    texts.otherButton = platform::localized("cancel");
    // Only the identifier goes into the callback, so deleteSetNow has to look up the record the
    // list holds when the user answers.
    const QString id = set->setID();
    m_sourceListSheet = platform::ui::beginAlertSheet(texts, m_window, [this, id](int code) {
        if (code == 1)
            deleteSetNow(id);
    });
}

void MainController::deleteSetNow(const QString &setID)
{
    // The set the user chose, as the list holds it now (the list may have
    // been read again while the sheet was open); one that is gone stays gone.
    const auto set = shownSetWithID(setID);
    if (!set || !m_flickr)
        return;
    const qsizetype index = m_currentPhotoSets.indexOf(set);
    const QVariant selected = selectedItem();
    // Compared by identifier, since the selected value may carry an older record of the same set.
    const auto selectedSet = recordOf<GRVflickrPhotoSet>(selected);
    const bool wasSelected = selectedSet && selectedSet->setID() == setID;
    QVariant next;
    // Chosen before the removal, while the index still holds. With A, B and C, deleting A selects
    // B, and deleting C (2 + 1 < 3 fails) selects B at index 1. The test for a single set comes
    // first, because the last branch would then ask for index -1.
    if (wasSelected) {
        // The set below takes its place; the last set gives way to the one
        // above; the only set to "Photos".
        if (m_currentPhotoSets.size() == 1)
            next = Photos;
        else if (index + 1 < m_currentPhotoSets.size())
            next = QVariant::fromValue(m_currentPhotoSets.at(index + 1));
        else
            next = QVariant::fromValue(m_currentPhotoSets.at(index - 1));
    }
    // The request is sent and the row goes at once; the code does not wait for the answer.
    m_flickr->flickrDeleteSet(set);
    m_currentPhotoSets.removeAt(index);
    reloadSourceList();
    // The pop-up's submenu still works with the former list and would go on offering the deleted
    // set.
    setExtraMenu();
    if (wasSelected)
        showItem(next);
    else
        keepSelectedItem(selected);
}

// ---- drag and drop ---------------------------------------------------------------------

namespace {

// The local file names a drag from outside carries.
QStringList droppedPaths(const QMimeData *data)
{
    // Web addresses in the drag are left out. Missing data, or data without addresses, gives an
    // empty list.
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    return paths;
}

} // namespace

// True unless a selected photo belongs to someone else, so it is also true without a page and with
// an empty selection. Signed out, the identifier compared with is null, and a photo that names an
// owner counts as another's.
bool MainController::selectedPhotosAreOwn() const
{
    const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
    const QString myID = me ? me->personID() : QString();
    if (!m_currentBrowserViewController)
        return true;
    for (const auto &photo : m_currentBrowserViewController->selectedPhotos())
        if (!photo || photo->ownerID() != myID)
            return false;
    return true;
}

// The page shown, if it is the upload list; null for another page and when there is none, since
// qobject_cast accepts a null pointer.
upload::UploadImagesViewController *MainController::uploadPage() const
{
    return qobject_cast<upload::UploadImagesViewController *>(m_currentBrowserViewController.get());
}

// Tells whether the dragged records already exist at the service. One record that was not uploaded
// makes it false; away from the upload page there is nothing to hold back, so it is true.
bool MainController::uploadSelectionIsUploaded() const
{
    upload::UploadImagesViewController *upload = uploadPage();
    if (!upload)
        return true;
    for (const auto &record : upload->selectedPhotos())
        if (!record || !record->wasUploaded())
            return false;
    return true;
}

// The photos a drag inside the program carries, read from the selection of the page shown and not
// from the drag's data.
QList<std::shared_ptr<GRVflickrPhoto>> MainController::draggedPhotos() const
{
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    if (upload::UploadImagesViewController *upload = uploadPage()) {
        // Uploaded records stand for the photos the service made of them.
        const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
        for (const auto &record : upload->selectedPhotos()) {
            // Made from the identifier the upload returned and the record's title, with the
            // addresses left empty. This presumes uploaded records; outlineViewValidateDrop lets a
            // drag from the upload page through only when all the selected ones are.
            auto photo = GRVflickrPhoto::photoWithID(record->uploadedID(), me ? me->username() : QString(), QString(),
                                                     QString(), QString(), record->title(), QUrl(), true, true, true);
            photo->setOwnerID(me ? me->personID() : QString());
            photos.append(photo);
        }
        return photos;
    }
    return m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos() : photos;
}

// Decides during a drag whether and where it may be dropped. Without a dragging source it carries
// files from outside, which can go only to the upload list. Otherwise it carries the selected
// photos, and the answer depends on the selected row they come from, on the row under the pointer
// and on who owns them.
Qt::DropAction MainController::outlineViewValidateDrop(platform::ui::OutlineView *, const QMimeData *pasteboard,
                                                       QObject *draggingSource, const QVariant &proposedItem,
                                                       qsizetype)
{
    if (!m_tableView)
        return Qt::IgnoreAction;
    const auto dropOn = [this](const QVariant &item) { m_tableView->setDropItem(item, -1); };
    if (!draggingSource) {
        // Files for the upload list; signed out there is none to take them.
        if (rowOfKey(Upload) == -1 && !m_tableView->isItemExpanded(MyFlickr))
            expandKey(MyFlickr);
        if (rowOfKey(Upload) == -1)
            return Qt::IgnoreAction;
        // Wherever in the list the pointer is, the drop is moved to the upload row.
        dropOn(Upload);
        // One photo or video is enough: a drag with a picture and a text file is accepted, one
        // with only the text file is refused.
        for (const QString &path : droppedPaths(pasteboard))
            if (GenerallyAccessible::fileIsPhotoOrVideoAtPath(path))
                return Qt::CopyAction;
        return Qt::IgnoreAction;
    }

    const QVariant selected = selectedItem();
    const RowKind source = kindOfItem(selected);
    const RowKind target = kindOfItem(proposedItem);
    const bool fromUpload = uploadPage() != nullptr;
    const bool fromOwnStream = qobject_cast<browser::MyPhotosImagesViewController *>(
                                   m_currentBrowserViewController.get())
                               != nullptr;
    const auto link = [&](const QVariant &item) {
        dropOn(item);
        return Qt::LinkAction;
    };
    // Galleries refuse photos while the upload page or the user's own photo page is shown.
    const auto toGallery = [&]() { return fromUpload || fromOwnStream ? Qt::IgnoreAction : link(proposedItem); };

    const bool upperMyFlickr = source == RowKind::MyFlickr || source == RowKind::Photos || source == RowKind::Upload
                               || source == RowKind::Set || isKey(selected, Sets);
    if (upperMyFlickr) {
        // Photos on the upload page can go to a set or group only once all the selected ones are
        // uploaded, since these calls need the identifiers the service gave them. A set is also
        // accepted as the target of its own photos: outlineViewAcceptDrop then changes its primary
        // photo.
        if (target == RowKind::Set || target == RowKind::Group)
            return fromUpload && !uploadSelectionIsUploaded() ? Qt::IgnoreAction : link(proposedItem);
        if (target == RowKind::Gallery)
            return toGallery();
        return Qt::IgnoreAction;
    }
    // Photos from the favourites can go only to a gallery.
    if (source == RowKind::Favorites)
        return target == RowKind::Gallery ? toGallery() : Qt::IgnoreAction;

    const bool same = proposedItem == selected;
    // From here on the photos come from the remaining rows, such as a search, a person or a group,
    // and their owner decides: other people's can go to galleries and favourites, the user's own
    // to sets and groups.
    if (!selectedPhotosAreOwn()) {
        const qsizetype count = m_currentBrowserViewController ? m_currentBrowserViewController->selectedPhotos().size() : 0;
        // With no gallery, or with more photos than a gallery takes at once, the drop is moved to
        // the favourites wherever the pointer is. 18 photos over a gallery go to that gallery, 19
        // go to the favourites. Over the selected row itself the drop is refused.
        if (m_currentGalleries.isEmpty() || count > kMostPhotosForAGallery)
            return same ? Qt::IgnoreAction : link(Favorites);
        if (target == RowKind::Gallery)
            return toGallery();
        if (target == RowKind::Favorites && !same)
            return link(Favorites);
        return Qt::IgnoreAction;
    }
    if (target == RowKind::Set)
        return link(proposedItem);
    if (target == RowKind::Group) {
        // The photos are in this group already, so the mark is moved to the groups' heading and
        // the drop refused.
        if (same) {
            dropOn(Groups);
            return Qt::IgnoreAction;
        }
        return link(proposedItem);
    }
    return Qt::IgnoreAction;
}

// Carries out a drop. Files go to the upload list; photos dropped on another row are added to it;
// a single photo dropped on the row it came from becomes the primary photo of that set or gallery.
bool MainController::outlineViewAcceptDrop(platform::ui::OutlineView *, const QMimeData *pasteboard,
                                           QObject *draggingSource, const QVariant &item, qsizetype)
{
    if (!m_tableView || !m_flickr)
        return false;
    if (!draggingSource) {
        // Expanded first, because the upload row cannot be found while its parent is closed.
        expandKey(MyFlickr);
        const qsizetype uploadRow = rowOfKey(Upload);
        if (uploadRow == -1)
            return false; // signed out: no upload list to take them
        m_tableView->selectRowIndexes({uploadRow}, false);
        // Asked for only after the row is selected, since the selection is what brings up the
        // upload page; if another page is still shown, the files are refused.
        upload::UploadImagesViewController *upload = uploadPage();
        if (!upload)
            return false;
        QVariantList entries;
        // All local files are passed on, also those that are neither photo nor video:
        // outlineViewValidateDrop only made sure that there is at least one.
        for (const QString &path : droppedPaths(pasteboard))
            entries.append(path);
        // Called before the new files are added, so it deals only with the entries that were there
        // before.
        upload->checkForCleanup();
        upload->addImages(entries);
        return true;
    }
    const QVariant selected = selectedItem();
    const auto photos = draggedPhotos();
    if (item != selected) {
        if (kindOfItem(item) == RowKind::Favorites) {
            // Adding favourites needs a signed-in user. Otherwise the sign-in is offered and this
            // drop adds nothing; the photos are not kept for afterwards.
            if (!m_flickr->isAuthorized()) {
                askForAuthorization();
            } else {
                m_flickr->flickrAddPhotosToFavorites(photos);
                // The list of favourites is now out of date and is marked to be loaded again.
                setShouldReloadFavorites(true);
            }
        } else if (const auto group = recordOf<GRVflickrGroup>(item)) {
            m_flickr->flickrAddPhotos(photos, group);
        } else if (const auto set = recordOf<GRVflickrPhotoSet>(item)) {
            m_flickr->flickrAddPhotos(photos, set);
        } else if (const auto gallery = recordOf<GRVflickrGallery>(item)) {
            m_flickr->flickrAddPhotos(photos, QStringList(), gallery->galleryID());
        }
        return true;
    }
    // A set or gallery has one primary photo, so a drop on the selected row with none or several
    // is refused.
    if (photos.size() != 1)
        return false;
    if (const auto set = recordOf<GRVflickrPhotoSet>(item)) {
        m_flickr->flickrSetPrimaryPhoto(photos.front(), set);
        return true;
    }
    if (const auto gallery = recordOf<GRVflickrGallery>(item)) {
        m_flickr->flickrSetPrimaryPhoto(photos.front(), gallery);
        return true;
    }
    return false;
}

// ---- double click ----------------------------------------------------------------------

void MainController::sourceListDoubleClicked()
{
    if (!m_tableView)
        return;
    const qsizetype row = m_tableView->clickedRow();
    // A double click beside the rows gives a negative number and is ignored.
    if (row < 0)
        return;
    const QVariant item = m_tableView->itemAtRow(row);
    if (const auto search = recordOf<PastSearch>(item)) {
        // An open large view closes through its own cancel path once the
        // viewers are wired here.
        fillSearchPanel(search);
    } else if (const auto set = recordOf<GRVflickrPhotoSet>(item)) {
        editSet(set);
    } else if (kindOfItem(item) == RowKind::MostRecent) {
        // With the panel already open only the focus moves to it; toolbarSearch is called when it
        // still has to be shown.
        if (m_searchVisible && m_searchController)
            m_searchController->setFocus();
        else
            toolbarSearch();
    }
}
