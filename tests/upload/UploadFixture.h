#pragma once
// What the upload tests share: an owner that records what the page tells it
// (browser and upload messages), a hand-over that records what it is given,
// pictures written to a folder of the test, and the page shown in a window.
#include "organise/OrganiseDelegates.h"
#include "upload/UploadDelegate.h"
#include "upload/UploadImagesViewController.h"
#include "tests/browser/BrowserTestSupport.h"
#include "tests/support/TestSupport.h"
#include "platform/foundation/UserDefaults.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace uploadtest {

// Keeps a grab of the widget under GLIMMORA_SCREENSHOTS (when set), for a look by eye.
inline void grabIfAsked(QWidget *widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

using upload::UploadImagesViewController;
using Record = UploadImagesViewController::Record;
using Records = UploadImagesViewController::Records;

class RecordingOwner : public browser::ImagesViewControllerDelegate,
                       public upload::UploadDelegate,
                       public organise::OwnListsSource {
public:
    QStringList calls;
    // The sets the add-to-sets dialog offers.
    QList<std::shared_ptr<GRVflickrPhotoSet>> ownSets;
    double slider = -1;
    std::shared_ptr<GRVflickrPhotoSet> createdSet;

    bool respondsTo(browser::BrowserMessage) const override { return true; }
    void imagesViewControllerSelectionChanged(const browser::Photos &) override { calls << "selectionChanged"; }
    void addToSetControllerShouldReloadSets() override { calls << "reloadSets"; }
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
    void setSizeSliderToDoubleValue(double value) override { slider = value; }
    void downloadToDestination(const QString &) override {}

    organise::PhotoSets photoSets() override { return ownSets; }
    organise::Galleries currentGalleries() override { return {}; }
    organise::Groups currentGroups() override { return {}; }

    void uploadControllerDidFinishUpload() override { calls << "didFinishUpload"; }
    void uploadImageControllerDidCreateNewSet(const std::shared_ptr<GRVflickrPhotoSet> &set) override
    {
        calls << "didCreateNewSet";
        createdSet = set;
    }
};

class RecordingHandOver : public browser::BrowserHandOver {
public:
    QStringList calls;
    QStringList messages;

    void beginTwitterPoster(browser::ImagesViewController *) override { calls << "poster"; }
    void setTwitterMessage(const QString &message) override { messages << message; }
    void beginAddToGallery(browser::ImagesViewController *, const browser::Photo &) override {}
    void beginBlogSnippet(const browser::Photos &) override {}
    void mailHTML(const QString &, const QString &, const QString &, const QUrl &) override {}
};

// A page of its own shown in a window, with pictures written into a folder of
// the test and the caches folder pointed into it.
class PageFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        caches = folder.filePath(QStringLiteral("caches"));
        ASSERT_TRUE(QDir().mkpath(caches));
        platform::UserDefaults::standard().setObject(caches + QLatin1Char('/'), QStringLiteral("cachesPath"));
        showPage();
    }
    void TearDown() override
    {
        page.reset(); // before the window that holds its view
        window.reset();
    }
    void showPage()
    {
        page.reset();
        window.reset();
        page = std::make_unique<UploadImagesViewController>();
        window = browsertest::showInWindow(*page, &owner, &handOver);
        ASSERT_TRUE(window);
    }

    // A JPEG of the size in the test's folder (sub-folders made).
    QString writePicture(const QString &name, QSize size = {64, 48}, QColor color = Qt::darkCyan)
    {
        const QString path = folder.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(color);
        EXPECT_TRUE(picture.save(path, "JPEG"));
        return path;
    }
    // A record of an in-memory picture.
    static Record memoryRecord(const QString &title)
    {
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        auto record = GRVUploadImage::initWithImage(picture, title);
        return record;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Record &record : page->allImages())
            out << record->title();
        return out;
    }
    void select(const QList<qsizetype> &indexes) { page->browserView()->setSelectionIndexes(indexes, false); }

    QTemporaryDir folder;
    QString caches;
    RecordingOwner owner;
    RecordingHandOver handOver;
    std::unique_ptr<UploadImagesViewController> page;
    std::unique_ptr<QWidget> window;
};

} // namespace uploadtest
