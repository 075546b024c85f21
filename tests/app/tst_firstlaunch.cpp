// The first launch: the welcome window comes first and floats over the other
// windows; the sign-in sheet follows on the main window as soon as the client
// finds no stored token. Both take the user's clicks while the other is up.
#include "tests/app/AppFixture.h"
#include "app/ServiceWindows.h"

#include <QPushButton>
#include <QScrollArea>
#include <QTest>

using namespace apptest;

namespace {

// A click as the window system delivers it: through the widget's window, so
// that a modal window in the way keeps it from the widget.
void clickOn(QWidget *widget)
{
    QWindow *window = widget->window()->windowHandle();
    ASSERT_TRUE(window);
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, widget->mapTo(widget->window(), widget->rect().center()));
}

class FirstLaunch : public AppFixture {};

TEST_F(FirstLaunch, TheSplashKeepsClearOfTheSignInSheetAndEachTakesClicksWhileTheOtherIsUp)
{
    launch();
    ServiceWindows *windows = controller->serviceWindows();
    ASSERT_TRUE(windows);
    QPointer<SplashScreenController> splash = windows->splashScreen();
    ASSERT_TRUE(splash && splash->window());
    EXPECT_TRUE(splash->window()->isVisible());
    // A normal window: the sheet comes to the front when clicked.
    EXPECT_FALSE(splash->window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->window()->isSheet());
    ASSERT_TRUE(splash); // the sheet came while the splash is still up

    // The sheet is modal to the main window only: the splash, a window of its
    // own, still closes from its button.
    auto *close = splash->window()->findChild<QPushButton *>(QStringLiteral("closeButton"));
    ASSERT_TRUE(close);
    // On a screen narrower than the window its contents scroll to the button.
    if (auto *scroller = splash->window()->findChild<QScrollArea *>())
        scroller->ensureWidgetVisible(close);
    clickOn(close);
    ASSERT_TRUE(waitFor([&] { return !windows->splashScreen(); }));
    EXPECT_FALSE(splash);

    // The sheet waits for its answer meanwhile, and takes the next click.
    ASSERT_EQ(AuthorizationPanelController::existing(), panel);
    EXPECT_EQ(panel->state(), AuthorizationPanelController::State::Invitation);
    clickOn(panel->cancelButton());
    ASSERT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
    EXPECT_EQ(controller->setOldSelection(), 4);
    EXPECT_EQ(selectedText(), QStringLiteral("Most recent"));
}

} // namespace
