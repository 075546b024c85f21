// The keyboard in the application's windows: Escape presses a dialog's or
// sheet's cancel button (or closes a window that has none), Return its
// default button, Ctrl+W closes a non-modal window but never the main window;
// Escape empties the toolbar's filter field; a click on the source list keeps
// the keyboard there.
#include "tests/app/AppFixture.h"

#include "app/CrashReporterWindowController.h"
#include "app/MainBrowserHandOver.h"
#include "browser/MyPhotosImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "share/BlogThisController.h"
#include "share/Twitter.h"
#include "share/TwitterPosterWindowController.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/SearchMethods.h"
#include "app/PreferencesController.h"
#include "app/ServiceWindows.h"
#include "app/SplashScreenController.h"
#include "browser/ImagesViewController.h"
#include "platform/foundation/Folders.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Termination.h"
#include "share/DownloadsWindowController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>

using namespace apptest;

namespace {

// The key goes to the window's focus widget (or the window) and travels up
// from there, as a key typed by the user does.
void typeKey(QWidget *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *target = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

class DialogKeys : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        crashes = platform::folders::crashReports();
        QDir(crashes).removeRecursively();
        QDir().mkpath(crashes);
    }
    void TearDown() override
    {
        PreferencesController::releaseSharedController();
        AppFixture::TearDown();
        share::Twitter::releaseShared();
        QDir(crashes).removeRecursively();
    }

    // Launches anew; a stored sign-in and a crash report make the launch
    // offer the report.
    void relaunch(bool signedIn)
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (signedIn) {
            storeSignIn();
            platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
            QFile report(crashes + QStringLiteral("/glimmora-1.crash"));
            EXPECT_TRUE(report.open(QIODevice::WriteOnly));
            report.write("Signal: 11\n");
        }
        launch();
    }

    QWidget *signInSheet()
    {
        relaunch(false);
        AuthorizationPanelController *panel = waitForPanel();
        return panel ? panel->window() : nullptr;
    }
    QWidget *crashSheet()
    {
        relaunch(true);
        CrashReporterWindowController *reporter = nullptr;
        EXPECT_TRUE(waitFor([&] {
            reporter = controller->serviceWindows()->findChild<CrashReporterWindowController *>();
            return reporter && reporter->window()->isVisible();
        }, 60000));
        return reporter ? reporter->window() : nullptr;
    }
    QWidget *welcome()
    {
        platform::UserDefaults::standard().setBool(true, QStringLiteral("showSplashScreenOnLaunch"));
        relaunch(true);
        SplashScreenController *splash = controller->serviceWindows()->splashScreen();
        return splash ? splash->window() : nullptr;
    }
    QWidget *preferences()
    {
        PreferencesController *prefs = PreferencesController::sharedController();
        prefs->showWindow();
        return prefs->window();
    }

    // Signed in, the row's photos shown and the first of them (the user's
    // own or another's) selected.
    browser::ImagesViewController *listShown(const QString &row, bool own)
    {
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!m_libraryServed) {
            fakeflickr::installPhotoLibrary(server, library);
            fakeflickr::installPhotoSearch(server, library);
            fakeflickr::installOrganiseMethods(server, library);
            m_libraryServed = true;
        }
        signedInLaunch();
        controller->tableView()->selectRowIndexes({controller->rowOfKey(row)}, false);
        browser::ImagesViewController *list = nullptr;
        EXPECT_TRUE(waitFor([&] {
            list = controller->currentBrowserViewController();
            return list && !list->allImages().isEmpty();
        }, 30000));
        if (!list)
            return nullptr;
        const browser::Photos shown = list->allImages();
        for (qsizetype i = 0; i < shown.size(); ++i)
            if ((shown[i]->ownerID() == peopletest::kMe) == own) {
                list->browserView()->setSelectionIndexes({i}, false);
                break;
            }
        EXPECT_EQ(list->selectedPhotos().size(), 1);
        return list;
    }
    browser::RecentImagesViewController *recentShown()
    {
        return qobject_cast<browser::RecentImagesViewController *>(listShown(MainController::MostRecent, false));
    }
    MainBrowserHandOver *handOver() const
    {
        return dynamic_cast<MainBrowserHandOver *>(controller->currentBrowserViewController()->handOver());
    }
    QWidget *blogSnippet()
    {
        browser::RecentImagesViewController *recent = recentShown();
        if (!recent)
            return nullptr;
        recent->shareHTML();
        return handOver() && handOver()->blogSnippet() ? handOver()->blogSnippet()->window() : nullptr;
    }
    QWidget *tweetPoster()
    {
        browser::RecentImagesViewController *recent = recentShown();
        if (!recent)
            return nullptr;
        recent->twitter();
        return handOver() && handOver()->twitterPoster() ? handOver()->twitterPoster()->window() : nullptr;
    }
    QWidget *addToDialog(const char *which)
    {
        const bool gallery = QLatin1String(which) == QLatin1String("gallery");
        browser::ImagesViewController *list =
            listShown(gallery ? MainController::MostRecent : MainController::Photos, !gallery);
        if (!list)
            return nullptr;
        organise::AddToDialogController *dialog = nullptr;
        if (gallery) {
            qobject_cast<browser::RecentImagesViewController *>(list)->addToGalleryButton()->click();
            dialog = handOver() ? handOver()->galleryDialog() : nullptr;
        } else {
            auto *mine = qobject_cast<browser::MyPhotosImagesViewController *>(list);
            if (!mine)
                return nullptr;
            if (QLatin1String(which) == QLatin1String("sets")) {
                mine->addToSetButton()->click();
                dialog = mine->setsDialog();
            } else {
                mine->addToGroupsButton()->click();
                dialog = mine->groupsDialog();
            }
        }
        return dialog ? dialog->window() : nullptr;
    }

    QString crashes;
    bool m_libraryServed = false;
};

} // namespace

// One table over the windows: the button each key presses (none: no button
// may be pressed) and whether the window is still shown afterwards.
TEST_F(DialogKeys, EscapeCancelsReturnAcceptsAndCtrlWClosesWhatIsNotModal)
{
    struct Case {
        const char *name;
        std::function<QWidget *()> open;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString pressed;
        bool stillShown;
    };
    const Case cases[] = {
        {"sign-in sheet, Escape", [&] { return signInSheet(); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"sign-in sheet, Return", [&] { return signInSheet(); }, Qt::Key_Return, {}, "acceptButton", true},
        {"sign-in sheet, keypad Enter", [&] { return signInSheet(); }, Qt::Key_Enter, Qt::KeypadModifier,
         "acceptButton", true},
        {"sign-in sheet, Ctrl+W", [&] { return signInSheet(); }, Qt::Key_W, Qt::ControlModifier, "", true},
        {"crash reports, Escape", [&] { return crashSheet(); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"crash reports, Return", [&] { return crashSheet(); }, Qt::Key_Return, {}, "sendButton", false},
        {"Welcome, Escape", [&] { return welcome(); }, Qt::Key_Escape, {}, "closeButton", false},
        {"Welcome, Ctrl+W", [&] { return welcome(); }, Qt::Key_W, Qt::ControlModifier, "", false},
        {"Preferences, Escape", [&] { return preferences(); }, Qt::Key_Escape, {}, "", false},
        {"Preferences, Ctrl+W", [&] { return preferences(); }, Qt::Key_W, Qt::ControlModifier, "", false},
        {"Embed in a Web Page, Escape", [&] { return blogSnippet(); }, Qt::Key_Escape, {}, "closeButton", false},
        {"Embed in a Web Page, Return", [&] { return blogSnippet(); }, Qt::Key_Return, {}, "doneButton", false},
        // Not yet signed in to the short-message service: its sign-in view.
        {"tweet poster, Escape", [&] { return tweetPoster(); }, Qt::Key_Escape, {}, "cancelLoginButton", false},
        {"tweet poster, Return", [&] { return tweetPoster(); }, Qt::Key_Return, {}, "authorizeButton", true},
        {"add to sets, Escape", [&] { return addToDialog("sets"); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"add to groups, Escape", [&] { return addToDialog("groups"); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"add to gallery, Escape", [&] { return addToDialog("gallery"); }, Qt::Key_Escape, {}, "cancelButton", false},
        {"main window, Escape", [&] { return controller->mainWindow(); }, Qt::Key_Escape, {}, "", true},
        {"main window, Ctrl+W", [&] { return controller->mainWindow(); }, Qt::Key_W, Qt::ControlModifier, "", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> window = c.open();
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->isVisible());
        QStringList pressed;
        for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
            if (button->window() == window)
                QObject::connect(button, &QAbstractButton::clicked, window,
                                 [&pressed, button] { pressed.append(button->objectName()); });
        typeKey(window, c.key, c.modifiers);
        EXPECT_EQ(pressed, c.pressed.isEmpty() ? QStringList() : QStringList{c.pressed});
        EXPECT_EQ(window && window->isVisible(), c.stillShown);
    }
}

// The application menu's Ctrl+Q quits from the program's other windows too:
// the Downloads window in front.
TEST_F(DialogKeys, CtrlQQuitsFromTheDownloadsWindow)
{
    signedInLaunch();
    platform::ui::Window *downloads = share::DownloadsWindowController::sharedController()->window();
    ASSERT_TRUE(downloads);
    downloads->show();
    QApplication::setActiveWindow(downloads);
    ASSERT_EQ(QApplication::activeWindow(), downloads);
    platform::ui::Termination &termination = platform::ui::Termination::shared();
    ASSERT_FALSE(termination.hasTerminated());
    typeKey(downloads, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return termination.hasTerminated(); }, 30000));
}

// Welcome closed by the keyboard goes as its Close button makes it go.
TEST_F(DialogKeys, WelcomeClosedByCtrlWIsReleased)
{
    QWidget *window = welcome();
    ASSERT_TRUE(window);
    typeKey(window, Qt::Key_W, Qt::ControlModifier);
    EXPECT_TRUE(waitFor([&] { return !controller->serviceWindows()->splashScreen(); }));
}

// Escape in the filter field empties it and shows every photo again; in an
// empty field it does nothing.
TEST_F(DialogKeys, EscapeEmptiesTheFilterField)
{
    signedInLaunch();
    platform::ui::SearchField *field = controller->searchField();
    ASSERT_TRUE(field);
    field->setText(QStringLiteral("harbour"));
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(field->text(), QString());
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(field, &again);
    EXPECT_EQ(field->text(), QString());
    EXPECT_TRUE(controller->mainWindow()->isVisible());
}

// A click on a source-list row keeps the keyboard there, so the arrow keys go
// on changing rows; a click in the grid gives the keyboard to the grid.
TEST_F(DialogKeys, AClickOnTheSourceListKeepsTheKeyboardThere)
{
    fakeflickr::installPhotoLibrary(server, library);
    signedInLaunch();
    QApplication::setActiveWindow(controller->mainWindow());
    GRVOutlineView *list = controller->tableView();
    const qsizetype row = controller->rowOfKey(MainController::MostRecent);
    ASSERT_GE(row, 0);
    // As the user clicks (QTest's events count as coming from the system, and
    // only those move the keyboard).
    const auto click = [](QWidget *widget, QPoint at) { QTest::mouseClick(widget, Qt::LeftButton, {}, at); };
    click(list->viewport(), list->rectOfRow(row).center());
    ASSERT_EQ(list->selectedRow(), row);
    ASSERT_TRUE(waitFor([this] {
        return controller->currentBrowserViewController()
            && !controller->currentBrowserViewController()->allImages().isEmpty();
    }, 30000));
    EXPECT_EQ(controller->mainWindow()->focusWidget(), list);

    typeKey(controller->mainWindow(), Qt::Key_Down);
    EXPECT_GT(list->selectedRow(), row);

    QWidget *grid = controller->currentBrowserViewController()->browserView();
    ASSERT_TRUE(grid);
    click(grid, QPoint(grid->width() / 2, grid->height() - 4));
    EXPECT_EQ(controller->mainWindow()->focusWidget(), grid);
}
