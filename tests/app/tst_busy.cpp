// The busy indicator: counted shows and hides, the 0.25-second delay, the
// spinner's drawing, and its place over the browser area.
#include "tests/app/AppFixture.h"

#include <QElapsedTimer>
#include <QPainter>

using namespace apptest;

namespace {

TEST(BusyIndicator, ShowsOnlyWhenARequestOutlastsTheDelayAndCountsBalance)
{
    MainController controller;
    controller.mainWindow()->show();
    MainProgressIndicatorWindowController *indicator = controller.progressController();
    ASSERT_TRUE(indicator);

    // Two requests answered before the delay is over: never shown. (They are
    // answered before the loop runs again, so a busy machine cannot make the
    // delay pass first.)
    bool everShown = false;
    QObject::connect(indicator, &MainProgressIndicatorWindowController::willShow, [&] { everShown = true; });
    controller.showProgInd();
    controller.showProgInd();
    controller.hideProgInd();
    controller.hideProgInd();
    testsupport::spin(400);
    EXPECT_FALSE(everShown);
    EXPECT_FALSE(indicator->isShown());

    // An extra hide leaves the count at 0.
    controller.hideProgInd();
    EXPECT_EQ(indicator->count(), 0);
}

TEST(BusyIndicator, ShowsAfterTheDelayAndHidesWithTheLastAnswer)
{
    MainController controller;
    controller.mainWindow()->show();
    MainProgressIndicatorWindowController *indicator = controller.progressController();
    // Two shows and one hide keep it; the second hide hides it at once.
    QElapsedTimer clock;
    clock.start();
    controller.showProgInd();
    controller.showProgInd();
    ASSERT_TRUE(waitFor([&] { return indicator->isShown(); }, 60000));
    EXPECT_GE(clock.elapsed(), 240);
    controller.hideProgInd();
    EXPECT_TRUE(indicator->isShown());
    controller.hideProgInd();
    EXPECT_FALSE(indicator->isShown());
}

TEST(BusyIndicator, SpinnerGeometryAndValue)
{
    struct Case {
        double side, inner, outer, line;
    };
    for (const Case &c : {Case{16, 4.32, 7.68, 1.28}, Case{40, 9.2, 15.2, 3.2}}) {
        const auto g = AMIndeterminateProgressIndicatorCell::geometryForFrame(QRectF(0, 0, c.side, c.side));
        EXPECT_NEAR(g.inner, c.inner, 1e-5);
        EXPECT_NEAR(g.outer, c.outer, 1e-5);
        EXPECT_NEAR(g.lineWidth, c.line, 1e-5);
    }
    AMIndeterminateProgressIndicatorCell cell;
    cell.setDoubleValue(1.7);
    EXPECT_EQ(cell.doubleValue(), 1.0);
    cell.setDoubleValue(-0.2);
    EXPECT_EQ(cell.doubleValue(), 0.0);

    // A stopped cell that is not displayed when stopped draws nothing; a
    // spinning one draws white to grey spokes.
    QImage image(40, 40, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        cell.setDisplayedWhenStopped(false);
        cell.drawInteriorWithFrame(painter, QRectF(0, 0, 40, 40), true);
    }
    EXPECT_EQ(image, [] { QImage empty(40, 40, QImage::Format_ARGB32); empty.fill(Qt::transparent); return empty; }());
    {
        QPainter painter(&image);
        cell.setSpinning(true);
        cell.drawInteriorWithFrame(painter, QRectF(0, 0, 40, 40), true);
    }
    // Spoke 0 points straight up (270 degrees, flipped): white at the top centre.
    EXPECT_GT(qAlpha(image.pixel(20, 20 - 12)), 200);
    EXPECT_EQ(qRed(image.pixel(20, 20 - 12)), 255);
}

class Busy : public AppFixture {};

TEST_F(Busy, ASlowGroupsListShowsTheSpinnerOverTheBrowserAreaUntilItsReply)
{
    server.injectFault("flickr.groups.pools.getGroups", fakeflickr::Fault::delay(1000));
    storeSignIn();
    platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
    launch();
    MainProgressIndicatorWindowController *indicator = controller->progressController();
    ASSERT_TRUE(waitFor([&] { return indicator->isShown(); }, 60000));
    // Its centre is the centre of the right pane.
    const QWidget *pane = controller->secondSplitView();
    const QPoint paneCentre = pane->mapTo(controller->mainWindow(), pane->rect().center());
    const QPoint centre = indicator->window()->geometry().center();
    EXPECT_LE(std::abs(centre.x() - paneCentre.x()), 2);
    EXPECT_LE(std::abs(centre.y() - paneCentre.y()), 2);
    const QImage grab = controller->mainWindow()->grab().toImage();
    EXPECT_FALSE(grab.isNull());
    if (!qEnvironmentVariableIsEmpty("GLIMMORA_GRABS"))
        grab.save(qEnvironmentVariable("GLIMMORA_GRABS") + QStringLiteral("/busy.png"));
    ASSERT_TRUE(waitFor([&] { return !indicator->isShown(); }, 10000));
    EXPECT_EQ(indicator->count(), 0);
    EXPECT_FALSE(controller->currentGroups().isEmpty());
}

} // namespace
