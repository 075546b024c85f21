// The viewers from the main window against the fake service's library: the
// large view over the browser (opening, paging inside it, closing), full
// screen, the information panels' requests and replies, the relayout while a
// panel slides, the display settings, and the photos flying to their row.
#include "tests/app/AppFixture.h"

#include "browser/AddToFavAnimationView.h"
#include "browser/ImageBrowserViewWithKeyDownDelegate.h"
#include "client/GenerallyAccessible.h"
#include "platform/foundation/Archive.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/MenuItems.h"
#include "organise/PastSearch.h"
#include "platform/ui/View.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "viewer/FullScreenView.h"
#include "viewer/FullScreenWindowController.h"
#include "viewer/InfoViewController.h"
#include "viewer/LargeImageViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <thread>

using namespace apptest;

namespace {

// A panel standing in for the information panels: it shows the photos it is
// given and records the replies it gets.
class RecordingPanel : public QObject, public viewer::InfoPanel {
public:
    explicit RecordingPanel(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    viewer::Photos represented;
    QStringList infoFor, exifFor, events;

    viewer::Photos representedPhotos() const override { return represented; }
    void setInfo(const viewer::Photo &photo) override { infoFor << (photo ? photo->photoID() : QString()); }
    void setComments(const viewer::Photo &) override { events << QStringLiteral("comments"); }
    void setEXIF(const QVariantMap &, const viewer::Photo &photo) override
    {
        exifFor << (photo ? photo->photoID() : QString());
    }
    void setNoPermissionForExif() override { exifFor << QStringLiteral("no permission"); }
    void addedComment(const QString &) override { events << QStringLiteral("added comment"); }
};

// Full screen standing in for the real window: it records what it is told
// and has a panel it shows on request.
class RecordingFullScreen : public FullScreenHost {
public:
    explicit RecordingFullScreen(const Opening &opening)
        : opening(opening)
        , showing(opening.showInfo)
    {
        panel.represented = {opening.photos.value(opening.activeIndex)};
    }
    Opening opening;
    RecordingPanel panel;
    bool showing;
    int favourites = 0;
    QWidget view;

    QWidget *contentView() const override { return const_cast<QWidget *>(&view); }
    QWidget *window() const override { return nullptr; }
    bool isReady() const override { return true; }
    bool isClosingDown() const override { return false; }
    viewer::Photo activePhoto() const override { return panel.represented.value(0); }
    viewer::InfoPanel *infoViewController() const override
    {
        return showing ? const_cast<RecordingPanel *>(&panel) : nullptr;
    }
    bool showsInfo() const override { return showing; }
    void updatedImage(const viewer::Photo &) override {}
    void photoUpdatedLoadingOriginal(const viewer::Photo &, qint64, qint64) override {}
    void photoUpdatedLoadingVideo(const viewer::Photo &, qint64, qint64) override {}
    void shouldDrawBorders(bool) override {}
    void setBorderColor() override {}
    void setBackgroundColor(const QColor &) override {}
    void recheckCanDownload() override {}
    void miniControllerWantsDetails() override { showing = !showing; }
    void miniControllerFav() override { ++favourites; }
};

platform::ui::MenuItem *menuItem(const MainController *controller, const char *name)
{
    return controller->property(name).value<platform::ui::MenuItem *>();
}

QWidget *button(const browser::ImagesViewController *browser, const char *name)
{
    return browser->property(name).value<QPushButton *>();
}

// What a panel's details page shows as a photo's title.
QString shownTitleOf(const browser::Photo &photo)
{
    return photo->title().isEmpty() ? platform::localized("NoTitle") : photo->title();
}

void keepGrab(QWidget *widget, const QString &name)
{
    if (const char *folder = std::getenv("GLIMMORA_SCREENSHOTS"))
        widget->grab().save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + name);
}

} // namespace

class Viewers : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        details = fakeflickr::installPhotoDetails(server, library);
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser")); // 25 a page
    }

    qsizetype rowOfSet(const std::function<bool(const GRVflickrPhotoSet &)> &wanted) const
    {
        controller->tableView()->expandItem(MainController::Sets);
        for (const auto &set : controller->currentSets())
            if (wanted(*set))
                return controller->rowForSet(set);
        ADD_FAILURE() << "no such set";
        return -1;
    }
    qsizetype rowOfLongSet() const
    {
        return rowOfSet([](const GRVflickrPhotoSet &set) { return set.photoCount() > 25; });
    }
    qsizetype rowOfShortSet() const
    {
        return rowOfSet([](const GRVflickrPhotoSet &set) { return set.photoCount() >= 4 && set.photoCount() <= 25; });
    }
    qsizetype firstRowUnder(const QString &section) const
    {
        controller->tableView()->expandItem(section);
        return controller->rowOfKey(section) + 1;
    }

    browser::ImageBrowserViewWithKeyDownDelegate *grid() const { return browser()->browserView(); }
    bool waitForBrowserPanel(bool shown) const
    {
        return waitFor([&] { return !browser()->isAnimatingInfoView() && browser()->infoIsVisible() == shown; }, 60000);
    }
    viewer::LargeImageViewController *large() const { return controller->largeImageViewController(); }

    // A double click on the grid's cell.
    void doubleClick(qsizetype index) { browser()->imageBrowserCellWasDoubleClickedAtIndex(grid(), index); }

    // The large view closes, its closing played to the end.
    bool waitForLargeViewToGo() const
    {
        return waitFor([this] { return !large(); }, 10000);
    }

    // The service calls but those of the start (the account check, the
    // tags, the safety level), which a loaded machine may see arrive late.
    size_t listRequests() const
    {
        size_t lists = 0;
        for (const auto &request : server.requests()) {
            const std::string method = request.param("method");
            lists += !method.empty() && method != "flickr.people.getInfo" && method.rfind("flickr.tags.", 0) != 0
                && method != "flickr.prefs.getSafetyLevel";
        }
        return lists;
    }

    std::shared_ptr<fakeflickr::PhotoDetails> details;
};

// Opening on a double click: the menu of the row's kind, the view over the
// browser above its bottom band, the grid selecting the photo alone and
// hidden 0.1 s later, the filter and reload waiting.
TEST_F(Viewers, ADoubleClickOpensTheLargeViewOverTheBrowser)
{
    signedInLaunch();
    struct Case {
        const char *what;
        std::function<qsizetype()> row;
        qint64 menuMode;
    };
    const Case cases[] = {
        {"an own set", [this] { return rowOfShortSet(); }, 2},
        {"a group", [this] { return firstRowUnder(MainController::Groups); }, 1},
        {"a gallery", [this] { return firstRowUnder(MainController::Galleries); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(showRowAt(c.row()));
        ASSERT_GE(browser()->filteredPhotos().size(), 3);
        grid()->setSelectionIndexes({0, 1}, false);
        doubleClick(2);
        ASSERT_TRUE(large());
        EXPECT_EQ(large()->view()->menuMode(), c.menuMode);
        EXPECT_EQ(large()->activeIndex(), 2);
        EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{2});
        QWidget *top = large()->topView();
        EXPECT_EQ(top->parentWidget(), controller->secondSplitView());
        const QSizeF area = controller->secondSplitView()->bounds().size();
        EXPECT_EQ(platform::ui::frameOf(top), QRectF(-1, 55, area.width(), area.height() - 56));
        EXPECT_FALSE(controller->searchField()->isEnabled());
        EXPECT_FALSE(menuItem(controller.get(), "reloadMenuItem")->hasAction());
        EXPECT_TRUE(grid()->isVisible());
        EXPECT_TRUE(waitFor([this] { return !grid()->isVisible(); }, 60000));
        // Another row closes it.
        controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Favorites)}, false);
        ASSERT_TRUE(waitForLargeViewToGo());
        EXPECT_TRUE(waitFor([this] { return browser() && grid()->isVisible(); }, 60000));
    }
}

TEST_F(Viewers, TheSpaceKeyWithNothingSelectedOpensTheFirstPhoto)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    grid()->setSelectionIndexes({}, false);
    browser()->imageBrowserReceivedSpaceKey(grid());
    ASSERT_TRUE(large());
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{0});
    EXPECT_EQ(large()->view()->activePhoto(), browser()->filteredPhotos().first());
}

// With the large view open the page buttons step through its photos; the
// page stays and no list is asked for.
TEST_F(Viewers, PagingWithTheLargeViewOpenStepsThroughItsPhotos)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfLongSet()));
    ASSERT_GT(controller->numberOfPages(), 1);
    doubleClick(1);
    ASSERT_TRUE(large());
    const size_t before = listRequests();
    const struct {
        void (MainController::*command)();
        qint64 index;
    } steps[] = {{&MainController::pageForward, 2}, {&MainController::pageBack, 1}, {&MainController::pageBack, 0}};
    for (const auto &step : steps) {
        (controller.get()->*step.command)();
        EXPECT_EQ(large()->activeIndex(), step.index);
        EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{step.index});
    }
    // The browser's own page buttons go the same way.
    browser()->pressForwardButton();
    EXPECT_EQ(large()->activeIndex(), 1);
    testsupport::spin(300);
    EXPECT_EQ(controller->currentPage(), 1);
    EXPECT_EQ(listRequests(), before);
}

// Closing on a list of one page: the paging stays off, reload and filter
// act again, the search field is usable once the closing has ended.
TEST_F(Viewers, ClosingTheLargeViewRestoresTheRowsCommands)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    ASSERT_LE(controller->numberOfPages(), 1);
    doubleClick(0);
    ASSERT_TRUE(large());
    QTest::keyClick(large()->view(), Qt::Key_Space);
    EXPECT_FALSE(menuItem(controller.get(), "prevMen")->hasAction());
    EXPECT_FALSE(menuItem(controller.get(), "nextMen")->hasAction());
    EXPECT_FALSE(button(browser(), "backwardButton")->isEnabled());
    EXPECT_FALSE(button(browser(), "forwardButton")->isEnabled());
    EXPECT_TRUE(menuItem(controller.get(), "reloadMenuItem")->hasAction());
    EXPECT_TRUE(menuItem(controller.get(), "filterMenuItem")->hasAction());
    ASSERT_TRUE(waitForLargeViewToGo());
    EXPECT_TRUE(controller->searchField()->isEnabled());
    EXPECT_TRUE(grid()->isVisible());
}

// A removal with the large view open shows the photo that took the removed
// one's place, or the new last one.
TEST_F(Viewers, RemovingTheLastPhotoShowsTheOneBeforeIt)
{
    platform::UserDefaults::standard().setBool(false, QStringLiteral("askWhenRemovingFromSet"));
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    const browser::Photos shown = browser()->filteredPhotos();
    const qsizetype last = shown.size() - 1;
    doubleClick(last);
    ASSERT_TRUE(large());
    controller->toolbarDelete();
    ASSERT_EQ(browser()->filteredPhotos().size(), last);
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{last - 1});
    EXPECT_TRUE(waitFor([&] { return large()->view()->activePhoto() == shown.at(last - 1); }, 60000));
    EXPECT_EQ(large()->view()->count(), last);
}

// Full screen opened over the large view closes it without handing the grid
// the keyboard, on the same photo; the menu's item opens it too, and with no
// photos nothing opens.
TEST_F(Viewers, FullScreenTakesOverFromTheLargeView)
{
    RecordingFullScreen *made = nullptr;
    signedInLaunch();
    controller->setFullScreenMaker([&made](const FullScreenHost::Opening &opening) {
        auto host = std::make_unique<RecordingFullScreen>(opening);
        made = host.get();
        return host;
    });
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    doubleClick(2);
    ASSERT_TRUE(large());
    controller->imagesViewControllerWantsFullScreen();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->opening.activeIndex, 2);
    EXPECT_EQ(made->opening.photos.value(2), browser()->filteredPhotos().value(2));
    EXPECT_TRUE(!large() || controller->largeViewIsClosing());
    testsupport::spin(300);
    EXPECT_NE(controller->mainWindow()->focusWidget(), grid());
    ASSERT_TRUE(waitForLargeViewToGo());
    EXPECT_NE(controller->mainWindow()->focusWidget(), grid());

    // A second request while open makes nothing new.
    RecordingFullScreen *first = made;
    controller->menuEnterFullScreen();
    EXPECT_EQ(made, first);
    controller->closeDownFullScreen();
    EXPECT_FALSE(controller->fullScreenHost());

    made = nullptr;
    menuItem(controller.get(), "goFullscreenMenuItem")->trigger();
    EXPECT_TRUE(made);
    controller->closeDownFullScreen();

    made = nullptr;
    browser()->removeAllImages();
    controller->imagesViewControllerWantsFullScreen();
    EXPECT_FALSE(made);
    EXPECT_FALSE(controller->fullScreenHost());
}

// The browser's panel follows full screen's at the close, whichever way it
// was toggled there.
TEST_F(Viewers, TheBrowsersPanelFollowsFullScreensPanel)
{
    signedInLaunch();
    RecordingFullScreen *made = nullptr;
    controller->setFullScreenMaker([&made](const FullScreenHost::Opening &opening) {
        auto host = std::make_unique<RecordingFullScreen>(opening);
        made = host.get();
        return host;
    });
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    for (const bool openedWithPanel : {true, false}) {
        SCOPED_TRACE(openedWithPanel ? "opened with the panel" : "opened without");
        if (browser()->infoIsVisible() != openedWithPanel) {
            browser()->showDetails();
            ASSERT_TRUE(waitFor([&] { return !browser()->isAnimatingInfoView(); }, 60000));
        }
        ASSERT_EQ(browser()->infoIsVisible(), openedWithPanel);
        controller->imagesViewControllerWantsFullScreen();
        ASSERT_TRUE(made);
        EXPECT_EQ(made->opening.showInfo, openedWithPanel);
        controller->showDetails(); // the panel toggled in full screen
        controller->closeDownFullScreen();
        ASSERT_TRUE(waitFor([&] { return !browser()->isAnimatingInfoView(); }, 60000));
        EXPECT_EQ(browser()->infoIsVisible(), !openedWithPanel);
    }
}

// The panels' requests are for the panel's own photos, and the replies reach
// the browser's panel and full screen's. Full screen paged to another photo
// gets that photo's EXIF data; a photo whose owner hides it gives the
// no-permission state.
TEST_F(Viewers, ThePanelsAskForTheirOwnPhotosAndGetTheReplies)
{
    signedInLaunch();
    RecordingFullScreen *made = nullptr;
    controller->setFullScreenMaker([&made](const FullScreenHost::Opening &opening) {
        auto host = std::make_unique<RecordingFullScreen>(opening);
        made = host.get();
        return host;
    });
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    const browser::Photos shown = browser()->filteredPhotos();
    ASSERT_GE(shown.size(), 3);
    auto *inBrowser = new RecordingPanel(browser());
    ASSERT_EQ(controller->browserInfoPanel(), inBrowser);
    inBrowser->represented = {shown.at(0), shown.at(1)};
    controller->infoViewControllerWantsInfo(inBrowser);
    ASSERT_TRUE(waitFor([&] { return inBrowser->infoFor.size() == 2; }, 10000));
    testsupport::spin(200);
    inBrowser->infoFor.sort();
    QStringList both{shown.at(0)->photoID(), shown.at(1)->photoID()};
    both.sort();
    EXPECT_EQ(inBrowser->infoFor, both);

    // Full screen opened on photo 0, then showing photo 2 (one whose owner
    // shares EXIF): the request is for photo 2.
    grid()->setSelectionIndexes({0}, false);
    controller->imagesViewControllerWantsFullScreen();
    ASSERT_TRUE(made);
    made->showing = true;
    browser::Photo shared, hidden;
    for (qsizetype i = 1; i < shown.size(); ++i) {
        const bool hides = details->hidesExif(shown.at(i)->ownerID().toStdString());
        browser::Photo &slot = hides ? hidden : shared;
        if (!slot)
            slot = shown.at(i);
    }
    ASSERT_TRUE(shared);
    // A photo of another owner who hides EXIF data.
    if (!hidden)
        for (qsizetype i = 1; i < shown.size() && !hidden; ++i)
            if (shown.at(i)->ownerID() != shared->ownerID()) {
                hidden = shown.at(i);
                details->setHidesExif(hidden->ownerID().toStdString(), true);
            }
    ASSERT_TRUE(hidden);
    made->panel.represented = {shared};
    controller->infoViewControllerWantsEXIF(&made->panel);
    ASSERT_TRUE(waitFor([&] { return !made->panel.exifFor.isEmpty(); }, 10000));
    EXPECT_EQ(made->panel.exifFor, QStringList{shared->photoID()});
    EXPECT_EQ(inBrowser->exifFor, QStringList{shared->photoID()});
    const auto asked = server.requestsFor("flickr.photos.getExif");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(QString::fromStdString(asked.front().param("photo_id")), shared->photoID());

    made->panel.exifFor.clear();
    made->panel.represented = {hidden};
    controller->infoViewControllerWantsEXIF(&made->panel);
    ASSERT_TRUE(waitFor([&] { return !made->panel.exifFor.isEmpty(); }, 10000));
    EXPECT_EQ(made->panel.exifFor, QStringList{QStringLiteral("no permission")});

    // Comments and an added comment, for the panel's photo, reach both panels.
    controller->infoViewControllerWantsComments(&made->panel);
    controller->infoViewControllerWantsToAddComment(&made->panel, QStringLiteral("Nice"));
    ASSERT_TRUE(waitFor([&] { return made->panel.events.size() == 2 && inBrowser->events.size() == 2; }, 10000));
    EXPECT_TRUE(made->panel.events.contains(QStringLiteral("comments")));
    EXPECT_TRUE(made->panel.events.contains(QStringLiteral("added comment")));
    const auto comments = server.requestsFor("flickr.photos.comments.addComment");
    ASSERT_EQ(comments.size(), 1u);
    EXPECT_EQ(QString::fromStdString(comments.front().param("photo_id")), hidden->photoID());
    controller->closeDownFullScreen();
}

// The panel opened over the large view is laid out as over the grid: the
// large view makes room for it at the right, the panel's frame in the window
// is the one it has over the grid, and the window shows it there (not the
// large view's backdrop); hidden again, the large view takes the width back.
TEST_F(Viewers, ThePanelOpenedOverTheLargeViewGetsItsRoom)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    QWidget *window = controller->mainWindow();
    const auto inWindow = [&](const QWidget *widget) { return QRect(widget->mapTo(window, QPoint()), widget->size()); };
    browser()->showDetails();
    ASSERT_TRUE(waitForBrowserPanel(true));
    // Its slide has ended (a loaded machine may draw its last frame late).
    QRect overGrid;
    ASSERT_TRUE(waitFor([&] {
        const QRect now = inWindow(browser()->infoView());
        testsupport::spin(50);
        overGrid = inWindow(browser()->infoView());
        return now == overGrid;
    }, 30000));
    browser()->showDetails();
    ASSERT_TRUE(waitForBrowserPanel(false));
    // The grid has its width back (its slide too may end late).
    QWidget *container = grid()->parentWidget();
    ASSERT_TRUE(waitFor([&] {
        const QRect now = inWindow(container);
        testsupport::spin(50);
        return now == inWindow(container) && inWindow(container).right() >= overGrid.right();
    }, 30000));

    doubleClick(0);
    ASSERT_TRUE(large());
    ASSERT_TRUE(waitFor([this] { return !grid()->isVisible(); }, 60000));
    const QSizeF area = controller->secondSplitView()->bounds().size();
    browser()->showDetails();
    ASSERT_TRUE(waitForBrowserPanel(true));
    ASSERT_TRUE(waitFor([&] { return controller->relayoutTicks() >= 60; }, 10000));
    testsupport::spin(50);
    QWidget *panel = browser()->infoView();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_TRUE(waitFor([&] { return inWindow(panel) == overGrid; }, 30000)) << "the panel lies elsewhere";
    EXPECT_EQ(platform::ui::frameOf(large()->topView()).width(), area.width() - panel->width());
    // Side by side: the large view reaches the panel's edge (it starts a
    // point left of the browser, as over the grid), once the window has
    // placed its views (a loaded machine places them late), and the panel
    // lies within the window.
    EXPECT_TRUE(waitFor([&] {
        const QRect largeFrame = inWindow(large()->topView());
        return largeFrame.right() <= inWindow(panel).left() && largeFrame.right() + 1 >= inWindow(panel).left()
               && window->rect().contains(inWindow(panel));
    }, 30000)) << "the large view ends at " << inWindow(large()->topView()).right() << ", the panel starts at "
               << inWindow(panel).left();
    // What the window shows where the panel lies is the panel.
    const QImage shown = window->grab().toImage();
    const QImage drawn = panel->grab().toImage();
    const QPoint probe = inWindow(panel).center();
    EXPECT_EQ(shown.pixelColor(probe * shown.devicePixelRatio()),
              drawn.pixelColor((probe - inWindow(panel).topLeft()) * drawn.devicePixelRatio()));
    keepGrab(window, QStringLiteral("panel-over-large-view.png"));

    browser()->showDetails();
    ASSERT_TRUE(waitForBrowserPanel(false));
    EXPECT_EQ(platform::ui::frameOf(large()->topView()).width(), area.width());
}

// Hiding the panel while the large view closes gives the grid the keyboard,
// and the window is laid out again 30 times.
TEST_F(Viewers, HidingThePanelWhileTheLargeViewClosesFocusesTheGrid)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    browser()->showDetails();
    ASSERT_TRUE(waitFor([&] { return !browser()->isAnimatingInfoView(); }, 60000));
    ASSERT_TRUE(browser()->infoIsVisible());
    ASSERT_TRUE(waitFor([&] { return controller->relayoutTicks() == 30; }, 10000)); // the opening's
    doubleClick(0);
    ASSERT_TRUE(large());
    const QSizeF area = controller->secondSplitView()->bounds().size();
    EXPECT_EQ(platform::ui::frameOf(large()->topView()).width(), area.width() - browser()->infoView()->width());
    QTest::keyClick(large()->view(), Qt::Key_Space);
    ASSERT_TRUE(controller->largeViewIsClosing());
    browser()->showDetails();
    EXPECT_EQ(controller->mainWindow()->focusWidget(), grid());
    ASSERT_TRUE(waitFor([&] { return controller->relayoutTicks() >= 60; }, 10000));
    testsupport::spin(200);
    EXPECT_EQ(controller->relayoutTicks(), 60);
}

// The viewers' display settings apply at once, also when changed on a
// worker thread.
TEST_F(Viewers, DisplaySettingsReachAnOpenLargeView)
{
    auto &store = platform::UserDefaults::standard();
    store.setBool(false, QStringLiteral("shouldShowBorders"));
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    doubleClick(0);
    ASSERT_TRUE(large());
    viewer::LargeImageView *view = large()->view();
    ASSERT_EQ(view->page(0).borderWidth, 0);

    std::thread worker([&store] { store.setBool(true, QStringLiteral("shouldShowBorders")); });
    worker.join();
    ASSERT_TRUE(waitFor([&] { return view->page(0).borderWidth > 0; }, 60000));

    store.setObject(platform::archive(QVariant(QColor(Qt::red))), QStringLiteral("borderColor"));
    EXPECT_EQ(view->page(0).borderColor, QColor(Qt::red));
    store.setObject(platform::archive(QVariant(QColor(Qt::darkBlue))), QStringLiteral("windowedBackgroundColor"));
    EXPECT_EQ(view->bgColor(), QColor(Qt::darkBlue));
}

// The row a flight aims at when the record has no row of its own.
TEST_F(Viewers, FlightsAimAtTheRowThatTookThePhotos)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Sets);
    list->collapseItem(MainController::Galleries);
    list->collapseItem(MainController::Groups);
    const qsizetype sets = controller->currentSets().size();
    ASSERT_GE(controller->rowOfKey(MainController::Galleries), 0);
    const QString group = controller->currentGroups().first()->groupID();
    using Target = MainController::AddTarget;
    // Sets, expanded, and "Galleries", collapsed, lie above "Groups".
    EXPECT_EQ(controller->addToTargetRow(Target::Group, group), 4 + 1 + sets + 1);
    EXPECT_EQ(controller->addToTargetRow(Target::Gallery, QString()), 4 + 1 + sets);
    EXPECT_EQ(controller->addToTargetRow(Target::Favorites, QString()),
              controller->rowOfKey(MainController::Favorites));
    const auto set = controller->currentSets().first();
    EXPECT_EQ(controller->addToTargetRow(Target::Set, set->setID()), controller->rowForSet(set));
    // From the large view over a gallery, to a set that is not shown: row 4.
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Galleries)));
    list->collapseItem(MainController::Sets);
    list->collapseItem(MainController::Groups);
    ASSERT_LT(list->rowForItem(QVariant::fromValue(set)), 0);
    doubleClick(0);
    ASSERT_TRUE(large());
    EXPECT_EQ(controller->addToTargetRow(Target::Set, set->setID()), 4);
    EXPECT_EQ(controller->addToTargetRow(Target::Group, group), 5);
    EXPECT_EQ(controller->addToTargetRow(Target::Favorites, QString()), 2);
}

// Each of the four reports flies its photos from their cells' centres,
// whether it gives the cells in window or in content coordinates.
TEST_F(Viewers, EachReportFliesFromTheCells)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    grid()->scrollIndexToVisible(0);
    selectPhotos(2, [](const browser::Photo &) { return true; });
    const browser::Photos photos = browser()->selectedPhotos();
    ASSERT_EQ(photos.size(), 2);
    ASSERT_TRUE(waitFor([&] {
        for (const auto &photo : photos)
            if (GenerallyAccessible::fittingImagePathOfPhoto(photo).isEmpty())
                return false;
        return true;
    }, 30000));
    QList<QRect> contentRects;
    QList<QPointF> centres;
    for (qsizetype index : grid()->selectionIndexes()) {
        const QRect cell = grid()->itemFrameAtIndex(index);
        contentRects << cell;
        centres << platform::ui::contentRectToWindow(grid(), grid()->visibleRect(), cell).center();
    }
    const QList<QRect> windowRects = browser()->selectedItemRects();
    const struct {
        const char *report;
        std::function<void()> send;
    } reports[] = {
        {"favourites", [&] { controller->imagesViewControllerAddedPicturesToFavoritesWithItemRects(windowRects); }},
        {"gallery", [&] { controller->addToGalleryControllerAddedPhotosToGallery(nullptr, windowRects); }},
        {"set", [&] { controller->addToSetControllerAddedPhotosToSet(nullptr, contentRects); }},
        {"group", [&] { controller->addToGroupControllerAddedPhotosToGroup(nullptr, contentRects); }},
    };
    for (const auto &report : reports) {
        SCOPED_TRACE(report.report);
        report.send();
        auto *flight = qobject_cast<browser::AddToFavAnimationView *>(controller->lastAddToAnimation());
        ASSERT_TRUE(flight);
        ASSERT_EQ(flight->flyers().size(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NEAR(flight->flyers()[i].from.x(), centres[i].x(), 1.0);
            EXPECT_NEAR(flight->flyers()[i].from.y(), centres[i].y(), 1.0);
        }
        if (std::getenv("GLIMMORA_SCREENSHOTS") && QByteArray(report.report) == "favourites") {
            testsupport::spin(250);
            controller->mainWindow()->grab().save(QString::fromLocal8Bit(std::getenv("GLIMMORA_SCREENSHOTS"))
                                                  + QStringLiteral("/viewers-flight.png"));
        }
        ASSERT_TRUE(waitFor([&] { return !controller->lastAddToAnimation(); }, 10000));
    }
}

// A row scrolled out of the source list's view gets no flight.
TEST_F(Viewers, NoFlightToARowScrolledOutOfView)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    selectPhotos(1, [](const browser::Photo &) { return true; });
    GRVOutlineView *list = controller->tableView();
    for (const QString &section : {MainController::Sets, MainController::Galleries, MainController::Groups,
                                   MainController::Contacts, MainController::Friends, MainController::Family,
                                   MainController::Other})
        list->expandItem(section);
    controller->mainWindow()->resize(controller->mainWindow()->width(), 460);
    list->scrollRowToVisible(list->numberOfRows() - 1);
    QApplication::processEvents();
    ASSERT_FALSE(list->visibleRect().intersects(list->rectOfRow(controller->rowOfKey(MainController::Favorites))));
    controller->imagesViewControllerAddedPicturesToFavoritesWithItemRects(browser()->selectedItemRects());
    EXPECT_FALSE(controller->lastAddToAnimation());
    // Back in view, it flies.
    list->scrollRowToVisible(0);
    QApplication::processEvents();
    controller->imagesViewControllerAddedPicturesToFavoritesWithItemRects(browser()->selectedItemRects());
    EXPECT_TRUE(controller->lastAddToAnimation());
}

// Similar photos by tags: a search of the photo's tags, any of them. With
// activation off and a contact selected, the contact stays selected and
// nothing is asked for.
TEST_F(Viewers, FindingSimilarPhotosByTagsAddsATagSearch)
{
    platform::UserDefaults::standard().setBool(false, QStringLiteral("searchesShouldBeActivatedWhenCreated"));
    signedInLaunch();
    ASSERT_FALSE(controller->currentFriends().isEmpty());
    const auto friendRecord = controller->currentFriends().first();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    const browser::Photo photo = browser()->filteredPhotos().first();
    photo->setTags({QStringLiteral("a"), QStringLiteral("b")});
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    list->expandItem(MainController::Friends);
    const qsizetype contactRow = list->rowForItem(QVariant::fromValue(friendRecord));
    ASSERT_GE(contactRow, 0);
    list->selectRowIndexes({contactRow}, false);
    ASSERT_TRUE(waitFor([this] { return browser() && !browser()->allImages().isEmpty(); }, 30000));
    testsupport::spin(300);
    const size_t before = listRequests();
    const qsizetype searches = controller->currentSearches().size();

    controller->findSimilarByTags(photo);
    ASSERT_EQ(controller->currentSearches().size(), searches + 1);
    const PastSearch &made = *controller->currentSearches().last();
    EXPECT_EQ(made.tags(), QStringLiteral("a,b"));
    EXPECT_EQ(made.tagMode(), QStringLiteral("any"));
    EXPECT_EQ(made.safeSearchMode(), 3);
    EXPECT_EQ(made.contentType(), 7);
    EXPECT_EQ(made.license(), QStringLiteral("9"));
    EXPECT_EQ(list->itemAtRow(list->selectedRow()), QVariant::fromValue(friendRecord));
    testsupport::spin(300);
    EXPECT_EQ(listRequests(), before);
    EXPECT_EQ(platform::UserDefaults::standard().arrayForKey(QStringLiteral("searches")).size(), searches + 1);
}

// All photos of an owner: a friend's row, the user's own photos, or one
// saved search of a stranger however often asked.
TEST_F(Viewers, ShowingAllPhotosOfAnOwnerFindsTheirRowOrOneSearch)
{
    signedInLaunch();
    ASSERT_FALSE(controller->currentFriends().isEmpty());
    const auto friendRecord = controller->currentFriends().first();
    GRVOutlineView *list = controller->tableView();
    list->collapseItem(MainController::Contacts);

    controller->showUser(friendRecord->personID(), friendRecord->username(), true);
    EXPECT_TRUE(list->isItemExpanded(MainController::Contacts));
    EXPECT_TRUE(list->isItemExpanded(MainController::Friends));
    EXPECT_EQ(list->itemAtRow(list->selectedRow()), QVariant::fromValue(friendRecord));

    controller->showUser(peopletest::kMe, QString(), true);
    EXPECT_EQ(list->selectedRow(), controller->rowOfKey(MainController::Photos));

    const qsizetype searches = controller->currentSearches().size();
    controller->showUser(QStringLiteral("99999999@N00"), QStringLiteral("a stranger"), true);
    controller->showUser(QStringLiteral("99999999@N00"), QStringLiteral("a stranger"), true);
    ASSERT_EQ(controller->currentSearches().size(), searches + 1);
    EXPECT_EQ(controller->currentSearches().last()->username(), QStringLiteral("a stranger"));
    EXPECT_EQ(controller->currentSearches().last()->userID(), QStringLiteral("99999999@N00"));
}

// Similar photos by place: the place's name is asked for off the main
// thread, so the window goes on working while the answer is slow, and the
// search joins the list with that name when it comes.
TEST_F(Viewers, FindingSimilarPhotosByPlaceWaitsForThePlaceOffTheMainThread)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    const browser::Photo photo = browser()->filteredPhotos().first();
    photo->setLatitude(QStringLiteral("48.8566"));
    photo->setLongitude(QStringLiteral("2.3522"));
    server.injectFault("/maps/geo", fakeflickr::Fault::delay(5000));
    const qsizetype searches = controller->currentSearches().size();

    QElapsedTimer clock;
    clock.start();
    controller->findSimilarByPlace(photo);
    EXPECT_LT(clock.elapsed(), 2000);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(50);
    testsupport::spin(1000);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(controller->currentSearches().size(), searches);

    ASSERT_TRUE(waitFor([&] { return controller->currentSearches().size() == searches + 1; }, 30000));
    const PastSearch &made = *controller->currentSearches().last();
    EXPECT_EQ(made.locationName(), QStringLiteral("Paris, France"));
    EXPECT_EQ(made.latitude(), QStringLiteral("48.8566"));
    EXPECT_EQ(made.longitude(), QStringLiteral("2.3522"));
    EXPECT_TRUE(made.tags().isEmpty());
}

// Adding to favourites from the large view sends its photo and marks the
// favourites to be read again.
TEST_F(Viewers, AddingToFavouritesFromTheLargeViewSendsItsPhoto)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    const browser::Photos shown = browser()->filteredPhotos();
    doubleClick(1);
    ASSERT_TRUE(large());
    large()->view()->doGoRight(); // the view's own turn moves the grid's selection
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{2});
    controller->largeImageViewAddToFav();
    ASSERT_TRUE(waitFor([this] { return countOf("flickr.favorites.add") == 1; }, 10000));
    EXPECT_EQ(QString::fromStdString(server.requestsFor("flickr.favorites.add").front().param("photo_id")),
              shown.at(2)->photoID());
}

// ---- full screen for real --------------------------------------------------------------------

// Full screen is the viewer's full-screen window: opened over the large view
// on its photo, with the mini controller and the keyboard; the arrow keys
// page (the grid follows); its own panel shows the photo it shows, filled
// through the controller; Escape leaves it, and then the browser's panel
// follows full screen's, the grid has the keyboard and the window's commands
// act again.
TEST_F(Viewers, FullScreenIsTheViewersWindowWithItsMiniControllerAndPanel)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    const browser::Photos shown = browser()->filteredPhotos();
    ASSERT_GE(shown.size(), 4);
    ASSERT_FALSE(shown.at(2)->isOwnedByUser() || shown.at(3)->isOwnedByUser()); // the details page of others' photos
    ASSERT_NE(shownTitleOf(shown.at(2)), shownTitleOf(shown.at(3)));
    ASSERT_FALSE(browser()->infoIsVisible());
    doubleClick(1);
    ASSERT_TRUE(large());

    controller->imagesViewControllerWantsFullScreen();
    FullScreenHost *host = controller->fullScreenHost();
    ASSERT_TRUE(host);
    QPointer<QWidget> window = host->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->windowState() & Qt::WindowFullScreen);
    EXPECT_EQ(window->screen(), controller->mainWindow()->screen());
    EXPECT_EQ(window->geometry(), controller->mainWindow()->screen()->geometry());
    EXPECT_TRUE(window->findChild<viewer::MiniControllerView *>());
    auto *view = qobject_cast<viewer::FullScreenView *>(host->contentView());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->window(), window);
    EXPECT_EQ(window->focusWidget(), view);
    EXPECT_EQ(host->activePhoto(), shown.at(1));
    EXPECT_FALSE(host->showsInfo());
    ASSERT_TRUE(waitForLargeViewToGo());
    EXPECT_NE(controller->mainWindow()->focusWidget(), grid());

    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(host->activePhoto(), shown.at(2));
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{2});

    controller->showDetails();
    ASSERT_TRUE(waitFor([&] { return host->infoViewController() && host->showsInfo(); }, 60000));
    auto *panel = dynamic_cast<viewer::FullscreenInfoViewController *>(host->infoViewController());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->view()->window(), window);
    EXPECT_EQ(panel->representedPhotos(), viewer::Photos{shown.at(2)});
    EXPECT_TRUE(waitFor([&] { return panel->titleField()->stringValue() == shownTitleOf(shown.at(2)); }, 10000));
    EXPECT_FALSE(browser()->infoIsVisible()); // the browser's own stays as it was
    QTest::keyClick(view, Qt::Key_Right);
    EXPECT_EQ(panel->representedPhotos(), viewer::Photos{shown.at(3)});
    EXPECT_TRUE(waitFor([&] { return panel->titleField()->stringValue() == shownTitleOf(shown.at(3)); }, 10000));
    testsupport::spin(400);
    keepGrab(window, QStringLiteral("viewers-fullscreen.png"));

    QTest::keyClick(view, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !controller->fullScreenHost(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return !window; }, 60000));
    EXPECT_EQ(grid()->selectionIndexes(), QList<qsizetype>{3});
    EXPECT_TRUE(waitForBrowserPanel(true));
    EXPECT_EQ(controller->mainWindow()->focusWidget(), grid());
    EXPECT_FALSE(controller->mainWindow()->hasMouseTracking());
    EXPECT_TRUE(grid()->isVisible());
    EXPECT_TRUE(controller->searchField()->isEnabled());
    for (const char *item : {"reloadMenuItem", "filterMenuItem", "goFullscreenMenuItem"})
        EXPECT_TRUE(menuItem(controller.get(), item)->hasAction()) << item;
}

// Full screen opened with the browser's panel shows its own at once; closed
// there, even while it still slides out, the browser's panel goes too.
TEST_F(Viewers, FullScreensPanelClosedThereClosesTheBrowsersPanel)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    browser()->showDetails();
    ASSERT_TRUE(waitForBrowserPanel(true));
    grid()->setSelectionIndexes({0}, false);
    controller->imagesViewControllerWantsFullScreen();
    FullScreenHost *host = controller->fullScreenHost();
    ASSERT_TRUE(host);
    ASSERT_TRUE(waitFor([&] { return host->showsInfo(); }, 60000));
    // A press while the panel still slides in is ignored: pressed until the
    // slide in has ended and the press takes.
    ASSERT_TRUE(waitFor([&] {
        controller->showDetails();
        return !host->showsInfo();
    }, 60000));
    EXPECT_TRUE(host->infoViewController()); // still sliding out
    QTest::keyClick(host->contentView(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !controller->fullScreenHost(); }, 60000));
    EXPECT_TRUE(waitForBrowserPanel(false));
}

// ---- the browser's panel ----------------------------------------------------------------------

// The panel the replies go to is the one the browser shows: a new selection
// there is filled through the controller.
TEST_F(Viewers, TheBrowsersOwnPanelGetsTheReplies)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    const browser::Photos shown = browser()->filteredPhotos();
    // Two photos of other people (a group's pool holds the user's own too).
    QList<qsizetype> others;
    for (qsizetype i = 0; i < shown.size() && others.size() < 2; ++i)
        if (!shown.at(i)->isOwnedByUser())
            others << i;
    ASSERT_EQ(others.size(), 2);
    const browser::Photo first = shown.at(others.at(0)), second = shown.at(others.at(1));
    ASSERT_NE(shownTitleOf(first), shownTitleOf(second));
    grid()->setSelectionIndexes({others.at(0)}, false);
    browser()->showDetails();
    ASSERT_TRUE(waitForBrowserPanel(true));
    viewer::InfoViewController *panel = browser()->infoViewController();
    ASSERT_TRUE(panel);
    EXPECT_EQ(controller->browserInfoPanel(), panel);
    EXPECT_TRUE(waitFor([&] { return panel->titleField()->stringValue() == shownTitleOf(first); }, 10000));
    grid()->setSelectionIndexes({others.at(1)}, false);
    EXPECT_EQ(panel->representedPhotos(), viewer::Photos{second});
    EXPECT_TRUE(waitFor([&] { return panel->titleField()->stringValue() == shownTitleOf(second); }, 10000));
}

// The own-photos browser's request for more details: each selected photo's
// details are read (its tags in their raw forms), the others' not.
TEST_F(Viewers, MoreInfoIsAskedForEachSelectedPhoto)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(controller->rowOfKey(MainController::Photos)));
    ASSERT_TRUE(waitFor([this] { return controller->flickr()->hasRawTagsDictionary(); }, 30000));
    const browser::Photos shown = browser()->filteredPhotos();
    ASSERT_GE(shown.size(), 3);
    for (const auto &photo : shown)
        photo->setHasLoadedMoreInfo(false);
    grid()->setSelectionIndexes({0, 2}, false);
    controller->myPhotoControllerWantsMoreInfoForPhoto();
    EXPECT_TRUE(waitFor([&] { return shown.at(0)->hasLoadedMoreInfo() && shown.at(2)->hasLoadedMoreInfo(); }, 10000));
    testsupport::spin(200);
    EXPECT_FALSE(shown.at(1)->hasLoadedMoreInfo());
}

// After an editor over the large view has gone, the view takes the keyboard
// 0.6 s later; not when it has begun closing by then, and nothing without it.
TEST_F(Viewers, TheLargeViewTakesTheKeyboardBackAfterAnEditor)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(rowOfShortSet()));
    controller->editorDidHide(); // no large view: nothing to do
    doubleClick(0);
    ASSERT_TRUE(large());
    // The opening done: the grid under the view hidden.
    ASSERT_TRUE(waitFor([this] { return !browser()->browserView()->isVisible(); }));
    QWidget *list = controller->tableView();
    for (const bool closes : {false, true}) {
        SCOPED_TRACE(closes ? "closing meanwhile" : "open");
        QPointer<QWidget> view = large()->view();
        list->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(controller->mainWindow()->focusWidget(), list);
        controller->editorDidHide();
        testsupport::spin(300);
        EXPECT_EQ(controller->mainWindow()->focusWidget(), list);
        if (closes)
            QTest::keyClick(view, Qt::Key_Space);
        if (closes) {
            testsupport::spin(500);
            EXPECT_NE(controller->mainWindow()->focusWidget(), view.data());
        } else {
            // (A loaded machine may run the timer late.)
            EXPECT_TRUE(waitFor([&] { return controller->mainWindow()->focusWidget() == view.data(); }, 10000));
        }
    }
}

// However full screen went away or was covered (an alert answered, its window
// hidden or closed by the desktop, Escape, the main window brought over it),
// View -> Enter Full Screen brings it back, in front and with the keyboard.
TEST_F(Viewers, FullScreenCanAlwaysBeEnteredAgain)
{
    signedInLaunch();
    ASSERT_TRUE(showRowAt(firstRowUnder(MainController::Groups)));
    ASSERT_GE(browser()->filteredPhotos().size(), 2);
    grid()->setSelectionIndexes({1}, false);
    const auto alertOk = [this] {
        controller->flickrEncounteredErrorWithMethod(QStringLiteral("Method &quot;x&quot; not found"),
                                                     QStringLiteral("flickrSetMetaForPhoto"));
        auto *alert = controller->mainWindow()->findChild<QMessageBox *>(QStringLiteral("criticalAlert"));
        ASSERT_TRUE(alert);
        alert->activateWindow();
        QTest::mouseClick(alert->defaultButton(), Qt::LeftButton);
    };
    const struct {
        const char *name;
        std::function<void(FullScreenHost *)> away;
    } cases[] = {
        {"an alert answered, then the desktop hid full screen", [&](FullScreenHost *host) {
             alertOk();
             host->window()->hide();
         }},
        {"the desktop closed the window", [](FullScreenHost *host) { host->window()->close(); }},
        {"Escape", [](FullScreenHost *host) { QTest::keyClick(host->contentView(), Qt::Key_Escape); }},
        {"the main window brought over it after an alert", [&](FullScreenHost *host) {
             alertOk();
             controller->mainWindow()->raise();
             QApplication::setActiveWindow(controller->mainWindow());
             ASSERT_FALSE(host->window()->isActiveWindow());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        menuItem(controller.get(), "goFullscreenMenuItem")->trigger();
        FullScreenHost *host = controller->fullScreenHost();
        ASSERT_TRUE(host && host->window());
        ASSERT_TRUE(waitFor([&] { return host->window()->isActiveWindow(); }, 10000));
        c.away(host);
        testsupport::spin(200);
        ASSERT_TRUE(menuItem(controller.get(), "goFullscreenMenuItem")->isEnabled());
        menuItem(controller.get(), "goFullscreenMenuItem")->trigger();
        FullScreenHost *again = controller->fullScreenHost();
        ASSERT_TRUE(again && again->window());
        EXPECT_TRUE(again->window()->isVisible());
        EXPECT_FALSE(again->isClosingDown());
        EXPECT_TRUE(waitFor([&] { return again->window()->isActiveWindow(); }, 10000));
        EXPECT_EQ(QApplication::focusWidget(), again->contentView());
        // Closed as the user closes it, for the next case.
        QTest::keyClick(again->contentView(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([&] { return !controller->fullScreenHost(); }, 60000));
    }
}

// A title saved in full screen's panel that the service refuses: the alert
// shows the service's words as written, and the panel stops waiting (the
// spinner stops, Save and Revert come back with the typed title kept) so the
// user can save again once the service takes it.
TEST_F(Viewers, ARefusedSaveInFullScreenIsToldAndCanBeMadeAgain)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Photos));
    grid()->setSelectionIndexes({0}, false);
    ASSERT_TRUE(browser()->selectedPhotos().value(0)->isOwnedByUser());
    const std::string id = browser()->selectedPhotos().value(0)->photoID().toStdString();
    controller->imagesViewControllerWantsFullScreen();
    FullScreenHost *host = controller->fullScreenHost();
    ASSERT_TRUE(host);
    controller->showDetails();
    ASSERT_TRUE(waitFor([&] { return host->infoViewController() && host->showsInfo(); }, 60000));
    auto *panel = dynamic_cast<viewer::FullscreenInfoViewController *>(host->infoViewController());
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([&] { return panel->hasCompleteInfo() && panel->saveButton()->isEnabled(); }, 30000));

    server.injectFault("flickr.photos.setMeta", fakeflickr::Fault::serviceError(112, "Method \"flickr.photos.setMeta\" not found"), 1);
    panel->ownTitleField()->setStringValue(QStringLiteral("Harbour at dusk"));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(panel->isSaving());
    QMessageBox *alert = nullptr;
    ASSERT_TRUE(waitFor([&] {
        alert = controller->mainWindow()->findChild<QMessageBox *>(QStringLiteral("criticalAlert"));
        return alert != nullptr;
    }, 30000));
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("Method \"flickr.photos.setMeta\" not found")))
        << alert->informativeText().toStdString();
    EXPECT_FALSE(alert->informativeText().contains(QStringLiteral("&quot;")));
    EXPECT_FALSE(panel->isSaving());
    EXPECT_FALSE(panel->ownProgInd()->isAnimating());
    EXPECT_TRUE(panel->saveButton()->isEnabled());
    EXPECT_TRUE(panel->revertButton()->isEnabled());
    EXPECT_EQ(panel->ownTitleField()->stringValue(), QStringLiteral("Harbour at dusk"));
    QTest::mouseClick(alert->defaultButton(), Qt::LeftButton);

    // Saved again, the service takes it.
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !panel->isSaving(); }, 30000));
    EXPECT_EQ(details->photo(id)->title, "Harbour at dusk");
    QTest::keyClick(host->contentView(), Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return !controller->fullScreenHost(); }, 60000));
}

// A title saved in the browser's panel that never reaches the service (the
// connection drops) or that it refuses: the alert names the photo and says
// why, and the panel keeps the typed title with Save on, as an editor keeps
// unsaved text; saved again once the service answers, it is taken.
TEST_F(Viewers, ASaveThatFailsIsToldWithThePhotoAndKeptInThePanel)
{
    signedInLaunch();
    ASSERT_TRUE(showRow(MainController::Photos));
    struct Case {
        const char *name;
        fakeflickr::Fault fault;
        QString reason;
    } cases[] = {
        {"no answer", fakeflickr::Fault::drop(), platform::localized("ServiceDidNotAnswer")},
        {"refused", fakeflickr::Fault::serviceError(2, "Photo is not yours"), QStringLiteral("Photo is not yours")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        grid()->setSelectionIndexes({0}, false);
        const browser::Photo photo = browser()->selectedPhotos().value(0);
        ASSERT_TRUE(photo && photo->isOwnedByUser());
        const QString before = photo->title();
        if (!browser()->infoIsVisible())
            browser()->showDetails();
        ASSERT_TRUE(waitForBrowserPanel(true));
        viewer::InfoViewController *panel = browser()->infoViewController();
        ASSERT_TRUE(panel);
        ASSERT_TRUE(waitFor([&] { return panel->hasCompleteInfo() && panel->saveButton()->isEnabled(); }, 30000));

        server.injectFault("flickr.photos.setMeta", c.fault, 1);
        const QString typed = before + QStringLiteral(" at dusk");
        panel->ownTitleField()->setStringValue(typed);
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        QPointer<QMessageBox> alert;
        ASSERT_TRUE(waitFor([&] {
            for (QMessageBox *box : controller->mainWindow()->findChildren<QMessageBox *>(QStringLiteral("criticalAlert")))
                if (box->isVisible())
                    alert = box;
            return !alert.isNull();
        }, 30000));
        EXPECT_EQ(alert->text(), platform::localized("EditNotSaved"));
        EXPECT_TRUE(alert->informativeText().contains(before)) << alert->informativeText().toStdString();
        EXPECT_TRUE(alert->informativeText().contains(c.reason)) << alert->informativeText().toStdString();
        EXPECT_FALSE(panel->isSaving());
        EXPECT_TRUE(panel->saveButton()->isEnabled());
        EXPECT_EQ(panel->ownTitleField()->stringValue(), typed);
        EXPECT_EQ(photo->title(), before);
        QTest::mouseClick(alert->defaultButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !alert || !alert->isVisible(); }, 30000));

        // Saved again, the service takes it.
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !panel->isSaving(); }, 30000));
        EXPECT_EQ(details->photo(photo->photoID().toStdString())->title, typed.toStdString());
        EXPECT_EQ(photo->title(), typed);
    }
}
