#pragma once
// What the viewer tests share: photos with cached files written in the test,
// a recording owner standing in for the application controller and the
// full-screen window controller, and the large view in a window of 800 by 500.
#include "viewer/FullScreenView.h"
#include "viewer/LargeImageViewController.h"
#include "client/GRVflickrPhoto.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/View.h"
#include "tests/client/PictureFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QWidget>
#include <functional>
#include <memory>

namespace viewertest {

using viewer::Photo;
using viewer::Photos;

// Stands in for the application controller and the full-screen window
// controller: every message is written down as a line of text.
class RecordingOwner : public viewer::LargeImageViewControllerDelegate, public viewer::FullScreenViewDelegate {
public:
    QStringList heard;
    bool answers = true;

    bool respondsTo(viewer::ViewerMessage) const override { return answers; }
    void largeImageViewControllerKeyWasPressed(qint64 index) override { heard << QStringLiteral("key %1").arg(index); }
    void largeImageViewControllerCanceled() override { heard << QStringLiteral("canceled"); }
    void showcurrentbrowserviewcontrollerhideno() override { heard << QStringLiteral("showBrowser"); }
    void cancelAnimationEnded() override { heard << QStringLiteral("cancelAnimationEnded"); }
    void goLeft() override { heard << QStringLiteral("goLeft"); }
    void goRight() override { heard << QStringLiteral("goRight"); }
    void fullscreenWantsToDownload() override { heard << QStringLiteral("download"); }
    void largeImageViewShowAllPhotosByUser() override { heard << QStringLiteral("allByUser"); }
    void largeImageViewFindSimilar() override { heard << QStringLiteral("findSimilar"); }
    void imageControllerFindSimilarGeo(QAction *) override { heard << QStringLiteral("findGeo"); }
    void imageControllerShowMapForSelectedItem(QAction *) override { heard << QStringLiteral("map"); }
    void largeImageViewAddToFav() override { heard << QStringLiteral("addToFav"); }
    void imagesViewControllerWantsFullScreen() override { heard << QStringLiteral("fullScreen"); }
    void showDetails(QAction *) override { heard << QStringLiteral("details"); }

    void indexChangedToPhoto(const Photo &photo) override { heard << QStringLiteral("index ") + photo->photoID(); }
    void canDownloadPhoto(bool can) override { heard << QStringLiteral("canDownload %1").arg(can); }
    void closeDownFullScreen() override { heard << QStringLiteral("closeDown"); }
    void fullScreenViewMouseMoved(QMouseEvent *) override { heard << QStringLiteral("mouseMoved"); }
    viewer::LargeImageViewControllerDelegate *delegate() override { return this; }

    int count(const QString &line) const { return int(heard.count(line)); }
};

// A picture file of one colour (JPEG).
inline void writePicture(const QString &path, const QSize &size, const QColor &color)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(picturetest::pictureBytes(size, color));
}

// The red level of an image's centre.
inline int redAtCentre(const QImage &image)
{
    return image.isNull() ? -1 : qRed(image.pixel(image.width() / 2, image.height() / 2));
}

// Keeps a grab under GLIMMORA_SCREENSHOTS (when set), for a look by eye.
inline void keep(const QImage &grab, const QString &name)
{
    const QString folder = qEnvironmentVariable("GLIMMORA_SCREENSHOTS");
    if (!folder.isEmpty())
        grab.save(QDir(folder).filePath(name));
}

class ViewerFixture : public picturetest::PictureFixture {
protected:
    void SetUp() override
    {
        picturetest::PictureFixture::SetUp();
        defaults().setInteger(1, QStringLiteral("thumbnailQuality"));
        defaults().setBool(false, QStringLiteral("shouldShowBorders"));
    }
    void TearDown() override
    {
        controller.reset();
        window.reset();
        defaults().removeObjectForKey(QStringLiteral("shouldShowBorders"));
        defaults().removeObjectForKey(QStringLiteral("thumbnailQuality"));
        picturetest::PictureFixture::TearDown();
    }

    static platform::UserDefaults &defaults() { return platform::UserDefaults::standard(); }

    // A public photo of "Ann" offering a thumbnail and a medium size (the
    // medium of `medium` pixels); `edit` changes the fields first.
    Photo photo(const QString &id, const std::function<void(GRVflickrPhoto::Fields &)> &edit = {},
                const QSize &medium = QSize(500, 375))
    {
        GRVflickrPhoto::Fields f;
        f.photoID = id;
        f.owner = QStringLiteral("Ann");
        f.ownerID = QStringLiteral("11@N01");
        f.secret = QStringLiteral("s") + id;
        f.server = QStringLiteral("65535");
        f.farm = QStringLiteral("5");
        f.title = QStringLiteral("Photo ") + id;
        f.media = QStringLiteral("photo");
        f.isPublic = true;
        f.website = QStringLiteral("https://www.flickr.com/photos/11@N01/%1/").arg(id);
        f.imageURLs = {
            entry(QStringLiteral("Thumbnail"), 100, 75, farmPath(id.toStdString(), "s", "_t")),
            entry(QStringLiteral("Medium"), medium.width(), medium.height(), farmPath(id.toStdString(), "s", "")),
        };
        if (edit)
            edit(f);
        return GRVflickrPhoto::photoWithFields(std::move(f));
    }
    // The fitting file (the thumbnail) and the larger one (the medium) in the cache.
    static void cacheFitting(const Photo &p, const QColor &color = QColor(0, 200, 0))
    {
        writePicture(p->thumbnailPath(), QSize(100, 75), color);
    }
    static void cacheLarger(const Photo &p, const QSize &size, const QColor &color = QColor(0, 0, 220))
    {
        writePicture(p->mediumPath(), size, color);
    }

    // Opens the large view on the photos in a window of 800 by 500, with the
    // resizing state of the opening over, and runs the events of the opening.
    void open(const Photos &photos, qint64 index, qint64 menuMode = 1)
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 500);
        QString error;
        controller = std::make_unique<viewer::LargeImageViewController>(&owner, &error);
        ASSERT_TRUE(controller->view()) << error.toStdString();
        view = controller->view();
        QWidget *top = controller->topView();
        top->setParent(window.get());
        platform::ui::setFrameOf(top, QRectF(0, 0, 800, 500));
        window->show();
        controller->setMenuMode(menuMode);
        controller->setPhotos(photos, index);
        testsupport::spin(0);
        view->doneResizing();
    }

    // Waits until every page near the active one holds the picture of its file.
    static bool settled(const viewer::PagedPhotoView &v)
    {
        return testsupport::waitFor([&v] {
            for (int i = 0; i < v.count(); ++i) {
                const viewer::PhotoPage &p = v.page(i);
                if (std::abs(i - v.activeIndex()) <= 1 && p.kind == viewer::PhotoPage::Kind::Still
                    && (p.pictureFile != p.file || p.picture.isNull()))
                    return false;
            }
            return true;
        });
    }

    RecordingOwner owner;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<viewer::LargeImageViewController> controller;
    viewer::LargeImageView *view = nullptr;
};

} // namespace viewertest
