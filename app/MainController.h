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
#include "app/FullScreenHost.h"
#include "app/MainBrowserHandOver.h"
#include "client/GRVflickr.h"
#include "client/GRVflickrGallery.h"
#include "client/GRVflickrPhoto.h"
#include "client/GRVflickrPhotoSet.h"
#include "client/GRVflickrUser.h"
#include "organise/OrganiseDelegates.h"
#include "app/GRVOutlineView.h"
#include "app/KeptDetailsEdits.h"
#include "app/SessionEnd.h"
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
#include "organise/MapWindows.h"
#include "platform/system/LocationSource.h"
#include "upload/UploadDelegate.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class GRVflickrGroup;
class MainBrowserDelegate;
class MainProgressIndicatorWindowController;
class PastSearch;
namespace browser {
class ImagesViewController;
}
namespace upload {
class UploadImagesViewController;
}
namespace organise {
class SearchViewController;
class SetEditorWindowController;
class GalleryEditorWindowController;
}
class QAbstractAnimation;
class QMenu;
namespace platform {
class LoadingQueue;
}
namespace viewer {
class InfoViewController;
class LargeImageViewController;
}
class QTimer;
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
                       public GRVflickrPhotoDelegate,
                       public organise::PhotoMapDelegate,
                       public organise::SearchViewControllerDelegate,
                       public organise::SetEditorWindowControllerDelegate,
                       public organise::GalleryEditorWindowControllerDelegate {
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

    // The key and secret the client is made with (app::serviceKeyOfRun(),
    // unless set here first).
    static void setServiceKeyForTesting(const QString &key, const QString &secret);
    // Reads the source list's own pictures into the program's image cache;
    // any thread (the start's warm-up worker reads them while the window is
    // being made).
    static void readSourceListImages();
    // Reads and parses the main window's interface file, with the pictures
    // of its toolbar, and the table of the program's texts; any thread, as
    // above.
    static void prepareMainWindow();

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
    // An address the program was started with (after the launch has made the
    // client): a sign-in callback that answers no sign-in under way was
    // asked for by a run that has ended, and the user is told why it cannot
    // finish; anything else goes to handleURL.
    void handleURLOfStart(const QString &url);
    void tellSignInLinkTooLate();
    // A callback address handed over by a later instance.
    void handleURL(const QString &url);
    void deAuthorizeGlimmora();
    void authorize();
    // The confirmation of deAuthorizeGlimmora while it is open.
    QMessageBox *deAuthorizeAlert() const { return m_deAuthorizeAlert; }

    // ---- pages the desktop could not open ----
    // The alert that names the addresses the desktop could not open (they
    // are on the clipboard too), while it is open; the sign-in page is the
    // sign-in panel's to tell while it waits for it.
    QMessageBox *pageNotOpenedAlert() const { return m_pageNotOpenedAlert; }

    // ---- restore ----
    void reviveOldSelection();
    qint64 setOldSelection() const { return m_setOldSelection; }
    // The upload page kept unshown while it settles the list, or null.
    browser::ImagesViewController *unshownUploadPage() const { return m_unshownUploadPage.get(); }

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
    // The address the user pasted into the waiting panel goes on as the
    // desktop's hand-over would.
    void authorizationPanelControllerDidAcceptAuthorization(AuthorizationPanelController *panel) override;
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

    // "Location available": whether a location source exists for "Nearby"
    // (the row, its menu and its map).
    bool locationAvailable() const;

    // ---- location for "Nearby" and the map windows (MainControllerMaps.cpp) ----
    // The stored position: latitude -300 unknown, -500 a fix awaited, any
    // other a position kept for an hour (or until a failure).
    static constexpr double kUnknownLocation = -300.0;
    static constexpr double kAwaitingLocation = -500.0;
    double currentLatitude() const { return m_currentLatitude; }
    double currentLongitude() const { return m_currentLongitude; }
    // A position is stored ("Nearby" then has its menu).
    bool locationKnown() const;
    // Forgets the stored position: the next "Nearby" asks for a new fix.
    void resetLocation();
    platform::location::LocationSource *locationSource() const { return m_location.get(); }
    // Runs resetLocation an hour after a fix.
    QTimer *locationResetTimer() { return &m_locationReset; }
    // The alert of a failed fix, or the sheet saying location is off, while open.
    QMessageBox *locationAlert() const { return m_locationAlert; }
    // The map commands: a saved search's place, "Nearby", the selected photos
    // (with `openingWindow` the map comes to the front).
    void showMapForSearch(const std::shared_ptr<PastSearch> &search);
    void showMapForNearby();
    void showMapForSelectedItem(bool openingWindow);
    // A click on the marker at this index of the markers last sent.
    void mapSelectedMarkerWithIndex(qsizetype index) override;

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
    // Paths opened through the desktop: photos and videos are queued, the rest
    // listed in the upload list's refused-files sheet.
    // Those named in one turn of the event loop (one hand-off) are taken
    // together once it ends.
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
    // What the end saves, saved while the program runs on (a session's save).
    void saveStateOfTheRun();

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
    // A failed organising command (order, cover, a set's or gallery's
    // edit, deletion or creation, a gallery's photos, a batch of photos added
    // to or taken from a set, group or the favourites, or deleted) said in
    // words that tell no answer from a refusal, its heading included; false
    // for another failure.
    // batchRefused: for a batch's failure, whether the service refused some
    // photo (else it answered for none); nothing for a command of one call.
    bool tellOrganisingFailure(const QString &method, const QString &text, std::optional<bool> batchRefused);
    // A list whose fetch failed (text: the error) shows what it kept: the
    // items line says so.
    void tellListShownAsKept(const QString &text);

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
    // The stamp of the gallery list's last reload, written and read by this
    // menu's reload and by the source list's alike.
    static constexpr const char *kGalleryListReloadStamp = "flickrLastGalleryReloadTime";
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
        // At start: lists the downloads an earlier run did not finish.
        virtual void listDownloadsCutOff() {}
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
    // Saves the upload list at once: it must outlive a kill. The user's
    // change is written before this returns (made durable away from this
    // thread); a run's changes of one event are saved together, at its end,
    // away from this thread.
    void uploadListChanged(upload::ListChange change);
    // Calls `then` once the upload list's changes reported so far are on
    // disk, or their save failed.
    void whenUploadListSaved(std::function<void(const QString &failure)> then);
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
    // The name of an entry's state file (empty for no entry): a set, gallery,
    // group or person is named by the identifier the service gave it, never
    // by its title; the program's own rows and saved searches by their text.
    // A file the entry had under its title (as earlier versions named it) is
    // renamed to it the first time.
    QString stateNameOfEntry(const QVariant &item);
    // Writes the state of the entry that is left, named `name` (the row's item
    // is `item`).
    void saveStateOfEntry(const QVariant &item, const QString &name);
    void loadItemsFromCache(const QString &name, qint64 mode);
    // The state files as the controller sees them, unsaved copies included.
    const ListStateStore &stateFiles() const { return m_stateFiles; }
    ListStateStore &stateFiles() { return m_stateFiles; }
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

    // The panel's search: a new saved search (or the equal one already
    // saved, selected), or the changes of the one it edits; a place is
    // looked up off the main thread first. Nothing to search for keeps the
    // panel open.
    void searchForText(const QString &text, const QString &tags, qint64 tagMode, const QString &username,
                       const QString &safeSearch, const QString &contentType, bool isEditing,
                       const QString &license, const QString &media, qint64 row, bool myFlickrWasExpanded,
                       const QDateTime &fromDate, const QDateTime &toDate, qint64 kindDate, const QString &location,
                       const QString &latitude, const QString &longitude, qint64 sortMode,
                       const std::shared_ptr<PastSearch> &editedSearch) override;
    // Opens the search panel, or gives it the keyboard when it shows.
    void newSearch();
    // Selects the search and fills the panel to edit it.
    void editSearch(const std::shared_ptr<PastSearch> &search);
    // After a confirmation: the search (still in the list) goes with its
    // list-state file; deleting the selected one selects the next row.
    void deleteSearch(const std::shared_ptr<PastSearch> &search);
    void deleteAllSearches();
    // The source list's delete or edit confirmation while it is open.
    QMessageBox *sourceListSheet() const { return m_sourceListSheet; }

    // ---- the source list's commands (MainControllerSourceList.cpp) ----
    // The context menu of a row (null for none); every item carries the
    // row's record.
    QMenu *menuForOutlineView(qsizetype row);
    // The action pop-up's menu, rebuilt (and the pop-up enabled) each time
    // the set list changes.
    void setExtraMenu();
    // A reload with its stamp: the hourly notice when the stamp is recent,
    // then `work`, then the new stamp (MainControllerCommands.cpp).
    void runStampedReload(const QString &stampKey, const std::function<void()> &work);
    void reloadSet(const std::shared_ptr<GRVflickrPhotoSet> &set);
    void reloadGallery(const std::shared_ptr<GRVflickrGallery> &gallery);
    void reloadGalleries();
    void showSetsOnFlickr();
    void showGalleriesOnFlickr();
    void manageContactsOnFlickr();
    void showGroupInBrowser(const std::shared_ptr<GRVflickrGroup> &group);
    // The search panel opens (when hidden) with the person's user name.
    void searchUsersPhotos(const std::shared_ptr<GRVflickrUser> &person);
    // The shared set and gallery editors, beside the record's row.
    void editSet(const std::shared_ptr<GRVflickrPhotoSet> &set);
    void editGallery(const std::shared_ptr<GRVflickrGallery> &gallery);
    void setEditorDidAcceptTitle(organise::SetEditorWindowController *editor, const QString &title,
                                 const QString &description, const organise::PhotoSet &set) override;
    void galleryEditorDidAcceptTitle(organise::GalleryEditorWindowController *editor, const QString &title,
                                     const QString &description, const organise::Gallery &gallery) override;
    qint64 rowForSet(const organise::PhotoSet &set) override;
    // The service took a set's new texts: [set, title, description].
    void doneEditingPhotosetMetaData(const QVariantList &result) override;
    // After a confirmation the set is deleted at the service and leaves the
    // list; deleting the selected set selects the set below, else the one
    // above, else "Photos". The editor's delete item carries the set.
    void deleteSet(const std::shared_ptr<GRVflickrPhotoSet> &set);
    void deleteSet(QAction *item) override;

    // Drops: files from outside go to the upload list (refused while signed
    // out); the browser's selected photos go to a set, group, gallery or the
    // favourites, or become the primary photo of the set or gallery they show.
    Qt::DropAction outlineViewValidateDrop(platform::ui::OutlineView *outlineView, const QMimeData *pasteboard,
                                           QObject *draggingSource, const QVariant &proposedItem,
                                           qsizetype proposedChildIndex) override;
    bool outlineViewAcceptDrop(platform::ui::OutlineView *outlineView, const QMimeData *pasteboard,
                               QObject *draggingSource, const QVariant &item, qsizetype childIndex) override;
    // A double click on a saved search fills the search panel with it, on a
    // set opens its editor, on "Most recent" opens or focuses the panel.
    void sourceListDoubleClicked();

    // ---- the search panel (MainControllerSearchPanel.cpp) ----
    // The search items' action: the search panel slides in above the browser,
    // which gives up the panel's height, or out again (removed 0.5 s later).
    // Presses while it slides (0.3 s) are ignored. A selected contact's user
    // name fills the panel's user field.
    void toolbarSearch();
    organise::SearchViewController *searchController() const;
    bool searchVisible() const { return m_searchVisible; }
    bool searchViewIsAnimating() const { return m_searchViewIsAnimating; }
    void searchCanceled() override;

    // The modifier keys read once at start (Shift and Alt held drop the
    // reply caches); tests set them before the controller is made.
    static void setLaunchModifiersForTesting(std::optional<Qt::KeyboardModifiers> modifiers);

    // ---- viewers, information panels and add-to animations (MainControllerViewers.cpp) ----
    // The large view over the browser, on a photo of the shown list: the grid
    // selects it alone and, when the view is new, hides 0.1 s later. Space
    // with nothing selected selects the first photo and opens that.
    void openLargeView(const Photo &photo);
    void imageBrowserReceivedSpaceKey();
    // Full screen on the selected photo (the first without a selection), an
    // open large view closed first; nothing when it is open or without photos.
    void imagesViewControllerWantsFullScreen();
    void menuEnterFullScreen();
    // Full screen has closed: the browser's panel follows the one full
    // screen had, and the grid takes the keyboard.
    void closeDownFullScreen();
    // The details: full screen's panel while it is open, else the browser's.
    void showDetails();
    void fullscreenAddToFav();
    void fullscreenWantsToDownload();
    // The large view's reports: its close (the paging, reload, search and
    // filter items restored, the picture shrinking back into its cell), the
    // end of the closing, a page turn, and adding to favourites from it.
    void largeImageViewControllerCanceled();
    void cancelAnimationEnded();
    void largeImageViewControllerKeyWasPressed(qint64 index);
    void largeImageViewAddToFav();
    // An editor over the large view has closed: the view takes the keyboard
    // 0.6 s later, unless it is closing by then.
    void editorDidHide();
    viewer::LargeImageViewController *largeImageViewController() const { return m_largeImageViewController.get(); }
    // From the close until the closing has been played.
    bool largeViewIsClosing() const { return m_largeViewClosing; }
    FullScreenHost *fullScreenHost() const { return m_fsWinCtr.get(); }
    // How full screen is made (the viewer's full-screen window unless tests
    // hand in theirs).
    void setFullScreenMaker(FullScreenHost::Maker maker) { m_fullScreenMaker = std::move(maker); }
    // The browser's panel slides in or out: an open large view follows, and
    // the window is laid out again 30 times, 0.01 s apart.
    void imagesViewControllerWillShowInfoView();
    void imagesViewControllerWillHideInfoView();
    // Loading progress of the larger sizes, for an open viewer.
    void photoUpdatedLoadingMediumOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total) override;
    void photoUpdatedLoadingLargeOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total) override;
    void photoUpdatedLoadingOriginalOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total) override;
    void photoUpdatedLoadingVideoOfTotalBytes(const Photo &photo, qint64 loaded, qint64 total) override;
    // The ticks the panel's relayout timers have run, for tests.
    qint64 relayoutTicks() const { return m_relayoutTicks; }
    // An information panel's requests, each for the panel's own photos.
    void infoViewControllerWantsInfo(viewer::InfoPanel *panel);
    // The own-photos browser asks for the details of its selected photos.
    void myPhotoControllerWantsMoreInfoForPhoto();
    void infoViewControllerWantsEXIF(viewer::InfoPanel *panel);
    void infoViewControllerWantsComments(viewer::InfoPanel *panel);
    void infoViewControllerWantsToAddComment(viewer::InfoPanel *panel, const QString &text);
    // The browser's panel: the child of the browser's controller that is
    // one, or null.
    viewer::InfoPanel *browserInfoPanel() const;
    // The add-to reports: the photos fly from their cells to the row that
    // took them, or, with the large view open, from the large view. The
    // favourites and gallery reports give the cells in window coordinates,
    // the set and group reports in the grid's content coordinates.
    void imagesViewControllerAddedPicturesToFavoritesWithItemRects(const QList<QRect> &windowRects);
    void addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &gallery,
                                                    const QList<QRect> &windowRects);
    void addToSetControllerAddedPhotosToSet(const std::shared_ptr<GRVflickrPhotoSet> &set,
                                            const QList<QRect> &contentRects);
    void addToGroupControllerAddedPhotosToGroup(const std::shared_ptr<GRVflickrGroup> &group,
                                                const QList<QRect> &contentRects);
    // Searches from a photo: its tags, its place (the place's name asked for
    // off the main thread; the search joins the list when it comes), its
    // owner (the contact's or the user's own row, else a saved search of the
    // owner, made once); and from a panel a tag or a user. A new search is
    // selected when "searchesShouldBeActivatedWhenCreated" is on, unless
    // `mayActivate` is false.
    void findSimilarByTags(const Photo &photo);
    void findSimilarByPlace(const Photo &photo);
    void showAllPhotosOfOwner(const Photo &photo);
    void addTagSearch(const QString &tags);
    void showUser(const QString &userID, const QString &username, bool mayActivate);
    // The browser's first selected photo, or null.
    Photo firstSelectedPhoto() const;
    // The source-list row a flight aims at, and the last flight started over
    // the window (null once it ended, or when none was shown).
    enum class AddTarget { Favorites, Group, Gallery, Set };
    qsizetype addToTargetRow(AddTarget target, const QString &recordID) const;
    QWidget *lastAddToAnimation() const { return m_lastAddToAnimation; }

Q_SIGNALS:
    // The client could not be made: there is no key or secret.
    void missingServiceKey();

private:
    void requestLaunchLists();
    // A sign-in given up: the source list is enabled and the service's most
    // recent photos are selected and asked for.
    void goOnWithoutAccount();
    // Asks for the selected row's first page.
    void reloadSelectedRow();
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
    // The saved searches are the signed-in account's: when another account
    // signs in, those shown are kept aside under their account's identifier
    // ("searchesOfAccounts") and that account's own come back. Searches of a
    // time before accounts go with the first account that signs in.
    void takeSavedSearchesOfAccount(const QString &account);
    void showCriticalAlert(const QString &title, const QString &message);
    // A sheet on the main window that warns, with an OK button: its object
    // name, its title and its message (plain text).
    void showWarningSheet(const QString &name, const QString &title, const QString &message);
    void postDidReviveOldSelection();
    // The restore's expansions from `next` on, a slice of rows per turn of the
    // event loop, then the last selection.
    void reviveExpansionsFrom(qsizetype next);
    void reviveSelection();
    static qsizetype firstStartRow();
    // The source list's selection and expanded sections, into "tableStatus".
    void writeTableStatus();
    void noteSourceListChanged();
    // The sets' pictures asked for a slice of sets per turn of the event loop.
    void requestSetPictures(QList<std::shared_ptr<GRVflickrPhotoSet>> sets);
    QString cacheFolderNameForRow(qsizetype row) const;
    QVariant selectedItem() const;

    // Location and maps (MainControllerMaps.cpp).
    void setUpLocation();
    void selectNearby(const QString &page);
    void searchAroundLocation(const QString &page);
    void locationDidUpdate(double latitude, double longitude);
    void locationDidFail(platform::location::LocationSource::Failure failure);
    void useLocation(double latitude, double longitude);
    void showLocationServicesOff();
    // The markers of the map follow the selected photos while it is shown.
    void moveMapMarkersToSelection(const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    // After a photo list: the shown map follows it.
    void refreshShownMap(const QString &method);
    void clearMapMarkers();
    void writeMapType();
    organise::MapWindows *photoMapForCommand(bool front);
    void sendMapMarkers(const QList<std::shared_ptr<GRVflickrPhoto>> &photos, const QString &searchLatitude,
                        const QString &searchLongitude, bool allSelected);

    // Browsing (MainControllerBrowsing.cpp).
    bool handlePhotoListResult(const QString &method, const QVariant &results);
    bool photoListIsStale(const QString &method) const;
    // A failed read of the shown row's list says so in the items text and
    // leaves the grid empty, with no photo command on (the photos shown before
    // belong to another list); true when method was that read.
    bool notePhotoListFailure(const QString &method);
    void showPhotoList(const QVariantList &results);
    void refillAfterRemoval(const QVariantList &results);
    // A removal reported a refusal: the refused photos show again, by the
    // refill of its answer when that is still to come, else by asking for
    // the shown page again.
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
    void pageNotOpened(const QUrl &url);
    void openPhotoPages(bool streams);
    void selectRowForCommand(const QString &key);
    void applyBrowserBackgroundColor(const QColor &color);
    void applyNumberOfItemsInBrowser(qint64 value);
    void observeDisplaySettings();
    void preloadNextPage(const QVariantList &results);
    // Whether the photo's picture for the grid is to be loaded: none is in
    // the picture cache, or the cached one is damaged (it is removed).
    static bool pictureIsMissing(const Photo &photo);
    void queueLoader(const Photo &photo, bool shownList);
    void takePagingValues(const QVariantList &results, qsizetype photoCount);
    void setPagingActions(bool on);
    void showPagingText();
    void pictureDidLoad(const Photo &photo, bool preloadNeighbours);
    void requestOwnPhotosSearch(const QString &page);
    void runSavedSearch(const PastSearch &search, const QString &page);
    // The page in the selected entry's state file: 1 or more.
    qint64 pageFromFile(const QString &folder);
    // Whether the selected entry has a state file that reads (a damaged one
    // is set aside first).
    bool entryFileExists(const QString &folder);
    void closeBrowser();
    // The browser reports to the controller's delegate and hand-over.
    void connectBrowser(browser::ImagesViewController &browser);
    // The upload list's file (UploadListFile.cpp).
    // Writes the list's file; `tidyStaging` also prunes the staging folder of
    // what the list no longer refers to (when the list is left, and at the
    // quit); `now` writes it before returning rather than on the store's
    // thread (ListStateStore::writeNow).
    void saveUploadList(const QString &name, bool tidyStaging = true, bool now = false);
    // The save uploadListChanged posted, now, if it has not run yet; `now`
    // as for saveUploadList.
    void savePostedUploadList(bool now = false);
    // The name of the upload list's file while the list is shown (or kept unshown).
    QString shownUploadListName() const;
    // Puts the records of the list's file into the upload page and settles
    // what they left waiting. A long list's records are made on a worker and
    // appended in parts, each within a frame (UploadListRestore).
    // `readFrom`: the list's own file, when `stored` is what it holds.
    void restoreUploadList(const QVariantMap &stored, const QString &readFrom = QString());
    // A long list's file (named `name`, at path) is read and parsed on a
    // worker, then shown from what it read (takeUploadListRead): false when
    // it is read here (a short file, or an unsaved copy).
    bool readUploadListAway(const QString &name, const QString &path);
    // Whether the list's file at path is long enough to be read on a worker
    // (there is no unsaved copy of it).
    bool isLongUploadListFile(const QString &path) const;
    ListStateStore::Stored takeUploadListRead(const QString &path);
    std::optional<ListStateStore::Stored> m_uploadListRead;
    // The records a read on a worker kept of a damaged list, written back in
    // its place, for a page whose own read found the file gone meanwhile.
    std::optional<QVariantMap> m_salvagedUploadList;
    struct UploadListRestore;
    // Appends the records the worker has made (one part, or all of them,
    // waiting for the worker); ends the restore once all are in.
    void takeRestoredRecords(const std::shared_ptr<UploadListRestore> &restore, bool all);
    // The restore under way ends now (all its records in the page), before
    // the list is saved or left. Nothing is started that waited for it.
    void finishRestoringUploadListNow();
    void cancelUploadListRestore();
    // The end of every restore: the grid shown, the export copies pruned,
    // what the records left waiting settled.
    void restoredUploadList(upload::UploadImagesViewController &page);
    // The upload page that holds the list: the one kept unshown, or the
    // browser shown (null when that is no upload page).
    upload::UploadImagesViewController *uploadListPage() const;
    // Whether a page holds the list now, so that its changes are saved: the
    // upload row is shown, or the page kept unshown holds it.
    bool uploadListIsHeld() const;
    // At the start, once signed in, with another row shown: when the list's
    // file holds records of the account that wait for the service (a
    // ticket, a photo that may have arrived), an upload page kept unshown
    // takes the list and settles them; it is the list's only owner, and is
    // handed over as the page when the upload row is shown.
    void settleUploadListAtStart();
    // Calls `then` with the list of the upload list's file when it holds
    // such records of the account (nothing when it does not, or does not
    // read): a long file is read and looked through on a worker, and `then`
    // is called later, on this thread; the damage that read finds is told
    // and salvaged as at the start's beginning, and the records kept are
    // the list then.
    void readUploadListToSettle(const QString &account, std::function<void(const QVariantMap &list)> then);
    // The unshown page's list is saved and the page goes (signing out).
    void letGoOfUnshownUploadPage();
    // The page kept unshown made, and the list restored into it.
    void settleUploadListUnshown(const QVariantMap &list);
    // The export command's copies go once neither the list shown in `page`,
    // nor an upload list's file, nor a hand-off on its way to the list names
    // them (platform::folders::removeUnneededExportCopies). `shownList`, when
    // given, is the file just written from `page`: it names nothing the page
    // does not, and is not read again.
    void pruneExportCopies(const upload::UploadImagesViewController &page, const QString &shownList = QString());
    // State files (ListStateFiles.cpp): a write that failed is kept and told
    // once; an upload list that cannot be read is kept, never replaced by an
    // empty one. A settings file that could not be read, or was damaged (and
    // what that cost), is told once in a sheet.
    void tellUnreadableSettings();
    // Details edits kept by a run the desktop ended (keepUnsavedPanelEdits):
    // offered at the start, naming the photos and what was typed. Save sends
    // them once signed in, one photo at a time, each failure told with its
    // photo named; Don't Save forgets them. The file keeps what is neither
    // saved nor forgotten, so a program ended before offers it again.
    void offerKeptPanelEdits();
    void sendKeptPanelEdits();
    // Writes what is still kept, or removes the file when nothing is.
    void writeKeptPanelEdits(const QList<app::KeptDetailsEdit> &edits);
    std::unique_ptr<app::KeptDetailsEditsSender> m_keptEditsSender;
    bool m_keptEditsSendWhenSignedIn = false;
public:
    // Where the edits typed into the information panels and not saved are
    // kept when the program is ended without a question.
    static QString keptPanelEditsPath();
private:
    void writeStateFile(const QString &path, const QVariantMap &state);
    void tellUnsavedStateFiles(const QString &why);
    // Returns the list made of the records that still read in a damaged file
    // (empty when none does, or the file was known already), written back
    // in its place at once.
    QVariantMap keepUnreadUploadList(const QString &path, const ListStateStore::Stored &stored);
    // At start, whichever row comes back: a damaged upload list is told and
    // what still reads written back in its place.
    void salvageDamagedUploadListAtStart();
    // The same for a damaged list read at the start: the records kept.
    QVariantMap salvageUploadListAtStart(const QString &path, const ListStateStore::Stored &read);
    // Tells that the upload list was damaged: where it was put aside, how many files were kept.
    void tellDamagedUploadList(const QString &aside, qsizetype kept);
    // A page's state file that was damaged and set aside: told once a run.
    void tellDamagedPageState(const QString &path, const QString &aside, const QString &why);
    // An entry's state file as read; one that is no property list of a
    // dictionary is set aside with a log line and reads as absent, so that
    // the entry starts at its first page (the upload list's file excepted).
    ListStateStore::Stored readStateFile(const QString &path);
    void setItemsText(const QString &text);
    // A note on the service (its account check failed) shown on the items
    // line beside its text until the check succeeds; empty: none.
    void setServiceNote(const QString &note);
    // The items line as it stands without the note on the service.
    QString itemsTextWithoutNote() const;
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
    // The upload page kept unshown while it settles the list (settleUploadListAtStart).
    std::unique_ptr<browser::ImagesViewController> m_unshownUploadPage;
    // The upload page was handed over as the browser: it keeps its list.
    bool m_uploadPageHandedOver = false;
    // A quit waits for the unshown page's settling to end.
    bool m_quitWaitsForUploadList = false;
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
    QPointer<QMessageBox> m_pageNotOpenedAlert;
    QStringList m_pagesNotOpened; // what the alert names
    QPointer<QMessageBox> m_removalSheet;
    QPointer<QFileDialog> m_downloadFolderChooser;
    DownloadHandOff *m_downloadHandOff = downloadsWindowHandOff();
    QPointer<QMessageBox> m_hourlyReloadNotice;
    QPointer<platform::ui::Menu> m_filterMenu;
    QString m_serviceNote; // see setServiceNote
    // A removal was refused since the last removal answer was shown.
    bool m_removalFailed = false;
    int m_removalsUnanswered = 0; // removals sent whose answer has not come

    MainProgressIndicatorWindowController *m_progressController = nullptr;
    ServiceWindows *m_serviceWindows = nullptr;
    std::unique_ptr<GRVflickr> m_flickr;
    // Runs the picture-cache cleaner started at launch.
    std::unique_ptr<platform::WorkerGroup> m_cacheCleaner;

    bool m_isAuthorized = false;
    // Set by endRun: the callbacks return at once and no loading queue is made.
    bool m_ending = false;
    int m_ordersInFlight = 0; // photo orders sent and not answered yet
    bool m_hasAuthenticationFromFlickr = false;
    // The start's check of the sign-in has answered; a sign-in link the
    // program was started with, too late for its sign-in, waits for it to
    // be told (on the sign-in sheet when that comes).
    bool m_startSignInChecked = false;
    bool m_signInLinkTooLate = false;
    qint64 m_setOldSelection = 0;
    QSet<QString> m_launchListsAnswered;
    bool m_loadCachesOnLaunch = true;
    bool m_didAlreadyShowSplashScreen = false;
    // This run is the installation's first: read at the start, since the
    // welcome window's close writes its end as it happens.
    bool m_isFirstLaunch = false;
    bool m_startingUp = false;
    bool m_sourceListRevived = false;   // the start has restored the row and sections
    quint64 m_rowRequests = 0;          // the selected row's lists asked for so far
    bool m_shouldReloadWhenReselected = false;
    bool m_inInternetConnErr = false;
    ListStateStore m_stateFiles;
    // A save of the upload list is posted to the end of the event, and what
    // waits for it.
    bool m_uploadListSavePosted = false;
    // The paths openFilePaths was given in this turn of the event loop.
    QStringList m_pathsToOpen;
    void openHandedOverPaths(const QStringList &paths);
    std::vector<std::function<void(const QString &failure)>> m_uploadListSaveWaiters;
    // The upload list file that exists but could not be read this run: never
    // removed, and set aside before a new list is written in its place.
    QString m_unreadUploadList;
    bool m_toldDamagedPageState = false;
    // A list that could not be read may refer to staged files: none is
    // removed for the rest of the run.
    bool m_keepStagedUploads = false;
    // Set while the list is being restored from its file: nothing to save then.
    bool m_restoringUploadList = false;
    // The restore of a long list under way, and its worker.
    std::shared_ptr<UploadListRestore> m_uploadListRestore;
    std::unique_ptr<platform::WorkerGroup> m_uploadListRestorer;
    // What the last save of the upload list handed over (UploadListFile.cpp).
    struct UploadListSaved;
    std::shared_ptr<UploadListSaved> m_uploadListSaved;
    // The files of hand-offs that wait for the upload list (one entry per
    // file handed over): their export copies are kept meanwhile.
    QStringList m_handOffsWaiting;
    // The state files whose failed save was told, by path.
    QHash<QString, bool> m_toldUnsavedPaths;
    // The user chose to quit with state files unsaved, or while an upload ran.
    bool m_quitLosingUnsaved = false;
    bool m_quitDuringUpload = false;
    // The unsaved state files, each by its path (the upload list with its files).
    QString unsavedStateFilesText() const;
    // Asks whether to quit all the same; its yes quits.
    void askToQuitLosingUnsaved();
    // Asks whether to stop the running upload and quit; its yes does.
    void askToQuitDuringUpload();
    // Whether the information panels (full screen's first, then the
    // browser's) hold nothing typed and unsaved; otherwise the first that
    // does asks, and its Save (once saved) or Don't Save quits again.
    bool panelsMayQuit();
    // The desktop ends the program (a signal): the panels' unsaved edits are
    // kept on disk, to be offered at the next start.
    void keepUnsavedPanelEdits();
    // The photos whose panel edits a session's save of this run kept while
    // the program went on; they are forgotten once the panels were asked
    // about again (a later session's save, the program's own quit).
    QSet<QString> m_panelEditsKeptAtSessionSave;
    void forgetPanelEditsKeptAtSessionSave();
public:
    // The desktop session's save, as its manager asks (QGuiApplication's
    // commitDataRequest) before its end or at a checkpoint: false when the
    // user chose to stay and the end was cancelled. Otherwise the state is
    // saved and the program runs on until the session's end comes.
    bool commitSessionData(app::SessionManagerAnswers &manager);
private:
    // The question before a quit that would lose something: an alert sheet
    // named `name` (once at a time), "Don't Quit" its default and Escape;
    // its quit button runs `beforeQuitting`, then asks to quit again.
    // With `thenQuit` false, the quit button only runs `beforeQuitting`.
    QMessageBox *askBeforeQuitting(const QString &name, const char *title, const QString &message,
                                   const char *quitButton, std::function<void()> beforeQuitting, bool thenQuit = true);
    // The information panels, full screen's first.
    QList<viewer::InfoViewController *> infoPanels() const;
    // The session's end where the user may be asked: the running upload's
    // question, then each panel's about what was typed, each waited for.
    // False when the user chose to stay.
    bool askAndWaitAtSessionEnd();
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
    // Location and maps.
    std::unique_ptr<platform::location::LocationSource> m_location;
    double m_currentLatitude = kUnknownLocation;
    double m_currentLongitude = kUnknownLocation;
    bool m_wasFirstAttempt = false;
    // The first fix after launch, not used while a later one may come.
    std::optional<std::pair<double, double>> m_firstFix;
    QTimer m_locationReset;
    QPointer<QMessageBox> m_locationAlert;
    // The photos behind the markers last sent to the map, in marker order.
    QList<std::shared_ptr<GRVflickrPhoto>> m_mapPhotos;
    // The row of `item` is selected and its list asked for, even when that
    // row was selected already (another record stood there before).
    void showItem(const QVariant &item);
    // The row of `item` becomes the selected one again after the rows moved,
    // without asking for its list.
    void keepSelectedItem(const QVariant &item);
    // Saved searches (MainControllerSearches.cpp).
    struct SearchCriteria {
        QString text, tags;
        qint64 tagMode;
        QString username, safeSearch, contentType, license, media;
        QDateTime fromDate, toDate;
        qint64 kindDate;
        QString location;
        qint64 sortMode;
        // The place's coordinates when it was picked on the map: no look-up.
        QString latitude, longitude;
        // Any one criterion is enough, a range of dates alone included.
        bool hasSomethingToSearchFor() const
        {
            return !text.isEmpty() || !tags.isEmpty() || !username.isEmpty() || !location.isEmpty() || kindDate != 0;
        }
    };
    bool isSameSearch(const PastSearch &search, const SearchCriteria &criteria) const;
    void startNewSearch(const SearchCriteria &criteria);
    void finishNewSearch(const std::shared_ptr<PastSearch> &search, const SearchCriteria &criteria);
    void editSavedSearch(const std::shared_ptr<PastSearch> &search, const SearchCriteria &criteria);
    void finishEditedSearch(const std::shared_ptr<PastSearch> &search, const SearchCriteria &criteria,
                            const QString &oldEntry);
    void fillSearchPanel(const std::shared_ptr<PastSearch> &search);
    void deleteSearchNow(const std::shared_ptr<PastSearch> &search);
    void deleteAllSearchesNow();
    // The user identifier of a contact, friend, family member or the account
    // itself with that user name; null for nobody.
    QString personIDForUsername(const QString &username) const;
    // Looks a place up on a worker; `done` gets its latitude and longitude
    // (texts) on the main thread.
    void lookUpPlace(const QString &place, std::function<void(QString, QString)> done);
    // Stored places without coordinates, as the launch restores them.
    void lookUpStoredPlaces();
    QPointer<QMessageBox> m_sourceListSheet;
    // Places and place names looked up on workers (searches, and searches
    // from a photo); cancelled when the run ends.
    std::unique_ptr<platform::WorkerGroup> m_placeLookups;
    // The source list's commands (MainControllerSourceList.cpp).
    std::shared_ptr<GRVflickrPhotoSet> shownSetWithID(const QString &setID) const;
    std::shared_ptr<GRVflickrGallery> shownGalleryWithID(const QString &galleryID) const;
    QRectF editorRectForItem(const QVariant &item) const;
    void deleteSetNow(const QString &setID);
    bool selectedPhotosAreOwn() const;
    bool uploadSelectionIsUploaded() const;
    upload::UploadImagesViewController *uploadPage() const;
    // The photos a drag from the browser carries (the upload page's records
    // as the photos they became).
    QList<std::shared_ptr<GRVflickrPhoto>> draggedPhotos() const;
    // The search panel (MainControllerSearchPanel.cpp).
    void showSearchPanel();
    void hideSearchPanel();
    // Closes the panel at once, without sliding (after a search started).
    void closeSearchPanelNow();
    void removeSearchController();
    void startSearchSlide();
    void zunoResizeSearch();
    QRectF browserFrameForSearchPanel() const;
    // The top view of an open large view that is not closing, or null.
    QWidget *largeViewBesideSearchPanel() const;
    // The height the shown search panel takes off the pane (0 when hidden).
    qreal shownSearchPanelHeight() const;
    // Sets an open large view's top edge (in the pane) to `top`.
    void fitLargeViewBelow(qreal top, bool animated);
    // The keyboard goes to an open large view, else to the window.
    void focusLargeViewOrWindow();
    QPointer<organise::SearchViewController> m_searchController;
    bool m_searchVisible = false;
    bool m_searchViewIsAnimating = false;
    // The panel's running slide: finished (its last frame applied) when the
    // slide counts as ended, so no frame of it lands afterwards.
    QPointer<QAbstractAnimation> m_searchSlide;
    int m_searchResizorInt = 0;
    QTimer *m_searchResizeTimer = nullptr;
    // The source list's pictures: the member each is kept in, and its name.
    static const std::vector<std::pair<QImage MainController::*, const char *>> &sourceListImages();
    QImage m_uploadOVImage, m_favOVImage, m_interestingOVImage, m_photosOVImage, m_setsOVImage, m_groupsOVImage,
        m_galleryOVImage;
    // Viewers (MainControllerViewers.cpp).
    bool routeViewerResult(const QString &method, const QVariant &results);
    void hideBrowserView();
    void showBrowserView();
    bool viewerIsOpen() const { return m_largeImageViewController || m_fsWinCtr; }
    // With the large view open, back and forward step through its photos;
    // true when it took the step.
    bool stepLargeView(bool forward);
    void updateLargeViewAfterRemoval(qsizetype firstRemovedIndex, const QList<std::shared_ptr<GRVflickrPhoto>> &photos);
    void fetchViewerPicturesOfSelection();
    // A finished picture: to the viewers that are built (the large view only
    // for its shown photo and the two beside it), then the neighbours' larger
    // pictures started; the grid redraws only while no viewer is open.
    void viewerPictureDidLoad(const Photo &photo, bool preloadNeighbours);
    void startRelayoutTimer(unsigned &counter);
    void flyToRow(AddTarget target, const QString &recordID, const QList<QRect> &contentRects);
    void applyViewerSetting(const QString &key, const QVariant &value);
    std::unique_ptr<viewer::LargeImageViewController> m_largeImageViewController;
    std::unique_ptr<viewer::LargeImageViewController> m_closedLargeView;
    std::unique_ptr<FullScreenHost> m_fsWinCtr;
    FullScreenHost::Maker m_fullScreenMaker = &FullScreenHost::makeWindow;
    // Set while an open large view closes for full screen: the grid does not
    // take the keyboard back.
    bool m_openingFullScreen = false;
    bool m_largeViewClosing = false;
    unsigned m_editorResizorSmall = 0;
    unsigned m_editorResizorLarge = 0;
    qint64 m_relayoutTicks = 0;
    QPointer<QWidget> m_lastAddToAnimation;
};
