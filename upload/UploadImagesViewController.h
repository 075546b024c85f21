#pragma once
// The upload list's page: the grid of the files queued for upload
// (GRVUploadImage records) beside the editors of the selected records'
// metadata, the upload run that sends them, and the after-upload mode that
// offers sets, groups and sharing for what was sent.
#include "upload/GRVUploadImage.h"
#include "client/GRVflickr.h"
#include "browser/ImagesViewController.h"
#include "organise/MapWindows.h"
#include "organise/OrganiseDelegates.h"
#include "upload/FileAddingErrorWindowController.h"
#include "upload/ImageEditorViewController.h"
#include "upload/RAWConverterWindowController.h"

#include <QDBusConnection>
#include <QFileDialog>
#include <QSet>

#include "platform/ui/Controls.h"
#include "platform/ui/TextViews.h"

#include <QHash>
#include <QAbstractAnimation>
#include <optional>

class QTimer;

namespace platform::media {
class MovieFrameReader;
}

namespace platform {
class WorkerGroup;
}

namespace upload {

class ScreenshotPortal;
class UploadDelegate;
class UploadImageBrowserView;
class UploadRun;
class UploadStatusController;

class UploadImagesViewController : public browser::ImagesViewController,
                                   public organise::AddToSetsWindowControllerDelegate,
                                   public organise::AddToGroupsWindowControllerDelegate,
                                   public organise::TagManagementControllerDelegate,
                                   public organise::AddLocationSheetDelegate,
                                   public platform::ui::ImageBrowserDraggingDestination,
                                   public platform::ui::TokenFieldDelegate,
                                   public GRVflickrDelegate,
                                   public RAWConverterDelegate,
                                   public FileAddingErrorDelegate,
                                   public ImageEditorDelegate {
    Q_OBJECT
    // ---- the page's outlets
    Q_PROPERTY(platform::ui::View *mainSelectionView MEMBER m_mainSelectionView)
    Q_PROPERTY(platform::ui::View *addToSetsView MEMBER m_addToSetsView)
    Q_PROPERTY(platform::ui::View *searchView MEMBER m_searchView)
    Q_PROPERTY(platform::ui::View *browserArea MEMBER m_browserArea)
    Q_PROPERTY(platform::ui::TextField *titleField MEMBER m_titleField)
    Q_PROPERTY(platform::ui::TextView *textView MEMBER m_textView)
    Q_PROPERTY(platform::ui::TokenField *tagsField MEMBER m_tagsField)
    Q_PROPERTY(platform::ui::DatePicker *dateTakenPicker MEMBER m_dateTakenPicker)
    Q_PROPERTY(platform::ui::DatePicker *datePostedPicker MEMBER m_datePostedPicker)
    Q_PROPERTY(platform::ui::Checkbox *publicBox MEMBER m_publicBox)
    Q_PROPERTY(platform::ui::Checkbox *familyBox MEMBER m_familyBox)
    Q_PROPERTY(platform::ui::Checkbox *friendBox MEMBER m_friendBox)
    Q_PROPERTY(platform::ui::PopUpButton *hiddenPopUp MEMBER m_hiddenPopUp)
    Q_PROPERTY(platform::ui::PopUpButton *safetyPopUp MEMBER m_safetyPopUp)
    Q_PROPERTY(platform::ui::PopUpButton *contentPopUp MEMBER m_contentPopUp)
    Q_PROPERTY(platform::ui::PopUpButton *licensePopUp MEMBER m_licensePopUp)
    Q_PROPERTY(QPushButton *startUploadButton MEMBER m_startUploadButton)
    Q_PROPERTY(QPushButton *makeNoteButton MEMBER m_makeNoteButton)
    Q_PROPERTY(QPushButton *editButton MEMBER m_editButton)
    Q_PROPERTY(QPushButton *addToSetButton MEMBER m_addToSetButton)
    Q_PROPERTY(QPushButton *addToGroupButton MEMBER m_addToGroupButton)
    Q_PROPERTY(QPushButton *addTagButton MEMBER m_addTagButton)
    Q_PROPERTY(QPushButton *mapButton MEMBER m_mapButton)
    Q_PROPERTY(QPushButton *removeButton MEMBER m_removeButton)
    // ---- end of the page's outlets

public:
    using Record = std::shared_ptr<GRVUploadImage>;
    using Records = QList<Record>;

    explicit UploadImagesViewController(const QString &nibName = QStringLiteral("UploadImages"),
                                        QObject *parent = nullptr);
    ~UploadImagesViewController() override;

    // ---- The intake (UploadIntake.cpp) ----
    // Replaces the list: paths become records titled with the file's name
    // without extension, images records titled "Untitled", records are kept;
    // then they go through addImages.
    void setImages(const QVariantList &entries);
    // A list's file brought back in parts (a long list, whose records are
    // made away from the window's thread): the list is emptied, and until
    // the restore ends the page takes no other files (they wait, and come
    // after the list's records), starts no run (a start asked meanwhile
    // waits for the end, when `goOn`) and selects nothing of its own. Each
    // part is appended in order, as setImages takes records back; the parts
    // come without a file queued twice (their maker drops a repeated one,
    // so that no part pays for a look through the parts before it).
    void beginRestoringList();
    void appendRestoredRecords(const Records &records);
    void endRestoringList(bool goOn);
    bool isRestoringList() const { return m_restoringList; }
    // The intake of paths (folders walked), images, records, {"path",
    // "title"} dictionaries and {"refused": path} dictionaries (files refused
    // before they came, listed in the refused-files sheet). Nothing while a
    // run is under way. A file already
    // queued is skipped; unsupported files and too-big movies are refused in
    // the refused-files sheet, as are pictures whose header does not read;
    // RAW and Photoshop files and too-big pictures go
    // to the RAW converter first (the refused files wait for its result).
    // The new records are appended (at the drop position during a drop) and
    // the last is selected. Entries that come while a conversion or the
    // refused-files sheet is open wait until it has ended.
    void addImages(const QVariantList &entries);
    // One path, image or record without the intake rules (a movie over the
    // limit is not added); at the drop position while a drop is added.
    void addImage(const QVariant &entry);
    // The open panel (window-modal, several files) and "Add Folder…" (the
    // panel choosing one folder); the chosen paths reach addImages 0.6 s after OK.
    Q_INVOKABLE void open();
    Q_INVOKABLE void addFolder();
    QFileDialog *openPanel() const { return m_openPanel; }
    // A screenshot through the desktop's portal, queued as "Screenshot"
    // (content type 2) from "rawConverts"; nothing when cancelled.
    Q_INVOKABLE void takeScreenshot();
    // Whether a screenshot portal answers on the session bus (or the bus set).
    bool canTakeScreenshot() const;
    void setPortalBus(const QDBusConnection &bus);
    bool wasDropped() const { return m_wasDropped; }
    RAWConverterWindowController *rawConverter() const { return m_rawConverter.get(); }
    FileAddingErrorWindowController *addingErrorController() const { return m_addingError.get(); }

    Qt::DropAction draggingEntered(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    Qt::DropAction draggingUpdated(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    bool performDragOperation(platform::ui::ImageBrowserView *browser, const QMimeData *pasteboard) override;
    qsizetype imageBrowserWriteItemsAtIndexesToPasteboard(platform::ui::ImageBrowserView *browser,
                                                          const QList<qsizetype> &indexes,
                                                          QMimeData *pasteboard) override;
    void rawConverterControllerDidConvertFiles(RAWConverterWindowController *controller,
                                               const QVariantList &convertedFiles, const QStringList &tooBigFiles,
                                               const QStringList &unrecognizedFiles) override;
    void fileAddingControllerEndedWithResolvedItemPaths(FileAddingErrorWindowController *controller,
                                                        const QVariantList &items) override;
    // The image editor of the first selected record (narrowing the selection
    // to it), for a picture in memory or a file of a type the editor writes;
    // a double click opens it too while the list may be edited.
    Q_INVOKABLE void edit();
    ImageEditorViewController *imageEditor() const { return m_editCtr.get(); }
    void imageBrowserCellWasDoubleClickedAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index) override;
    void imageEditorViewControllerDidAccept(ImageEditorViewController *editor) override;
    void imageEditorViewControllerDidCancel(ImageEditorViewController *editor) override;
    // Whether files that no record names may still be read: files being taken
    // in (a conversion, the refused-files sheet, entries waiting for either)
    // or a record's earlier file, to which the open image editor can go back.
    bool isUsingFilesBesideItsRecords() const;
    // ---- end of the intake ----

    // ---- the list, its selection and its editors
    Records allImages() const { return m_records; }
    // What the grid shows: every record while the list is edited; in the
    // after-upload mode only what the service confirmed.
    Records shownRecords() const;
    Records selectedPhotos() const;
    // Removes the selected entries while the list may be edited; files the
    // program made itself are deleted with them.
    Q_INVOKABLE void remove();
    void removeImages(const Records &records);
    void removeAllImages();
    void removeAllUploadedImages();
    // The editors' "dateChanged" action: the sender's date goes to every
    // selected record.
    Q_INVOKABLE void dateChanged(QObject *sender);
    // ---- end of the list block

    bool canEdit() const { return m_canEdit; }
    // Leaves the after-upload state so that new files can be added.
    void checkForCleanup();
    void setUploadingDoneMode();
    // An upload run is under way (the run sets it while it sends).
    bool isUploadRunActive() const { return m_uploadRunActive; }
    // Once a run is over, what was handed over meanwhile is taken.
    void setUploadRunActive(bool active);

    qsizetype numberOfItemsInImageBrowser(platform::ui::ImageBrowserView *browser) override;
    std::shared_ptr<const platform::ui::ImageBrowserItem>
    imageBrowserItemAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index) override;
    bool imageBrowserMoveItemsAtIndexesToIndex(platform::ui::ImageBrowserView *browser, const QList<qsizetype> &indexes,
                                               qsizetype destinationIndex) override;
    void imageBrowserRemoveItemsAtIndexes(platform::ui::ImageBrowserView *browser,
                                          const QList<qsizetype> &indexes) override;

    // ---- the page's delegate calls and panels
    void imageBrowserSelectionDidChange(platform::ui::ImageBrowserView *browser) override;
    // The owner's upload side (the browser delegate cast), or null.
    UploadDelegate *uploadDelegate() const;
    // Tells the owner that the user changed the list, so that it saves it:
    // before this returns, or once typing pauses (an edited field) or the
    // field that was typed in loses the keyboard (noteTypingEnded).
    void noteListChanged();
    void noteListEdited();
    void noteTypingEnded();
    // The upload run changed how far some records got (a ticket set or
    // cleared, a failure, a photo that may have arrived, or did; the run's
    // end): the list is saved once the event ends, and the grid, which keeps
    // what each cell showed, draws their new state (while a run sends, a few
    // times a second).
    void noteProgressChanged();
    // Calls `then` once the changes noted so far are on disk, or their save
    // failed (`failure` says why); at once without an owner that saves.
    void whenListSaved(std::function<void(const QString &failure)> then);
    platform::ui::View *mainSelectionView() const { return m_mainSelectionView; }
    platform::ui::View *addToSetsView() const { return m_addToSetsView; }
    // ---- end of the page's delegate calls and panels

    // ---- the run and the after-upload mode
    // The start button: checks the movie rule, then shows the progress sheet
    // and stages and sends every queued file.
    Q_INVOKABLE void startUpload();
    // The progress sheet's cancel.
    void uploadDidCancelWhileUploading();
    // What an earlier run left open (pending tickets, photos that may have
    // arrived) is settled with the service, nothing sent: for the restored
    // list, once the client is signed in.
    void settleWaitingRecords();
    // Kept unshown by its owner, which settles what the list left waiting
    // while another row is shown: the run shows no sheet and asks nothing
    // (a question waits until the page is shown). Shown again, the sheet of
    // the run under way comes up, or what the run kept to tell is told.
    void setUnshown(bool unshown);
    bool isUnshown() const { return m_unshown; }
    // The settling under way stops waiting for the service (what it has not
    // heard of stays waiting, settled next time) and ends once the steps on
    // the photos already confirmed have (the quit waits for that).
    void wrapUpSettling();
    // The progress sheet while a run is under way, else null.
    UploadStatusController *uploadStatusController() const;
    // Leaves the after-upload mode: the sent records and the staged files go.
    Q_INVOKABLE void doneAddingToSetsAndGroups();
    Q_INVOKABLE void addToPhotosets();
    Q_INVOKABLE void addToGroups();
    Q_INVOKABLE void share(QObject *sender);
    Q_INVOKABLE void writeEmail();
    Q_INVOKABLE void twitterIt();
    Q_INVOKABLE void showOnFlickr();
    // The tweet offered for what was sent; null while the photostream's short
    // address is still being asked for.
    QString initialTwitterMessage();
    // The tags and location editors' dialogs.
    Q_INVOKABLE void showTagManager();
    Q_INVOKABLE void showMaps();
    // The run's state, for the owner and tests.
    UploadRun *run() const { return m_run.get(); }
    // The photos this program uploaded or matched to a record, with when it
    // learnt of each: none is ever taken for another record's photo. Kept
    // with the list (the owner saves and restores them), and forgotten a day
    // before the oldest attempt still in doubt, whose photo they cannot be.
    QMap<QString, QDateTime> knownPhotos() const { return m_knownPhotos; }
    void setKnownPhotos(const QMap<QString, QDateTime> &photos) { m_knownPhotos = photos; }
    void notePhotoKnown(const QString &photoID);
    void notePhotosKnown(const QStringList &photoIDs);
    // The list's file keeps them under "knownPhotos" (identifier to when).
    void writeKnownPhotos(QVariantMap &list) const;
    void readKnownPhotos(const QVariantMap &list);
    // The signed-in account: its user identifier and name (empty when signed out).
    static std::pair<QString, QString> currentAccount();
    // Queued under another account than the signed-in one: neither shown
    // ready nor sent without the user's say.
    static bool isOfAnotherAccount(const GRVUploadImage &record);
    QMenu *shareMenu() const { return m_shareMenu; }
    // The sets and groups dialogs of the after-upload panel.
    organise::AddToSetsWindowController *setsDialog() const { return m_setsDialog.get(); }
    organise::AddToGroupsWindowController *groupsDialog() const { return m_groupsDialog.get(); }
    organise::OwnListsSource *ownListsSource() override;
    void addToSetsWindowControllerWantsToAddToSets(organise::AddToSetsWindowController *dialog,
                                                   const organise::PhotoSets &sets, qsizetype allSetsCount) override;
    // The sets the dialog made (those it did not offer) are reported as the
    // service's creation results, then the owner is asked to read the sets again.
    void addToSetsWindowControllerDidCreateSets(const organise::PhotoSets &sets) override;
    // The service's results for the page: a set made at its request
    // ("flickrCreatePhotoSetWithTitle", the set) becomes the set to add to
    // and goes to the owner at once; a set list
    // ("flickrRetrievePhotoSetsForUserWithUserID") is kept.
    void flickrMethodReturnedResults(const QString &method, const QVariant &results) override;
    std::shared_ptr<GRVflickrPhotoSet> setToAddTo() const { return m_setToAddTo; }
    QList<std::shared_ptr<GRVflickrPhotoSet>> sets() const { return m_sets; }
    void addToSetsWindowControllerDidCancel(organise::AddToSetsWindowController *dialog) override;
    void addToGroupsWindowControllerWantsToAddToGroups(organise::AddToGroupsWindowController *dialog,
                                                       const organise::Groups &groups) override;
    void addToGroupsWindowControllerDidCancel(organise::AddToGroupsWindowController *dialog) override;
    // The place the user gave on the map: every selected record is placed there.
    void addLocationControllerReturnedLatitude(organise::AddLocationSheet *sheet, const QString &latitude,
                                               const QString &longitude) override;
    // The tag manager's questions and answer.
    organise::TagManagementController *tagManager() const;
    QStringList exifDataForSelectedPhoto() override;
    QStringList tagManagerNeedsAppliedTags(organise::TagManagementController *controller) override;
    void tagManagementControllerWantsToAddTagsToSelectedPhotos(organise::TagManagementController *controller,
                                                               const QStringList &tags) override;
    // The tags field's questions: the user's tags as completions, no tag
    // twice, and the standard-tags menu of each tag.
    QStringList tokenFieldCompletionsForSubstring(platform::ui::TokenField *field, const QString &substring,
                                                  int tokenIndex) override;
    QStringList tokenFieldShouldAddObjects(platform::ui::TokenField *field, const QStringList &tokens,
                                           int index) override;
    std::unique_ptr<QMenu> tokenFieldMenuForRepresentedObject(platform::ui::TokenField *field,
                                                              const QString &token) override;
    // ---- end of the run and the after-upload mode

protected:
    void awakeFromNib() override;

private:
    // ---- The intake (UploadIntake.cpp) ----
    struct Intake;
    struct FoundFile;
    // Called once the view is loaded: drops, the add and screenshot buttons.
    void setUpIntake();
    // Not while an upload run is under way.
    bool isTakingFiles() const;
    void takeFile(FoundFile file, Intake &intake) const;
    // Adds the photos and movies in a folder and its sub-folders not yet
    // queued to the intake's folder contents.
    void imageAndVideoContentsOfFolderAtPath(const QString &path, Intake &intake) const;
    void insertRecords(const Records &records);
    void showRefusedFiles(const QStringList &tooBig, const QStringList &unsupported);
    // Kept records whose files are no longer as they were queued (gone, no
    // longer a picture): named in one alert, once the page is shown.
    void noteChangedFiles(const Records &records);
    // Looks at the files of records the list brings back (a start) on a
    // worker, as a run would, and marks and names those that are no longer
    // as they were queued when the answers come.
    void checkRestoredFiles(const Records &records);
    void tellChangedFiles();
    QStringList m_changedFiles; // lines of the alert not shown yet
    // Once the conversion or the refused-files sheet has ended: `first`, then
    // what arrived meanwhile, through the intake.
    void takeWaitingEntries(const QVariantList &first);
    void queueScreenshot(const QImage &image);

    std::unique_ptr<RAWConverterWindowController> m_rawConverter;
    std::unique_ptr<FileAddingErrorWindowController> m_addingError;
    // Why the intake refused the files the refused-files sheet is to show, by path.
    QHash<QString, QString> m_refusalReasons;
    QVariantList m_waitingEntries; // arrived while one of the two was open
    QPointer<QFileDialog> m_openPanel;
    ScreenshotPortal *m_screenshotPortal = nullptr; // kept for the process
    bool m_wasDropped = false;
    bool m_restoring = false; // the records come back from the list's file
    bool m_restoringList = false; // ... in parts, from beginRestoringList to its end
    bool m_uploadAfterRestore = false; // the start button was pressed meanwhile
    Records m_restoredToCheck;     // ... their records whose files are looked at at its end
    std::unique_ptr<ImageEditorViewController> m_editCtr;
    QList<QPointer<ImageEditorViewController>> m_endedEditors; // sliding out
    void editorEnded(ImageEditorViewController *editor);
    // ---- end of the intake ----

    // ---- the list's helpers
    void reloadAndSelect(qsizetype index);
    // The grid after the mode changed, the records that were selected still selected.
    void showRecordsOfMode(const Records &selected);
    void enableEditors(bool enabled);
    void showSelectionInEditors();
    void connectEditors();
    // Applies an edit to every selected record; one `typed` is saved once
    // typing pauses or ends, any other at once.
    void editSelected(const std::function<void(GRVUploadImage &)> &edit, bool typed = false);
    QTimer *m_editSaveTimer = nullptr;
    QTimer *m_progressRedraw = nullptr; // the grid's next reload while a run sends
    // ---- end of the list's helpers

    Records m_records;
    bool m_canEdit = true;
    bool m_uploadRunActive = false;
    bool m_unshown = false;

    // ---- the page's outlets
    platform::ui::View *m_mainSelectionView = nullptr;
    platform::ui::View *m_addToSetsView = nullptr;
    platform::ui::View *m_searchView = nullptr;
    platform::ui::View *m_browserArea = nullptr;
    platform::ui::TextField *m_titleField = nullptr;
    platform::ui::TextView *m_textView = nullptr;
    platform::ui::TokenField *m_tagsField = nullptr;
    platform::ui::DatePicker *m_dateTakenPicker = nullptr;
    platform::ui::DatePicker *m_datePostedPicker = nullptr;
    platform::ui::Checkbox *m_publicBox = nullptr;
    platform::ui::Checkbox *m_familyBox = nullptr;
    platform::ui::Checkbox *m_friendBox = nullptr;
    platform::ui::PopUpButton *m_hiddenPopUp = nullptr;
    platform::ui::PopUpButton *m_safetyPopUp = nullptr;
    platform::ui::PopUpButton *m_contentPopUp = nullptr;
    platform::ui::PopUpButton *m_licensePopUp = nullptr;
    QPushButton *m_startUploadButton = nullptr;
    QPushButton *m_makeNoteButton = nullptr;
    QPushButton *m_editButton = nullptr;
    QPushButton *m_addToSetButton = nullptr;
    QPushButton *m_addToGroupButton = nullptr;
    QPushButton *m_addTagButton = nullptr;
    QPushButton *m_mapButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    bool m_showingSelection = false;
    // Movie cells' frames at 1 s, by path (null while being read).
    QHash<QString, QImage> m_posters;
    QPointer<platform::media::MovieFrameReader> m_frames;
    // ---- end of the page's outlets

    // ---- the run
    friend class UploadRun;
    // The uploaded records of the selection, or of the whole list without one.
    Records uploadedOfSelection() const;
    // Leaving the after-upload mode: the image editor's pictures in the
    // folder that no record still to be sent or settled names go.
    void removeEditedPicturesNoRecordKeeps(const QString &folder) const;
    void askPhotostreamTweet();
    std::unique_ptr<UploadRun> m_run;
    QMap<QString, QDateTime> m_knownPhotos;
    QPointer<QMenu> m_shareMenu;
    QString m_photostreamTweet;
    bool m_askingPhotostreamTweet = false;
    bool m_posterWaitsForTweet = false;
    // The placeholder photos of the selected uploaded records (titled for groups).
    organise::Photos placeholdersOfSelection(bool titled) const;
    std::shared_ptr<organise::AddToSetsWindowController> m_setsDialog;
    std::shared_ptr<organise::AddToGroupsWindowController> m_groupsDialog;
    std::shared_ptr<GRVflickrPhotoSet> m_setToAddTo;
    QList<std::shared_ptr<GRVflickrPhotoSet>> m_sets;
    QPointer<QObject> m_tagManager;
    // The page's columns as the interface file lays them out (the editing
    // mode), with the page's size then: each mode's frames at any page size
    // follow from them, whatever a slide between the modes met on its way
    // (the window resized while it ran).
    struct NibLayout {
        QSizeF page;
        QRectF panel, area, search;
    };
    std::optional<NibLayout> m_nibLayout;
    struct ModeFrames {
        QRectF panel, area, search;
    };
    ModeFrames framesOfMode(bool afterUpload) const;
    // Slides the panels, the grid's area and the filter's column into the
    // mode's places; once the slide has ended they are set from the page's
    // size then, and the panel that left is hidden.
    void slideToMode(bool afterUpload);
    void settleMode();
    QPointer<QAbstractAnimation> m_modeSlide;
    quint64 m_modeSlides = 0;
    // ---- end of the run

    // The checks of the restored records' files (checkRestoredFiles): their
    // answers are dropped once the page goes; the workers are joined first.
    std::shared_ptr<int> m_checksAlive = std::make_shared<int>(0);
    std::unique_ptr<platform::WorkerGroup> m_fileChecks;
};

} // namespace upload
