#pragma once
// The upload list's page, at its least: the grid of the files queued for
// upload (GRVUploadImage records), filled, reordered and emptied as the
// photo lists are, with its editing state and whether an upload run is under
// way. The metadata editors and the run itself build on it.
#include "upload/GRVUploadImage.h"
#include "browser/ImagesViewController.h"

namespace upload {

class UploadImagesViewController : public browser::ImagesViewController {
    Q_OBJECT
public:
    using Record = std::shared_ptr<GRVUploadImage>;
    using Records = QList<Record>;

    explicit UploadImagesViewController(const QString &nibName = QStringLiteral("UploadImages"),
                                        QObject *parent = nullptr);

    // Replaces the list (entries as for addImages).
    void setImages(const QVariantList &entries);
    // Adds paths (files that are photos or videos, folders walked) and
    // records; a file already queued is skipped. Nothing while a run is under way.
    void addImages(const QVariantList &entries);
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

private:
    void appendPath(const QString &path, Records &added);
    bool isQueued(const QString &path) const;

    Records m_records;
    bool m_canEdit = true;
    bool m_uploadRunActive = false;
};

} // namespace upload
