// The full-screen view's differences from the large view.
#include "tests/viewer/ViewerFixture.h"

#include "platform/foundation/Localized.h"
#include "platform/ui/Modifiers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using namespace viewertest;
using viewer::FullScreenView;

// Drives a real FullScreenView through synthetic Qt events and checks its page state and what it
// reports to its delegate. Each test makes photos with cached files, calls openFullScreen, then
// sends keys, wheel turns, swipes, clicks or loading progress. The delegate is the shared owner,
// whose heard list collects reports as strings in order, so a whole-list comparison checks both
// their sequence and the absence of extras. Tests that look only at later reports clear the list
// after opening.
class FullScreenViewTest : public ViewerFixture {
protected:
    void TearDown() override
    {
        // The view was handed a pointer to owner, so it is destroyed before the base fixture takes
        // its own state down.
        fullScreen.reset();
        ViewerFixture::TearDown();
    }
    void openFullScreen(const Photos &photos, qint64 index)
    {
        fullScreen = std::make_unique<FullScreenView>();
        // The expected positions and fitted sizes in the tests follow from this 800 by 500 area:
        // its middle is (400, 250).
        fullScreen->resize(800, 500);
        // Set before setPhotos, so the canDownload report made while opening already reaches
        // owner.heard.
        fullScreen->setDelegate(&owner);
        fullScreen->show();
        fullScreen->setPhotos(photos, index);
        fullScreen->doneResizing();
    }
    // The ids are "0" to n-1, matching the page indexes, and each photo has its fitting file
    // cached before a view is opened on it.
    Photos cachedPhotos(int n)
    {
        Photos photos;
        for (int i = 0; i < n; ++i) {
            photos << photo(QString::number(i));
            cacheFitting(photos.last());
        }
        return photos;
    }
    void key(int k)
    {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        // sendEvent delivers synchronously, so a test can check the page index and the reports
        // straight after key() returns.
        QApplication::sendEvent(fullScreen.get(), &press);
    }

    // Null until openFullScreen runs, and key() does not check it, so opening has to come first.
    std::unique_ptr<FullScreenView> fullScreen;
};

QString loadingText()
{
    return QStringLiteral("   ") + platform::localized("LoadingLargerVersionOfPic") + QStringLiteral("   ");
}

// Built at once: positions and opacities set, stills fitted by their own
// pixel size, borders of 3.0, and the caption by the sizes the photo knows.
TEST_F(FullScreenViewTest, PagesAreBuiltFromTheirOwnFilesWithTheCaptionRules)
{
    defaults().setBool(true, QStringLiteral("shouldShowBorders"));
    auto sized = [this](const QString &id, bool urlsLoaded, bool original) {
        return photo(id, [&](GRVflickrPhoto::Fields &f) {
            if (original)
                f.imageURLs << GRVSizeEntry{QStringLiteral("Original"), QStringLiteral("3000"), QStringLiteral("2000"),
                                            base() + QStringLiteral("/o.jpg")};
            (void)urlsLoaded;
        });
    };
    struct Case {
        QString id;
        bool larger, urlsLoaded, original;
        QString caption;
        qreal opacity;
    };
    // Case b shows that a larger file alone does not remove the loading text: its sizes are not
    // loaded and no original is listed. Either fact is enough to clear the caption, loaded sizes
    // in c and a listed original in d.
    const QList<Case> cases = {
        {QStringLiteral("a"), false, false, false, loadingText(), 1},
        {QStringLiteral("b"), true, false, false, loadingText(), 1},
        {QStringLiteral("c"), true, true, false, QString(), 0},
        {QStringLiteral("d"), true, false, true, QString(), 0},
    };
    Photos photos;
    for (const Case &c : cases) {
        photos << sized(c.id, c.urlsLoaded, c.original);
        photos.last()->setImageURLsLoaded(c.urlsLoaded);
        cacheFitting(photos.last());
        if (c.larger) {
            // The original (when offered) or the medium is the larger file.
            writePicture(photos.last()->cachePath(c.original ? GRVflickrPhoto::Size::Original
                                                             : GRVflickrPhoto::Size::Medium),
                         QSize(1600, 1200), Qt::blue);
            cacheLarger(photos.last(), QSize(1600, 1200));
        }
    }
    openFullScreen(photos, 1);
    // Opening on index 1 reports only whether that photo can be downloaded; there is no "index 1"
    // line, which a page turn does add.
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("canDownload 1")});
    EXPECT_TRUE(fullScreen->awokeFromNib());
    for (int i = 0; i < cases.size(); ++i) {
        const Case &c = cases.at(i);
        EXPECT_EQ(fullScreen->page(i).largerVersion, c.larger) << c.id.toStdString();
        EXPECT_EQ(fullScreen->page(i).caption, c.caption) << c.id.toStdString();
        EXPECT_EQ(fullScreen->page(i).captionOpacity, c.opacity) << c.id.toStdString();
        EXPECT_EQ(fullScreen->page(i).borderWidth, 3.0) << c.id.toStdString();
        // Only the active page is opaque; the others are built but transparent.
        EXPECT_EQ(fullScreen->page(i).opacity, i == 1 ? 1.0 : 0.0);
    }
    // The fitting file of 100 by 75 keeps its own size (not the largest square);
    // a larger cached file is the one shown, fitted by its own size.
    EXPECT_EQ(fullScreen->page(0).bounds, QSizeF(100, 75));
    EXPECT_EQ(fullScreen->page(0).file, photos[0]->thumbnailPath());
    EXPECT_EQ(fullScreen->page(1).file, photos[1]->mediumPath());
    EXPECT_EQ(fullScreen->page(3).file, photos[3]->originalPath());
    // 1600 by 1200 is limited by height here: the scale is the smaller of 800/1600 = 0.5 and
    // 500/1200 = 0.4167, giving 666.67 by 500.
    EXPECT_NEAR(fullScreen->page(1).bounds.width(), 666.67, 0.01);
    // The picture is compared only after the view has settled, while the geometry above is already
    // right on opening.
    ASSERT_TRUE(settled(*fullScreen));
    // The picture is held in device pixels, so at a ratio of 2 the expected size is 1333 by 1000.
    EXPECT_EQ(fullScreen->page(1).picture.size(), (QSizeF(666.67, 500) * fullScreen->devicePixelRatioF()).toSize());
    // Neighbouring pages lie 1200 apart, one and a half view widths: 400 - 1200 = -800 and 400 +
    // 1200 = 1600.
    EXPECT_EQ(fullScreen->page(0).position, QPointF(-800, 250));
    EXPECT_EQ(fullScreen->page(2).position, QPointF(1600, 250));
    // The rectangle's origin is the page position, the middle of the view, and not the picture's
    // top left corner.
    EXPECT_EQ(fullScreen->imageRect(), QRectF(QPointF(400, 250), fullScreen->page(1).bounds));
    EXPECT_EQ(fullScreen->activePhoto(), photos[1]);
    EXPECT_FALSE(fullScreen->isAtEnd());
}

// The larger-version flag also asks for a path other than the fitting file's.
TEST_F(FullScreenViewTest, ALargerFileThatIsTheFittingFileDoesNotCount)
{
    defaults().setInteger(2, QStringLiteral("thumbnailQuality")); // the medium fits first
    const Photo p = photo(QStringLiteral("1"));
    cacheLarger(p, QSize(640, 480));
    openFullScreen({p}, 0);
    EXPECT_FALSE(fullScreen->page(0).largerVersion);
    EXPECT_EQ(fullScreen->page(0).caption, loadingText());
    // 640 by 480 already fits inside 800 by 500, so it is not enlarged.
    EXPECT_EQ(fullScreen->page(0).bounds, QSizeF(640, 480));
    EXPECT_TRUE(fullScreen->isAtEnd());
}

// Reaching 100 of 100 hides the caption only if a progress bar exists. The first call finds none
// and leaves the opacity at 1; the call with 10 of 100 creates the bar, and the same completion
// then takes the opacity to 0.
TEST_F(FullScreenViewTest, CompletionBeforeAnyBarLeavesTheCaptionVisible)
{
    const Photos photos = cachedPhotos(2);
    openFullScreen(photos, 0);
    fullScreen->photoUpdatedLoadingOriginal(photos[0], 100, 100);
    EXPECT_EQ(fullScreen->page(0).captionOpacity, 1);
    fullScreen->photoUpdatedLoadingOriginal(photos[0], 10, 100);
    ASSERT_TRUE(fullScreen->page(0).progress);
    fullScreen->photoUpdatedLoadingOriginal(photos[0], 100, 100);
    EXPECT_EQ(fullScreen->page(0).captionOpacity, 0);
}

// The arrows turn the pages here and report; every other key closes, once.
TEST_F(FullScreenViewTest, ArrowsTurnAndEveryOtherKeyClosesOnce)
{
    const Photos photos = cachedPhotos(3);
    openFullScreen(photos, 0);
    owner.heard.clear();
    key(Qt::Key_Right);
    EXPECT_EQ(fullScreen->activeIndex(), 1);
    // The order matters: download state first, then the new index, then the key report.
    EXPECT_EQ(owner.heard,
              (QStringList{QStringLiteral("canDownload 1"), QStringLiteral("index 1"), QStringLiteral("key 1")}));
    ASSERT_TRUE(fullScreen->page(1).slide);
    EXPECT_EQ(fullScreen->page(1).slide->duration(), 400);

    owner.heard.clear();
    key(Qt::Key_Left);
    key(Qt::Key_Left); // the first photo: a bounce of 100 points, no turn
    EXPECT_EQ(fullScreen->activeIndex(), 0);
    // The second Left adds only "key 0": the bounce still reports the key, but with no turn there
    // is no canDownload or index line.
    EXPECT_EQ(owner.heard, (QStringList{QStringLiteral("canDownload 1"), QStringLiteral("index 0"),
                                        QStringLiteral("key 0"), QStringLiteral("key 0")}));
    ASSERT_TRUE(fullScreen->page(0).bounce);
    // Moves the animation's clock by hand to 125 ms, where the offset peaks at 100, so the check
    // does not depend on real time.
    fullScreen->page(0).bounce->setCurrentTime(125);
    EXPECT_NEAR(fullScreen->page(0).bounceOffset, 100, 0.01);

    owner.heard.clear();
    key(Qt::Key_Escape);
    EXPECT_TRUE(fullScreen->isClosingDown());
    EXPECT_TRUE(owner.heard.isEmpty()); // asked 0.05 s later
    // The delegate is dropped at once, yet the delayed closeDown must still arrive.
    EXPECT_EQ(fullScreen->delegate(), nullptr);
    // A second key inside the delay must not queue another close.
    key(Qt::Key_A);
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.count(QStringLiteral("closeDown")) == 1; }));
    // Waits longer than the 0.05 s delay, so a second closeDown would have shown up in the list.
    testsupport::spin(100);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("closeDown")});
    // No delegate any more: turning reports nothing.
    fullScreen->wasClickedOnRight();
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("closeDown")});
}

// Runs as one sequence in which each step starts from the page the last one left: the wheel goes 1
// to 2 to 1, then the swipe goes to 0. The closing clicks come last because closing detaches the
// delegate.
TEST_F(FullScreenViewTest, ClicksCloseOnceWheelAndSwipesTurnMovesAreForwarded)
{
    const Photos photos = cachedPhotos(3);
    openFullScreen(photos, 1);
    owner.heard.clear();

    struct Wheel {
        int angle;
        qint64 index;
    };
    // A negative horizontal angle turns forward, a positive one back, and zero leaves the page
    // alone; a single unit is enough to turn.
    for (const Wheel &c : {Wheel{-1, 2}, Wheel{1, 1}, Wheel{0, 1}}) {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(c.angle, 0), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(fullScreen.get(), &wheel);
        EXPECT_EQ(fullScreen->activeIndex(), c.index) << c.angle;
    }
    // The 0.0 is the swipe's angle, and this one turns back a page; the angle of 270 below asks
    // for a download instead.
    QNativeGestureEvent left(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 1, QPointF(), QPointF(),
                             QPointF(), 0.0, QPointF(), 0);
    QApplication::sendEvent(fullScreen.get(), &left);
    EXPECT_EQ(fullScreen->activeIndex(), 0);
    QNativeGestureEvent down(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 1, QPointF(), QPointF(),
                             QPointF(), 270.0, QPointF(), 0);
    QApplication::sendEvent(fullScreen.get(), &down);
    EXPECT_EQ(owner.count(QStringLiteral("download")), 1);

    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(fullScreen.get(), &move);
    EXPECT_EQ(owner.count(QStringLiteral("mouseMoved")), 1);

    owner.heard.clear();
    // Two presses with Control held: the modifier does not prevent closing, and the second press
    // adds no further closeDown.
    for (int i = 0; i < 2; ++i) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                          Qt::ControlModifier);
        QApplication::sendEvent(fullScreen.get(), &press);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return !owner.heard.isEmpty(); }));
    testsupport::spin(100);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("closeDown")});
}

} // namespace
