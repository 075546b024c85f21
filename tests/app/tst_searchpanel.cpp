// The search panel inside the main window against the fake service: it slides
// in above the browser (and an open large view) and out again, its toolbar
// item's label follows, and a selected contact fills its user field.
#include "tests/app/AppFixture.h"
#include "tests/organise/OrganiseFixture.h"

#include "organise/SearchViewController.h"
#include "platform/ui/MenuItems.h"
#include "platform/ui/View.h"
#include "viewer/LargeImageView.h"
#include "viewer/InfoViewController.h"
#include "viewer/LargeImageViewController.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QTest>

#include <chrono>
#include <thread>

using namespace apptest;

class SearchPanel : public LibraryFixture {
protected:
    platform::ui::ToolbarItem *searchItem() const
    {
        return controller->property("searchToolbarItem").value<platform::ui::ToolbarItem *>();
    }
    QRectF browserFrame() const { return browser()->view()->frame(); }
    QRectF pane() const { return controller->secondSplitView()->frame(); }
    bool slid() const { return !controller->searchViewIsAnimating(); }
    // Signed in with "Photos" shown, the panel asked for (it starts sliding in).
    organise::SearchViewController *searchOverPhotos()
    {
        signedInLaunch();
        if (HasFatalFailure() || !showRow(MainController::Photos))
            return nullptr;
        controller->toolbarSearch();
        return controller->searchController();
    }
};

TEST_F(SearchPanel, SlidesInAboveTheBrowserAndOutAgain)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showRow(MainController::Photos));
    platform::ui::ToolbarItem *item = searchItem();
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->isEnabled());
    const QRectF before = browserFrame();

    item->performClick();
    organise::SearchViewController *panel = controller->searchController();
    ASSERT_TRUE(panel);
    EXPECT_EQ(item->label(), platform::localized("CancelSearch"));
    // A second press while it slides is ignored.
    ASSERT_TRUE(controller->searchViewIsAnimating());
    item->performClick();
    EXPECT_TRUE(controller->searchVisible());
    EXPECT_EQ(controller->searchController(), panel);

    ASSERT_TRUE(waitFor([this] { return slid(); }, 60000));
    const qreal H = panel->view()->frame().height();
    ASSERT_GT(H, 0);
    // The slide's last frame may land just after its time.
    EXPECT_TRUE(waitFor([&] { return browserFrame().height() == pane().height() - 1 - H; }, 60000))
        << browserFrame().height() << " " << pane().height() << " " << H;
    EXPECT_DOUBLE_EQ(browserFrame().y(), 0);
    // The panel sits on the browser's top edge, inside the pane.
    EXPECT_DOUBLE_EQ(panel->view()->frame().y(), browserFrame().height());
    EXPECT_LE(panel->view()->frame().y() + H, pane().height());
    EXPECT_TRUE(panel->view()->isVisible());
    organisetest::keepGrab(controller->mainWindow(), QStringLiteral("searchpanel-open"));

    // A row switch while it shows keeps the browser below it.
    ASSERT_TRUE(showRow(MainController::Favorites));
    QTest::qWait(300);
    EXPECT_DOUBLE_EQ(browserFrame().height(), pane().height() - 1 - H);

    item->performClick();
    EXPECT_EQ(item->label(), platform::localized("Search"));
    // It slides out first and goes half a second after the press.
    EXPECT_EQ(controller->searchController(), panel);
    EXPECT_TRUE(controller->searchVisible());
    ASSERT_TRUE(waitFor([this] { return !controller->searchController(); }, 60000));
    EXPECT_FALSE(controller->searchVisible());
    EXPECT_DOUBLE_EQ(browserFrame().height(), before.height());
    EXPECT_DOUBLE_EQ(browserFrame().height(), pane().height() - 1);
}

TEST_F(SearchPanel, CancelSlidesOutAndAContactFillsTheUserField)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    GRVOutlineView *list = controller->tableView();
    list->expandItem(MainController::Contacts);
    for (const QString &key : {MainController::Family, MainController::Friends, MainController::Other})
        list->expandItem(key);
    const auto contact = controller->currentContacts().front();
    const qsizetype row = list->rowForItem(QVariant::fromValue(contact));
    ASSERT_NE(row, -1);
    list->selectRowIndexes({row}, false);

    controller->toolbarSearch();
    organise::SearchViewController *panel = controller->searchController();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->usernameField()->stringValue(), contact->username());
    ASSERT_TRUE(waitFor([this] { return slid(); }, 60000));

    panel->cancel();
    EXPECT_EQ(searchItem()->label(), platform::localized("Search"));
    ASSERT_TRUE(waitFor([this] { return !controller->searchController(); }, 60000));
    EXPECT_FALSE(controller->searchVisible());
}

// With the large view open the panel takes its height off the view's top as
// well, and closing it gives the height back and the keyboard to the view.
TEST_F(SearchPanel, AnOpenLargeViewMakesRoomAndKeepsTheKeyboard)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showRow(MainController::Photos));
    browser()->imageBrowserCellWasDoubleClickedAtIndex(browser()->browserView(), 1);
    viewer::LargeImageViewController *large = controller->largeImageViewController();
    ASSERT_TRUE(large);
    QWidget *top = large->topView();
    const QRectF opened = platform::ui::frameOf(top);
    QWidget *window = controller->mainWindow();

    searchItem()->performClick();
    organise::SearchViewController *panel = controller->searchController();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([this] { return slid(); }, 60000));
    const qreal H = panel->view()->frame().height();
    EXPECT_TRUE(waitFor([&] { return platform::ui::frameOf(top).height() == opened.height() - H; }, 60000))
        << platform::ui::frameOf(top).height() << " " << opened.height() << " " << H;
    const QRectF shrunk = platform::ui::frameOf(top);
    EXPECT_EQ(shrunk.y(), opened.y());
    EXPECT_EQ(shrunk.width(), opened.width());
    // The view ends where the panel starts.
    EXPECT_EQ(shrunk.y() + shrunk.height(), panel->view()->frame().y());
    EXPECT_EQ(controller->largeImageViewController(), large);
    organisetest::keepGrab(window, QStringLiteral("searchpanel-over-large-view"));

    searchItem()->performClick();
    EXPECT_EQ(window->focusWidget(), large->view());
    ASSERT_TRUE(waitFor([this] { return !controller->searchController(); }, 60000));
    EXPECT_TRUE(waitFor([&] { return platform::ui::frameOf(top) == opened; }, 60000));
    EXPECT_EQ(platform::ui::frameOf(top), opened);
    EXPECT_EQ(window->focusWidget(), large->view());
    EXPECT_EQ(controller->largeImageViewController(), large);
}

// The program held up as the panel starts sliding in (a busy machine): once
// the slide counts as ended the panel is in its place, whatever frames of it
// were drawn.
TEST_F(SearchPanel, ASlideHeldUpAtItsStartStillEndsInPlace)
{
    organise::SearchViewController *panel = searchOverPhotos();
    ASSERT_TRUE(panel);
    const qreal H = panel->view()->frame().height();
    // Longer than the slide, before the loop has had a turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitFor([this] { return slid(); }, 60000));
    EXPECT_DOUBLE_EQ(panel->view()->frame().y(), pane().height() - 1 - H);
    EXPECT_DOUBLE_EQ(panel->view()->frame().y(), browserFrame().height());
}

// A large view opened while the panel shows starts below it, and takes the
// panel's height when the panel goes.
TEST_F(SearchPanel, ALargeViewOpenedUnderThePanelStartsBelowIt)
{
    organise::SearchViewController *panel = searchOverPhotos();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([this] { return slid(); }, 60000));
    const qreal H = panel->view()->frame().height();
    ASSERT_TRUE(waitFor([&] { return browserFrame().height() == pane().height() - 1 - H; }, 60000));

    browser()->imageBrowserCellWasDoubleClickedAtIndex(browser()->browserView(), 0);
    viewer::LargeImageViewController *large = controller->largeImageViewController();
    ASSERT_TRUE(large);
    QWidget *top = large->topView();
    const QRectF opened = platform::ui::frameOf(top);
    EXPECT_EQ(opened.y() + opened.height(), panel->view()->frame().y())
        << "opened " << opened.y() << "+" << opened.height() << ", pane " << pane().height() << ", panel "
        << panel->view()->frame().y() << "+" << panel->view()->frame().height() << ", browser " << browserFrame().y()
        << "+" << browserFrame().height();

    controller->toolbarSearch();
    ASSERT_TRUE(waitFor([this] { return !controller->searchController(); }, 60000));
    // The view's growth may end a little after the panel is gone.
    EXPECT_TRUE(waitFor([&] { return platform::ui::frameOf(top).height() == opened.height() + H; }, 60000));
    const QRectF after = platform::ui::frameOf(top);
    EXPECT_EQ(after.y(), opened.y());
    EXPECT_EQ(after.height(), opened.height() + H);
    EXPECT_EQ(after.y() + after.height(), pane().height() - 1);
}

// The information panel's lines keep their places after the search panel
// has slid in and out (Ctrl+Alt+F twice) with the panel open: another's
// description stays below its owner and licence lines, on the next photo too.
TEST_F(SearchPanel, TheInformationPanelsLinesDoNotOverlapAfterTheSearchPanelCameAndWent)
{
    signedInLaunch();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(showRow(MainController::MostRecent));
    QWidget *window = controller->mainWindow();
    const QStringList others = selectPhotos(2, [](const browser::Photo &p) { return p->ownerID() != peopletest::kMe; });
    ASSERT_EQ(others.size(), 2);
    browser()->browserView()->setSelectionIndexes({browser()->browserView()->selectionIndexes().first()}, false);
    browser()->showDetails();
    viewer::InfoViewController *info = browser()->infoViewController();
    ASSERT_TRUE(info);
    ASSERT_TRUE(waitFor([&] { return !info->userField()->stringValue().isEmpty(); }, 30000));
    const auto inWindow = [&](const QWidget *widget) { return QRect(widget->mapTo(window, QPoint()), widget->size()); };
    QWidget *description = info->descriptionTextView();
    while (description && !qobject_cast<QAbstractScrollArea *>(description))
        description = description->parentWidget();
    ASSERT_TRUE(description);
    const auto expectApart = [&] {
        const QRect user = inWindow(info->userField());
        const QRect license = inWindow(info->licenseField());
        const QRect text = inWindow(description);
        EXPECT_LE(user.bottom(), license.top());
        if (text.height() > 0)
            EXPECT_GT(text.top(), license.bottom()) << text.top() << " " << license.bottom();
    };
    // The panel's slide has ended (and any move of the lines: a loaded
    // machine may draw a slide in steps far apart).
    const auto settled = [&] {
        return waitFor([&] {
            const QRect now = inWindow(description);
            testsupport::spin(100);
            return now == inWindow(description) && now.height() > 0;
        }, 30000);
    };
    ASSERT_TRUE(settled());
    const QRect before = inWindow(description);
    expectApart();

    QApplication::setActiveWindow(window);
    ASSERT_TRUE(waitFor([&] { return QApplication::activeWindow() == window; }, 30000));
    for (bool open : {true, false}) {
        SCOPED_TRACE(open ? "opened" : "closed");
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_F,
                        Qt::ControlModifier | Qt::AltModifier);
        ASSERT_TRUE(waitFor([&] { return controller->searchVisible() == open && slid(); }, 60000));
        ASSERT_TRUE(waitFor([&] { return open || !controller->searchController(); }, 60000));
        testsupport::spin(200);
        settled();
        expectApart();
    }
    EXPECT_TRUE(waitFor([&] { return inWindow(description) == before; }, 30000))
        << inWindow(description).x() << "," << inWindow(description).y() << " " << inWindow(description).width() << "x"
        << inWindow(description).height();

    selectPhotos(2, [](const browser::Photo &p) { return p->ownerID() != peopletest::kMe; });
    browser()->browserView()->setSelectionIndexes({browser()->browserView()->selectionIndexes().last()}, false);
    ASSERT_TRUE(waitFor([&] { return info->representedPhotos().size() == 1
                                     && info->representedPhotos().first()->photoID() == others[1]; }, 30000));
    testsupport::spin(200);
    settled();
    expectApart();
    EXPECT_TRUE(waitFor([&] { return inWindow(description) == before; }, 30000));
}
