// The full-screen window and its panel: the window over the screen, the mini
// controller and the pointer, the slideshow, the panel's slide, closing, and
// the full-screen panel's own names and ground.
#include "platform/foundation/Localized.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/viewer/PanelFixture.h"
#include "viewer/FullScreenView.h"
#include "viewer/FullScreenWindowController.h"
#include "viewer/FullscreenInfoView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <chrono>
#include <functional>
#include <thread>

using namespace paneltest;
using platform::localized;
using testsupport::waitFor;

namespace {

// The pointer moving over a widget, as the window system reports it.
void moveOver(QWidget *widget, const QPoint &at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

// The application controller's side of full screen: it records what it is
// told and releases the controller when full screen closes.
class WindowOwner : public PanelOwner, public viewer::FullScreenWindowControllerDelegate {
public:
    std::unique_ptr<viewer::FullScreenWindowController> controller;

    void closeDownFullScreen() override
    {
        heard << QStringLiteral("closeDown");
        controller.reset();
    }
    void fullscreenAddToFav() override { heard << QStringLiteral("fav"); }
    void fullscreenWantsToDownload() override { heard << QStringLiteral("download"); }
};

class FullScreenWindowTest : public PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        // The window's owner is the client's delegate here.
        ASSERT_TRUE(client->waitForWorkers(20000));
        client.reset();
        client = makeClient(&windowOwner);
        ASSERT_TRUE(client);
        windowOwner.client = client.get();
        client->authorizeWithRights(QStringLiteral("delete"));
        ASSERT_TRUE(waitFor([&] { return client->isAuthorized(); }, 20000));
    }
    void TearDown() override
    {
        windowOwner.controller.reset();
        testsupport::spin(50);
        platform::UserDefaults::standard().removeObjectForKey(QStringLiteral("slideshowTimer"));
        PanelFixture::TearDown();
    }

    // Opens full screen on n photos of the library, the first active.
    viewer::FullScreenWindowController *open(int n, bool showInfo = false)
    {
        Photos photos;
        for (int i = 0; i < n; ++i)
            photos.append(recordOf(othersPhoto(i).id));
        return openOn(photos, showInfo);
    }
    viewer::FullScreenWindowController *openOn(const Photos &photos, bool showInfo = false)
    {
        windowOwner.client = client.get();
        auto made = std::make_unique<viewer::FullScreenWindowController>(QGuiApplication::primaryScreen(), photos, 0,
                                                                          nullptr, showInfo);
        EXPECT_TRUE(made->isLoaded());
        made->setDelegate(&windowOwner);
        windowOwner.controller = std::move(made);
        return windowOwner.controller.get();
    }
    viewer::FullScreenWindowController *fs() const { return windowOwner.controller.get(); }
    QRect screen() const { return QGuiApplication::primaryScreen()->geometry(); }
    // Waits for a panel slide to end.
    bool slideEnded()
    {
        return waitFor([&] { return fs() && !fs()->isAnimatingInfo(); }, 5000) && waitFor([&] {
                   return fs()->relayouts() % viewer::FullScreenWindowController::kRelayoutTicks == 0;
               }, 5000);
    }

    bool hear(const QString &line) { return waitFor([&] { return windowOwner.count(line) >= 1; }, 20000); }

    WindowOwner windowOwner;
};

} // namespace

TEST_F(FullScreenWindowTest, TheWindowCoversTheScreenWithTheMiniControllerNearItsBottom)
{
    open(2);
    QWidget *window = fs()->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }, 2000));
    EXPECT_EQ(window->geometry(), screen());
    EXPECT_EQ(fs()->view()->geometry(), QRect(QPoint(0, 0), screen().size()));
    EXPECT_TRUE(fs()->isPointerHidden());
    QTest::mouseMove(fs()->view(), QPoint(100, 100));
    ASSERT_TRUE(waitFor([&] { return fs()->isMiniControllerShown(); }, 2000));
    const QRect mini = fs()->miniControllerView()->geometry();
    EXPECT_EQ(mini.left() + mini.width() / 2, screen().width() / 2);
    EXPECT_EQ(mini.bottom() + 1, screen().height() - viewer::FullScreenWindowController::kMiniControllerBottom);
    testsupport::spin(400);
    const QImage grab = window->grab().toImage();
    viewertest::keep(grab, QStringLiteral("fullscreen-window.png"));
    // The panel is dark and stroked in white.
    const QColor inside = grab.pixelColor(mini.left() + 4, mini.center().y());
    EXPECT_LT(inside.lightness(), 80);

    // A different ground colour replaces the preference's.
    fs()->setBackgroundColor(QColor(10, 20, 30));
    EXPECT_EQ(fs()->backgroundColor(), QColor(10, 20, 30));
}

TEST_F(FullScreenWindowTest, KeysStayWithTheViewAndTheButtonsReachTheOwner)
{
    open(3);
    QWidget *window = fs()->window();
    ASSERT_TRUE(waitFor([&] { return window->isVisible(); }, 2000));
    QApplication::setActiveWindow(window);
    fs()->view()->setFocus();
    // A click on a mini controller button leaves the keyboard with the view.
    QTest::mouseMove(fs()->view(), QPoint(50, 50));
    auto *fav = fs()->miniControllerView()->findChild<viewer::MiniControllerButton *>(QStringLiteral("favButton"));
    ASSERT_NE(fav, nullptr);
    QTest::mouseClick(fav, Qt::LeftButton);
    EXPECT_EQ(windowOwner.count(QStringLiteral("fav")), 1);
    EXPECT_EQ(QApplication::focusWidget(), fs()->view());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(fs()->view()->activeIndex(), 1);

    QTest::mouseClick(fs()->downloadButton(), Qt::LeftButton);
    EXPECT_EQ(windowOwner.count(QStringLiteral("download")), 1);
    fs()->downloadButton()->setEnabled(false);
    fs()->recheckCanDownload();
    EXPECT_TRUE(fs()->downloadButton()->isEnabled());
}

TEST_F(FullScreenWindowTest, APointerMoveShowsPointerAndControllerUntilTheyFade)
{
    open(2);
    QPoint pointer(5, 5);
    fs()->setPointerSource([&] { return pointer; });
    moveOver(fs()->view(), QPoint(100, 100));
    EXPECT_FALSE(fs()->isPointerHidden());
    EXPECT_TRUE(fs()->isMiniControllerShown());
    EXPECT_TRUE(fs()->fadeOutTimer().isActive());
    EXPECT_EQ(fs()->fadeOutTimer().interval(), viewer::FullScreenWindowController::kFadeOutMs);

    // Due with the pointer resting on the mini controller: both stay.
    const QRect mini(fs()->miniControllerView()->mapToGlobal(QPoint(0, 0)), fs()->miniControllerView()->size());
    pointer = mini.center();
    fs()->fadeOutMiniContr();
    EXPECT_TRUE(fs()->isMiniControllerShown());
    EXPECT_FALSE(fs()->isPointerHidden());
    // On its edge is not inside: both go, the controller hidden 0.5 s later.
    pointer = mini.topLeft();
    fs()->fadeOutMiniContr();
    EXPECT_FALSE(fs()->isMiniControllerShown());
    EXPECT_TRUE(fs()->isPointerHidden());
    EXPECT_TRUE(waitFor([&] { return fs()->miniControllerView()->isHidden(); }, 2000));
}

TEST_F(FullScreenWindowTest, TheSlideshowAdvancesAtItsIntervalAndStopsAtTheLastPhoto)
{
    platform::UserDefaults::standard().setObject(0.1, QStringLiteral("slideshowTimer"));
    open(3);
    EXPECT_EQ(fs()->playButton()->text(), QStringLiteral("play"));
    EXPECT_EQ(fs()->playButton()->imageName(), QStringLiteral("big-playarrow"));
    fs()->miniControllerPlayPause();
    EXPECT_TRUE(fs()->isSlideshowRunning());
    EXPECT_EQ(fs()->slideshowTimer().interval(), 100);
    EXPECT_EQ(fs()->playButton()->text(), QStringLiteral("pause"));
    EXPECT_EQ(fs()->playButton()->imageName(), QStringLiteral("big-pause"));
    ASSERT_TRUE(waitFor([&] { return !fs()->isSlideshowRunning(); }, 5000));
    EXPECT_EQ(fs()->view()->activeIndex(), 2);
    EXPECT_EQ(fs()->playButton()->text(), QStringLiteral("play"));
    EXPECT_EQ(fs()->playButton()->imageName(), QStringLiteral("big-playarrow"));
}

TEST_F(FullScreenWindowTest, ThePanelSlidesInShrinkingTheViewAndFollowsThePages)
{
    open(3);
    const int width = screen().width();
    fs()->miniControllerWantsDetails();
    viewer::FullscreenInfoViewController *panel = fs()->infoViewController();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(fs()->isAnimatingInfo());
    const int panelWidth = panel->view()->width();
    EXPECT_EQ(panel->representedPhotos(), Photos{fs()->view()->activePhoto()});
    EXPECT_EQ(windowOwner.count(QStringLiteral("fullscreen wantsInfo")), 1);
    fs()->miniControllerWantsDetails(); // during the slide: ignored
    EXPECT_EQ(fs()->infoViewController(), panel);
    ASSERT_TRUE(slideEnded());
    EXPECT_TRUE(waitFor([&] { return fs()->relayouts() == 30; }, 5000));
    testsupport::spin(50); // no tick after the thirtieth
    EXPECT_EQ(fs()->relayouts(), 30);
    EXPECT_TRUE(waitFor([&] { return fs()->view()->width() == width - panelWidth; }, 10000));
    EXPECT_TRUE(waitFor([&] { return panel->view()->geometry().left() == width - panelWidth; }, 10000));

    // Paging hands the panel the new photo.
    fs()->miniControllerRight();
    EXPECT_EQ(panel->representedPhotos(), Photos{fs()->view()->activePhoto()});
    EXPECT_EQ(fs()->view()->activeIndex(), 1);

    // Hiding restores the view and lets the panel go 0.4 s later.
    fs()->miniControllerWantsDetails();
    EXPECT_NE(fs()->infoViewController(), nullptr);
    ASSERT_TRUE(waitFor([&] { return fs()->infoViewController() == nullptr; }, 5000));
    ASSERT_TRUE(slideEnded());
    EXPECT_TRUE(waitFor([&] { return fs()->relayouts() == 60; }, 5000));
    EXPECT_TRUE(waitFor([&] { return fs()->view()->width() == width; }, 10000));
}

// A main thread busy past the slide's time: when the panel says the slide
// has ended, the view and the panel are in place, and hiding gives the view
// the screen's width back.
TEST_F(FullScreenWindowTest, ThePanelsSlideHasEndedWhenItsTimeIsUp)
{
    open(2);
    const int width = screen().width();
    fs()->miniControllerWantsDetails();
    ASSERT_NE(fs()->infoViewController(), nullptr);
    QWidget *panel = fs()->infoViewController()->view();
    const int panelWidth = panel->width();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(waitFor([&] { return !fs()->isAnimatingInfo(); }, 5000));
    EXPECT_EQ(fs()->view()->width(), width - panelWidth);
    EXPECT_EQ(panel->geometry().left(), width - panelWidth);
    fs()->miniControllerWantsDetails();
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_TRUE(waitFor([&] { return fs()->infoViewController() == nullptr; }, 5000));
    EXPECT_EQ(fs()->view()->width(), width);
}

// What was typed in the panel and not saved is asked about before it is
// lost: at a page turn by the next button or by the Right key (Save sends it
// for the photo it was typed for, Don't Save drops it; the panel follows the
// page either way), and when a click on the dark ground would close full
// screen (Cancel keeps full screen and the typed title; Save sends it, then
// full screen closes).
TEST_F(FullScreenWindowTest, TypedPanelEditsAreAskedAboutAtAPageTurnAndAtTheClose)
{
    Photos photos;
    for (int i = 0; i < 3; ++i)
        photos.append(recordOf(ownPhoto(i).id));
    openOn(photos, true);
    ASSERT_TRUE(waitFor([&] { return fs()->infoViewController() != nullptr; }, 2000));
    ASSERT_TRUE(slideEnded());
    viewer::FullscreenInfoViewController *panel = fs()->infoViewController();
    const auto type = [&](const QString &title) {
        ASSERT_TRUE(waitFor([&] { return panel->hasCompleteInfo(); }, 20000));
        panel->ownTitleField()->setStringValue(title);
    };
    const auto answer = [&](const char *key) {
        auto *question = qobject_cast<QMessageBox *>(panel->unsavedEditsQuestion());
        ASSERT_TRUE(question) << "nothing was asked";
        for (QAbstractButton *button : question->buttons())
            if (button->text() == localized(key)) {
                button->click();
                return;
            }
        FAIL() << "no button " << key;
    };
    const auto storedTitle = [&](const Photo &photo) { return details->photo(photo->photoID().toStdString())->title; };

    const struct {
        const char *name;
        std::function<void()> turn;
        const char *answer;
    } turns[] = {
        {"the next button, Save",
         [&] {
             QTest::mouseClick(fs()->miniControllerView()->findChild<viewer::MiniControllerButton *>(
                                   QStringLiteral("rightButton")),
                               Qt::LeftButton);
         },
         "SaveDetailsEditsSave"},
        {"the Right key, Don't Save", [&] { QTest::keyClick(fs()->view(), Qt::Key_Right); }, "SaveDetailsEditsDontSave"},
    };
    for (const auto &t : turns) {
        SCOPED_TRACE(t.name);
        const Photo left = fs()->view()->activePhoto();
        const std::string before = storedTitle(left);
        server.clearLog();
        type(QString::fromLatin1(t.name));
        t.turn();
        EXPECT_NE(fs()->view()->activePhoto(), left);
        EXPECT_EQ(panel->representedPhotos(), Photos{left}); // asked about, still shown
        answer(t.answer);
        EXPECT_EQ(panel->representedPhotos(), Photos{fs()->view()->activePhoto()});
        if (QString::fromLatin1(t.answer) == QLatin1String("SaveDetailsEditsSave")) {
            EXPECT_TRUE(waitFor([&] { return storedTitle(left) == t.name; }, 20000));
        } else {
            testsupport::spin(300);
            EXPECT_EQ(sent("flickr.photos.setMeta"), 0u);
            EXPECT_EQ(storedTitle(left), before);
        }
    }

    // A click on the dark ground.
    const Photo shown = fs()->view()->activePhoto();
    const QString typed = QStringLiteral("typed before the close");
    type(typed);
    QTest::mouseClick(fs()->view(), Qt::LeftButton, {}, QPoint(5, 5));
    answer("cancel");
    testsupport::spin(300);
    ASSERT_TRUE(fs());
    EXPECT_FALSE(fs()->isClosingDown());
    EXPECT_EQ(windowOwner.count(QStringLiteral("closeDown")), 0);
    EXPECT_EQ(panel->ownTitleField()->stringValue(), typed);
    QTest::mouseClick(fs()->view(), Qt::LeftButton, {}, QPoint(5, 5));
    answer("SaveDetailsEditsSave");
    ASSERT_TRUE(hear(QStringLiteral("closeDown")));
    EXPECT_EQ(QString::fromStdString(storedTitle(shown)), typed);
}

TEST_F(FullScreenWindowTest, EscapeInThePanelClosesFullScreenOnce)
{
    open(2, true); // the panel at once
    ASSERT_TRUE(waitFor([&] { return fs()->infoViewController() != nullptr; }, 2000));
    viewer::FullscreenInfoViewController *panel = fs()->infoViewController();
    QPointer<QWidget> window = fs()->window();
    QPointer<QWidget> ground = panel->view();
    QTest::keyClick(ground.data(), Qt::Key_Escape);
    QTest::keyClick(ground.data(), Qt::Key_Escape);
    ASSERT_TRUE(hear(QStringLiteral("closeDown")));
    testsupport::spin(100);
    EXPECT_EQ(windowOwner.count(QStringLiteral("closeDown")), 1);
    EXPECT_EQ(fs(), nullptr);
    EXPECT_TRUE(waitFor([&] { return window.isNull() && ground.isNull(); }, 2000));
}

// ---- the full-screen panel ------------------------------------------------------------------

TEST_F(FullScreenWindowTest, TheFullScreenPanelAsksUnderItsOwnNames)
{
    const fakeflickr::LibraryPhoto tagged = ownPhoto(0);
    editLibraryPhoto(tagged.id, [](auto &p) { p.tags = {"harbour"}; p.rawTags = {}; });
    const std::string untagged = othersPhoto(0).id;
    editLibraryPhoto(untagged, [](auto &p) { p.tags.clear(); p.rawTags.clear(); });
    openOn({recordOf(tagged.id), recordOf(untagged)}, true);
    ASSERT_TRUE(waitFor([&] { return fs()->infoViewController() != nullptr; }, 2000));
    viewer::FullscreenInfoViewController *panel = fs()->infoViewController();
    ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->ownInfoView(); }, 20000));
    EXPECT_EQ(panel->ownTagsField()->stringValue(), QStringLiteral("harbour"));

    // Paging to another user's photo without tags: the read-only field is
    // empty with its placeholder.
    fs()->miniControllerRight();
    ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->infoView(); }, 20000));
    EXPECT_EQ(panel->tagsTokenField()->stringValue(), QString());
    EXPECT_EQ(panel->tagsTokenField()->placeholderString(), localized("no tags"));
    EXPECT_TRUE(panel->userField()->toolTip().isEmpty());
    EXPECT_EQ(windowOwner.count(QStringLiteral("fullscreen wantsInfo")), 2);
    EXPECT_EQ(windowOwner.count(QStringLiteral("wantsInfo")), 0);

    // A posted comment: sent under the full-screen name, reloaded under the
    // plain one, and no spinner turns meanwhile.
    panel->selectionButtons()->clickSegment(2);
    ASSERT_TRUE(waitFor([&] { return panel->shownPage() == panel->commentsView(); }, 20000));
    EXPECT_EQ(windowOwner.count(QStringLiteral("fullscreen wantsComments")), 1);
    EXPECT_EQ(panel->addCommentProgInd(), nullptr);
    panel->addCommentTextView()->setString(QStringLiteral("Lovely"));
    panel->addComment();
    EXPECT_EQ(windowOwner.count(QStringLiteral("fullscreen addComment Lovely")), 1);
    ASSERT_TRUE(hear(QStringLiteral("wantsComments")));
    EXPECT_EQ(windowOwner.count(QStringLiteral("fullscreen wantsComments")), 1);

    // The ground: the pattern with a white line along the left edge.
    ASSERT_TRUE(slideEnded());
    const QImage grab = panel->view()->grab().toImage();
    viewertest::keep(grab, QStringLiteral("fullscreen-panel.png"));
    EXPECT_EQ(grab.pixelColor(0, grab.height() / 2), QColor(Qt::white));
    EXPECT_LT(grab.pixelColor(4, grab.height() - 4).lightness(), 80);
}

TEST(FullscreenInfoView, EscapeAsksToCloseOnceAndMovesArePassedOn)
{
    struct Recorder : viewer::FullscreenInfoViewDelegate {
        int closes = 0;
        int moves = 0;
        void miniControllerClose() override { ++closes; }
        void mouseMoved(QMouseEvent *) override { ++moves; }
    } recorder;
    viewer::FullscreenInfoView view;
    view.resize(200, 200);
    view.setDelegate(&recorder);
    view.show();
    moveOver(&view, QPoint(20, 20));
    EXPECT_EQ(recorder.moves, 1);
    QTest::keyClick(&view, Qt::Key_Escape);
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(recorder.closes, 1);
}
