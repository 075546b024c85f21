#pragma once
// The upload list's page, at its least: the grid of the files queued for
// upload (GRVUploadImage records), filled, reordered and emptied as the
// photo lists are, with its editing state and whether an upload run is under
// way. The metadata editors and the run itself build on it.
#include "upload/GRVUploadImage.h"
#include "browser/ImagesViewController.h"
#include "upload/FileAddingErrorWindowController.h"
#include "upload/ImageEditorViewController.h"
#include "upload/RAWConverterWindowController.h"

#include <QDBusConnection>
#include <QFileDialog>
#include <QSet>

namespace upload {

class ScreenshotPortal;

class UploadImagesViewController : public browser::ImagesViewController,
                                   public platform::ui::ImageBrowserDraggingDestination,
                                   public RAWConverterDelegate,
                                   public FileAddingErrorDelegate,
                                   public ImageEditorDelegate {
    Q_OBJECT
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
    // The intake of paths (folders walked), images, records and {"path",
    // "title"} dictionaries. Nothing while a run is under way. A file already
    // queued is skipped; unsupported files and too-big movies are refused in
    // the refused-files sheet; RAW and Photoshop files and too-big pictures go
    // to the RAW converter first (the refused files wait for its result).
    // The new records are appended (at the drop position during a drop) and
    // the last is selected.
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
    // The page's bar the editor slides over (the metadata panel's bar).
    void setMainSelectionView(QWidget *bar) { m_mainSelectionView = bar; }
    void imageBrowserCellWasDoubleClickedAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index) override;
    void imageEditorViewControllerDidAccept(ImageEditorViewController *editor) override;
    void imageEditorViewControllerDidCancel(ImageEditorViewController *editor) override;
    // ---- end of the intake ----
    Records allUploadImages() const { return m_records; }
    Records selectedUploadImages() const;
    // Removes the selected entries while the list may be edited.
    void remove();
    void removeAllUploadImages();

    bool canEdit() const { return m_canEdit; }
    // Leaves the after-upload state so that new files can be added.
    void checkForCleanup();
    void setUploadingDoneMode();
    // An upload run is under way (the run sets it while it sends).
    bool isUploadRunActive() const { return m_uploadRunActive; }
    void setUploadRunActive(bool active) { m_uploadRunActive = active; }

    qsizetype numberOfItemsInImageBrowser(platform::ui::ImageBrowserView *browser) override;
    std::shared_ptr<const platform::ui::ImageBrowserItem>
    imageBrowserItemAtIndex(platform::ui::ImageBrowserView *browser, qsizetype index) override;
    bool imageBrowserMoveItemsAtIndexesToIndex(platform::ui::ImageBrowserView *browser, const QList<qsizetype> &indexes,
                                               qsizetype destinationIndex) override;
    void imageBrowserRemoveItemsAtIndexes(platform::ui::ImageBrowserView *browser,
                                          const QList<qsizetype> &indexes) override;

protected:
    void awakeFromNib() override;

private:
    // ---- The intake (UploadIntake.cpp) ----
    struct Intake;
    void takePath(const QString &path, Intake &intake) const;
    QStringList imageAndVideoContentsOfFolderAtPath(const QString &path, const QSet<QString> &queued) const;
    void insertRecords(const Records &records);
    void showRefusedFiles(const QStringList &tooBig, const QStringList &unsupported);
    void queueScreenshot(const QImage &image);

    std::unique_ptr<RAWConverterWindowController> m_rawConverter;
    std::unique_ptr<FileAddingErrorWindowController> m_addingError;
    QPointer<QFileDialog> m_openPanel;
    std::unique_ptr<ScreenshotPortal> m_screenshotPortal;
    bool m_wasDropped = false;
    std::unique_ptr<ImageEditorViewController> m_editCtr;
    QList<QPointer<ImageEditorViewController>> m_endedEditors; // sliding out
    QPointer<QWidget> m_mainSelectionView;
    void editorEnded(ImageEditorViewController *editor);
    // ---- end of the intake ----

    Records m_records;
    bool m_canEdit = true;
    bool m_uploadRunActive = false;
};

} // namespace upload
