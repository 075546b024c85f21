#pragma once
// The upload page shown in a window with a recording delegate, for the
// intake's tests, and the files they add.
#include "tests/browser/BrowserTestSupport.h"
#include "tests/upload/UploadTestSupport.h"
#include "upload/UploadImagesViewController.h"

#include <QFileInfo>
#include <QImage>

namespace uploadtest {

// The application controller's stand-in: counts selection changes, ignores the rest.
class RecordingPageDelegate : public browser::ImagesViewControllerDelegate {
public:
    void imagesViewControllerSelectionChanged(const browser::Photos &) override { ++selectionChanges; }
    int selectionChanges = 0;

    void imageControllerShowAllPhotosOfUser(QAction *) override {}
    void imageControllerFindSimilar(QAction *) override {}
    void imageControllerFindSimilarGeo(QAction *) override {}
    void imageControllerShowMapForSelectedItem(QAction *) override {}
    void showDetails(QAction *) override {}
    void toolbarShowOnFlickr(QAction *) override {}
    void toolbarShowStreamsOnFlickr(QAction *) override {}
    void goLeftPage() override {}
    void goRightPage() override {}
    void toolbarDelete(browser::ImagesViewController *) override {}
    void imagesViewControllerFailedToAddPicturesToFavoritesDueToLackOfAuthorization() override {}
    void imagesViewControllerWantsFullScreen() override {}
    void addToGalleryControllerAddedPhotosToGallery(const std::shared_ptr<GRVflickrGallery> &,
                                                    const QList<QRect> &) override
    {
    }
    QString URLForCurrentSelection() override { return {}; }
    std::shared_ptr<GRVflickrGroup> currentlySelectedGroup() override { return nullptr; }
    std::shared_ptr<GRVflickrGallery> currentlySelectedGallery() override { return nullptr; }
    std::shared_ptr<GRVflickrPhotoSet> currentlySelectedPhotoset() override { return nullptr; }
    std::shared_ptr<GRVflickrUser> currentlySelectedContact() override { return nullptr; }
    void goLeft() override {}
    void goRight() override {}
    void toolbarDoDownload() override {}
    void setSizeSliderToDoubleValue(double) override {}
    void downloadToDestination(const QString &) override {}
};

// Nothing is handed over from the upload page.
class NoHandOver : public browser::BrowserHandOver {
public:
    void beginAddToGallery(browser::ImagesViewController *, const browser::Photo &) override {}
    void beginTwitterPoster(browser::ImagesViewController *) override {}
    void setTwitterMessage(const QString &) override {}
    void beginBlogSnippet(const browser::Photos &) override {}
    void mailHTML(const QString &, const QString &, const QString &, const QUrl &) override {}
};

class IntakeFixture : public ScratchFixture {
public:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        page = std::make_unique<upload::UploadImagesViewController>(QStringLiteral("PhotoList"));
        window = browsertest::showInWindow(*page, &delegate, &handOver);
        ASSERT_TRUE(window);
    }
    void TearDown() override
    {
        page.reset(); // before the window that holds its view
        window.reset();
        ScratchFixture::TearDown();
    }

    QString picture(const QString &name, QSize size = QSize(40, 30), QColor colour = Qt::darkCyan) const
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString file = path(name);
        QDir().mkpath(QFileInfo(file).absolutePath());
        EXPECT_TRUE(image.save(file));
        return file;
    }
    QString text(const QString &name) const
    {
        const QString file = path(name);
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("just words\n");
        return file;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const auto &record : page->allUploadImages())
            out.append(record->title());
        return out;
    }
    QStringList queuedPaths() const
    {
        QStringList out;
        for (const auto &record : page->allUploadImages())
            out.append(record->filePath());
        return out;
    }
    // The refused-files sheet's rows: the file's name and the key of its text.
    QStringList refusedRows() const
    {
        QStringList out;
        if (auto *sheet = page->addingErrorController())
            for (int i = 0; i < sheet->rows()->count(); ++i)
                out.append(QFileInfo(sheet->rows()->row(i).filePath()).fileName() + QLatin1Char(' ')
                           + sheet->rows()->row(i).errorKey());
        return out;
    }
    QStringList converting() const
    {
        QStringList out;
        if (auto *converter = page->rawConverter())
            for (const QString &file : converter->filesToConvert())
                out.append(QFileInfo(file).fileName());
        return out;
    }
    QList<qsizetype> selection() const { return page->browserView()->selectionIndexes(); }

    RecordingPageDelegate delegate;
    NoHandOver handOver;
    std::unique_ptr<upload::UploadImagesViewController> page;
    std::unique_ptr<QWidget> window;
};

} // namespace uploadtest
