// The large view's overlays over the main window: the flight to the
// Favourites row and the shrink back into the browser's cell.
#include "tests/viewer/ViewerFixture.h"

#include "viewer/ViewerOverlays.h"
#include "platform/ui/Modifiers.h"

#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

using namespace viewertest;
using viewer::LargeImageViewAddToFavorites;
using viewer::LargeImageViewCancelAnimationView;

class ViewerOverlaysTest : public ViewerFixture {
protected:
    // One photo whose larger file (blue, 400 by 250) is cached.
    void openWithPicture()
    {
        const Photo p = photo(QStringLiteral("1"));
        cacheLarger(p, QSize(400, 250), QColor(0, 0, 230));
        open({p}, 0);
    }
    template <typename T>
    T *overlay() const
    {
        return window->findChild<T *>();
    }
};

// The flight starts 0.1 s after the overlay is made, lasts 0.5 s (2.5 s with
// Shift), grows and then shrinks from 0.26 s, ends at the row's icon and goes at 0.45 s.
TEST_F(ViewerOverlaysTest, FavouritesFlightTimesAndEnd)
{
    openWithPicture();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        int duration, shrink, release;
    };
    for (const Case &c : {Case{Qt::NoModifier, 500, 260, 450}, Case{Qt::ShiftModifier, 2500, 1260, 2450}}) {
        platform::ui::ScopedKeyboardModifiers held(c.modifiers);
        controller->showAddToFavoritesAnimationWithFavoritesRect(QRectF(10, 300, 100, 20));
        // The flight removes itself: a loaded machine's loop may get there
        // while a wait below still looks for an earlier step.
        const QPointer<LargeImageViewAddToFavorites> flight = overlay<LargeImageViewAddToFavorites>();
        ASSERT_TRUE(flight);
        EXPECT_EQ(flight->durationMs(), 0); // not before 0.1 s
        EXPECT_EQ(flight->startRect(), QRectF(200, 125, 400, 250));
        ASSERT_TRUE(testsupport::waitFor([&] { return !flight || flight->positionAnimation() != nullptr; }));
        ASSERT_TRUE(flight) << "gone before it started";
        EXPECT_EQ(flight->durationMs(), c.duration);
        EXPECT_EQ(flight->shrinkStartMs(), c.shrink);
        EXPECT_EQ(flight->releaseAtMs(), c.release);
        EXPECT_EQ(flight->target(), QPointF(50, 324));
        EXPECT_EQ(flight->pictureOpacity(), 0.75);
        EXPECT_EQ(flight->growAnimation()->duration(), c.duration / 2);
        EXPECT_EQ(flight->growAnimation()->endValue().toReal(), 1.5);

        // Halfway: the picture is on its way, drawn into the window.
        flight->positionAnimation()->setCurrentTime(c.duration / 2);
        flight->growAnimation()->setCurrentTime(c.duration / 2);
        const QRectF half = flight->currentPictureRect();
        EXPECT_EQ(half.center(), (QPointF(400, 250) + QPointF(50, 324)) / 2);
        EXPECT_NEAR(half.width(), 600, 0.5);
        const QImage grab = window->grab().toImage();
        keep(grab, QStringLiteral("favourites-flight-halfway.png"));
        // A point of the flying picture outside the viewer's own picture.
        const QPointF inFlight(half.left() + 175, half.bottom() - 25);
        ASSERT_FALSE(QRectF(200, 125, 400, 250).contains(inFlight));
        const QColor shown = grab.pixelColor(int(inFlight.x()), int(500 - inFlight.y()));
        EXPECT_GT(shown.blue(), 120) << "the flying picture";
        EXPECT_LT(shown.blue(), 200) << "at 0.75 opacity";

        // The mouse goes through to the window below.
        EXPECT_NE(window->childAt(QPoint(400, 250)), flight.data());
        flight->positionAnimation()->setCurrentTime(c.duration);
        EXPECT_EQ(flight->currentPictureRect().center(), QPointF(50, 324));
        if (c.modifiers & Qt::ShiftModifier) {
            // Seen in the slow flight, 1.2 s before it goes: the quick one's
            // shrink and end may come in one pass of a loaded machine's loop.
            ASSERT_TRUE(testsupport::waitFor([&] { return !flight || flight->shrinkAnimation() != nullptr; }, 8000));
            ASSERT_TRUE(flight) << "gone before it shrank";
            EXPECT_EQ(flight->shrinkAnimation()->startValue().toReal(), 1.5);
            EXPECT_EQ(flight->shrinkAnimation()->endValue().toReal(), 0.01);
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return overlay<LargeImageViewAddToFavorites>() == nullptr; }, 8000));
    }
    EXPECT_TRUE(owner.heard.isEmpty());
}

// Closing: the background fades over half of 0.35 s, the picture shrinks
// into the cell inset by 20 at top and bottom, the browser is shown 0.05 s
// after the overlay is made and the end is reported at 0.30 s.
TEST_F(ViewerOverlaysTest, ClosingShrinksIntoTheCellAndReports)
{
    openWithPicture();
    controller->showCloseAnimationAndReleaseForRect(QRectF(100, 100, 80, 100));
    LargeImageViewCancelAnimationView *shrink = overlay<LargeImageViewCancelAnimationView>();
    ASSERT_TRUE(shrink);
    EXPECT_EQ(shrink->endRect(), QRectF(100, 120, 80, 60));
    EXPECT_EQ(shrink->clip(), QRectF(0, 0, 800, 500));
    EXPECT_TRUE(owner.heard.isEmpty());
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.count(QStringLiteral("showBrowser")) == 1; }));
    EXPECT_EQ(controller->topView()->parent(), nullptr); // the viewer is out of the window
    ASSERT_TRUE(testsupport::waitFor([&] { return shrink->backgroundAnimation() != nullptr; }));
    EXPECT_EQ(shrink->durationMs(), 350);
    EXPECT_EQ(shrink->backgroundAnimation()->duration(), 175);
    EXPECT_EQ(shrink->releaseAtMs(), 300);
    EXPECT_DOUBLE_EQ(shrink->endScale(), std::min(80.0 / 400, 60.0 / 250));
    shrink->backgroundAnimation()->setCurrentTime(175);
    EXPECT_EQ(shrink->backgroundOpacity(), 0);
    shrink->positionAnimation()->setCurrentTime(350);
    shrink->scaleAnimation()->setCurrentTime(350);
    EXPECT_EQ(shrink->currentPictureRect().center(), QPointF(140, 150));
    EXPECT_NEAR(shrink->currentPictureRect().width(), 400 * 0.2, 0.01);
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.count(QStringLiteral("cancelAnimationEnded")) == 1; }));
    EXPECT_EQ(owner.heard, (QStringList{QStringLiteral("showBrowser"), QStringLiteral("cancelAnimationEnded")}));
    ASSERT_TRUE(testsupport::waitFor([&] { return overlay<LargeImageViewCancelAnimationView>() == nullptr; }));
}

TEST_F(ViewerOverlaysTest, ClosingWithoutPictureReportsAtOnce)
{
    open({photo(QStringLiteral("nothing cached"))}, 0);
    controller->showCloseAnimationAndReleaseForRect(QRectF(100, 100, 80, 100));
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("cancelAnimationEnded")});
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.count(QStringLiteral("showBrowser")) == 1; }));
}

// A window closed mid-flight takes its overlays and their steps with it.
TEST_F(ViewerOverlaysTest, AWindowClosedMidFlightLeavesNothingPending)
{
    openWithPicture();
    {
        platform::ui::ScopedKeyboardModifiers shift(Qt::ShiftModifier);
        controller->showAddToFavoritesAnimationWithFavoritesRect(QRectF(10, 300, 100, 20));
        controller->showCloseAnimationAndReleaseForRect(QRectF(100, 100, 80, 100));
    }
    testsupport::spin(150);
    controller->topView()->setParent(nullptr);
    window.reset();
    testsupport::spin(600);
    EXPECT_EQ(owner.count(QStringLiteral("cancelAnimationEnded")), 0);
}

} // namespace
