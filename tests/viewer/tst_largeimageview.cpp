// The large view: its pages' layout, captions, strip and borders, paging,
// the arrival of pictures, late decoding, resizing and the context menu.
#include "tests/viewer/ViewerFixture.h"

#include "viewer/SmallViews.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/Localized.h"
#include "platform/system/Workspace.h"
#include "platform/ui/Modifiers.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPointingDevice>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

using namespace viewertest;
using viewer::PhotoPage;

class LargeImageViewTest : public ViewerFixture {};

QString loading(const char *key)
{
    return QStringLiteral("   ") + platform::localized(key) + QStringLiteral("   ");
}

void sendKey(QWidget *w, int key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
}

void sendWheel(QWidget *w, int angleX)
{
    QWheelEvent wheel(QPointF(10, 10), w->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(angleX, 0), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

void sendClick(QWidget *w, Qt::MouseButton button, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 100), w->mapToGlobal(QPointF(100, 100)), button, button,
                      modifiers);
    QApplication::sendEvent(w, &press);
}

// The aspect fit and the player size, and the pages' bounds as built from
// the files in the cache.
TEST_F(LargeImageViewTest, PagesAreFittedIntoTheViewAndPlacedAroundTheActiveOne)
{
    struct Fit {
        QSizeF picture, fitted;
    };
    const QSizeF frame(800, 500);
    for (const Fit &c : {Fit{{300, 200}, {300, 200}}, Fit{{1600, 1200}, {666.67, 500}},
                         Fit{{600, 900}, {333.33, 500}}, Fit{{2000, 500}, {800, 200}},
                         Fit{{viewer::kLargestSquare, viewer::kLargestSquare}, {500, 500}}}) {
        const QSizeF got = viewer::aspectFit(c.picture, frame);
        EXPECT_NEAR(got.width(), c.fitted.width(), 0.01) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(got.height(), c.fitted.height(), 0.01) << c.picture.width() << "x" << c.picture.height();
    }
    EXPECT_EQ(viewer::playerSize(QSizeF(500, 375)), QSizeF(500, 375));
    EXPECT_EQ(viewer::playerSize(QSizeF(1024, 768)), QSizeF(640, 480));
    EXPECT_EQ(viewer::playerSize(QSizeF(1024, 400)), QSizeF(1024, 400));

    // The files: three larger files of their own size, one fitting file only.
    const QList<QSize> larger = {QSize(300, 200), QSize(1600, 1200), QSize(600, 900)};
    Photos photos;
    for (int i = 0; i < 5; ++i) {
        photos << photo(QString::number(100 + i));
        cacheFitting(photos.last());
        if (i < larger.size())
            cacheLarger(photos.last(), larger.at(i));
    }
    open(photos, 2);
    const QList<QSizeF> expected = {{300, 200}, {666.67, 500}, {333.33, 500}, {500, 500}, {500, 500}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(view->page(i).bounds.width(), expected.at(i).width(), 0.01) << i;
        EXPECT_NEAR(view->page(i).bounds.height(), expected.at(i).height(), 0.01) << i;
        EXPECT_EQ(view->page(i).largerVersion, i < 3) << i;
    }
    // Active 2 of 5: before it off the left edge, after it off the right one.
    EXPECT_EQ(view->page(0).position, QPointF(-800, 250));
    EXPECT_EQ(view->page(1).position, QPointF(-800, 250));
    EXPECT_EQ(view->page(2).position, QPointF(400, 250));
    EXPECT_EQ(view->page(3).position, QPointF(1600, 250));
    EXPECT_EQ(view->page(4).position, QPointF(1600, 250));
    EXPECT_EQ(view->page(2).opacity, 1.0);
    EXPECT_EQ(view->page(1).opacity, 0.0);
    // The picture sits in the middle of the view.
    EXPECT_EQ(view->pictureRectOf(2).center(), QPointF(400, 250));
}

// A page still waiting for its larger picture says so in its caption box,
// and the progress bar under the text fills with the loaded share.
TEST_F(LargeImageViewTest, CaptionAndProgressBarShowTheLoading)
{
    const Photo still = photo(QStringLiteral("1"));
    const Photo video = photo(QStringLiteral("2"), [](GRVflickrPhoto::Fields &f) { f.media = QStringLiteral("video"); });
    const Photo ready = photo(QStringLiteral("3"));
    cacheFitting(still, QColor(90, 90, 90));
    cacheFitting(video);
    cacheFitting(ready);
    cacheLarger(ready, QSize(400, 300));
    open({still, video, ready}, 0);

    struct Case {
        int page;
        QString caption;
        qreal opacity;
    };
    for (const Case &c : {Case{0, loading("LoadingLargerVersionOfPic"), 1}, Case{1, loading("LoadingVideo"), 1},
                          Case{2, QString(), 0}}) {
        EXPECT_EQ(view->page(c.page).caption, c.caption) << c.page;
        EXPECT_EQ(view->page(c.page).captionOpacity, c.opacity) << c.page;
    }
    const QRectF box = view->captionBoxRectOf(0);
    EXPECT_EQ(box.height(), 80);
    EXPECT_EQ(box.bottom() - 80, 20); // y up: the box's lower edge is 20 above the page's
    EXPECT_EQ(box.center().x(), 400);
    EXPECT_GE(box.width(), 212 + 30);

    view->photoUpdatedLoadingLarge(still, 500, 1000);
    ASSERT_TRUE(view->page(0).progress);
    EXPECT_EQ(view->page(0).progress->fillRect().width(), 101);
    ASSERT_TRUE(settled(*view));
    const QImage grab = view->grab().toImage();
    keep(grab, QStringLiteral("large-view-caption-and-bar.png"));
    // The fill, along the bar's middle row (Qt's y points down).
    const QRectF bar = view->progressRectOf(0);
    const int row = int(view->height() - bar.center().y());
    int filled = 0;
    for (int x = int(bar.left()); x < int(bar.right()); ++x) {
        const int grey = qGray(grab.pixel(x, row));
        filled += grey >= 75 && grey <= 95 ? 1 : 0;
    }
    EXPECT_NEAR(filled, 101, 3);
    // The caption's text is drawn in grey above the bar.
    const QRectF text = view->captionBoxRectOf(0).adjusted(0, 50, 0, 0);
    bool greyText = false;
    for (int y = int(view->height() - text.bottom()); y < int(view->height() - text.top()); ++y)
        for (int x = int(text.left()); x < int(text.right()); ++x)
            greyText = greyText || qGray(grab.pixel(x, y)) > 120;
    EXPECT_TRUE(greyText);

    // Loaded to the end: the box goes.
    view->photoUpdatedLoadingLarge(still, 1000, 1000);
    EXPECT_EQ(view->page(0).captionOpacity, 0);
    // A photo the view does not hold changes nothing.
    view->photoUpdatedLoadingLarge(photo(QStringLiteral("9")), 1, 10);
}

TEST(ProgressIndicatorLayer, FillsTheLoadedShareOfTheInnerWidth)
{
    viewer::ProgressIndicatorLayer bar;
    int redraws = 0;
    bar.setChanged([&] { ++redraws; });
    EXPECT_EQ(bar.bounds(), QRectF(0, 0, 212, 22));
    EXPECT_EQ(bar.frameRect(), QRectF(2, 2, 208, 18));
    struct Case {
        qint64 total, current;
        qreal width;
    };
    for (const Case &c : {Case{1000, 500, 101}, Case{1000, 1000, 202}, Case{1000, 0, 0}, Case{0, 0, 0},
                          Case{-5, 3, 0}, Case{100, 250, 202}, Case{100, -4, 0}}) {
        bar.setCompleteLength(c.total, c.current);
        EXPECT_EQ(bar.fillRect().width(), c.width) << c.total << " " << c.current;
        EXPECT_EQ(bar.fillRect().left(), 5);
    }
    EXPECT_EQ(redraws, 7);

    // Total 0: only the frame (no dark fill anywhere).
    bar.setCompleteLength(0, 0);
    QImage image(212, 22, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        bar.draw(painter, QPointF(0, 0));
    }
    int dark = 0;
    for (int x = 6; x < 206; ++x)
        dark += qGray(image.pixel(x, 11)) < 120 ? 1 : 0;
    EXPECT_EQ(dark, 0);
    EXPECT_LT(qGray(image.pixel(100, 2)), 200); // the frame is there
}

TEST(SmallViews, TestViewIsFlippedAndBlackViewIsBlack)
{
    viewer::TestView test;
    EXPECT_TRUE(test.isFlipped());
    viewer::BlackView black;
    black.resize(20, 10);
    const QImage grab = black.grab().toImage();
    EXPECT_EQ(grab.pixelColor(10, 5), QColor(Qt::black));
    EXPECT_EQ(grab.pixelColor(0, 0), QColor(Qt::black));
}

// The privacy strip and the borders, from the preferences.
TEST_F(LargeImageViewTest, StripAndBordersFollowThePhotoAndThePreferences)
{
    defaults().setBool(true, QStringLiteral("shouldShowBorders"));
    defaults().setObject(platform::archive(QColor(Qt::red)), QStringLiteral("borderColor"));
    const Photo privatePhoto = photo(QStringLiteral("1"), [](auto &f) { f.isPublic = false; });
    const Photo friends = photo(QStringLiteral("2"), [](auto &f) {
        f.isPublic = false;
        f.isFamily = true;
    });
    const Photo larger = photo(QStringLiteral("3"));
    const Photo videoAwaiting = photo(QStringLiteral("4"), [](auto &f) { f.media = QStringLiteral("video"); });
    for (const Photo &p : {privatePhoto, friends, larger, videoAwaiting})
        cacheFitting(p);
    cacheLarger(larger, QSize(300, 200));
    cacheLarger(videoAwaiting, QSize(300, 200));
    open({privatePhoto, friends, larger, videoAwaiting}, 1);

    struct Case {
        int page;
        QString icon;
        qreal border;
    };
    for (const Case &c : {Case{0, QStringLiteral("private.png"), 1.5}, Case{1, QStringLiteral("friendsandfamily.png"), 1.5},
                          Case{2, QString(), 3.0}, Case{3, QString(), 3.0}}) {
        EXPECT_EQ(view->page(c.page).stripIcon, c.icon) << c.page;
        EXPECT_EQ(view->page(c.page).borderWidth, c.border) << c.page;
        EXPECT_EQ(view->page(c.page).borderColor, QColor(Qt::red)) << c.page;
    }
    EXPECT_EQ(view->page(3).kind, PhotoPage::Kind::Empty); // a square waiting for the movie
    EXPECT_EQ(view->page(0).stripRect(), QRectF(0, 0, 500, 14));

    // The strip: black at half opacity along the picture's bottom, the icon at its right.
    ASSERT_TRUE(settled(*view));
    const QImage grab = view->grab().toImage();
    keep(grab, QStringLiteral("large-view-strip.png"));
    const QRectF picture = view->pictureRectOf(1);
    const int stripRow = int(view->height() - picture.top() - 7);
    EXPECT_LT(qGreen(grab.pixel(int(picture.left() + 40), stripRow)), 140); // green 200 darkened by the strip
    EXPECT_GT(qGreen(grab.pixel(int(picture.left() + 40), stripRow - 20)), 180);

    view->shouldDrawBorders(true);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->page(i).borderWidth, 3.0) << i;
    view->shouldDrawBorders(false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->page(i).borderWidth, 0.0) << i;
    defaults().setObject(platform::archive(QColor(Qt::yellow)), QStringLiteral("borderColor"));
    view->setBorderColor();
    EXPECT_EQ(view->page(0).borderColor, QColor(Qt::yellow));
    defaults().removeObjectForKey(QStringLiteral("borderColor"));
}

// Turning slides the pages over 0.4 s (5.0 with Shift), fading the old one;
// at the ends the active page bounces 40 points and the index is reported.
TEST_F(LargeImageViewTest, PagingSlidesFadesAndBouncesAtTheEnds)
{
    Photos photos;
    for (int i = 0; i < 3; ++i) {
        photos << photo(QString::number(i));
        cacheFitting(photos.last());
    }
    open(photos, 0);

    view->doGoRight();
    EXPECT_EQ(view->activeIndex(), 1);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("key 1")});
    ASSERT_TRUE(view->page(1).slide);
    ASSERT_TRUE(view->page(0).slide);
    EXPECT_EQ(view->page(1).slide->duration(), 400);
    view->page(1).slide->setCurrentTime(200);
    view->page(0).slide->setCurrentTime(200);
    view->page(0).fade->setCurrentTime(200);
    EXPECT_NEAR(view->page(1).position.x(), (1600 + 400) / 2.0, 0.5);
    EXPECT_NEAR(view->page(0).position.x(), (400 - 800) / 2.0, 0.5);
    EXPECT_NEAR(view->page(0).opacity, 0.5, 0.01);
    EXPECT_EQ(view->page(1).opacity, 1.0);
    view->page(1).slide->setCurrentTime(400);
    EXPECT_EQ(view->page(1).position, QPointF(400, 250));

    {
        platform::ui::ScopedKeyboardModifiers shift(Qt::ShiftModifier);
        view->wasClickedOnRight();
    }
    EXPECT_EQ(view->activeIndex(), 2);
    ASSERT_TRUE(view->page(2).slide);
    EXPECT_EQ(view->page(2).slide->duration(), 5000);

    // The last photo: a bounce to the left and back, the same index reported.
    owner.heard.clear();
    view->page(2).slide->setCurrentTime(5000);
    view->doGoRight();
    EXPECT_EQ(view->activeIndex(), 2);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("key 2")});
    ASSERT_TRUE(view->page(2).bounce);
    EXPECT_EQ(view->page(2).bounce->duration(), 250);
    view->page(2).bounce->setCurrentTime(125);
    EXPECT_NEAR(view->page(2).bounceOffset, -40, 0.01);
    view->page(2).bounce->setCurrentTime(250);
    EXPECT_NEAR(view->page(2).bounceOffset, 0, 0.01);

    // The first photo bounces the other way.
    view->setActiveIndexWithoutAnimation(0);
    view->wasClickedOnLeft();
    ASSERT_TRUE(view->page(0).bounce);
    view->page(0).bounce->setCurrentTime(125);
    EXPECT_NEAR(view->page(0).bounceOffset, 40, 0.01);
}

// The wheel turns past a tenth of a notch; Space closes, once; the arrows go
// to the application controller; a click closes once; Control-click and the
// right button open the menu; swipes go to the application controller.
TEST_F(LargeImageViewTest, InputTurnsClosesAndOpensTheMenu)
{
    Photos photos;
    for (int i = 0; i < 3; ++i) {
        photos << photo(QString::number(i));
        cacheFitting(photos.last());
    }
    open(photos, 1);

    struct Wheel {
        int angle;
        qint64 index;
        QStringList heard;
    };
    for (const Wheel &c : {Wheel{6, 1, {QStringLiteral("key 1")}}, Wheel{-24, 2, {QStringLiteral("key 2")}},
                           Wheel{-24, 2, {QStringLiteral("key 2")}}, Wheel{24, 1, {QStringLiteral("key 1")}},
                           Wheel{0, 1, {}}}) {
        owner.heard.clear();
        sendWheel(view, c.angle);
        EXPECT_EQ(view->activeIndex(), c.index) << c.angle;
        EXPECT_EQ(owner.heard, c.heard) << c.angle;
    }

    owner.heard.clear();
    sendKey(view, Qt::Key_Right);
    sendKey(view, Qt::Key_Left);
    EXPECT_EQ(owner.heard, (QStringList{QStringLiteral("goRight"), QStringLiteral("goLeft")}));
    EXPECT_EQ(view->activeIndex(), 1); // the controller turns through the browser

    owner.heard.clear();
    QNativeGestureEvent swipe(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 1, QPointF(),
                              QPointF(), QPointF(), 0.0, QPointF(), 0);
    QApplication::sendEvent(view, &swipe);
    QNativeGestureEvent down(Qt::SwipeNativeGesture, QPointingDevice::primaryPointingDevice(), 1, QPointF(), QPointF(),
                             QPointF(), 270.0, QPointF(), 0);
    QApplication::sendEvent(view, &down);
    EXPECT_EQ(owner.heard, (QStringList{QStringLiteral("goLeft"), QStringLiteral("key 1"), QStringLiteral("download")}));

    owner.heard.clear();
    sendClick(view, Qt::LeftButton, Qt::ControlModifier);
    ASSERT_TRUE(view->shownMenu());
    EXPECT_FALSE(view->isCancelling());
    view->shownMenu()->close();
    testsupport::spin(0);
    sendClick(view, Qt::RightButton);
    ASSERT_TRUE(view->shownMenu());
    view->shownMenu()->close();
    EXPECT_TRUE(owner.heard.isEmpty());

    sendKey(view, Qt::Key_Space, QStringLiteral(" "));
    sendKey(view, Qt::Key_Space, QStringLiteral(" "));
    sendClick(view, Qt::LeftButton);
    sendClick(view, Qt::LeftButton);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("canceled")});
}

TEST_F(LargeImageViewTest, ClickClosesOnceAndSetsCancelling)
{
    const Photo p = photo(QStringLiteral("1"));
    open({p}, 0);
    sendClick(view, Qt::LeftButton);
    EXPECT_TRUE(controller->isCancelling());
    sendClick(view, Qt::LeftButton);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("canceled")});
}

// The larger picture's arrival replaces the placeholder of the active page
// and marks it; a marked page does not read its file again; pages further
// than one from the active one are left alone.
TEST_F(LargeImageViewTest, ArrivalReplacesThePlaceholderOnceForShownPagesOnly)
{
    Photos photos;
    for (int i = 0; i < 5; ++i) {
        photos << photo(QString::number(i));
        cacheFitting(photos.last(), QColor(0, 200, 0));
    }
    open(photos, 0);
    ASSERT_TRUE(settled(*view));
    EXPECT_EQ(qGreen(view->page(0).picture.pixel(5, 5)), 200);
    EXPECT_EQ(view->page(0).caption, loading("LoadingLargerVersionOfPic"));

    view->photoUpdatedLoadingLarge(photos[0], 300, 1000);
    cacheLarger(photos[0], QSize(1000, 500), QColor(0, 0, 220));
    view->updatedImage(photos[0]);
    EXPECT_EQ(view->page(0).captionOpacity, 0);
    EXPECT_FALSE(view->page(0).isMarked()); // not until the picture is there
    ASSERT_TRUE(testsupport::waitFor([&] { return view->page(0).isMarked(); }));
    EXPECT_EQ(view->page(0).zPosition, -50.0);
    EXPECT_EQ(view->page(0).bounds, QSizeF(800, 400));
    EXPECT_GT(qBlue(view->page(0).picture.pixel(5, 5)), 200);
    ASSERT_TRUE(view->page(0).progress);
    EXPECT_EQ(view->page(0).progress->totalLength(), 1);
    EXPECT_EQ(view->page(0).progress->currentLength(), 1);
    ASSERT_TRUE(view->page(0).barFade);
    EXPECT_EQ(view->page(0).barFade->duration(), 250);
    view->page(0).barFade->setCurrentTime(250);
    EXPECT_EQ(view->page(0).progress->opacity(), 0);

    // Overwritten with another colour and shape: a second arrival keeps the first picture.
    cacheLarger(photos[0], QSize(500, 1000), QColor(220, 0, 0));
    view->updatedImage(photos[0]);
    testsupport::spin(50);
    EXPECT_GT(qBlue(view->page(0).picture.pixel(5, 5)), 200);
    EXPECT_EQ(view->page(0).bounds, QSizeF(800, 400));
    EXPECT_EQ(view->page(0).decodingFile, QString());

    // Three pages away: nothing happens to it.
    cacheLarger(photos[3], QSize(1000, 500));
    view->updatedImage(photos[3]);
    testsupport::spin(50);
    EXPECT_FALSE(view->page(3).isMarked());
    EXPECT_TRUE(view->page(3).picture.isNull());
    EXPECT_NE(view->page(3).file, photos[3]->mediumPath());

    // A neighbour is taken.
    cacheLarger(photos[1], QSize(400, 400));
    view->updatedImage(photos[1]);
    ASSERT_TRUE(testsupport::waitFor([&] { return view->page(1).isMarked(); }));
    EXPECT_EQ(view->page(1).bounds, QSizeF(400, 400));

    // Neither the best file nor the medium: marked at once, the fitting picture kept.
    view->setActiveIndexWithoutAnimation(2);
    ASSERT_TRUE(settled(*view));
    view->updatedImage(photos[2]);
    EXPECT_TRUE(view->page(2).isMarked());
    EXPECT_EQ(qGreen(view->page(2).picture.pixel(5, 5)), 200);
    EXPECT_EQ(view->page(2).bounds, QSizeF(500, 500));
}

// Only the active page and its neighbours hold a picture, decoded at the
// size shown; a page two away drops it.
TEST_F(LargeImageViewTest, PicturesAreDecodedLateAtTheSizeShown)
{
    Photos photos;
    for (int i = 0; i < 7; ++i) {
        photos << photo(QString::number(i));
        cacheLarger(photos.last(), QSize(1600, 1200));
    }
    open(photos, 3);
    ASSERT_TRUE(settled(*view));
    const qreal ratio = view->devicePixelRatioF();
    for (int i = 0; i < 7; ++i) {
        const bool near = std::abs(i - 3) <= 1;
        EXPECT_EQ(view->page(i).picture.isNull(), !near) << i;
        if (near) {
            EXPECT_EQ(view->page(i).picture.size(), (QSizeF(666.67, 500) * ratio).toSize()) << i;
        }
        // Headers are read for pages within two of the active one only.
        EXPECT_EQ(view->page(i).pixelSize, std::abs(i - 3) <= 2 ? QSize(1600, 1200) : QSize()) << i;
    }
    view->doGoRight();
    // While sliding, the page that leaves keeps its picture; the new neighbour gets one.
    EXPECT_FALSE(view->page(3).picture.isNull());
    ASSERT_TRUE(settled(*view));
    for (int i : {3, 4})
        if (QVariantAnimation *slide = view->page(i).slide) // a slide that has ended is gone
            slide->setCurrentTime(400);
    testsupport::spin(0);
    EXPECT_TRUE(view->page(2).picture.isNull());
    EXPECT_FALSE(view->page(5).picture.isNull());
    EXPECT_FALSE(view->page(3).picture.isNull());
}

// A turn over several pages decodes the page turned to first and its
// neighbours once that picture is there; the pages it slides across, already
// faded out, are never seen and get none, while the page it leaves keeps its
// own as it fades.
TEST_F(LargeImageViewTest, AJumpDecodesThePageTurnedToFirstAndNoneOfThePagesCrossedUnseen)
{
    Photos photos;
    for (int i = 0; i < 9; ++i) {
        photos << photo(QString::number(i));
        cacheLarger(photos.last(), QSize(1600, 1200));
    }
    open(photos, 1);
    ASSERT_TRUE(settled(*view));
    view->setActiveIndex(6);
    ASSERT_TRUE(view->page(1).slide);
    EXPECT_FALSE(view->page(1).picture.isNull()) << "the page left behind fades with its picture";
    for (int i : {2, 3, 4}) {
        EXPECT_TRUE(view->page(i).slide) << i;
        EXPECT_TRUE(view->page(i).picture.isNull()) << i;
        EXPECT_EQ(view->page(i).decodingFile, QString()) << i;
    }
    EXPECT_EQ(view->page(6).decodingFile, view->page(6).file);
    for (int i : {5, 7}) {
        EXPECT_TRUE(view->page(i).picture.isNull()) << i;
        EXPECT_EQ(view->page(i).decodingFile, QString()) << i << ": waits for the page turned to";
    }
    ASSERT_TRUE(settled(*view)) << "the neighbours are decoded next";
    for (int i : {2, 3, 4})
        EXPECT_TRUE(view->page(i).picture.isNull()) << i;
}

// Quick turns leave the slides and fades already under way as they are: each
// lasts its 0.4 s however many turns follow, and only a page sent elsewhere
// starts afresh.
TEST_F(LargeImageViewTest, QuickTurnsDoNotDrawOutTheSlidesAndFadesUnderWay)
{
    Photos photos;
    for (int i = 0; i < 4; ++i) {
        photos << photo(QString::number(i));
        cacheFitting(photos.last());
    }
    open(photos, 0);
    view->doGoRight();
    const QPointer<QVariantAnimation> slide = view->page(0).slide, fade = view->page(0).fade;
    ASSERT_TRUE(slide && fade);
    slide->setCurrentTime(100);
    fade->setCurrentTime(100);
    view->doGoRight();
    EXPECT_EQ(view->page(0).slide.data(), slide.data());
    EXPECT_EQ(view->page(0).fade.data(), fade.data());
    ASSERT_TRUE(slide && fade);
    EXPECT_EQ(slide->state(), QAbstractAnimation::Running);
    EXPECT_EQ(slide->currentTime(), 100);
    EXPECT_NEAR(view->page(0).opacity, 0.75, 0.01);
    ASSERT_TRUE(view->page(1).fade);
    EXPECT_EQ(view->page(1).fade->duration(), 400);

    // Back to page 1 while it leaves: shown at once, sliding back from where it is.
    view->page(1).slide->setCurrentTime(100);
    const qreal x = view->page(1).position.x();
    ASSERT_NEAR(x, 1600 - 2400 / 4.0, 0.5);
    view->doGoLeft();
    EXPECT_EQ(view->page(1).opacity, 1.0);
    ASSERT_TRUE(view->page(1).slide);
    EXPECT_EQ(view->page(1).slide->startValue().toReal(), x);
    EXPECT_EQ(view->page(1).slide->endValue().toReal(), 400.0);
    EXPECT_EQ(view->page(1).slide->duration(), 400);
}

TEST_F(LargeImageViewTest, DeletingPhotosKeepsOrMovesTheActiveOneAndClosesWhenNoneRemain)
{
    Photos photos;
    for (int i = 0; i < 5; ++i) {
        photos << photo(QString::number(i));
        cacheFitting(photos.last());
    }
    open(photos, 4);
    view->deletedPhotos({photos[4]});
    EXPECT_EQ(view->count(), 4);
    EXPECT_EQ(view->activeIndex(), 3);
    EXPECT_EQ(view->activePhoto(), photos[3]);
    EXPECT_TRUE(owner.heard.isEmpty());
    view->deletedPhotos(photos);
    EXPECT_EQ(view->count(), 0);
    EXPECT_EQ(owner.heard, QStringList{QStringLiteral("canceled")});
}

// A resize lays the pages out at once; the resizing state ends 1.0 s after
// the last one.
TEST_F(LargeImageViewTest, ResizingMovesWithoutAnimationUntilTheTimerEnds)
{
    Photos photos;
    for (int i = 0; i < 3; ++i) {
        photos << photo(QString::number(i));
        cacheLarger(photos.last(), QSize(1600, 1200));
    }
    open(photos, 1);
    platform::ui::setFrameOf(controller->topView(), QRectF(0, 0, 400, 300));
    EXPECT_TRUE(view->isResizing());
    EXPECT_TRUE(view->resizingTimer().isActive());
    EXPECT_EQ(view->resizingTimer().interval(), 1000);
    EXPECT_EQ(view->page(1).position, QPointF(200, 150));
    EXPECT_EQ(view->page(2).position, QPointF(800, 150));
    EXPECT_EQ(view->page(1).bounds, QSizeF(400, 300));
    view->doGoRight(); // no slide while resizing
    EXPECT_FALSE(view->page(2).slide);
    EXPECT_EQ(view->page(2).position, QPointF(200, 150));
    view->doneResizing();
    EXPECT_FALSE(view->isResizing());
    view->doGoLeft();
    EXPECT_TRUE(view->page(1).slide);
}

// The context menu of each mode, built on each opening.
TEST_F(LargeImageViewTest, ContextMenuRowsFollowTheModeAndThePhoto)
{
    const Photo full = photo(QStringLiteral("1"), [](auto &f) {
        f.tags = {QStringLiteral("sea")};
        f.latitude = QStringLiteral("51.5");
        f.longitude = QStringLiteral("-0.1");
    });
    const Photo bare = photo(QStringLiteral("2"));
    const Photo video = photo(QStringLiteral("3"), [](auto &f) { f.media = QStringLiteral("video"); });
    open({full, bare, video}, 0);

    auto rows = [this]() {
        QStringList out;
        std::unique_ptr<QMenu> menu = view->contextMenu();
        if (!menu)
            return QStringList{QStringLiteral("no menu")};
        for (QAction *a : menu->actions())
            out << (a->isSeparator() ? QStringLiteral("—")
                                     : a->text() + (a->isEnabled() ? QString() : QStringLiteral(" (off)")));
        return out;
    };
    using platform::localized;
    const QStringList mode1 = {localized("ViewAllPhotosByThisUser", {QStringLiteral("Ann")}),
                               localized("FindSimilarItem"),
                               localized("FindSimilarGeoItem"),
                               QStringLiteral("—"),
                               localized("ShowMapForItem"),
                               QStringLiteral("—"),
                               localized("AddToFavoritesItem"),
                               QStringLiteral("—"),
                               localized("ShowFullscreenItem"),
                               localized("ShowDetailsItem"),
                               QStringLiteral("—"),
                               localized("ViewPhotoOnFlickr"),
                               localized("ViewPhotoStreamOnFlickr", {QStringLiteral("Ann")}),
                               QStringLiteral("—"),
                               localized("CopyLinkToPasteboard")};
    EXPECT_EQ(rows(), mode1);
    EXPECT_NE(localized("ShowFullscreenItem"), QStringLiteral("ShowFullscreenItem"));

    const QStringList mode2 = {localized("FindSimilarItem"),
                               localized("FindSimilarGeoItem"),
                               QStringLiteral("—"),
                               localized("ShowFullscreenItem"),
                               localized("ShowDetailsItem"),
                               QStringLiteral("—"),
                               localized("ViewPhotoOnFlickr"),
                               localized("ViewOurPhotoStreamOnFlickr"),
                               QStringLiteral("—"),
                               localized("CopyLinkToPasteboard")};
    for (qint64 mode : {2, 3}) {
        view->setMenuMode(mode);
        EXPECT_EQ(rows(), mode2) << mode;
    }
    for (qint64 mode : {0, 4}) {
        view->setMenuMode(mode);
        EXPECT_EQ(rows(), QStringList{QStringLiteral("no menu")}) << mode;
    }

    // No tags, no place: those rows off and without action.
    view->setMenuMode(1);
    view->setActiveIndexWithoutAnimation(1);
    std::unique_ptr<QMenu> menu = view->contextMenu();
    QStringList off;
    for (QAction *a : menu->actions())
        if (!a->isSeparator() && !a->isEnabled())
            off << a->text() + QStringLiteral("|") + a->objectName();
    EXPECT_EQ(off, (QStringList{localized("FindSimilarItem") + QStringLiteral("|"),
                                localized("FindSimilarGeoItem") + QStringLiteral("|"),
                                localized("ShowMapForItem") + QStringLiteral("|")}));
    view->setActiveIndexWithoutAnimation(2);
    EXPECT_EQ(rows().at(11), localized("ViewVideoOnFlickr"));
}

// The rows reach their receivers: the web pages, the clipboard, the owner.
TEST_F(LargeImageViewTest, ContextMenuRowsReachTheirReceivers)
{
    const Photo full = photo(QStringLiteral("77"), [](auto &f) {
        f.tags = {QStringLiteral("sea")};
        f.latitude = QStringLiteral("51.5");
        f.longitude = QStringLiteral("-0.1");
    });
    open({full}, 0);
    QList<QUrl> opened;
    platform::workspace::Opener previous = platform::workspace::setOpenerForTesting([&](const QUrl &url) {
        opened << url;
        return true;
    });
    std::unique_ptr<QMenu> menu = view->contextMenu();
    auto trigger = [&](const QString &name) {
        for (QAction *a : menu->actions())
            if (a->objectName() == name) {
                a->trigger();
                return;
            }
        ADD_FAILURE() << "no row " << name.toStdString();
    };
    trigger(QStringLiteral("showPhotoOnFlickr"));
    trigger(QStringLiteral("showStreamOnFlickr"));
    platform::workspace::setOpenerForTesting(previous);
    EXPECT_EQ(opened, (QList<QUrl>{QUrl(service::webURL(QStringLiteral("/photos/11@N01/77/"))),
                                   QUrl(service::webURL(QStringLiteral("/photos/11@N01/")))}));

    trigger(QStringLiteral("copyURLToPasteboard"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("https://www.flickr.com/photos/11@N01/77/"));

    for (const char *name : {"largeImageViewShowAllPhotosByUser", "largeImageViewFindSimilar",
                             "imageControllerFindSimilarGeo", "imageControllerShowMapForSelectedItem",
                             "largeImageViewAddToFav", "largeImageViewShowFullscreen", "largeImageViewShowDetails"})
        trigger(QString::fromLatin1(name));
    EXPECT_EQ(owner.heard, (QStringList{QStringLiteral("allByUser"), QStringLiteral("findSimilar"),
                                        QStringLiteral("findGeo"), QStringLiteral("map"), QStringLiteral("addToFav"),
                                        QStringLiteral("fullScreen"), QStringLiteral("details")}));
}

// The controller: the view loads from its interface file inside the black
// backdrop, gets the keyboard, and relays only what the owner answers.
TEST_F(LargeImageViewTest, ControllerLoadsTheViewAndRelaysWhatTheOwnerAnswers)
{
    const Photo p = photo(QStringLiteral("1"));
    cacheFitting(p);
    open({p, photo(QStringLiteral("2"))}, 0);
    EXPECT_TRUE(qobject_cast<viewer::BlackView *>(controller->topView()));
    EXPECT_EQ(view->parentWidget(), controller->topView());
    EXPECT_EQ(view->size(), QSize(800, 500));
    // Setting the photos gives the view the keyboard, from another field of the window.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(testsupport::waitFor([&] { return window->isActiveWindow(); }));
    auto *field = new QLineEdit(window.get());
    field->show();
    field->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), field);
    controller->setPhotos({p, photo(QStringLiteral("2"))}, 0);
    EXPECT_EQ(QApplication::focusWidget(), view);
    EXPECT_TRUE(view->awokeFromNib());
    EXPECT_EQ(view->bgColor(), QColor(Qt::black));

    owner.answers = false;
    view->doGoRight();
    view->cancelOperation();
    controller->setViewHidden();
    controller->cancelAnimationEnded();
    EXPECT_TRUE(owner.heard.isEmpty());
    EXPECT_EQ(controller->topView()->parent(), nullptr);
    EXPECT_EQ(controller->activeIndex(), 1);

    owner.answers = true;
    controller->setViewHidden();
    controller->cancelAnimationEnded();
    EXPECT_EQ(owner.heard, (QStringList{QStringLiteral("showBrowser"), QStringLiteral("cancelAnimationEnded")}));
}

TEST_F(LargeImageViewTest, BackgroundComesFromThePreferences)
{
    defaults().setObject(platform::archive(QColor(40, 50, 60)), QStringLiteral("windowedBackgroundColor"));
    open({photo(QStringLiteral("1"))}, 0);
    defaults().removeObjectForKey(QStringLiteral("windowedBackgroundColor"));
    EXPECT_EQ(view->bgColor(), QColor(40, 50, 60));
    EXPECT_EQ(view->grab().toImage().pixelColor(5, 5), QColor(40, 50, 60));
    view->setBackgroundColor(QColor(Qt::darkRed));
    EXPECT_EQ(view->grab().toImage().pixelColor(5, 5), QColor(Qt::darkRed));
}

} // namespace
