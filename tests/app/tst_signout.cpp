// Signing out leaves nothing of the account on screen: its rows, its photos,
// its open add-to dialogs and its commands go until the next sign-in.
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"
#include "app/MainBrowserHandOver.h"

#include "browser/MyPhotosImagesViewController.h"
#include "browser/RecentImagesViewController.h"
#include "organise/AddToGroupsWindowController.h"
#include "organise/AddToSetsWindowController.h"
#include "platform/ui/Sheets.h"
#include "platform/ui/Termination.h"
#include "share/DownloadItem.h"
#include "share/DownloadsView.h"
#include "share/DownloadsWindowController.h"
#include "tools/fakeflickr/OrganiseMethods.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/SearchMethods.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTemporaryDir>
#include <QDir>
#include <QPushButton>
#include <functional>

using namespace apptest;

// Checks what a sign-out removes and what the next sign-in brings back, by working the controller
// through its rows, menu item and alert against a fake Flickr server. The set-up installs the
// server's photo, search, organise and picture answers before a test launches the program. One
// test signs out with an add-to dialog open, one with a finished download listed, and one records
// the row, browser and photos of a first start and compares them after two ways of signing in
// again. Lists arrive from the server with a delay, so the tests wait for photos before they rely
// on them.
class SignOut : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fakeflickr::installPhotoLibrary(server, library);
        fakeflickr::installPhotoSearch(server, library);
        fakeflickr::installOrganiseMethods(server, library);
        pictures = fakeflickr::installPictures(server, library);
    }

    // Asked of the controller at each use and not stored, because selecting a row or signing out
    // can put another browser in place.
    browser::ImagesViewController *browser() const { return controller->currentBrowserViewController(); }
    // The result is null when the current browser's view has no button of that object name, and a
    // browser must exist before the call.
    QPushButton *button(const char *name) const
    {
        return browser()->view()->findChild<QPushButton *>(QString::fromLatin1(name));
    }

    // Shared ownership keeps the picture host alive at least as long as the fixture.
    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

// With each add-to dialog open over the account's photos, Sign Out empties
// the source list's account rows, the browser and its paging, closes the
// dialog and leaves the account's commands off.
TEST_F(SignOut, SigningOutEmptiesTheWindowAndClosesTheAccountsDialogs)
{
    // The button and the dialog are given as functions because the table is built before any
    // launch; they are called only after the case's row has been selected and its browser has
    // loaded.
    struct Case {
        const char *name;
        QString row;   // the row whose browser opens the dialog
        bool ownPhotos; // which photos are selected for it
        std::function<QPushButton *()> button;
        std::function<QWidget *()> dialogWindow;
    };
    // The cast gives null unless the current browser is of this class, so the row that shows it
    // must be selected first. The same holds for the next helper.
    const auto mine = [this] { return qobject_cast<browser::MyPhotosImagesViewController *>(browser()); };
    const auto recent = [this] { return qobject_cast<browser::RecentImagesViewController *>(browser()); };
    const auto handOver = [this] { return dynamic_cast<MainBrowserHandOver *>(browser()->handOver()); };
    const Case cases[] = {
        {"sets", MainController::Photos, true, [&] { return mine()->addToSetButton(); },
         [&]() -> QWidget * { return mine()->setsDialog() ? mine()->setsDialog()->window() : nullptr; }},
        {"groups", MainController::Photos, true, [&] { return mine()->addToGroupsButton(); },
         [&]() -> QWidget * { return mine()->groupsDialog() ? mine()->groupsDialog()->window() : nullptr; }},
        {"galleries", MainController::MostRecent, false, [&] { return recent()->addToGalleryButton(); },
         [&]() -> QWidget * { return handOver()->galleryDialog() ? handOver()->galleryDialog()->window() : nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The old controller goes before the defaults are reset, so each round launches from the
        // same settings and not from what the previous sign-out left.
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        platform::UserDefaults::standard().setInteger(0, QStringLiteral("numberOfItemsInBrowser"));
        signedInLaunch();
        // The later checks for emptiness mean something only if the account had sets, photos and
        // paging text to begin with, so these are asserted before the sign-out.
        ASSERT_FALSE(controller->currentSets().isEmpty());

        controller->tableView()->selectRowIndexes({controller->rowOfKey(c.row)}, false);
        ASSERT_TRUE(waitFor([this] { return browser() && browser()->allImages().size() > 2; }, 30000));
        ASSERT_FALSE(controller->imagesShownTF()->stringValue().isEmpty());
        QList<qsizetype> chosen;
        const browser::Photos shown = browser()->allImages();
        // Collects the first two photos whose ownership fits the case and then stops. With
        // ownPhotos true and owners me, other, me, me, it picks indexes 0 and 2.
        for (qsizetype i = 0; i < shown.size() && chosen.size() < 2; ++i)
            if ((shown[i]->ownerID() == peopletest::kMe) == c.ownPhotos)
                chosen.append(i);
        ASSERT_EQ(chosen.size(), 2);
        browser()->browserView()->setSelectionIndexes(chosen, false);
        ASSERT_TRUE(c.button()->isEnabled());
        c.button()->click();
        // QPointer turns null when the window is destroyed, so the check after the sign-out can
        // accept a deleted dialog as well as a hidden one without touching freed memory.
        QPointer<QWidget> dialog = c.dialogWindow();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(platform::ui::isSheet(dialog));

        controller->authorizeMenuItem()->trigger();
        ASSERT_TRUE(controller->deAuthorizeAlert());
        controller->deAuthorizeAlert()->defaultButton()->click();

        // The dialog has gone.
        EXPECT_TRUE(waitFor([&dialog] {
            // Objects given to deleteLater wait for a deferred-delete event, which plain event
            // processing inside a test may hold back, so it is delivered here explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !dialog || !dialog->isVisible();
        }));
        // The source list holds the searches only, with "Most recent" selected.
        EXPECT_EQ(rowTexts().value(0), QStringLiteral("Searches"));
        // The row lookup gives -1 for a key that has no row.
        for (const QString &key : {MainController::MyFlickr, MainController::Photos, MainController::Sets,
                                   MainController::Galleries, MainController::Groups, MainController::Contacts})
            EXPECT_EQ(controller->rowOfKey(key), -1) << key.toStdString();
        EXPECT_EQ(selectedText(), QStringLiteral("Most recent"));
        EXPECT_TRUE(controller->currentSets().isEmpty());
        EXPECT_TRUE(controller->currentGalleries().isEmpty());
        EXPECT_TRUE(controller->currentGroups().isEmpty());
        EXPECT_TRUE(controller->currentContacts().isEmpty());
        // The browser is empty, with its paging and organise buttons off.
        ASSERT_TRUE(browser());
        EXPECT_TRUE(browser()->allImages().isEmpty());
        EXPECT_TRUE(controller->imagesShownTF()->stringValue().isEmpty());
        EXPECT_FALSE(button("backward")->isEnabled());
        EXPECT_FALSE(button("forward")->isEnabled());
        // The first two cases began in the browser of the user's own photos; recent() works here
        // for them too because the selection has moved to "Most recent".
        for (QPushButton *organise : {recent()->addToGalleryButton(), recent()->addToFavoritesButton()}) {
            ASSERT_TRUE(organise);
            EXPECT_FALSE(organise->isEnabled()) << organise->objectName().toStdString();
        }
        // Setting this variable saves a picture of the window for each case, to be looked at by
        // eye; the checks do not depend on it.
        if (qEnvironmentVariableIsSet("SIGNOUT_GRAB"))
            controller->mainWindow()->grab().save(QStringLiteral("/tmp/signout-%1.png").arg(QString::fromLatin1(c.name)));
        // The paging commands ask for nothing.
        const auto listsAsked = [this] { return countOf("flickr.photos.search") + countOf("flickr.photos.getRecent"); };
        // The count is taken before the paging calls and compared after a short spin, so a request
        // sent with a delay is noticed too.
        const size_t asked = listsAsked();
        controller->nextPage();
        controller->previousPage();
        testsupport::spin(300);
        EXPECT_EQ(listsAsked(), asked);
        EXPECT_EQ(controller->numberOfPages(), 0);
    }
}

// The downloads window's finished rows name the account's photos: they go
// with the account at sign-out; the downloaded file stays.
TEST_F(SignOut, TheFinishedDownloadsGoWithTheAccount)
{
    signedInLaunch();
    controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::MostRecent)}, false);
    ASSERT_TRUE(waitFor([this] { return browser() && browser()->allImages().size() > 2; }, 30000));
    QTemporaryDir into;
    ASSERT_TRUE(into.isValid());
    auto *downloads = share::DownloadsWindowController::sharedController();
    downloads->addPhotosToDownloadQueue({browser()->allImages().first()}, into.path());
    // The row and its item are tested for null first, since the wait may begin before the list has
    // built them.
    ASSERT_TRUE(waitFor(
        [&] {
            const share::DownloadRowView *row = downloads->listView()->rowView(0);
            return row && row->item() && row->item()->privateIsFinished();
        },
        30000));
    // Exactly one row is required here, so that the zero after the sign-out shows a removal and
    // not a list that was empty all along.
    ASSERT_EQ(downloads->listView()->count(), 1);

    controller->authorizeMenuItem()->trigger();
    ASSERT_TRUE(controller->deAuthorizeAlert());
    controller->deAuthorizeAlert()->defaultButton()->click();
    // There is no wait before this check: the row must be gone by the time the click returns.
    EXPECT_EQ(downloads->listView()->count(), 0) << "the signed-out account's download is still listed";
    EXPECT_EQ(QDir(into.path()).entryList(QDir::Files).size(), 1);
}

// After any sign-in the source list comes back as at a first start, its row
// selected and that row's list shown: signed in again while the program runs,
// or at the next start after a quit while signed out. The first start's row
// is the one of the registered sections ("launchSelection" 0: the upload
// list under an open "My Flickr"), or the row chosen for the start.
TEST_F(SignOut, ASignInSelectsTheRowOfAFirstStartAndShowsItsList)
{
    const auto shownIDs = [this] {
        QStringList ids;
        if (browser())
            for (const browser::Photo &photo : browser()->allImages())
                ids.append(photo->photoID());
        return ids;
    };
    const auto browserKind = [this] { return browser() ? QString::fromLatin1(browser()->metaObject()->className()) : QString(); };
    // ASSERT_TRUE returns from the lambda only, so a failure here marks the test as failed while
    // the caller carries on. The key is localized for the comparison because the row shows
    // translated text.
    const auto goElsewhere = [this](const QString &key) {
        controller->tableView()->selectRowIndexes({controller->rowOfKey(key)}, false);
        ASSERT_TRUE(waitFor([&] { return selectedText() == platform::localized(key); }, 30000));
        testsupport::spin(200);
    };
    const auto signOut = [this] {
        controller->authorizeMenuItem()->trigger();
        ASSERT_TRUE(controller->deAuthorizeAlert());
        controller->deAuthorizeAlert()->defaultButton()->click();
        ASSERT_FALSE(controller->hasAuthenticationFromFlickr());
    };
    for (const qint64 launchSelection : {0, 2}) {
        SCOPED_TRACE(launchSelection);
        controller.reset();
        resetDefaults();
        app::registerApplicationDefaults(platform::UserDefaults::standard());
        storeSignIn();
        platform::UserDefaults::standard().setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        platform::UserDefaults::standard().setInteger(launchSelection, QStringLiteral("launchSelection"));
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() >= 5 && browser(); }, 60000));
        // The expected row, browser class and photos are read from a real first start, so the same
        // checks serve both settings.
        const QString firstRow = selectedText();
        const qsizetype firstIndex = controller->tableView()->selectedRow();
        const QString firstKind = browserKind();
        // Only this setting waits for photos before recording them; with 0 the recorded list may
        // be empty, and the later comparison then expects an empty list again.
        if (launchSelection == 2)
            ASSERT_TRUE(waitFor([&] { return !shownIDs().isEmpty(); }, 30000));
        const QStringList firstList = shownIDs();
        // All the conditions must hold at the same moment, since the row, the browser and its
        // photos can settle at different times. The index is compared as well, because a row with
        // the same text elsewhere would satisfy the wait.
        const auto expectTheFirstStartsRow = [&] {
            EXPECT_TRUE(waitFor(
                [&] {
                    return controller->setOldSelection() >= 5 && selectedText() == firstRow
                           && browserKind() == firstKind && shownIDs() == firstList;
                },
                60000))
                << selectedText().toStdString() << ", " << browserKind().toStdString() << ", "
                << shownIDs().size() << " photos";
            EXPECT_EQ(controller->tableView()->selectedRow(), firstIndex);
            EXPECT_TRUE(controller->tableView()->isItemExpanded(MainController::MyFlickr));
        };
        {
            SCOPED_TRACE("signed in again while the program runs");
            // Different rows are selected before and after the sign-out, so that the final check
            // sees a return to the first start's row and not a selection that was left alone.
            goElsewhere(MainController::Favorites);
            signOut();
            goElsewhere(MainController::Interesting);
            signInFromTheMenu();
            expectTheFirstStartsRow();
        }
        {
            SCOPED_TRACE("signed in at the start after a quit while signed out");
            goElsewhere(MainController::Favorites);
            signOut();
            goElsewhere(MainController::Interesting);
            // The quit is played by this call followed by destroying the controller. The defaults
            // are not reset in between, so whatever was stored while signed out is there for the
            // next launch.
            controller->applicationWillTerminate();
            controller.reset();
            launch();
            signInThroughThePanel();
            expectTheFirstStartsRow();
        }
    }
}
