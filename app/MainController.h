#pragma once
// The application's controller: made from the main window's interface file
// ("MainMenu", with the controller as owner), it builds the window's run-time
// state (awakeFromNib), creates the one service client and starts the sign-in
// (applicationDidFinishLaunching), serves the source list as its data source
// and delegate, reacts to the sign-in, dispatches the launch-time results and
// every service error, restores the selection of the last run once the
// account's lists are in, and drives the busy indicator.
//
// Main thread only. The folders of the program's later parts (browser,
// viewers, upload, organising, sharing, update) declare the delegate
// interfaces they call; this controller implements them, so nothing below app/
// includes app/.
#include "app/AuthorizationPanelController.h"
#include "app/MainBrowserHandOver.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "app/GRVOutlineView.h"
#include "app/ListStateStore.h"
#include "platform/ui/Controls.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/OutlineView.h"
#include "platform/ui/SplitView.h"
#include "platform/ui/Termination.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/foundation/Workers.h"
#include "widgets/BWSplitView.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class GRVflickrGroup;
class MainBrowserDelegate;
class MainProgressIndicatorWindowController;
class PastSearch;
namespace browser {
class ImagesViewController;
}
namespace platform {
class LoadingQueue;
}
class ServiceWindows;
#include <QFileDialog>
#include <QMessageBox>
namespace platform::ui {
class Interface;
} // namespace platform::ui

class MainController : public QObject,
                       public platform::ui::InterfaceObject,
                       public GRVflickrDelegate,
                       public platform::ui::OutlineViewDataSource,
                       public platform::ui::OutlineViewDelegate,
                       public platform::ui::SplitViewDelegate,
                       public AuthorizationPanelControllerDelegate,
                       public GRVflickrPhotoSetDelegate,
                       public GRVflickrGalleryDelegate,
                       public GRVflickrUserDelegate,
                       public GRVflickrPhotoDelegate {
    Q_OBJECT
    // Outlets of the main window's file.
    Q_PROPERTY(platform::ui::Window *window MEMBER m_window)
    Q_PROPERTY(GRVOutlineView *tableView MEMBER m_tableView)
    Q_PROPERTY(BWSplitView *splitView MEMBER m_splitView)
    Q_PROPERTY(platform::ui::View *secondSplitView MEMBER m_secondSplitView)
    Q_PROPERTY(platform::ui::TextField *imagesShownTF MEMBER m_imagesShownTF)
    Q_PROPERTY(platform::ui::Slider *sizeSlider MEMBER m_sizeSlider)
    Q_PROPERTY(platform::ui::PopUpButton *extraButton MEMBER m_extraButton)
    Q_PROPERTY(platform::ui::SegmentedControl *pageButtons MEMBER m_pageButtons)
    Q_PROPERTY(platform::ui::Toolbar *toolbar MEMBER m_toolbar)
    Q_PROPERTY(platform::ui::MenuItem *authorizeMenuItem MEMBER m_authorizeMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *visitFlickrMenuItem MEMBER m_visitFlickrMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *addToFavMen MEMBER m_addToFavMen)
    Q_PROPERTY(platform::ui::MenuItem *prevMen MEMBER m_prevMen)
    Q_PROPERTY(platform::ui::MenuItem *nextMen MEMBER m_nextMen)
    Q_PROPERTY(platform::ui::MenuItem *quitMenuItem MEMBER m_quitMenuItem)
    Q_PROPERTY(platform::ui::ToolbarItem *deleteToolbarItem MEMBER m_deleteToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *visitFlickrToolbarItem MEMBER m_visitFlickrToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *searchFieldToolbarItem MEMBER m_searchFieldToolbarItem)
    Q_PROPERTY(platform::ui::MenuItem *deleteMenuItem MEMBER m_deleteMenuItem)
    Q_PROPERTY(platform::ui::ToolbarItem *downloadToolbarItem MEMBER m_downloadToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *iPhotoToolbarItem MEMBER m_iPhotoToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *addToApertureToolbarItem MEMBER m_addToApertureToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *doDownloadToolbarItem MEMBER m_doDownloadToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *downloadToToolbarItem MEMBER m_downloadToToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *setAsDesktopPictureToolbarItem MEMBER m_setAsDesktopPictureToolbarItem)
    Q_PROPERTY(platform::ui::MenuItem *setAsDesktopPictureItem MEMBER m_setAsDesktopPictureItem)
    Q_PROPERTY(platform::ui::MenuItem *setAsDesktopPictureMenuItem MEMBER m_setAsDesktopPictureMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *downloadMenuItem MEMBER m_downloadMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *downloadToMenuItem MEMBER m_downloadToMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *downloadToiPhotoMenuItem MEMBER m_downloadToiPhotoMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *downloadToApertureMenuItem MEMBER m_downloadToApertureMenuItem)
    Q_PROPERTY(platform::ui::ToolbarItem *searchToolbarItem MEMBER m_searchToolbarItem)
    Q_PROPERTY(platform::ui::ToolbarItem *reloadToolbarItem MEMBER m_reloadToolbarItem)
    Q_PROPERTY(platform::ui::MenuItem *reloadMenuItem MEMBER m_reloadMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *searchMenuItem MEMBER m_searchMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *filterMenuItem MEMBER m_filterMenuItem)
    Q_PROPERTY(platform::ui::MenuItem *goFullscreenMenuItem MEMBER m_goFullscreenMenuItem)

public:
    // The keys of the source list's fixed rows; a row's item is its key (a
    // QString) or the record behind it, and its text the key's localized
    // string or the record's title or name.
    static const QString MyFlickr, Searches, Contacts, Photos, Favorites, Upload, Sets, Galleries, Groups,
        Interesting, Nearby, MostRecent, Family, Friends, Other;

    // Loads the main window's file and runs awakeFromNib. The window is not shown.
    explicit MainController(QObject *parent = nullptr);
    ~MainController() override;

    bool isLoaded() const { return m_window != nullptr; }

    // ---- the end of the run ----
    // From here on nothing new starts and no report of the client, a photo,
    // a set, a gallery or a person acts; the picture downloads (and, with
    // `stopIconFetcher`, the process-wide icon fetcher) are cancelled before
    // anything waits for them. The destructor calls it; the program calls it
    // once its loop has ended, stopping the icon fetcher too (tests keep that
    // fetcher for the next controller). Runs once.
    void endRun(bool stopIconFetcher = false);
    bool isEnding() const { return m_ending; }

    // ---- start-up ----
    void awakeFromNib() override;
    // Creates the client (unless done) and starts the sign-in. False when the
    // client cannot be made (no key or secret): missingServiceKey() then fires.
    bool applicationDidFinishLaunching();
    // Started again without arguments: the main window comes to the front.
    bool applicationShouldHandleReopen();

    // The key and secret the client is made with (GLIMMORA_API_KEY and
    // GLIMMORA_API_SECRET, unless set here first).
    static void setServiceKeyForTesting(const QString &key, const QString &secret);

    // ---- busy indicator ----
    void showProgInd();
    void doShowProgInd();
    void hideProgInd();
    MainProgressIndicatorWindowController *progressController() const { return m_progressController; }
    // The splash screen, plug-ins, crash reports and preferences.
    ServiceWindows *serviceWindows() const { return m_serviceWindows; }
    // Where doShowProgInd places the indicator, in window coordinates.
    QRectF progressIndicatorFrame() const;

    // ---- sign-in ----
    // A callback address handed over by a later instance.
    void handleURL(const QString &url);
    void deAuthorizeGlimmora();
    void authorize();
    // The confirmation of deAuthorizeGlimmora while it is open.
    QMessageBox *deAuthorizeAlert() const { return m_deAuthorizeAlert; }

    // ---- restore ----
    void reviveOldSelection();
    qint64 setOldSelection() const { return m_setOldSelection; }

    // ---- client delegate ----
    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override;
    void flickrDidAuthorize(bool authorized, const QVariant &error, const QVariant &reason) override;
    void flickrDidRetrieveUserIDForUsername(const QString &userID, const QString &username) override;
    void flickrAuthorizationFailedWithNoApparentReason();
    void flickrNeedsReauthorization();
    void flickrNeedsToWaitForAuthorizationForFrob(const QString &frob);

    // ---- sign-in panel delegate ----
    void authorizationPanelControllerWantsAuthorization(AuthorizationPanelController *panel) override;
    void authorizationPanelControllerDidCancelAuthorization(AuthorizationPanelController *panel) override;
    void authorizationPanelControllerDidCancelWhileWaitingForAuthorization(
        AuthorizationPanelController *panel) override;

    // ---- source-list data source and delegate ----
    qsizetype outlineViewNumberOfChildrenOfItem(platform::ui::OutlineView *, const QVariant &item) override;
    QVariant outlineViewChildOfItem(platform::ui::OutlineView *, qsizetype index, const QVariant &item) override;
    bool outlineViewIsItemExpandable(platform::ui::OutlineView *, const QVariant &item) override;
    QVariant outlineViewObjectValueForItem(platform::ui::OutlineView *, const QVariant &item) override;
    bool outlineViewIsGroupItem(platform::ui::OutlineView *, const QVariant &item) override;

    // ---- source-list lookups ----
    std::shared_ptr<GRVflickrPhotoSet> currentlySelectedPhotoset() const;
    std::shared_ptr<GRVflickrGallery> currentlySelectedGallery() const;
    std::shared_ptr<GRVflickrGroup> currentlySelectedGroup() const;
    std::shared_ptr<PastSearch> currentlySelectedSearch() const;
    std::shared_ptr<GRVflickrUser> currentlySelectedContact() const;
    std::shared_ptr<GRVflickrUser> contactAtRow(qsizetype row) const;
    qsizetype rowForSet(const std::shared_ptr<GRVflickrPhotoSet> &set) const;
    qsizetype rowForGalleries(const std::shared_ptr<GRVflickrGallery> &gallery) const;
    // The web page of the selected row, or none.
    std::optional<QString> URLForCurrentSelection() const;
    // The row of a fixed row's key (-1 when it is not shown).
    qsizetype rowOfKey(const QString &key) const;
    // A person's display name: real name, else user name, else identifier.
    static QString displayName(const GRVflickrUser &user);

    // "Location available": whether a location source exists for "Nearby".
    // No source exists yet, so the answer is no.
    static bool locationAvailable();

    // ---- state, for the later parts and for tests ----
    platform::ui::Window *mainWindow() const { return m_window; }
    GRVOutlineView *tableView() const { return m_tableView; }
    platform::ui::View *secondSplitView() const { return m_secondSplitView; }
    BWSplitView *splitView() const { return m_splitView; }
    platform::ui::MenuItem *authorizeMenuItem() const { return m_authorizeMenuItem; }
    platform::ui::MenuItem *checkForUpdatesMenuItem() const { return m_checkForUpdatesMenuItem; }
    platform::ui::TextField *imagesShownTF() const { return m_imagesShownTF; }
    platform::ui::SearchField *searchField() const { return m_searchField; }
    platform::ui::PopUpButton *extraButton() const { return m_extraButton; }
    GRVflickr *flickr() const { return m_flickr.get(); }
    bool hasAuthenticationFromFlickr() const { return m_hasAuthenticationFromFlickr; }
    bool loadCachesOnLaunch() const { return m_loadCachesOnLaunch; }
    QString perpage() const { return m_perpage; }
    qint64 currentPage() const { return m_currentPage; }
    const QList<std::shared_ptr<PastSearch>> &currentSearches() const { return m_currentSearches; }
    const QList<std::shared_ptr<GRVflickrPhotoSet>> &currentSets() const { return m_currentPhotoSets; }
    const QList<std::shared_ptr<GRVflickrGallery>> &currentGalleries() const { return m_currentGalleries; }
    const QList<std::shared_ptr<GRVflickrGroup>> &currentGroups() const { return m_currentGroups; }
    const QList<std::shared_ptr<GRVflickrUser>> &currentFamily() const { return m_currentFamily; }
    const QList<std::shared_ptr<GRVflickrUser>> &currentFriends() const { return m_currentFriends; }
    const QList<std::shared_ptr<GRVflickrUser>> &currentContacts() const { return m_currentContacts; }

    // ---- files from outside (FileIntake.cpp) ----
    // Paths opened through the desktop: photos and videos only, the rest logged.
    void openFilePaths(const QStringList &paths);
    // Paths or upload records for the upload list; they wait (retried every
    // 0.15 s) until the launch has restored its selection and there is an
    // upload list, and go to the upload page only.
    void applicationOpenFiles(const QVariantList &files);
    // The export command's hand-off: "imageTitle", "imageComments",
    // "imagePath", "imageKeywords", "imageDate" per photo.
    void glimmoraiPhotoExporterWantsToExport(const QVariantList &photos);

    // ---- termination (MainControllerTermination.cpp) ----
    // Whether the program may end now, later (after a photo order has been
    // stored) or not at all; the saves when it ends.
    platform::ui::TerminateReply applicationShouldTerminate();
    void applicationWillTerminate();

    // ---- the source list's display (SourceListDisplay.cpp) ----
    void outlineViewWillDisplayCell(platform::ui::OutlineView *outlineView, platform::ui::OutlineViewCell &cell,
                                    const QVariant &item) override;
    QString outlineViewToolTipForItem(platform::ui::OutlineView *outlineView, const QVariant &item,
                                      const QPoint &mouseLocation) override;
    bool outlineViewShouldSelectItem(platform::ui::OutlineView *outlineView, const QVariant &item) override;
    bool outlineViewShouldExpandItem(platform::ui::OutlineView *outlineView, const QVariant &item) override;
    bool outlineViewShouldCollapseItem(platform::ui::OutlineView *outlineView, const QVariant &item) override;
    bool selectionShouldChangeInOutlineView(platform::ui::OutlineView *outlineView) override;
    // The icon a row shows (null for none: the row draws as a header).
    QImage iconForItem(const QVariant &item) const;
    // Sends the new photo order of the selected set or gallery when its
    // browser was reordered; true when a request went out.
    bool sendPhotoOrderOfSelection();

    // ---- selection to request, per-list state files, photo lists and
    // picture callbacks (MainControllerBrowsing.cpp, ListStateFiles.cpp) ----
    void outlineViewSelectionDidChange(platform::ui::OutlineView *outlineView) override;
    void executeActionForSelectedRowInOutlineViewWithPage(const QString &page);
    // A person view switched to another of the person's lists: the page kept
    // under `pageKey` in the entry's file, then the selected row asked again.
    void showPersonViewList(const QString &pageKey);
    // The interesting browser chose another day (an empty date: today).
    void showInterestingForDate(const QString &date);
    // The add-to dialogs made new sets or galleries: the lists are read again.
    void reloadOwnSets();
    void reloadOwnGalleries();
    // Adding to favourites needs a signed-in user: the sign-in sheet, the
    // stored token kept.
    void askForAuthorization();
    void switchToView(const QString &name);
    void reCalculateSizeOfImageControllerView();
    // The paging commands of the menu: in a text field being edited they move
    // the caret to the start or end of the line; otherwise they press the
    // shown browser's own page buttons, which come back through
    // pageBack()/pageForward().
    void previousPage();
    void nextPage();
    // One page back or forward (the browsers' page buttons, the window's
    // segmented control): nothing on the upload list or past the first or
    // last page; a reordered set or gallery sends its order first.
    void pageBack();
    void pageForward();
    // The window's segmented control: segment 0 back, any other forward.
    void leftOrRight(int segment);
    // The shown page asked for again (the reload items).
    void reload();
    // The browsers' swipes and keys: the browser's page buttons are pressed.
    void goLeft();
    void goRight();
    // ---- commands (MainControllerCommands.cpp) ----
    // The menu and toolbar items that act on photos follow the browser's
    // selection (on the upload page, its selected files) and the selected row.
    void imagesViewControllerSelectionChanged(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    // Deleting or removing the selected photos from the shown list's
    // set, gallery, group or favourites, or from the service, after the
    // list's confirmation unless it was told not to ask again; the upload
    // list removes its selected files. Beeps when the delete item is off.
    void toolbarDelete();
    // The menu's Delete: the selected set or saved search without selected
    // photos, otherwise toolbarDelete().
    void menuDelete();
    // The confirmation on screen, while one is open.
    QMessageBox *removalSheet() const { return m_removalSheet; }
    // The reload commands: each empties its kinds of kept replies and asks
    // again, after the hourly notice when the same reload ran within the hour.
    void reloadPhotos();
    void reloadFavoritesMenu();
    void reloadPhotosetList();
    void reloadPhotosetContents();
    void reloadGroupsList();
    void reloadContactsList();
    void reloadGalleriesMenu();
    void reloadGalleriesContents();
    // All of them, with at most one notice once every reload has started.
    void reloadAll();
    // Shows the notice that a list was reloaded within the hour (it only
    // informs); the open notice, or null.
    void showHourlyReloadNotice();
    QMessageBox *hourlyReloadNotice() const { return m_hourlyReloadNotice; }
    // The filter: the field gets the keyboard; the four modes of its menu.
    void filterPhotos();
    void changeFilterToText();
    void changeFilterToTags();
    void changeFilterToAny();
    void changeFilterToUser();
    // The browsing commands: the row of the list is selected.
    void viewOwnPhotos();
    void viewFavorites();
    void viewExplore();
    void viewContactsRecent();
    // Web pages and mail, through the desktop.
    void openownflickrpage();
    void opengetflickraccount();
    void openflickrhelppage();
    void contactFlickr();
    void openFlickrURL();
    void contactQuorvaneSoftware();
    // Each selected photo's page, or its owner's photostream (once per
    // photo); nothing from the upload list.
    void toolbarShowOnFlickr();
    void toolbarShowStreamsOnFlickr();
    // The browser's add-to-favourites for the selected photos.
    void addToFavorites();
    // The download commands hand the selected photos to the downloads
    // window: at once, to a folder chosen in a window-modal chooser (open
    // while `downloadFolderChooser()` is set), dragged out to a folder, or the
    // first as the desktop picture. Nothing without a selection or a window.
    class DownloadHandOff {
    public:
        virtual ~DownloadHandOff() = default;
        virtual void addPhotosToDownloadQueue(const QList<std::shared_ptr<GRVflickrPhoto>> &photos,
                                              const QString &savePath) = 0; // empty: the downloads folder
        virtual void addPhotoToDesktopPictureQueue(const std::shared_ptr<GRVflickrPhoto> &photo) = 0;
        // Shows the downloads window, or hides it when it is in front.
        virtual void toggleWindow() = 0;
    };
    void setDownloadHandOff(DownloadHandOff *handOff) { m_downloadHandOff = handOff; }
    // The program's hand-off: the shared downloads window.
    static DownloadHandOff *downloadsWindowHandOff();
    void toolbarDoDownload();
    void toolbarDoDownloadToFolder();
    void downloadToDestination(const QString &folder);
    void toolbarSetAsDesktopPicture();
    void showDownloadsWindow();
    QFileDialog *downloadFolderChooser() const { return m_downloadFolderChooser; }
    // The upload page's reports: a set it made joins the source list (the
    // selection kept, nothing asked again); a finished upload makes "Photos"
    // read afresh; the sets it offers are the user's.
    void uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set);
    void uploadControllerDidFinishUpload() { m_shouldReloadMyPhotos = true; }
    const QList<std::shared_ptr<GRVflickrPhotoSet>> &uploadControllerNeedsSets() const { return m_currentPhotoSets; }
    // Relayout after the window or the split view changed size: a shown busy
    // indicator is placed over the browser again.
    void windowDidResize();
    void splitViewDidResizeSubviews(platform::ui::SplitView *splitView) override;

    // The size slider's value (0 to 100), as a pinch in a browser sets it;
    // the shown browser's zoom follows the slider (0.45 at the least).
    void setSizeSliderToDoubleValue(double value);
    // The filter field's action: the shown browser takes its placeholder (the
    // filter's mode) and text.
    void filterChanged();
    browser::ImagesViewController *currentBrowserViewController() const { return m_currentBrowserViewController.get(); }
    // The queue of picture loads (at most 10 at a time); null once the run
    // ends without one.
    platform::LoadingQueue *loadingQueue();
    qint64 numberOfPages() const { return m_numberOfPages; }
    qint64 numberOfItemsShown() const { return m_numberOfItemsShown; }
    qint64 numberOfImages() const { return m_numberOfImages; }
    qint64 numberOfImagesOnCurrentPage() const { return m_numberOfImagesOnCurrentPage; }
    // The name of the shown entry (its state file's name); null before the first selection.
    QString toBeCached() const { return m_toBeCached; }
    void setShouldReloadFavorites(bool reload) { m_shouldReloadFavorites = reload; }
    void setShouldReloadMyPhotos(bool reload) { m_shouldReloadMyPhotos = reload; }
    void setShouldReloadSets(bool reload) { m_shouldReloadSets = reload; }
    // The state file of an entry in a folder of the caches folder.
    static QString stateFilePath(const QString &folder, const QString &name);
    // The folder an entry's state file goes to, by where its row stands now.
    QString stateFolderForEntry(const QVariant &item) const;
    // Writes the state of the entry that is left, named `name` (the row's item
    // is `item`).
    void saveStateOfEntry(const QVariant &item, const QString &name);
    void loadItemsFromCache(const QString &name, qint64 mode);
    // The state files as the controller sees them, unsaved copies included.
    const ListStateStore &stateFiles() const { return m_stateFiles; }
    // Whether the quit wrote every state file and the defaults: a quit that
    // could not does not end with success.
    bool savedEverythingAtQuit() const { return m_savedEverythingAtQuit; }
    // The connection-lost warning while it is open.
    QMessageBox *connectionLostAlert() const { return m_connectionLostAlert; }

    // Picture callbacks of the shown photos and of their loads.
    void photoDidLoadSquare(const Photo &photo) override;
    void photoDidLoadThumb(const Photo &photo) override;
    void photoDidLoadSmall(const Photo &photo) override;
    void photoDidLoadMedium(const Photo &photo) override;
    void photoDidLoadLarge(const Photo &photo) override;
    void photoDidLoadOriginal(const Photo &photo) override;
    void photoDidLoadVideo(const Photo &photo) override;
    void grvflickrPhotoEncounteredErrorLoadingImage(const Photo &photo, const QString &error,
                                                    const QString &sizeWord) override;
    // The source list's icons arrive (on the main thread): the list redraws.
    void photoSetDidLoadSquare(const std::shared_ptr<GRVflickrPhotoSet> &set) override;
    void galleryDidLoadSquare(const std::shared_ptr<GRVflickrGallery> &gallery) override;
    void contactHasLoadedBuddyIcon(const std::shared_ptr<GRVflickrUser> &contact) override;
    // The failure kind that stands for a missing connection.
    static const QString &connectionFailureKind();

    // ---- saved searches (MainControllerSearches.cpp) ----
    // Writes the saved searches to the setting "searches" and saves the
    // settings file.
    void saveCurrentSearches();
    // A new saved search joins the end of the list ("Searches" expanded) and
    // the list is saved. Its row is selected (and its photos asked for) when
    // the setting "searchesShouldBeActivatedWhenCreated" is on and
    // `mayActivate` is true; otherwise the selected row stays selected
    // without a new request.
    void addSavedSearch(const std::shared_ptr<PastSearch> &search, bool mayActivate = true);

    // The modifier keys read once at start (Shift and Alt held drop the
    // reply caches); tests set them before the controller is made.
    static void setLaunchModifiersForTesting(std::optional<Qt::KeyboardModifiers> modifiers);

Q_SIGNALS:
    // The client could not be made: there is no key or secret.
    void missingServiceKey();

private:
    void requestLaunchLists();
    void countLaunchList(const QString &method);
    void countLaunchListsOfForgottenAccount();
    void selectRowOfKey(const QString &key);
    void expandKey(const QString &key);
    void reloadSourceList();
    void showAuthorizationSheet();
    // Signed out: the account's rows, browser, open dialogs and commands go.
    void forgetAccount();
    // The commands of a row's photos (delete, visit, add to favourites) do nothing.
    void clearItemCommands();
    void replyToApplicationShouldTerminate(bool);
    void restoreSavedSearches();
    void showCriticalAlert(const QString &title, const QString &message);
    void postDidReviveOldSelection();
    QString cacheFolderNameForRow(qsizetype row) const;
    QVariant selectedItem() const;

    // Browsing (MainControllerBrowsing.cpp).
    bool handlePhotoListResult(const QString &method, const QVariant &results);
    bool photoListIsStale(const QString &method) const;
    // A failed read of the shown row's list says so in the items text (the
    // grid keeps what it shows); true when method was that read.
    bool notePhotoListFailure(const QString &method);
    void showPhotoList(const QVariantList &results);
    void refillAfterRemoval(const QVariantList &results);
    // A removal reported a refusal: its answer's refill then makes sure the
    // refused photos show again.
    void noteRemovalFailure(const QString &method);
    // Commands (MainControllerCommands.cpp).
    void wireCommands();
    void resetCommandsForNewRow();
    void turnOffPhotoCommands();
    void setRowCommandActions();
    enum class Removal { Group, Set, Gallery, Favorites, Delete };
    void askOrRemove(Removal kind, const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    void removePhotos(Removal kind, const QList<std::shared_ptr<GRVflickrPhoto>> &photos, bool updateShownList);
    void takeRemovedPhotosOffTheGrid(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    void changeFilterTo(const char *mode, QAction *item);
    void openWebPage(const QString &path);
    void openPhotoPages(bool streams);
    void selectRowForCommand(const QString &key);
    void applyBrowserBackgroundColor(const QColor &color);
    void applyNumberOfItemsInBrowser(qint64 value);
    void observeDisplaySettings();
    void preloadNextPage(const QVariantList &results);
    void queueLoader(const Photo &photo, bool shownList);
    void takePagingValues(const QVariantList &results, qsizetype photoCount);
    void setPagingActions(bool on);
    void showPagingText();
    void pictureDidLoad(const Photo &photo, bool preloadNeighbours);
    void requestOwnPhotosSearch(const QString &page);
    void runSavedSearch(const PastSearch &search, const QString &page);
    qint64 pageFromFile(const QString &folder) const;
    bool entryFileExists(const QString &folder) const;
    void closeBrowser();
    // The upload list's file (UploadListFile.cpp).
    void saveUploadList(const QString &name);
    void restoreUploadList(const QVariantMap &stored);
    // State files (ListStateFiles.cpp): a write that failed is kept and told
    // once; an upload list that cannot be read is kept, never replaced by an
    // empty one.
    void tellUnreadableSettings();
    void writeStateFile(const QString &path, const QVariantMap &state);
    void tellUnsavedStateFiles(const QString &why);
    void keepUnreadUploadList(const QString &path, const ListStateStore::Stored &stored);
    void setItemsText(const QString &text);
    bool isSearchOfAnotherPerson(const PastSearch &search) const;
    bool selectionShowsPersonView() const;
    // The list a person view shows (1 to 4), 0 when the selection shows none.
    qint64 personViewChoice() const;
    void tearDownBrowsing();
    void installTermination();
    void listenForExports();
    // The grid's cell size from "browserCellSize" ("{w, h}").
    void applyBrowserCellSize();
    void uninstallTermination();

    // What every browser made by switchToView reports to, and hands its
    // actions over to.
    std::unique_ptr<MainBrowserDelegate> m_browserDelegate;
    std::unique_ptr<MainBrowserHandOver> m_browserHandOver;
    std::unique_ptr<browser::ImagesViewController> m_currentBrowserViewController;
    std::unique_ptr<platform::LoadingQueue> m_loadingQueue;
    QString m_currentViewName;
    QString m_toBeCached;
    QVariant m_toBeCachedItem;
    qint64 m_numberOfPages = 0;
    qint64 m_numberOfItemsShown = 0;
    qint64 m_numberOfImages = 0;
    qint64 m_numberOfImagesOnCurrentPage = 0;
    bool m_shouldReloadFavorites = false;
    bool m_shouldReloadMyPhotos = false;
    // What the grid showed before a row switch emptied it, until the new
    // row's list comes: a list that cannot be loaded puts it back.
    QList<std::shared_ptr<GRVflickrPhoto>> m_photosBeforeSwitch;
    bool m_shouldReloadSets = false;
    QPointer<QMessageBox> m_connectionLostAlert;
    QObject *m_exportListener = nullptr;

    std::unique_ptr<platform::ui::Interface> m_interface;
    QPointer<platform::ui::Window> m_window;
    QPointer<GRVOutlineView> m_tableView;
    QPointer<BWSplitView> m_splitView;
    QPointer<platform::ui::View> m_secondSplitView;
    QPointer<platform::ui::TextField> m_imagesShownTF;
    QPointer<platform::ui::Slider> m_sizeSlider;
    QPointer<platform::ui::PopUpButton> m_extraButton;
    QPointer<platform::ui::SegmentedControl> m_pageButtons;
    QPointer<platform::ui::Toolbar> m_toolbar;
    QPointer<platform::ui::MenuItem> m_authorizeMenuItem;
    QPointer<platform::ui::MenuItem> m_visitFlickrMenuItem;
    QPointer<platform::ui::MenuItem> m_addToFavMen;
    QPointer<platform::ui::MenuItem> m_prevMen;
    QPointer<platform::ui::MenuItem> m_nextMen;
    QPointer<platform::ui::MenuItem> m_quitMenuItem;
    QPointer<platform::ui::ToolbarItem> m_deleteToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_visitFlickrToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_searchFieldToolbarItem;
    QPointer<platform::ui::MenuItem> m_deleteMenuItem;
    QPointer<platform::ui::ToolbarItem> m_downloadToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_iPhotoToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_addToApertureToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_doDownloadToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_downloadToToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_setAsDesktopPictureToolbarItem;
    QPointer<platform::ui::MenuItem> m_setAsDesktopPictureItem;
    QPointer<platform::ui::MenuItem> m_setAsDesktopPictureMenuItem;
    QPointer<platform::ui::MenuItem> m_downloadMenuItem;
    QPointer<platform::ui::MenuItem> m_downloadToMenuItem;
    QPointer<platform::ui::MenuItem> m_downloadToiPhotoMenuItem;
    QPointer<platform::ui::MenuItem> m_downloadToApertureMenuItem;
    QPointer<platform::ui::ToolbarItem> m_searchToolbarItem;
    QPointer<platform::ui::ToolbarItem> m_reloadToolbarItem;
    QPointer<platform::ui::MenuItem> m_reloadMenuItem;
    QPointer<platform::ui::MenuItem> m_searchMenuItem;
    QPointer<platform::ui::MenuItem> m_filterMenuItem;
    QPointer<platform::ui::MenuItem> m_goFullscreenMenuItem;
    QPointer<platform::ui::MenuItem> m_checkForUpdatesMenuItem;
    QPointer<platform::ui::MenuItem> m_installiPhotoPluginItem;
    QPointer<platform::ui::MenuItem> m_installAperturePluginItem;
    QPointer<platform::ui::SearchField> m_searchField;
    QPointer<QMessageBox> m_deAuthorizeAlert;
    QPointer<QMessageBox> m_removalSheet;
    QPointer<QFileDialog> m_downloadFolderChooser;
    DownloadHandOff *m_downloadHandOff = downloadsWindowHandOff();
    QPointer<QMessageBox> m_hourlyReloadNotice;
    QPointer<platform::ui::Menu> m_filterMenu;
    // A removal was refused since the last removal answer was shown.
    bool m_removalFailed = false;

    MainProgressIndicatorWindowController *m_progressController = nullptr;
    ServiceWindows *m_serviceWindows = nullptr;
    std::unique_ptr<GRVflickr> m_flickr;
    // Runs the picture-cache cleaner started at launch.
    std::unique_ptr<platform::WorkerGroup> m_cacheCleaner;

    bool m_isAuthorized = false;
    // Set by endRun: the callbacks return at once and no loading queue is made.
    bool m_ending = false;
    bool m_hasAuthenticationFromFlickr = false;
    qint64 m_setOldSelection = 0;
    QSet<QString> m_launchListsAnswered;
    bool m_loadCachesOnLaunch = true;
    bool m_didAlreadyShowSplashScreen = false;
    bool m_startingUp = false;
    bool m_shouldReloadWhenReselected = false;
    bool m_inInternetConnErr = false;
    ListStateStore m_stateFiles;
    // The upload list file that exists but could not be read this run: never
    // removed, and set aside before a new list is written in its place.
    QString m_unreadUploadList;
    // A list that could not be read may refer to staged files: none is
    // removed for the rest of the run.
    bool m_keepStagedUploads = false;
    bool m_toldUnsavedStateFiles = false;
    bool m_savedEverythingAtQuit = true;
    QString m_perpage;
    qint64 m_currentPage = 1;
    QList<std::shared_ptr<PastSearch>> m_currentSearches;
    QList<std::shared_ptr<GRVflickrPhotoSet>> m_currentPhotoSets;
    QList<std::shared_ptr<GRVflickrGallery>> m_currentGalleries;
    QList<std::shared_ptr<GRVflickrGroup>> m_currentGroups;
    QList<std::shared_ptr<GRVflickrUser>> m_currentFamily;
    QList<std::shared_ptr<GRVflickrUser>> m_currentFriends;
    QList<std::shared_ptr<GRVflickrUser>> m_currentContacts;
    QImage m_uploadOVImage, m_favOVImage, m_interestingOVImage, m_photosOVImage, m_setsOVImage, m_groupsOVImage,
        m_galleryOVImage;
};
