// The main road of the window: a selected source-list row becomes a browser of
// the right kind and a request for the row's photo list; the list's answer
// fills the browser, its paging and the picture loads; the loaded pictures
// redraw the grid.
#include "app/MainBrowserDelegate.h"
#include "viewer/LargeImageViewController.h"
#include "app/MainController.h"
#include "app/SourceListRows.h"

#include "browser/ContactsImagesViewController.h"
#include "browser/ImagesViewController.h"
#include "browser/MyPhotosImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "upload/UploadImagesViewController.h"
#include "client/GRVImageLoaderOperation.h"
#include "client/GenerallyAccessible.h"
#include "client/GRVflickrUser.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/LoadingQueue.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/Http.h"
#include "platform/ui/Deferred.h"
#include "platform/ui/Sheets.h"

#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <optional>
#include <utility>

using namespace sourcelist;

namespace {

// One accessor for the standard defaults, so the settings read and written here (the last view,
// the background colour, the cell size, the pre-load switch) come from one store.
platform::UserDefaults &defaults()
{
    return platform::UserDefaults::standard();
}

// Read afresh at each call rather than kept. The row action hangs its state folders below this
// path, so the setting has to be in place before the first row is chosen.
QString cachesPath()
{
    return defaults().stringForKey(QStringLiteral("cachesPath"));
}

// The photo lists that fill the browser.
const QStringList &photoListNames()
{
    // Built once, at the first call. Each name here has its own test in photoListIsStale; a name
    // added here without one there would count as fresh on all rows but the upload row, and its
    // photos would land in whatever browser is shown.
    static const QStringList names = {
        QStringLiteral("flickrRecentPhotos"),
        QStringLiteral("flickrSearchForImagesWithText"),
        QStringLiteral("flickrRetrieveOurFavoritesWithItemsPerPage"),
        QStringLiteral("flickrRetrievePhotosOfPhotoSet"),
        QStringLiteral("flickrImagesOfUser"),
        QStringLiteral("flickrInterestingImagesForDate"),
        QStringLiteral("flickrRecentPhotosOfContacts"),
        QStringLiteral("flickrRecentlyUpdatedUserPhotosWithTimeframe"),
        QStringLiteral("flickrRetrieveFavoritesForUser"),
        QStringLiteral("flickrRetrievePhotosOfGroup"),
        QStringLiteral("flickrRetrievePhotosOfGallery"),
    };
    return names;
}

// The removals whose answer is the current page after the removal.
const QStringList &removalNames()
{
    // These answers are shaped differently from a plain photo list: handlePhotoListResult takes
    // the page from the second element of the answer and hands it to refillAfterRemoval, which
    // adds to the grid instead of replacing it.
    static const QStringList names = {
        QStringLiteral("flickrRemovePhotosFromFavorites"), QStringLiteral("flickrDeletePhotosFromSet"),
        QStringLiteral("flickrDeletePhotos"),              QStringLiteral("flickrRemovePhotosFromGroup"),
        QStringLiteral("flickrRemovePhotosFromGallery"),
    };
    return names;
}

// The next pages reported in advance.
const QStringList &preloadNames()
{
    // An answer under one of these names leaves the grid and the paging as they are:
    // preloadNextPage merely queues its pictures. The lists of a gallery and of the recently
    // updated photos have no such name here.
    static const QStringList names = {
        QStringLiteral("flickrRecentPhotosPreload"),
        QStringLiteral("flickrSearchForImagesWithTextPreload"),
        QStringLiteral("flickrRetrieveOurFavoritesWithItemsPerPagePreload"),
        QStringLiteral("flickrRetrievePhotosOfPhotoSetPreload"),
        QStringLiteral("flickrImagesOfUserPreload"),
        QStringLiteral("flickrInterestingImagesForDatePreload"),
        QStringLiteral("flickrRecentPhotosOfContactsPreload"),
        QStringLiteral("flickrRetrieveFavoritesForUserPreload"),
        QStringLiteral("flickrRetrievePhotosOfGroupPreload"),
    };
    return names;
}

// The photos of a photo list: the records before the last four elements.
QList<std::shared_ptr<GRVflickrPhoto>> photosOfList(const QVariantList &list)
{
    QList<std::shared_ptr<GRVflickrPhoto>> photos;
    // A list of twelve elements holds eight records, at 0 to 7, and the paging values from 8 on.
    // The size is signed, so a list of four or fewer gives a bound of zero or less and no photos.
    // An element that is no photo record is skipped, so the result can be shorter than the size
    // less four.
    for (qsizetype i = 0; i < list.size() - 4; ++i) {
        if (auto photo = recordOf<GRVflickrPhoto>(list.at(i)))
            photos.append(photo);
    }
    return photos;
}

QString decimal(qint64 value)
{
    return QString::number(value);
}

// The views a name stands for, and the interface file each loads.
struct ViewKind {
    // The name is what callers pass to switchToView and what m_currentViewName holds; the file
    // goes to the controller's constructor. The two can differ, as with "myPhotos" and
    // "MyPhotosImages", so neither can stand in for the other.
    const char *name;
    const char *file;
};
// A new view needs a row here and, unless the plain browser will do, a branch in makeBrowser. With
// the branch alone, isKnownView would say no and switchToView would keep the current browser.
constexpr ViewKind kViews[] = {
    {"recentImages", "RecentImages"},
    {"favorites", "favorites"},
    {"myPhotos", "MyPhotosImages"},
    {"interestingness", "interestingness"},
    {"contactsImages", "contactsImages"},
    {"upload", "UploadImages"},
};

// The class made here decides which casts succeed later: the person view, the interesting photos
// and the upload page are all found again by qobject_cast on the current browser. The page comes
// back unloaded; the caller has to run loadView and may drop it if that fails.
std::unique_ptr<browser::ImagesViewController> makeBrowser(const QString &name)
{
    const QString file = [&] {
        for (const ViewKind &kind : kViews)
            if (name == QLatin1String(kind.name))
                return QString::fromLatin1(kind.file);
        // A name outside the table gets an empty file name and, below, the plain browser.
        // switchToView comes here with such a name only while there is no current browser.
        return QString();
    }();
    if (name == QLatin1String("recentImages") || name == QLatin1String("favorites"))
        return std::make_unique<browser::RecentImagesViewController>(file);
    if (name == QLatin1String("interestingness"))
        return std::make_unique<browser::InterestingImagesViewController>(file);
    if (name == QLatin1String("upload")) {
        // The upload page has no information panel.
        auto page = std::make_unique<upload::UploadImagesViewController>(file);
        page->setHasInfoPanel(false);
        return page;
    }
    if (name == QLatin1String("myPhotos"))
        return std::make_unique<browser::MyPhotosImagesViewController>(file);
    if (name == QLatin1String("contactsImages"))
        return std::make_unique<browser::ContactsImagesViewController>(file);
    // Reached by names outside the table, since each name in the table has its own branch above.
    return std::make_unique<browser::ImagesViewController>(file);
}

bool isKnownView(const QString &name)
{
    for (const ViewKind &kind : kViews)
        if (name == QLatin1String(kind.name))
            return true;
    return false;
}

// ---- a person view's state across a selection
//
// A person below "Contacts" and a saved search limited to another person are
// shown in a person view, whose four choices are 1 the person's photos (or
// the search results), 2 one of the person's sets, 3 the favourites and 4 one
// of the person's galleries.

using PersonView = browser::ContactsImagesViewController;

// Carries what a person view shows across a call of switchToView, which may empty that view, point
// it at another row or destroy it. It is filled by keepPersonView, corrected from the entry's file
// by chooseFromFile, and then used both to pick the request and to set up the view.
struct PersonViewState {
    qint64 row = -1;              // the source-list row the state belongs to
    qint64 choice = PersonView::Photostream;
    PersonView::PhotoSet set;
    PersonView::Gallery gallery;
    PersonView::Menu setsMenu;
    PersonView::Menu galleryMenu;
    bool sameRow = false;         // the current browser already was a person view of that row

    // Forgets all that belongs to one person, for when the state comes from another row. The row
    // and sameRow stay as they were taken, so a test on them after the drop still tells where the
    // state came from.
    void drop()
    {
        set.reset();
        gallery.reset();
        setsMenu.reset();
        galleryMenu.reset();
        choice = PersonView::Photostream;
    }
};

// The state of the current browser when it is a person view; row R with the
// first choice otherwise. Taken before the person view is made current.
PersonViewState keepPersonView(browser::ImagesViewController *current, qsizetype R)
{
    PersonViewState kept;
    // Set before the cast, so that without a person view the row equals R and the callers' test
    // for a foreign row does not fire. sameRow stays false then, which is how a caller tells this
    // case from a real match.
    kept.row = R;
    if (auto *was = qobject_cast<PersonView *>(current)) {
        // The row is the view's own, not R. If the view showed row 7 and row 9 is now selected,
        // kept.row is 7 and the callers drop the set, the gallery and the menus, which belong to
        // the other person.
        kept.row = was->selectedRow();
        kept.set = was->selectedSet();
        kept.gallery = was->selectedGallery();
        kept.setsMenu = was->setsMenu();
        kept.galleryMenu = was->galleryMenu();
        kept.choice = was->currentSelection();
        kept.sameRow = kept.row == R;
    }
    return kept;
}

// The choice that the entry's file names (1 to 4, else the kept one), with
// the set or gallery the file names for it; a set or gallery choice without
// its set or gallery becomes the first choice.
void chooseFromFile(PersonViewState &state, const QVariantMap &stored)
{
    // A missing or unreadable value converts to 0, which lies outside 1 to 4, so the kept choice
    // stands.
    const qint64 filed = stored.value(QStringLiteral("currentSelection")).toLongLong();
    if (filed >= PersonView::Photostream && filed <= PersonView::ChosenGallery)
        state.choice = filed;
    if (state.choice == PersonView::ChosenGallery) {
        // Cleared before the file is read, so a gallery kept from the view cannot pass for the one
        // the file means. If the file says 4 but has no galleryID, the gallery stays null and
        // fallBackWithoutSetOrGallery turns the choice into 1.
        state.gallery.reset();
        const QString id = stored.value(QStringLiteral("galleryID")).toString();
        if (!id.isEmpty()) {
            state.gallery = GRVflickrGallery::gallery();
            state.gallery->setGalleryID(id);
            const QString title = stored.value(QStringLiteral("galleryTitle")).toString();
            if (!title.isEmpty())
                state.gallery->setTitle(title);
        }
    } else if (state.choice == PersonView::ChosenSet) {
        // The same rule as for the gallery: only a set named by the file may go with the file's
        // choice. The title and owner are filled in where present; the identifier alone is enough
        // to make the set.
        state.set.reset();
        const QString id = stored.value(QStringLiteral("setID")).toString();
        if (!id.isEmpty()) {
            state.set = GRVflickrPhotoSet::photoSetWithSetID(id);
            const QString title = stored.value(QStringLiteral("setTitle")).toString();
            const QString owner = stored.value(QStringLiteral("setOwnerID")).toString();
            if (!title.isEmpty())
                state.set->setTitle(title);
            if (!owner.isEmpty())
                state.set->setOwnerID(owner);
        }
    }
}

// Has to run after chooseFromFile and before requestPersonViewList, which dereferences the set or
// the gallery without a test. The menus are left alone, as the other choices can still use them.
void fallBackWithoutSetOrGallery(PersonViewState &state)
{
    if ((state.choice == PersonView::ChosenSet && !state.set) || (state.choice == PersonView::ChosenGallery && !state.gallery))
        state.choice = PersonView::Photostream;
}

// Hands the state to the person view of row R. With `loadingMenus` both
// pop-ups first say they are loading, so a menu that is not handed back is
// asked for again when it opens.
void handPersonViewState(PersonView *view, const PersonViewState &state, qsizetype R, bool loadingMenus)
{
    // The cast at the caller gives null when the person view could not be loaded and switchToView
    // left another browser in place; the state is then simply not shown.
    if (!view)
        return;
    if (view->selectedRow() != R)
        view->setSelectedRow(R);
    // This comes before the kept menus are handed over. The other way round, the loading state
    // would be put over menus that are already filled.
    if (loadingMenus) {
        view->setLoadingSets();
        view->setLoadingGalleries();
    }
    if (state.setsMenu)
        view->setSetsMenu(state.setsMenu);
    if (state.set)
        view->setSelectedSet(state.set);
    if (state.galleryMenu)
        view->setGalleryMenu(state.galleryMenu);
    if (state.gallery)
        view->setSelectedGallery(state.gallery);
    // Made last, when the row, the menus, the set and the gallery are in place, so that the view
    // does not switch to a set or gallery it has not been given yet.
    view->setCurrentSelection(state.choice);
}

// Asks for the list of a set, favourites or gallery choice, with its page
// from the entry's file (at least 1) or `page` without one. False for the
// first choice, which the caller asks for in its own way.
bool requestPersonViewList(GRVflickr *flickr, const PersonViewState &state,
                           const std::shared_ptr<GRVflickrUser> &person, const QString &perpage,
                           const std::optional<QVariantMap> &stored, const QString &page)
{
    // With a file, the page comes from it even if the key is missing: that reads as 0 and is
    // raised to 1. The caller's page counts only when there is no file at all.
    const auto pageOf = [&](const QString &key) {
        return stored ? QString::number(std::max<qint64>(1, stored->value(key).toLongLong())) : page;
    };
    // Without a client nothing can be asked for, but the answer still says whose turn it would be,
    // so a caller does not send the first choice's request in place of a set, favourites or
    // gallery.
    if (!flickr)
        return state.choice != PersonView::Photostream;
    switch (state.choice) {
    case PersonView::ChosenSet:
        // The page key ends in the set's identifier, so each set of a person keeps its own page:
        // set 45 is read from "currentPage245". The set must not be null here, which
        // fallBackWithoutSetOrGallery or drop has seen to.
        flickr->flickrRetrievePhotosOfPhotoSet(state.set, perpage,
                                               pageOf(QStringLiteral("currentPage2") + state.set->setID()), false);
        return true;
    case PersonView::Favorites:
        flickr->flickrRetrieveFavoritesForUser(person, perpage, pageOf(QStringLiteral("currentPage3")), false);
        return true;
    case PersonView::ChosenGallery:
        // A gallery is asked for by its identifier alone, with neither a page nor a page size, so
        // nothing is read from the file for it.
        flickr->flickrRetrievePhotosOfGallery(state.gallery->galleryID());
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- a person view's own choices ---------------------------------------------------------

void MainController::showPersonViewList(const QString &pageKey)
{
    // The page of that list as the entry's file keeps it ("Standard" for a
    // saved search, else "Contacts"); 1 without a file, a key or a page above 0.
    const QString standard = stateFilePath(QStringLiteral("Standard"), m_toBeCached);
    // The entry's name is looked for under "Standard" first, and "Contacts" is taken when no such
    // file exists. If neither is there, the read yields no page and the first page is used.
    const QString path = m_stateFiles.exists(standard) ? standard : stateFilePath(QStringLiteral("Contacts"), m_toBeCached);
    const qint64 page = m_stateFiles.read(path).state.value(pageKey).toLongLong();
    // Set before the row action runs, because that action begins by saving the state of the entry
    // in m_toBeCached, here the same entry. The "1" passed on is just the page for an entry
    // without a file; with one, the action reads its page from there.
    m_currentPage = page > 0 ? page : 1;
    executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
}

// ---- the browsers' other requests ----------------------------------------------------------

void MainController::showInterestingForDate(const QString &date)
{
    // Asks directly, without the row action: the browser stays, the entry's state is not saved and
    // the request starts at page 1. The answer arrives through handlePhotoListResult like any
    // other and is dropped if the row has changed by then.
    setItemsText(QString());
    showProgInd();
    if (m_deleteToolbarItem) {
        m_deleteToolbarItem->setLabel(platform::localized("Delete Photos"));
        m_deleteToolbarItem->setEnabled(false);
    }
    if (m_flickr)
        m_flickr->flickrInterestingImagesForDate(date, m_perpage, QStringLiteral("1"), false);
}

// Asks for the signed-in user's sets. The person record is preferred for the identifier; when the
// client has none yet, the client's own user ID is used.
void MainController::reloadOwnSets()
{
    if (!m_flickr)
        return;
    const auto me = m_flickr->authorizedUser();
    m_flickr->flickrRetrievePhotoSetsForUserWithUserID(me ? me->personID() : m_flickr->userID(), this);
    // Makes the next visit to a set row pass over the page kept in its file and ask for the page
    // the caller gives. The row action clears the mark at that visit.
    m_shouldReloadSets = true;
}

void MainController::reloadOwnGalleries()
{
    if (m_flickr)
        m_flickr->flickrRetrieveGalleriesForUserID(m_flickr->userID(), this);
}

// The mark is dropped before the sheet opens, so that whatever looks at it while the sheet is up
// already finds the user not authorized.
void MainController::askForAuthorization()
{
    m_hasAuthenticationFromFlickr = false;
    showAuthorizationSheet();
}

// ---- the selection --------------------------------------------------------------------

void MainController::outlineViewSelectionDidChange(platform::ui::OutlineView *)
{
    // The command state starts afresh for the new row.
    resetCommandsForNewRow();
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->activateBackwardButton(true, true);

    if (!m_startingUp && m_shouldReloadWhenReselected)
        executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
    // Both marks work for one selection change. m_startingUp holds back the request for the row
    // selected during the start, and a false m_shouldReloadWhenReselected holds back one request
    // for a row chosen by code. Resetting them here lets the next change load its list again.
    m_startingUp = false;
    m_shouldReloadWhenReselected = true;
    noteSourceListChanged();
}

// Tells whether the selected entry has a kept state in that folder. It depends on m_toBeCached, so
// it is meaningful only after the row action has set the new entry's name.
bool MainController::entryFileExists(const QString &folder)
{
    if (m_toBeCached.isEmpty())
        return false;
    const QString path = stateFilePath(folder, m_toBeCached);
    // A file on disk is not enough: the read must not report the state as absent either. The
    // existence test comes first and spares the read when there is no file.
    return m_stateFiles.exists(path) && readStateFile(path).outcome != ListStateStore::Outcome::Absent;
}

// The page to reopen the entry at. It goes by the "currentPage" key, while the lists of a person
// view keep their pages under keys of their own, numbered by choice.
qint64 MainController::pageFromFile(const QString &folder)
{
    if (m_toBeCached.isEmpty())
        return 1;
    // A page that is no number of 1 or more (a file that cannot be read, an
    // odd value) is the first.
    const qint64 page =
        readStateFile(stateFilePath(folder, m_toBeCached)).state.value(QStringLiteral("currentPage")).toLongLong();
    return std::max<qint64>(1, page);
}

void MainController::requestOwnPhotosSearch(const QString &page)
{
    if (!m_flickr)
        return;
    // Taken once and passed as both ends of the date range, so the two are equal. By their places
    // in the same call in runSavedSearch, the empty strings are the text, tags, tag mode and user
    // name; the search is narrowed to a person by the user ID alone.
    const QDateTime now = QDateTime::currentDateTime();
    m_flickr->flickrSearchForImagesWithText(QString(), QString(), QString(), QString(), m_flickr->userID(),
                                            QStringLiteral("3"), QStringLiteral("7"), m_perpage, page,
                                            QStringLiteral("9"), QStringLiteral("all"), now, now, 0, QString(),
                                            QString(), QString(), QString(), 1, false, false);
}

void MainController::runSavedSearch(const PastSearch &search, const QString &page)
{
    if (!m_flickr)
        return;
    // A place needs both coordinates. With just one of them the search runs as if it had no place,
    // and the arguments that go with a place are sent empty too.
    const bool hasPlace = !search.latitude().isEmpty() && !search.longitude().isEmpty();
    if (hasPlace && (search.latitude().contains(QLatin1String("-300"))
                     || search.longitude().contains(QLatin1String("-300")))) {
        // No latitude or longitude reaches -300, so such a value means a place that was not found.
        // The callers have already started the progress indicator and no answer will come to stop
        // it, so it is stopped here.
        hideProgInd();
        setItemsText(platform::localized("NoLocationFound"));
        return;
    }
    // The user name is passed only when there is no user ID, so the two cannot name different
    // people in one request.
    m_flickr->flickrSearchForImagesWithText(
        search.text(), search.tags(), search.tagMode(), search.userID().isEmpty() ? search.username() : QString(),
        search.userID(), decimal(search.safeSearchMode()), decimal(search.contentType()), m_perpage, page,
        search.license(), search.media(), search.fromDate(), search.toDate(), int(search.kindDate()),
        hasPlace ? search.latitude() : QString(), hasPlace ? search.longitude() : QString(),
        hasPlace ? QStringLiteral("15") : QString(), hasPlace ? QStringLiteral("1") : QString(),
        int(search.geoSearchSortMode()), false, false);
}

// Decides between the person view and an ordinary browser. A search limited by user name alone
// counts as another person's, since its empty user ID cannot equal a known one.
bool MainController::isSearchOfAnotherPerson(const PastSearch &search) const
{
    if (search.userID().isEmpty() && search.username().isEmpty())
        return false;
    const auto me = m_flickr ? m_flickr->authorizedUser() : nullptr;
    const QString myID = me ? me->personID() : (m_flickr ? m_flickr->userID() : QString());
    // When nobody is signed in there is no own identifier to compare with, so a search limited to
    // any person counts as another's.
    return myID.isEmpty() || search.userID() != myID;
}

// 0 means that the selected row is not shown in a person view; 1 to 4 are the view's choices.
// photoListIsStale relies on 0 being none of those.
qint64 MainController::personViewChoice() const
{
    if (!selectionShowsPersonView())
        return 0;
    const auto *view = qobject_cast<const browser::ContactsImagesViewController *>(m_currentBrowserViewController.get());
    // The row calls for a person view, but the current browser may not be one yet, or its loading
    // may have failed. The first choice is then assumed.
    return view ? view->currentSelection() : browser::ContactsImagesViewController::Photostream;
}

// Judged by the row, not by the browser now shown. It has to agree with the row action, which uses
// the same test for a saved search, or answers would be taken for stale.
bool MainController::selectionShowsPersonView() const
{
    const QVariant item = selectedItem();
    if (kindOfItem(item) == RowKind::ContactArea)
        return true;
    const auto search = recordOf<PastSearch>(item);
    return search && isSearchOfAnotherPerson(*search);
}

// Runs in a fixed order: save the entry being left, make the selected row the current entry,
// switch the browser, send the request, then reset the filter and the focus. P is the page to ask
// for when the entry has no file or its file is passed over. The photos arrive later, in
// handlePhotoListResult.
void MainController::executeActionForSelectedRowInOutlineViewWithPage(const QString &P)
{
    if (!m_tableView)
        return;
    ++m_rowRequests;
    // The map's markers go.
    clearMapMarkers();
    // The state folders.
    for (const char *folder : {"Standard", "Sets", "Contacts", "Upload", "Groups", "Galleries"})
        platform::folders::ensurePrivateFolder(cachesPath() + QLatin1Char('/') + QLatin1String(folder));
    // The entry that is left.
    if (!m_toBeCached.isNull())
        saveStateOfEntry(m_toBeCachedItem, m_toBeCached);
    if (m_searchField)
        m_searchField->setEnabled(true);
    // The upload row turns both reload items off, so their command is given back on each run;
    // enabling them alone would not be enough.
    for (platform::ui::ItemAction *item : std::initializer_list<platform::ui::ItemAction *>{m_reloadToolbarItem,
                                                                                          m_reloadMenuItem})
        if (item)
            item->setAction([this] { reload(); });
    if (m_reloadToolbarItem)
        m_reloadToolbarItem->setEnabled(true);
    if (m_reloadMenuItem)
        m_reloadMenuItem->setEnabled(true);
    // The new entry.
    const qsizetype R = m_tableView->selectedRow();
    const QVariant item = m_tableView->itemAtRow(R);
    // Replaced only now that the entry being left has been saved above. The table already points
    // at the new row, so this pair is the one record of which entry the old state belonged to.
    m_toBeCachedItem = item;
    // Has to be set before the switch below, where entryFileExists and pageFromFile find the
    // entry's file by this name.
    m_toBeCached = stateNameOfEntry(item);
    setItemsText(QString());
    const bool authorized = m_flickr && m_flickr->isAuthorized();
    // Sets the label for the kind of row. Without a value for `enabled`, the item keeps the state
    // it already has.
    const auto deleteItem = [this](const char *label, std::optional<bool> enabled) {
        if (!m_deleteToolbarItem)
            return;
        m_deleteToolbarItem->setLabel(platform::localized(label));
        if (enabled)
            m_deleteToolbarItem->setEnabled(*enabled);
    };
    // Has an effect only after switchToView, which ends by turning reordering off on the grid.
    // Called earlier, it would be undone, or would change the browser about to be replaced.
    const auto allowReordering = [this] {
        if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
            m_currentBrowserViewController->browserView()->setAllowsReordering(true);
    };
    const QString perpage = m_perpage;
    const auto fromFile = [this](const QString &folder) { return decimal(pageFromFile(folder)); };

    switch (kindOfItem(item)) {
    case RowKind::Photos:
        showProgInd();
        switchToView(QStringLiteral("myPhotos"));
        // The entry's page is reopened unless a reload was asked for. The mark is cleared in the
        // other branch, so after one fresh request the file counts again. Without a file, a
        // signed-out user gets the sheet instead of a request.
        if (!m_shouldReloadMyPhotos && entryFileExists(QStringLiteral("Standard"))) {
            requestOwnPhotosSearch(fromFile(QStringLiteral("Standard")));
        } else {
            m_shouldReloadMyPhotos = false;
            if (authorized)
                requestOwnPhotosSearch(P);
            else
                showAuthorizationSheet();
        }
        deleteItem("Delete Photos", false);
        break;
    case RowKind::Upload:
        if (m_searchField)
            m_searchField->setEnabled(false);
        deleteItem("Remove Photos", false);
        setPagingActions(false);
        if (m_reloadToolbarItem)
            m_reloadToolbarItem->turnOff();
        if (m_reloadMenuItem)
            m_reloadMenuItem->turnOff();
        switchToView(QStringLiteral("upload"));
        // The mark is set by switchToView just above, when it showed the page kept unshown.
        // Reading it also clears it, so it stands for this one visit. It goes before the file,
        // since reading the file as well would put the older list over the newer one.
        if (std::exchange(m_uploadPageHandedOver, false)) {
            // The page kept unshown holds the list, newer than its file:
            // shown as it is, and what it put off is asked now.
            if (upload::UploadImagesViewController *page = uploadListPage())
                page->settleWaitingRecords();
        } else if (entryFileExists(QStringLiteral("Upload"))) {
            loadItemsFromCache(m_toBeCached, 2);
        } else if (!authorized) {
            showAuthorizationSheet();
        }
        allowReordering();
        break;
    case RowKind::MyFlickr:
        deleteItem("Delete Photos", false);
        switchToView(QStringLiteral("myPhotos"));
        if (m_flickr && entryFileExists(QStringLiteral("Standard"))) {
            showProgInd();
            m_flickr->flickrRecentlyUpdatedUserPhotosWithTimeframe(QString(), perpage, fromFile(QStringLiteral("Standard")));
        } else if (authorized) {
            showProgInd();
            m_flickr->flickrRecentlyUpdatedUserPhotosWithTimeframe(QString(), perpage, P);
        } else {
            showAuthorizationSheet();
        }
        break;
    case RowKind::MostRecent:
        showProgInd();
        switchToView(QStringLiteral("recentImages"));
        if (m_flickr)
            m_flickr->flickrRecentPhotos(perpage, P, false);
        deleteItem("Delete Photos", std::nullopt);
        break;
    case RowKind::Interesting: {
        showProgInd();
        deleteItem("Delete Photos", std::nullopt);
        QString date;
        // The date and the button state are taken before the switch, as the browser may be emptied
        // or destroyed by it, and the buttons are set again afterwards. The entry's file, if there
        // is one, overrides both further down.
        if (auto *current = qobject_cast<browser::InterestingImagesViewController *>(
                m_currentBrowserViewController.get())) {
            date = current->selectedDate();
            const QVariantMap state = current->buttonState();
            switchToView(QStringLiteral("interestingness"));
            if (auto *kept = qobject_cast<browser::InterestingImagesViewController *>(
                    m_currentBrowserViewController.get()))
                kept->setButtonState(state);
        } else {
            switchToView(QStringLiteral("interestingness"));
        }
        auto *interesting =
            qobject_cast<browser::InterestingImagesViewController *>(m_currentBrowserViewController.get());
        if (m_flickr && entryFileExists(QStringLiteral("Standard"))) {
            const QVariantMap state = m_stateFiles.read(stateFilePath(QStringLiteral("Standard"), m_toBeCached))
                                          .state.value(QStringLiteral("interestingButtonState"))
                                          .toMap();
            // An empty date stands for "today". Otherwise the picker's moment is turned into local
            // time before the day is cut out: 23:30 UTC is already the next day in a zone two
            // hours ahead. A state without a picker date also ends as an empty string.
            date = state.value(QStringLiteral("today")).toLongLong() == 1
                       ? QString()
                       : state.value(QStringLiteral("pickerDate")).toDateTime().toLocalTime().toString(
                             QStringLiteral("yyyy-MM-dd"));
            // An empty state is not handed over, so a file without button values leaves the
            // buttons as they were set above.
            if (interesting && !state.isEmpty())
                interesting->setButtonState(state);
            m_flickr->flickrInterestingImagesForDate(date, perpage, fromFile(QStringLiteral("Standard")), false);
        } else if (m_flickr) {
            m_flickr->flickrInterestingImagesForDate(date, perpage, P, false);
        }
        break;
    }
    case RowKind::Nearby:
        switchToView(QStringLiteral("recentImages"));
        deleteItem("Delete Photos", std::nullopt);
        selectNearby(P);
        break;
    case RowKind::SavedSearch: {
        showProgInd();
        const auto search = recordOf<PastSearch>(item);
        const bool hasFile = entryFileExists(QStringLiteral("Standard"));
        // This is the page of the search results. A set or the favourites shown in the person view
        // take theirs from their own keys in requestPersonViewList.
        const QString page = hasFile ? fromFile(QStringLiteral("Standard")) : P;
        if (!isSearchOfAnotherPerson(*search)) {
            // A search limited to nobody gets the general browser; one limited to the signed-in
            // user gets the browser of the own photos.
            switchToView(search->userID().isEmpty() && search->username().isEmpty() ? QStringLiteral("recentImages")
                                                                                    : QStringLiteral("myPhotos"));
            runSavedSearch(*search, page);
            deleteItem("Delete Photos", std::nullopt);
            break;
        }
        // Limited to another person: the person view, which may show the
        // person's set, favourites or gallery instead of the results.
        PersonViewState kept = keepPersonView(m_currentBrowserViewController.get(), R);
        // The state was copied out first because this call resets a reused person view that stood
        // on another row, and destroys any other browser it replaces.
        switchToView(QStringLiteral("contactsImages"));
        if (kept.row != R)
            kept.drop();
        std::optional<QVariantMap> stored;
        if (hasFile) {
            stored = m_stateFiles.read(stateFilePath(QStringLiteral("Standard"), m_toBeCached)).state;
            chooseFromFile(kept, *stored);
            fallBackWithoutSetOrGallery(kept);
        } else {
            // Without a file the search starts at its results, even if the view already showed
            // this row. A person below "Contacts" is treated differently and keeps the choice in
            // that case.
            kept.drop();
        }
        handPersonViewState(qobject_cast<PersonView *>(m_currentBrowserViewController.get()), kept, R, true);
        // The person of the favourites: by identifier, or by the user name
        // alone, which the client looks up (an empty person would ask for the
        // signed-in user's own favourites).
        const auto person = kept.choice != PersonView::Favorites
                                ? nullptr
                                : GRVflickrUser::userWithUsername(
                                      search->userID().isEmpty() ? search->username() : QString(), QString(),
                                      QString(), search->userID(), false, false, false, false, QString());
        // False means the first choice, which for a saved search is the search itself. The menus
        // have been handed over by now and were marked as loading where none was kept.
        if (!requestPersonViewList(m_flickr.get(), kept, person, perpage, stored, P))
            runSavedSearch(*search, page);
        deleteItem("Delete Photos", std::nullopt);
        break;
    }
    case RowKind::Favorites:
        switchToView(QStringLiteral("favorites"));
        // Here the file's page can be asked for without the sign-in test; the other branch makes
        // that test and opens the sheet if needed.
        if (m_flickr && !m_shouldReloadFavorites && entryFileExists(QStringLiteral("Standard"))) {
            showProgInd();
            m_flickr->flickrRetrieveOurFavoritesWithItemsPerPage(perpage, fromFile(QStringLiteral("Standard")), false);
        } else {
            m_shouldReloadFavorites = false;
            if (authorized) {
                showProgInd();
                m_flickr->flickrRetrieveOurFavoritesWithItemsPerPage(perpage, P, false);
            } else {
                showAuthorizationSheet();
            }
        }
        deleteItem("Remove From Favorites", true);
        break;
    case RowKind::ContactArea: {
        showProgInd();
        // The person view's state, kept to be handed back when the view
        // already showed this row.
        PersonViewState kept = keepPersonView(m_currentBrowserViewController.get(), R);
        // The state goes back to the view only if the view already showed this row or a file
        // supplies it. In the remaining case switchToView has just set the row with its first
        // choice, and there is nothing to add.
        bool handBack = kept.sameRow;
        switchToView(QStringLiteral("contactsImages"));
        if (kept.row != R)
            kept.drop();
        // The choice of the person's file; without one the kept choice stays.
        std::optional<QVariantMap> stored;
        if (entryFileExists(QStringLiteral("Contacts"))) {
            handBack = true;
            stored = m_stateFiles.read(stateFilePath(QStringLiteral("Contacts"), m_toBeCached)).state;
            chooseFromFile(kept, *stored);
        }
        fallBackWithoutSetOrGallery(kept);
        // A "Family", "Friends" or "Other" title: the first row instead.
        const auto person = contactAtRow(R);
        if (!person) {
            // The first row is selected and the action run again for it. The return keeps the tail
            // below from running twice, as the inner call has been through it.
            m_tableView->selectRowIndexes({0}, false);
            executeActionForSelectedRowInOutlineViewWithPage(QStringLiteral("1"));
            return;
        }
        // The request of the choice.
        if (!requestPersonViewList(m_flickr.get(), kept, person, perpage, stored, P) && m_flickr)
            m_flickr->flickrImagesOfUser(
                person, QStringLiteral("3"), perpage,
                stored ? decimal(std::max<qint64>(1, stored->value(QStringLiteral("currentPage1")).toLongLong())) : P,
                false, false, false);
        // The state handed back.
        if (handBack)
            handPersonViewState(qobject_cast<PersonView *>(m_currentBrowserViewController.get()), kept, R, false);
        break;
    }
    case RowKind::Contacts:
        deleteItem("Delete Photos", std::nullopt);
        switchToView(QStringLiteral("recentImages"));
        if (authorized) {
            showProgInd();
            m_flickr->flickrRecentPhotosOfContacts(perpage, QStringLiteral("0"), QStringLiteral("0"),
                                                   QStringLiteral("0"), P);
        } else {
            showAuthorizationSheet();
        }
        break;
    case RowKind::Set: {
        deleteItem("Remove From Set", true);
        switchToView(QStringLiteral("myPhotos"));
        allowReordering();
        const auto set = recordOf<GRVflickrPhotoSet>(item);
        QString page = P;
        // Either a reload mark or a missing file leads to the caller's page, and the mark is used
        // up by that. Unlike the own photos, a set needs the sign-in in both cases.
        if (!m_shouldReloadSets && entryFileExists(QStringLiteral("Sets")))
            page = fromFile(QStringLiteral("Sets"));
        else
            m_shouldReloadSets = false;
        if (authorized) {
            showProgInd();
            m_flickr->flickrRetrievePhotosOfPhotoSet(set, perpage, page, false);
        } else {
            showAuthorizationSheet();
        }
        break;
    }
    case RowKind::Gallery:
        deleteItem("Remove From Gallery", true);
        switchToView(QStringLiteral("recentImages"));
        allowReordering();
        if (authorized) {
            showProgInd();
            // The record is not tested: the case depends on kindOfItem having found a gallery in
            // this row. No page is passed, so P has no effect here.
            m_flickr->flickrRetrievePhotosOfGallery(recordOf<GRVflickrGallery>(item)->galleryID());
        } else {
            showAuthorizationSheet();
        }
        break;
    case RowKind::Group:
        deleteItem("Remove From Group", true);
        switchToView(QStringLiteral("recentImages"));
        if (!authorized) {
            showAuthorizationSheet();
        } else {
            showProgInd();
            m_flickr->flickrRetrievePhotosOfGroup(recordOf<GRVflickrGroup>(item), perpage,
                                                  entryFileExists(QStringLiteral("Groups")) ? fromFile(QStringLiteral("Groups")) : P);
        }
        break;
    // A row of no known kind sends no request and leaves the browser, but the entry has been
    // changed above and the tail still runs.
    case RowKind::None:
        break;
    }

    // The tail: an open large view closes; the filter starts empty;
    // typing goes to the grid, unless the source list has the keyboard (the
    // row was chosen there: the arrow keys go on changing rows).
    if (m_largeImageViewController && !m_largeViewClosing) {
        // The view closes itself when cancelled; without a view the controller's closing step is
        // called directly. m_largeViewClosing keeps a closing that is already under way from being
        // started again.
        if (viewer::LargeImageView *view = m_largeImageViewController->view())
            view->cancelOperation();
        else
            largeImageViewControllerCanceled();
    }
    if (m_searchField)
        m_searchField->setStringValue(QString());
    if (m_currentBrowserViewController) {
        m_currentBrowserViewController->filterChanged(QString(), QString());
        QWidget *grid = m_currentBrowserViewController->browserView();
        // A missing window or table counts as the source list not having the keyboard, and the
        // grid takes the focus.
        const bool sourceListHasKeyboard = m_tableView && m_window && m_window->focusWidget() == m_tableView;
        if (grid && !sourceListHasKeyboard)
            grid->setFocus();
    }
}

// ---- the browser --------------------------------------------------------------------

void MainController::switchToView(const QString &N)
{
    // Stored before the name is checked and before the browser is loaded, so the setting names the
    // view last asked for, which need not be the one shown.
    defaults().setObject(N, QStringLiteral("lastSwitchedTo"));
    turnOffPhotoCommands();
    // Stays invalid when there was no grid to measure. Otherwise it carries the size of the cells
    // over to the next browser, so the pictures keep their scale from row to row.
    QSize cellSize;
    bool infoShown = defaults().boolForKey(QStringLiteral("shouldShowInfoView"));
    if (m_currentBrowserViewController) {
        if (m_currentBrowserViewController->browserView())
            cellSize = m_currentBrowserViewController->browserView()->cellSize();
        m_currentBrowserViewController->removeAllImages();
        // The current browser's state goes before the stored setting, which counts only for the
        // first browser.
        infoShown = m_currentBrowserViewController->infoIsVisible();
    }
    if (!isKnownView(N) && m_currentBrowserViewController) {
        // A name outside the table keeps the current browser.
    } else if (m_currentBrowserViewController && m_currentViewName == N) {
        // Reused; a person view moves to the selected row's person.
        if (auto *contacts = qobject_cast<browser::ContactsImagesViewController *>(m_currentBrowserViewController.get())) {
            // Without a table the row is -1. The choice goes back to the first one before the row
            // changes, since a set or gallery chosen for the old person means nothing for the new
            // one. On the same row the choice is left as it is.
            const qint64 row = m_tableView ? m_tableView->selectedRow() : -1;
            if (contacts->selectedRow() != row) {
                contacts->setCurrentSelection(browser::ContactsImagesViewController::Photostream);
                contacts->setSelectedRow(row);
            }
        }
        if (N != QLatin1String("upload"))
            reCalculateSizeOfImageControllerView();
    } else {
        // Replaced (a browser that cannot be loaded leaves the current one).
        // The upload page kept unshown, which holds the list, is the one shown.
        const bool handedOver = N == QLatin1String("upload") && m_unshownUploadPage;
        // The page is moved out of m_unshownUploadPage, so from here on one owner holds it and a
        // later visit to the upload row makes a new page.
        auto made = handedOver ? std::move(m_unshownUploadPage) : makeBrowser(N);
        QString error;
        // Loaded while the old browser is still in place. Closing that one first would leave the
        // window without a browser if the load failed.
        if (!made->loadView(&error)) {
            platform::log(QStringLiteral("switchToView %1: %2").arg(N, error));
            return;
        }
        closeBrowser();
        m_currentBrowserViewController = std::move(made);
        // Has to follow closeBrowser, which clears the name. With an empty name the next switch to
        // the same view would build the browser again instead of reusing it.
        m_currentViewName = N;
        if (auto *contacts = qobject_cast<browser::ContactsImagesViewController *>(m_currentBrowserViewController.get()))
            contacts->setSelectedRow(m_tableView ? m_tableView->selectedRow() : -1);
        // The delegate and the hand-over are set before the view is placed and shown, so nothing
        // the browser reports from then on is lost.
        connectBrowser(*m_currentBrowserViewController);
        if (m_secondSplitView)
            m_secondSplitView->addSubview(m_currentBrowserViewController->view());
        reCalculateSizeOfImageControllerView();
        if (infoShown)
            m_currentBrowserViewController->checkInfoView();
        m_currentBrowserViewController->view()->show();
        if (handedOver) {
            m_uploadPageHandedOver = true;
            // Takes back the mark that settleUploadListUnshown gave the page, now that its view is
            // in the window.
            uploadListPage()->setUnshown(false);
        }
    }
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    if (!current)
        return;
    // A reused browser may still remember a reordering from the last list; the new row starts
    // without it.
    if (N == QLatin1String("recentImages") || N == QLatin1String("myPhotos")) {
        if (auto *recent = qobject_cast<browser::RecentImagesViewController *>(current))
            recent->resetWasReordered();
    }
    current->filterChanged(QString(), QString());
    if (auto *grid = current->browserView()) {
        // Applied to the new grid only if a size was measured above; otherwise the grid keeps the
        // size it was loaded with.
        if (cellSize.isValid() && !cellSize.isEmpty())
            grid->setCellSize(cellSize);
        applyBrowserBackgroundColor(
            platform::unarchive(defaults().objectForKey(QStringLiteral("browserBackgroundColor")).toByteArray())
                .value<QColor>());
        // Off for each switch. The row action turns it on again for the upload list, sets and
        // galleries, so a kind of row that should allow it has to ask after this call.
        grid->setAllowsReordering(false);
        grid->update();
    }
    // Both page buttons stay off until the list's answer brings the page numbers, since there is
    // nothing yet to page through.
    current->activateBackwardButton(false, false);
    current->setItemsFieldString(QString());
    // The size is worked out a second time after a delay, so a pane whose frame settles only after
    // this call still gets a browser that fills it.
    platform::ui::performAfterDelay(this, 150, [this] { reCalculateSizeOfImageControllerView(); });
}

// Both helpers are made once and shared by the shown browser and the unshown upload page. The
// browsers get bare pointers while this controller keeps ownership, so the helpers have to outlive
// the browsers.
void MainController::connectBrowser(browser::ImagesViewController &browser)
{
    if (!m_browserDelegate)
        m_browserDelegate = std::make_unique<MainBrowserDelegate>(this);
    if (!m_browserHandOver)
        m_browserHandOver = std::make_unique<MainBrowserHandOver>(this);
    browser.setDelegate(m_browserDelegate.get());
    browser.setHandOver(m_browserHandOver.get());
}

void MainController::settleUploadListAtStart()
{
    // A list shown settles itself as it is read (restoreUploadList).
    const auto unheld = [this] {
        // True while nothing holds the upload list and nothing is about to: the run is not ending,
        // no page is kept or shown, and the upload row is not selected. It is tested before the
        // read and again after it, as each of these can change in between.
        return !m_ending && !m_unshownUploadPage && !uploadListPage() && !isKey(selectedItem(), Upload);
    };
    if (!unheld())
        return;
    // Read signed out too: a long list's damage is found by this read.
    const QString account = m_flickr ? m_flickr->userID() : QString();
    // The account is captured at the start and compared again when the list arrives, so a list
    // read for one user is not settled for another who signed in meanwhile. An empty account is
    // read but not settled.
    readUploadListToSettle(account, [this, unheld, account](const QVariantMap &list) {
        // A long list was read meanwhile: the start went on.
        if (unheld() && !account.isEmpty() && m_flickr && m_flickr->userID() == account)
            settleUploadListUnshown(list);
    });
}

// Builds the upload page as switchToView would, but does not put its view into the window. The
// page then waits in m_unshownUploadPage until the upload row is selected or
// letGoOfUnshownUploadPage drops it.
void MainController::settleUploadListUnshown(const QVariantMap &list)
{
    auto page = makeBrowser(QStringLiteral("upload"));
    QString error;
    if (!page->loadView(&error)) {
        platform::log(QStringLiteral("the upload list is not settled at the start: %1").arg(error));
        return;
    }
    connectBrowser(*page);
    // The cast cannot fail, as makeBrowser builds this class for "upload". The mark is set before
    // the list is restored, so the page knows while filling that it is not shown.
    qobject_cast<upload::UploadImagesViewController *>(page.get())->setUnshown(true);
    // Held before restoreUploadList runs, so that the restore, and whatever it sets off, already
    // finds the list in hands and unheld() in settleUploadListAtStart answers no.
    m_unshownUploadPage = std::move(page);
    platform::log(QStringLiteral("the upload list is settled at the start, unshown"));
    restoreUploadList(list);
}

void MainController::letGoOfUnshownUploadPage()
{
    if (!m_unshownUploadPage)
        return;
    // Both saves come before the reset, while the page and its list still exist; afterwards there
    // would be nothing left to write.
    savePostedUploadList();
    saveUploadList(shownUploadListName());
    m_unshownUploadPage.reset();
}

void MainController::applyBrowserCellSize()
{
    if (!m_currentBrowserViewController || !m_currentBrowserViewController->browserView())
        return;
    // "{w, h}": numbers in the C locale.
    QString text = defaults().stringForKey(QStringLiteral("browserCellSize")).trimmed();
    // Text without both braces is ignored and the grid keeps its size.
    if (!text.startsWith(QLatin1Char('{')) || !text.endsWith(QLatin1Char('}')))
        return;
    // "{120, 90}" gives the parts "120" and " 90" and so a cell of 120 by 90. "{120}" fails
    // because the missing second part is no number, and "{1,2,3}" because of the count. Sizes of
    // zero or less are refused as well.
    const QStringList parts = text.mid(1, text.size() - 2).split(QLatin1Char(','));
    bool okWidth = false, okHeight = false;
    const double width = parts.value(0).trimmed().toDouble(&okWidth);
    const double height = parts.value(1).trimmed().toDouble(&okHeight);
    if (parts.size() == 2 && okWidth && okHeight && width > 0 && height > 0)
        m_currentBrowserViewController->browserView()->setCellSize(QSize(qRound(width), qRound(height)));
}

void MainController::reCalculateSizeOfImageControllerView()
{
    if (!m_currentBrowserViewController || !m_secondSplitView)
        return;
    platform::ui::View *view = m_currentBrowserViewController->view();
    if (!view)
        return;
    // A pane of 800 by 600 with a search panel of 40 gives a view 800 wide and 559 high, starting
    // at x = -1. Since the panel's height goes into it, this has to be called again when the panel
    // opens or closes.
    const QRectF pane = m_secondSplitView->frame();
    // A shown search panel takes its height off the browser.
    view->setFrame(QRectF(-1, 0, pane.width(), pane.height() - shownSearchPanelHeight() - 1));
    view->setAutoresizingMask(platform::ui::WidthSizable | platform::ui::HeightSizable);
}

void MainController::closeBrowser()
{
    if (!m_currentBrowserViewController)
        return;
    // Hidden first, while the view still exists; the reset below then destroys the controller.
    if (QWidget *view = m_currentBrowserViewController->view())
        view->hide();
    m_currentBrowserViewController.reset();
    // Cleared together with the browser, since switchToView takes an equal name as the sign that
    // the browser can be reused.
    m_currentViewName.clear();
}

void MainController::tearDownBrowsing()
{
    // Loads still waiting are dropped; running ones report to no one.
    m_loadingQueue.reset();
    // The viewers go at once, with no closing to play.
    m_fsWinCtr.reset();
    m_largeImageViewController.reset();
    m_largeViewClosing = false;
    // The browser goes before the delegate, to which it holds a bare pointer. Swapping the two
    // would leave it pointing at a destroyed object.
    closeBrowser();
    // Before the delegate it reports to.
    m_unshownUploadPage.reset();
    m_browserDelegate.reset();
}

// Made at the first load and limited to kMaxRunning loads at a time. It can return null, once the
// run is ending and the queue is gone, so a caller has to test the result.
platform::LoadingQueue *MainController::loadingQueue()
{
    // A load asked for while the run ends would outlive the window.
    if (!m_loadingQueue && !m_ending)
        m_loadingQueue = std::make_unique<platform::LoadingQueue>(GRVImageLoaderOperation::kMaxRunning);
    return m_loadingQueue.get();
}

// ---- paging ------------------------------------------------------------------------

void MainController::setPagingActions(bool on)
{
    // The items are usable exactly while they have their commands.
    if (m_prevMen) {
        // The command and the enabled state change together; an item that is merely disabled would
        // keep its command.
        if (on)
            m_prevMen->setAction([this] { previousPage(); });
        else
            m_prevMen->clearAction();
        m_prevMen->setEnabled(on);
    }
    if (m_nextMen) {
        if (on)
            m_nextMen->setAction([this] { nextPage(); });
        else
            m_nextMen->clearAction();
        m_nextMen->setEnabled(on);
    }
    if (m_pageButtons)
        m_pageButtons->setEnabled(on);
}

// The items text is the window's, under the browser.
void MainController::setItemsText(const QString &text)
{
    if (!m_imagesShownTF)
        return;
    // A note on the service stays beside whatever the line says (a text kept
    // with it and given back is not noted twice).
    const QString suffix = QStringLiteral(" \u2014 ") + m_serviceNote;
    QString shown = text;
    if (!m_serviceNote.isEmpty()) {
        if (shown.endsWith(suffix))
            shown.chop(suffix.size());
        shown = shown.isEmpty() ? m_serviceNote : shown + suffix;
    }
    m_imagesShownTF->setStringValue(shown);
}

// Undoes what setItemsText adds, including the case where the line holds nothing but the note. It
// looks for the note now in m_serviceNote, so it has to be called before that changes.
QString MainController::itemsTextWithoutNote() const
{
    if (!m_imagesShownTF)
        return QString();
    QString text = m_imagesShownTF->stringValue();
    if (!m_serviceNote.isEmpty()) {
        const QString suffix = QStringLiteral(" \u2014 ") + m_serviceNote;
        if (text == m_serviceNote)
            text.clear();
        else if (text.endsWith(suffix))
            text.chop(suffix.size());
    }
    return text;
}

void MainController::setServiceNote(const QString &note)
{
    if (note == m_serviceNote || !m_imagesShownTF)
        return;
    // Taken while m_serviceNote still holds the old note. After the assignment below, the old
    // suffix would no longer be recognised and would stay in the line beside the new one.
    const QString text = itemsTextWithoutNote();
    m_serviceNote = note;
    setItemsText(text);
}

void MainController::takePagingValues(const QVariantList &list, qsizetype photoCount)
{
    const qsizetype n = list.size();
    // Read from the end, since the number of records varies: in a list of twelve, the page is at
    // 8, the number of pages at 9 and the total at 11. The callers make sure that there are at
    // least four elements. Text that is no number reads as 0.
    m_currentPage = list.at(n - 4).toString().toLongLong();
    m_numberOfPages = list.at(n - 3).toString().toLongLong();
    m_numberOfImagesOnCurrentPage = photoCount;
    m_numberOfImages = list.at(n - 1).toString().toLongLong();
    // A single page needs no paging commands. When there are more, both buttons are switched on
    // here, and showPagingText, which the callers run next, narrows them to the directions that
    // exist.
    const bool paged = m_numberOfPages > 1;
    setPagingActions(paged);
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->activateBackwardButton(paged, paged);
}

void MainController::showPagingText()
{
    const qint64 perpage = m_perpage.toLongLong();
    // The smaller of the total and the page size: 230 photos at 100 a page give 100, while 40
    // photos give 40.
    m_numberOfItemsShown = m_numberOfImages >= perpage ? perpage : m_numberOfImages;
    const QLocale locale;
    setItemsText(m_numberOfImages == 0 ? platform::localized("NoPhotos")
                                       : platform::localized("pagesTextField", {locale.toString(m_currentPage),
                                                                                 locale.toString(m_numberOfPages)}));
    // On page 1 of 3 only the forward button is active, on page 2 both are, and on page 3 only the
    // backward one.
    if (m_currentBrowserViewController)
        m_currentBrowserViewController->activateBackwardButton(m_currentPage != 1, m_currentPage < m_numberOfPages);
}

// ---- the photo lists ------------------------------------------------------------------

bool MainController::photoListIsStale(const QString &method) const
{
    // Answers come at any time after the request, so each is checked against the row selected now.
    // What counts is the kind of the row and, for a person view, its choice; the request itself is
    // not remembered here.
    const QVariant item = selectedItem();
    const RowKind kind = kindOfItem(item);
    // The upload page holds the user's own list of files, so no photo list may fill it.
    if (kind == RowKind::Upload)
        return true;
    const qint64 choice = personViewChoice();
    if (method == QLatin1String("flickrRecentPhotos"))
        return kind != RowKind::MostRecent;
    if (method == QLatin1String("flickrInterestingImagesForDate"))
        return kind != RowKind::Interesting;
    if (method == QLatin1String("flickrSearchForImagesWithText"))
        // The own photos, saved searches and the place search ask for
        // searches; a saved search shown as a person view only while it shows
        // the search results.
        return (kind != RowKind::Photos && kind != RowKind::SavedSearch && kind != RowKind::Nearby)
               || (choice != 0 && choice != browser::ContactsImagesViewController::Photostream);
    if (method == QLatin1String("flickrRetrieveOurFavoritesWithItemsPerPage"))
        return kind != RowKind::Favorites;
    // A set's photos are asked for by a set row and by choice 2 of a person view, so the answer is
    // stale only if neither is the case. The gallery test at the end works the same way.
    if (method == QLatin1String("flickrRetrievePhotosOfPhotoSet"))
        return kind != RowKind::Set && choice != browser::ContactsImagesViewController::ChosenSet;
    // Both conditions are needed: on a person's row that now shows the favourites, a late answer
    // with the person's photos has to be dropped.
    if (method == QLatin1String("flickrImagesOfUser"))
        return kind != RowKind::ContactArea || choice != browser::ContactsImagesViewController::Photostream;
    if (method == QLatin1String("flickrRecentPhotosOfContacts"))
        return kind != RowKind::Contacts;
    if (method == QLatin1String("flickrRecentlyUpdatedUserPhotosWithTimeframe"))
        return kind != RowKind::MyFlickr;
    if (method == QLatin1String("flickrRetrievePhotosOfGroup"))
        return kind != RowKind::Group;
    // The choice alone decides, because a person's favourites can be shown for a contact as well
    // as for a saved search. The own favourites come under another method name.
    if (method == QLatin1String("flickrRetrieveFavoritesForUser"))
        return choice != browser::ContactsImagesViewController::Favorites;
    if (method == QLatin1String("flickrRetrievePhotosOfGallery"))
        return kind != RowKind::Gallery && choice != browser::ContactsImagesViewController::ChosenGallery;
    return false;
}

// Returns true when the failure concerned the list now wanted and the window has been set to show
// it. False leaves it to the caller: either the method is no photo list, or its answer would have
// been stale anyway.
bool MainController::notePhotoListFailure(const QString &method)
{
    if (!photoListNames().contains(method) || photoListIsStale(method))
        return false;
    // Nothing of another list stays on the grid, and no command acts on a
    // photo: the row holds no photo until a reload brings its list.
    if (browser::ImagesViewController *current = m_currentBrowserViewController.get()) {
        current->removeAllImages();
        current->activateBackwardButton(false, false);
        if (current->browserView())
            current->browserView()->reloadData();
    }
    // The page asked for stays, for Reload to ask again.
    m_numberOfPages = m_numberOfItemsShown = m_numberOfImages = m_numberOfImagesOnCurrentPage = 0;
    setPagingActions(false);
    turnOffPhotoCommands();
    setItemsText(platform::localized("ListNotLoaded"));
    return true;
}

bool MainController::handlePhotoListResult(const QString &method, const QVariant &results)
{
    // Results that are no list become an empty one, which the functions below treat as a list
    // without photos.
    const QVariantList list = results.toList();
    if (photoListNames().contains(method)) {
        // A stale answer is used up here: true is returned so that nobody else handles it, and the
        // grid and paging stay with the row now selected.
        if (photoListIsStale(method)) {
            setItemsText(QString());
            return true;
        }
        showPhotoList(list);
    } else if (removalNames().contains(method)) {
        // A missing second element gives an empty list rather than an error, and
        // refillAfterRemoval has a branch for that.
        refillAfterRemoval(list.value(1).toList());
    } else if (preloadNames().contains(method)) {
        preloadNextPage(list);
    } else {
        // Tells the caller that the method is none of the three kinds, so the result can be
        // handled elsewhere.
        return false;
    }
    reviveOldSelection();
    // The shown map follows the new list.
    refreshShownMap(method);
    return true;
}

void MainController::showPhotoList(const QVariantList &list)
{
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    // An empty answer carries no paging values. The number of pages is set to 0, but the current
    // page is left as it was.
    if (list.isEmpty()) {
        m_numberOfPages = 0;
        setPagingActions(false);
        if (current)
            current->activateBackwardButton(false, false);
        setItemsText(platform::localized("NoPhotos"));
        return;
    }
    // One to three elements cannot hold the four values at the end, which takePagingValues would
    // read past the start of the list.
    if (list.size() < 4) {
        m_currentPage = m_numberOfPages = m_numberOfImages = m_numberOfImagesOnCurrentPage = 0;
        setPagingActions(false);
        if (current)
            current->activateBackwardButton(false, false);
        showPagingText();
        return;
    }
    // A list of exactly four elements passes the tests above: it has no photos but valid paging
    // values, as with a search that finds nothing.
    const auto photos = photosOfList(list);
    const bool downloadable = kindOfItem(selectedItem()) == RowKind::Photos;
    if (current) {
        // The records go to the grid before their pictures are loaded, so the cells are there at
        // once and fill in as the loads report back through pictureDidLoad.
        current->setImages(photos);
        if (current->browserView())
            current->browserView()->scrollIndexToVisible(0);
    }
    for (const auto &photo : photos) {
        if (downloadable)
            photo->setCanBeDownloaded(true);
        // The photo reports its loaded pictures to this controller. It is set before the load is
        // queued, so that no report can come without a receiver.
        photo->setDelegate(this);
        if (pictureIsMissing(photo))
            queueLoader(photo, true);
    }
    if (current && current->browserView())
        current->browserView()->reloadData();
    takePagingValues(list, photos.size());
    showPagingText();
}

void MainController::refillAfterRemoval(const QVariantList &list)
{
    browser::ImagesViewController *current = m_currentBrowserViewController.get();
    // A refused removal whose page is not kept: the grid may be missing
    // photos the service kept, so the shown page is asked for again.
    m_removalsUnanswered = std::max(0, m_removalsUnanswered - 1);
    // Read and cleared in one step, whatever the list looks like, so a refusal affects one answer
    // and cannot trigger a reload after a later removal.
    const bool refused = std::exchange(m_removalFailed, false);
    if (list.size() < 4 && refused) {
        executeActionForSelectedRowInOutlineViewWithPage(decimal(m_currentPage));
        return;
    }
    // Short but not refused: there is no page left to describe, so the numbers and the paging are
    // cleared.
    if (list.size() < 4) {
        m_currentPage = m_numberOfPages = m_numberOfImages = m_numberOfImagesOnCurrentPage = 0;
        setPagingActions(false);
        if (current)
            current->activateBackwardButton(false, false);
        showPagingText();
        return;
    }
    const auto photos = photosOfList(list);
    // Holds what the grid still shows, so that only photos new to it are added. If three of 100
    // photos were removed and the answer lists 100, the 97 already shown are skipped and three are
    // added; the shown ones keep their records.
    QSet<QString> shown;
    if (current)
        for (const auto &photo : current->allImages())
            shown.insert(photo->photoID());
    for (const auto &photo : photos) {
        if (shown.contains(photo->photoID()))
            continue;
        photo->setDelegate(this);
        if (pictureIsMissing(photo))
            queueLoader(photo, true);
        if (current)
            current->addImage(photo);
    }
    if (current && current->browserView())
        current->browserView()->reloadData();
    // Counts the photos of the whole page in the answer, not just those added.
    takePagingValues(list, photos.size());
    showPagingText();
}

void MainController::noteRemovalFailure(const QString &method)
{
    if (!removalNames().contains(method))
        return;
    // The failure and the removal's answer can arrive in either order. While an answer is still
    // due, the failure is only noted and refillAfterRemoval acts on it; reloading now would put a
    // second request beside that answer.
    if (m_removalsUnanswered > 0) {
        m_removalFailed = true; // the answer's refill puts the photos back
        return;
    }
    // The answer came first and took the refused photos off with the rest:
    // the shown page as the service has it.
    if (m_tableView && m_tableView->selectedRow() >= 0)
        executeActionForSelectedRowInOutlineViewWithPage(decimal(std::max<qint64>(1, m_currentPage)));
}

void MainController::preloadNextPage(const QVariantList &list)
{
    // Nothing is fetched ahead unless the setting allows it. A list without its four closing
    // values is passed over, as in showPhotoList.
    if (!defaults().boolForKey(QStringLiteral("shouldPreload")) || list.size() < 4)
        return;
    for (const auto &photo : photosOfList(list)) {
        // These photos are not in the grid. They are queued at low priority, behind the pictures
        // of the shown page.
        if (pictureIsMissing(photo))
            queueLoader(photo, false);
    }
}

// More than a test: it may delete a damaged cached picture first. That has to happen before the
// path is looked up, or the damaged file would be found and the photo taken as complete.
bool MainController::pictureIsMissing(const Photo &photo)
{
    // A cached picture that is no whole picture would stay blank for ever:
    // it goes, to be fetched again.
    if (const auto size = GenerallyAccessible::fittingSizeOfPhoto(photo))
        photo->dropDamagedCachedPicture(*size);
    return GenerallyAccessible::fittingPathOfPhoto(photo).isEmpty();
}

void MainController::queueLoader(const Photo &photo, bool shownList)
{
    // The queue can be missing, and m_ending is tested as well because a queue made earlier still
    // exists while the run ends.
    platform::LoadingQueue *queue = loadingQueue();
    if (!queue || m_ending)
        return;
    // The key ties the load to its photo, so asking twice for one photo does not load it twice.
    const QString key = GRVImageLoaderOperation::queueKey(*photo);
    // A load already in the queue is raised at most. A pre-load for a photo that the shown page
    // has queued leaves its priority alone.
    if (queue->contains(key)) {
        // One load a photo: a shown page lifts a waiting pre-load.
        if (shownList)
            queue->raisePriority(key, platform::LoadingQueue::Normal);
        return;
    }
    queue->add(GRVImageLoaderOperation::initWithPhoto(photo, this),
               shownList ? platform::LoadingQueue::Normal : platform::LoadingQueue::Low, key);
}

// ---- picture callbacks ------------------------------------------------------------------

const QString &MainController::connectionFailureKind()
{
    // No connection could be made: the picture host cannot be reached.
    static const QString kind = platform::net::failureKind(platform::net::HttpResponse::Error::Connection);
    return kind;
}

// The common end of the picture callbacks below. It goes either to the viewer or to the grid; with
// a viewer open the grid is not redrawn here.
void MainController::pictureDidLoad(const Photo &photo, bool preloadNeighbours)
{
    if (m_ending)
        return;
    // An open viewer takes the picture (and the neighbours' pre-load starts);
    // without a viewer the grid shows the new thumbnail.
    if (viewerIsOpen()) {
        viewerPictureDidLoad(photo, preloadNeighbours);
        return;
    }
    if (m_currentBrowserViewController && m_currentBrowserViewController->browserView())
        m_currentBrowserViewController->browserView()->reloadData();
}

// The record is not looked at: the source list as a whole is reloaded and picks up the new
// picture. The gallery and buddy icon callbacks work the same way.
void MainController::photoSetDidLoadSquare(const std::shared_ptr<GRVflickrPhotoSet> &)
{
    if (m_ending)
        return;
    reloadSourceList();
}

void MainController::galleryDidLoadSquare(const std::shared_ptr<GRVflickrGallery> &)
{
    if (m_ending)
        return;
    reloadSourceList();
}

void MainController::contactHasLoadedBuddyIcon(const std::shared_ptr<GRVflickrUser> &)
{
    if (m_ending)
        return;
    reloadSourceList();
}

// The three small sizes report without asking for the neighbours' pictures.
void MainController::photoDidLoadSquare(const Photo &photo)
{
    pictureDidLoad(photo, false);
}
void MainController::photoDidLoadThumb(const Photo &photo)
{
    pictureDidLoad(photo, false);
}
void MainController::photoDidLoadSmall(const Photo &photo)
{
    pictureDidLoad(photo, false);
}
// From the medium size upwards, and for videos, an open viewer is told that it may now load the
// neighbouring pictures too.
void MainController::photoDidLoadMedium(const Photo &photo)
{
    pictureDidLoad(photo, true);
}
void MainController::photoDidLoadLarge(const Photo &photo)
{
    pictureDidLoad(photo, true);
}
void MainController::photoDidLoadOriginal(const Photo &photo)
{
    pictureDidLoad(photo, true);
}
void MainController::photoDidLoadVideo(const Photo &photo)
{
    pictureDidLoad(photo, true);
}

void MainController::grvflickrPhotoEncounteredErrorLoadingImage(const Photo &, const QString &kind, const QString &)
{
    // Many loads fail together when the connection goes, and the mark lets just one alert stand at
    // a time. Failures of other kinds are passed over here, and without a window there is nothing
    // to attach a sheet to.
    if (m_ending || m_inInternetConnErr || kind != connectionFailureKind() || !m_window)
        return;
    // Set before the sheet is opened, so a further failure reported meanwhile finds it. Closing
    // the sheet clears it, and the next lost connection is shown again.
    m_inInternetConnErr = true;
    QMessageBox *box = platform::ui::beginAlertSheet(
        {platform::localized("InternetConnLostPh"), platform::localized("InternetConnLostPhMsg"),
         platform::localized("OK"), {}, {}},
        m_window, [this](int) { m_inInternetConnErr = false; });
    // Without a box there is no closing that could clear the mark, so it is cleared here;
    // otherwise no later failure would be shown.
    if (!box) {
        m_inInternetConnErr = false;
        return;
    }
    box->setIcon(QMessageBox::Critical);
    box->setObjectName(QStringLiteral("connectionLostAlert"));
    m_connectionLostAlert = box;
}
