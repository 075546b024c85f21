// The photo lists' sharing actions in the signed-in main window: the tweet
// poster, the blog snippet and mail, opened through the program's hand-over.
#include "tests/app/AppFixture.h"

#include "app/MainBrowserHandOver.h"
#include "browser/RecentImagesViewController.h"
#include "client/GRVflickrPhoto.h"
#include "platform/ui/Sheets.h"
#include "share/BlogThisController.h"
#include "share/Twitter.h"
#include "share/TwitterPosterWindowController.h"
#include "tools/fakeflickr/Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QElapsedTimer>
#include <QEvent>

using namespace apptest;

namespace {

// Each test starts signed in, on the most recent photos, with the first photo selected, because
// the sharing actions work on the current list's selection. The picture host is installed before
// the launch, so it is there when the lists begin to load.
class SharingActions : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        fakeflickr::installPhotoLibrary(server, library);
        pictures = fakeflickr::installPictures(server, library);
        signedInLaunch();
        // A fatal assertion inside signedInLaunch() leaves just that function, so SetUp has to
        // stop here itself before it uses controller.
        if (HasFatalFailure())
            return;
        controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::MostRecent)}, false);
        // The list arrives some time after the row is selected. Until then list() may be null, so
        // the condition tests it before asking for images.
        ASSERT_TRUE(waitFor([this] { return list() && !list()->allImages().isEmpty(); }, 30000));
        list()->browserView()->setSelectionIndexes({0}, false);
        ASSERT_EQ(list()->selectedPhotos().size(), 1);
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        // The microblog client is shared by the whole process and would outlive this test.
        // Dropping it after the window is gone lets the next test start with a new one.
        share::Twitter::releaseShared();
    }

    // Null while the current controller is of another kind, so callers check it before the first
    // use.
    browser::RecentImagesViewController *list() const
    {
        return qobject_cast<browser::RecentImagesViewController *>(controller->currentBrowserViewController());
    }
    // Needs a current list, since list() is used here without a check.
    MainBrowserHandOver *handOver() const { return dynamic_cast<MainBrowserHandOver *>(list()->handOver()); }

    std::shared_ptr<fakeflickr::PictureHost> pictures;
};

TEST_F(SharingActions, TheTweetActionOpensThePosterBusyThenWithItsText)
{
    QElapsedTimer clock;
    clock.start();
    list()->twitter();
    ASSERT_TRUE(handOver());
    // A QPointer turns null if the poster is deleted, which lets the wait below end in a failed
    // assertion and not in a dangling read.
    QPointer<share::TwitterPosterWindowController> poster = handOver()->twitterPoster();
    ASSERT_TRUE(poster);
    EXPECT_EQ(platform::ui::sheetParentWindow(poster->window()), controller->mainWindow());
    // The busy state has to be checked before waitFor(), during which the text can arrive and end
    // it.
    EXPECT_TRUE(poster->isShowingIndicator());
    EXPECT_TRUE(poster->message().isEmpty());
    ASSERT_TRUE(waitFor([&] { return poster && !poster->message().isEmpty(); }, 20000));
    // The clock was started before the action, so the text may not appear sooner than 200 ms after
    // the click.
    EXPECT_GE(clock.elapsed(), 200);
    EXPECT_FALSE(poster->isShowingIndicator());
    // The list's text for one photo: its title and its short link.
    const browser::Photo photo = list()->selectedPhotos().front();
    EXPECT_TRUE(poster->message().startsWith(photo->title() + QLatin1Char(' '))) << poster->message().toStdString();
    EXPECT_TRUE(poster->message().contains(QStringLiteral("/p/"))) << poster->message().toStdString();
    // One poster at a time.
    list()->twitter();
    EXPECT_EQ(handOver()->twitterPoster(), poster);
}

TEST_F(SharingActions, TheBlogActionOpensTheSnippetOfTheSelectedPhotos)
{
    list()->shareHTML();
    ASSERT_TRUE(handOver());
    share::BlogThisController *snippet = handOver()->blogSnippet();
    ASSERT_TRUE(snippet);
    EXPECT_EQ(platform::ui::sheetParentWindow(snippet->window()), controller->mainWindow());
    const browser::Photo photo = list()->selectedPhotos().front();
    EXPECT_TRUE(snippet->snippet().startsWith(QStringLiteral("<a href=\"%1/photos/%2/%3\" target=\"blank\">\n")
                                                  .arg(QString::fromStdString(server.baseUrl()), photo->ownerID(),
                                                       photo->photoID())))
        << snippet->snippet().toStdString();
    EXPECT_TRUE(snippet->snippet().contains(QStringLiteral("_m.jpg")));
    // The options rebuild it.
    ASSERT_EQ(snippet->includePreviewsButton()->state(), 1);
    snippet->includePreviewsButton()->click();
    ASSERT_EQ(snippet->includePreviewsButton()->state(), 0);
    EXPECT_FALSE(snippet->snippet().contains(QStringLiteral("<img")));
    QPointer<share::BlogThisController> going(snippet);
    snippet->doneCompletely();
    ASSERT_TRUE(waitFor([&] {
        // Qt holds deleteLater() events back when they were posted outside a running event loop,
        // so the wait delivers them itself. Without this the controller might stay alive until the
        // wait runs out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !going;
    }));
    EXPECT_FALSE(handOver()->blogSnippet());
}

TEST_F(SharingActions, TheMailActionOpensTheMailAddress)
{
    // The desktop names a mail program.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/standin-mail.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    // The command is true, which takes the address, does nothing and exits with success, so no
    // real mail program starts.
    entry.write("[Desktop Entry]\nType=Application\nName=Stand-in mail\nExec=true %u\n"
                "MimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
    entry.close();
    // Spawned, not forked: this process runs threads.
    char program[] = "xdg-mime";
    char verb[] = "default";
    char desktopFile[] = "standin-mail.desktop";
    char scheme[] = "x-scheme-handler/mailto";
    char *argv[] = {program, verb, desktopFile, scheme, nullptr};
    pid_t pid = 0;
    // Passing environ on gives xdg-mime the same XDG_DATA_HOME that the entry was written under.
    ASSERT_EQ(::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ), 0);
    int status = -1;
    // The default must be registered before mail() asks the desktop for a handler, so the test
    // waits for the tool to end.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // The exit code has a meaning only after a normal exit, hence the order of the two checks. A
    // tool that could not be run shows up here too.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    list()->mail();
    ASSERT_TRUE(waitFor([this] { return !opened().isEmpty(); }, 60000));
    EXPECT_EQ(opened().back().scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(opened().back().toString().contains(list()->selectedPhotos().front()->photoID()));
}

} // namespace
