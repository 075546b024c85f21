// The update road in-process: the menu's check through the alert, the
// download and unpacking to "Ready to Install", the helper started and the
// trees swapped by the real relaunch helper; the other ways a check ends.
#include "tests/update/RoadFixture.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Workers.h"
#include "update/SUUpdateLeftovers.h"
#include "platform/ui/Window.h"

#include "platform/ui/Sheets.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace updatetest;

namespace {

// The installed tree's program: it copies the tree's Info.plist to the file
// GLIMMORA_TEST_MARKER names, so a test sees which tree was started.
const QByteArray kMarkerProgram = "#!/bin/sh\ncp \"$(dirname \"$0\")/../Info.plist\" \"$GLIMMORA_TEST_MARKER\"\n";

// Whole update checks run here against a fake server and a scratch tree that holds version 1.0. A
// test publishes a feed, starts a check from the menu or in the background, and follows the driver
// through the alert and the status window until the helper's arguments or an alert text can be
// compared. Quitting and starting the helper are recorded in quits and helperArguments, so a test
// that wants the trees swapped runs the helper itself. Checks in one test share the updater, its
// defaults and the recorded alerts, so one must end, or its updater be dropped, before the next
// starts. Names, deadlines and size texts are tested without the fixture.
class UpdateRoadTest : public RoadFixture {
protected:
    void clickInstallInAlert()
    {
        // An alert can exist while its window is still hidden, as the test with the sheets shows,
        // so visibility is waited for as well before the click.
        ASSERT_TRUE(testsupport::waitFor([this] {
            return uiDriver() && uiDriver()->updateAlert() && uiDriver()->updateAlert()->window()
                && uiDriver()->updateAlert()->window()->isVisible();
        }, 20000));
        QTest::mouseClick(uiDriver()->updateAlert()->installButton(), Qt::LeftButton);
    }
    // The title is polled, so a short-lived one can be missed; ask for one that stays, such as
    // "Ready to Install", which waits for the button. False means the time ran out.
    bool waitForStatus(const QString &title)
    {
        return testsupport::waitFor([&] {
            return uiDriver() && uiDriver()->statusController() && uiDriver()->statusController()->title() == title;
        }, 20000);
    }
};

TEST_F(UpdateRoadTest, TheMenusCheckInstallsASignedUpdateThroughTheHelper)
{
    // The installed program marks which tree started.
    ASSERT_TRUE(writeFile(tree + QStringLiteral("/bin/glimmora"), kMarkerProgram, 0755));
    QString error;
    // Signed after the program file was replaced, so that the tree's signature covers the marker
    // script.
    ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error));
    // Read after signing: these bytes identify the old tree twice below, first in place while the
    // helper waits, then in the trash.
    const QByteArray oldManifest = readFile(tree + QStringLiteral("/GlimmoraTree.manifest"));
    const releasetool::Release made = release(QStringLiteral("1.1"));
    publish({itemFor(made)});
    // The archive comes in pieces over a second, so that its progress is
    // there to be seen however busy the machine.
    server->injectFault(("/updates/" + QFileInfo(made.archivePath).fileName()).toStdString(),
                        fakeflickr::Fault::drip(20, 50), 1);

    // The menu item is asked on both sides of the start: a check under way must disable it, so
    // that a second one cannot be begun from the menu.
    EXPECT_TRUE(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
    updater->checkForUpdates();
    EXPECT_FALSE(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
    auto *checking = qobject_cast<update::ui::SUUserInitiatedUpdateDriver *>(updater->driver());
    ASSERT_TRUE(checking);
    ASSERT_TRUE(checking->checkingController());
    EXPECT_EQ(checking->checkingController()->title(), QStringLiteral("Checking for updates..."));

    ASSERT_TRUE(testsupport::waitFor([this] { return uiDriver() && uiDriver()->updateAlert(); }, 20000));
    EXPECT_EQ(uiDriver()->updateAlert()->descriptionText(),
              QStringLiteral("Glimmora 1.1 is now available--you have 1.0. Would you like to download it now?"));
    clickInstallInAlert();
    ASSERT_TRUE(uiDriver()->statusController());
    EXPECT_EQ(uiDriver()->statusController()->title(), QStringLiteral("Downloading update..."));
    // The download's progress reads "x of y" once its length is known.
    QStringList statusTexts;
    // The predicate does two jobs: at every poll it notes a status text that differs from the last
    // one, and it ends the wait once the title reads "Ready to Install". The texts exist only
    // while the download runs, so they have to be gathered here.
    ASSERT_TRUE(testsupport::waitFor([&] {
        if (uiDriver() && uiDriver()->statusController()) {
            const QString text = uiDriver()->statusController()->statusText();
            if (statusTexts.isEmpty() || statusTexts.constLast() != text)
                statusTexts.append(text);
            return uiDriver()->statusController()->title() == QLatin1String("Ready to Install");
        }
        return false;
    }, 20000)) << logText().toStdString();
    EXPECT_TRUE(std::any_of(statusTexts.begin(), statusTexts.end(), [](const QString &t) { return t.contains(QLatin1String(" of ")); }))
        << statusTexts.join(u',').toStdString();
    auto *status = uiDriver()->statusController();
    EXPECT_EQ(status->buttonTitle(), QStringLiteral("Install and Relaunch"));
    EXPECT_TRUE(status->actionButton()->isEnabled());
    EXPECT_TRUE(status->actionButton()->isDefault());
    // Unpacking alone must neither quit nor start anything; both happen with the click on the
    // button.
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(helperArguments.isEmpty());

    QTest::mouseClick(status->actionButton(), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
    // The order is the helper's command line: the tree twice, the process to wait for, the
    // download folder, and 1 to start the program afterwards. The test for installing when
    // quitting expects 0 in the last place.
    ASSERT_EQ(helperArguments.size(), 5);
    EXPECT_EQ(helperProgram, appSupport + QStringLiteral("/finish_installation"));
    EXPECT_TRUE(QFileInfo(helperProgram).isExecutable());
    EXPECT_EQ(helperArguments.at(0), tree);
    EXPECT_EQ(helperArguments.at(1), tree);
    EXPECT_EQ(helperArguments.at(2), QString::number(QCoreApplication::applicationPid()));
    const QString downloadFolder = helperArguments.at(3);
    EXPECT_EQ(downloadFolder, appSupport + QStringLiteral("/Glimmora 1.1"));
    EXPECT_EQ(helperArguments.at(4), QStringLiteral("1"));
    EXPECT_TRUE(delegate.calls.contains(QStringLiteral("install 1.1")));
    // Until the program ends the check stays under way: the helper has its folder.
    QCoreApplication::processEvents();
    EXPECT_TRUE(updater->updateInProgress());
    EXPECT_TRUE(QFileInfo(downloadFolder).isDir());

    // The helper, standing in for the program's end: a child that ends when told.
    QProcess program;
    // The recorded process number is the test's own, and a helper waiting for that would never go
    // on. A sleeping child takes its place, since it can be ended at a chosen moment.
    program.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(program.waitForStarted());
    QStringList arguments = helperArguments;
    arguments[2] = QString::number(program.processId());
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString marker = scratch.filePath(QStringLiteral("started.plist"));
    // The relaunched script inherits this variable through the helper and writes its tree's
    // Info.plist to that path.
    environment.insert(QStringLiteral("GLIMMORA_TEST_MARKER"), marker);
    helper.setProcessEnvironment(environment);
    helper.start(helperProgram, arguments);
    ASSERT_TRUE(helper.waitForStarted());
    // False is wanted here: after half a second the helper must still be running, and the next
    // line shows that it has not touched the tree meanwhile.
    EXPECT_FALSE(helper.waitForFinished(500)); // waits for the program
    EXPECT_EQ(readFile(tree + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
    program.kill();
    // Waiting also reaps the killed child. Until then its process number would still exist as a
    // zombie.
    program.waitForFinished();
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();

    EXPECT_EQ(platform::plist::readFile(tree + QStringLiteral("/Info.plist"))->toMap().value("CFBundleVersion"), "1.1");
    // The swapped-in tree is checked at its final place, so a file lost or changed in the swap
    // would show.
    EXPECT_TRUE(update::SUCodeSigningVerifier::codeSignatureIsValidAtPath(tree, tree, &error)) << error.toStdString();
    // The replaced tree must be in the trash under its name and old version, and its manifest must
    // be the one read before the update.
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash/files/Glimmora (1.0)");
    EXPECT_EQ(readFile(trashed + QStringLiteral("/GlimmoraTree.manifest")), oldManifest);
    EXPECT_FALSE(QFileInfo::exists(downloadFolder));
    // The relaunched program is a process apart from the helper, so its marker may appear after
    // the helper has ended and has to be waited for.
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(marker); }, 10000));
    EXPECT_TRUE(readFile(marker).contains("<string>1.1</string>"));
}

// A run killed during its download leaves its folder, marked as the
// program's own; the next check removes every such folder before it makes
// its own (even with all the numbered names taken), and the install leaves
// none, nor the copied helper. A folder the program did not make stays.
TEST_F(UpdateRoadTest, DownloadsThatNeverEndedGoBeforeTheNextAndTheInstallLeavesNothing)
{
    ASSERT_TRUE(update::SUBasicUpdateDriver::makeDownloadFolder(appSupport, QStringLiteral("Glimmora 1.1")));
    const QString marker = QLatin1String(update::kDownloadFolderMarker);
    // Together with the folder made above this takes the plain name and all the numbers 1 to 999,
    // after which makeDownloadFolder has no name left to give. The check can get a folder only if
    // it clears these first.
    for (int n = 1; n <= 999; ++n)
        ASSERT_TRUE(writeFile(appSupport + QStringLiteral("/Glimmora 1.1 %1/").arg(n) + marker, QByteArray()));
    ASSERT_TRUE(writeFile(appSupport + QStringLiteral("/Glimmora 1.1/Glimmora_1.1.tar.gz"), QByteArray(5000, 'a')));
    // This folder carries no marker file, so it counts as someone else's and must outlast both the
    // check and the install.
    ASSERT_TRUE(writeFile(appSupport + QStringLiteral("/Glimmora 1.2/keep"), "mine"));
    // An older helper lies where the new one is copied; neither may be left at the end.
    ASSERT_TRUE(writeFile(appSupport + QStringLiteral("/finish_installation"), "an older helper", 0755));
    publish({itemFor(release(QStringLiteral("1.1")))});
    const auto foldersOf = [this](const QString &prefix) {
        return QDir(appSupport).entryList({prefix + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };

    updater->checkForUpdates();
    clickInstallInAlert();
    ASSERT_TRUE(waitForStatus(QStringLiteral("Ready to Install"))) << logText().toStdString();
    EXPECT_EQ(uiDriver()->downloadFolder(), appSupport + QStringLiteral("/Glimmora 1.1"));
    // The prefix matches the plain name and the numbered ones alike, so a single entry shows that
    // all 999 numbered folders went and that the new download got the plain name back.
    EXPECT_EQ(foldersOf(QStringLiteral("Glimmora 1.1")), QStringList{QStringLiteral("Glimmora 1.1")});
    EXPECT_EQ(readFile(appSupport + QStringLiteral("/Glimmora 1.2/keep")), "mine");

    QTest::mouseClick(uiDriver()->statusController()->actionButton(), Qt::LeftButton);
    ASSERT_EQ(helperArguments.size(), 5);
    QStringList arguments = helperArguments;
    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted());
    // The number is read before waitForFinished, because QProcess gives 0 once its program has
    // ended. The helper then gets the number of a process that is already gone and need not wait.
    arguments[2] = QString::number(ended.processId());
    ASSERT_TRUE(ended.waitForFinished());
    QProcess helper;
    helper.start(helperProgram, arguments);
    ASSERT_TRUE(helper.waitForFinished(30000));
    EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    EXPECT_EQ(platform::plist::readFile(tree + QStringLiteral("/Info.plist"))->toMap().value("CFBundleVersion"), "1.1");
    // Hidden entries are listed too, so a forgotten marker, download folder or helper copy of any
    // name would break the comparison.
    EXPECT_EQ(QDir(appSupport).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("Glimmora 1.2")});
}

TEST_F(UpdateRoadTest, NothingNewerShowsUpToDateAndACancelledCheckShowsNothing)
{
    // The feed offers the installed version itself: an equal version is not an update.
    publish({itemFor(release(QStringLiteral("1.0")))});
    updater->checkForUpdates();
    ASSERT_TRUE(waitForEnd());
    // A recorded alert is its title, text and button joined by bars; the other tests compare the
    // same form.
    EXPECT_EQ(alerts, QStringList{QStringLiteral(
                          "You're up-to-date!|Glimmora 1.0 is currently the newest version available.|OK")});
    // The delegate hears of the alert on both sides of it.
    EXPECT_EQ(delegate.calls, (QStringList{QStringLiteral("not found"), QStringLiteral("will alert"), QStringLiteral("did alert")}));

    // Cancelled while the feed is on its way: no alert of any kind.
    alerts.clear();
    publish({itemFor(release(QStringLiteral("1.1")))});
    server->injectFault("/updates/feed.xml", fakeflickr::Fault::delay(60000), 1);
    updater->checkForUpdates();
    auto *driver = qobject_cast<update::ui::SUUserInitiatedUpdateDriver *>(updater->driver());
    ASSERT_TRUE(driver && driver->checkingController());
    // While the feed is being fetched, the one button of the checking window cancels the check.
    QTest::mouseClick(driver->checkingController()->actionButton(), Qt::LeftButton);
    EXPECT_TRUE(driver->isCanceled());
    // The first check of this test made one request, so the second one shows that the cancelled
    // check had really reached the server.
    ASSERT_TRUE(testsupport::waitFor([this] { return server->requestsFor("/updates/feed.xml").size() == 2; }));
    // The request is logged before its reply is held back, so the release is
    // repeated until the held reply has gone and the check has ended.
    ASSERT_TRUE(testsupport::waitFor([this] {
        server->releaseDelayedReplies();
        return !updater->updateInProgress();
    }, 20000));
    // The feed did hold a newer 1.1, so an alert here would mean that the late reply was still
    // acted on.
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(uiDriver() && uiDriver()->updateAlert());
}

// The updater goes (the program ends) while its check is in flight, the
// feed's answer already queued for the main thread or still on its way:
// the check ends with it and nothing of it is heard afterwards.
TEST_F(UpdateRoadTest, AnUpdaterThatGoesDuringACheckTakesTheCheckWithIt)
{
    publish({itemFor(release(QStringLiteral("1.1")))});
    // The two rounds catch the updater at different points: with the answer already handed to the
    // main thread's queue, and with the server still holding the reply.
    for (const bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "the feed's answer is queued" : "the feed's answer is on its way");
        server->clearFaults();
        if (!answered)
            server->injectFault("/updates/feed.xml", fakeflickr::Fault::delay(60000), 1);
        // The server keeps its request log over both rounds, so a new request is recognised by a
        // growing count and not by a fixed number.
        const size_t before = server->requestsFor("/updates/feed.xml").size();
        updater->checkForUpdates();
        ASSERT_TRUE(updater->updateInProgress());
        if (answered) {
            // Nothing queued for the main thread runs here: the feed's
            // answer waits in the queue when the updater goes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The request count alone is not enough, because a request is logged before its reply
            // goes out. Once no worker runs any more, the fetch is over and its answer can only be
            // waiting in the queue. Plain sleeping is used because handling events would deliver
            // that answer too early.
            while ((server->requestsFor("/updates/feed.xml").size() == before || platform::runningWorkers() > 0)
                   && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The loop also ends at its deadline, so this tells a finished fetch from one that ran
            // out of time.
            ASSERT_EQ(platform::runningWorkers(), 0);
        } else {
            ASSERT_TRUE(testsupport::waitFor([&] { return server->requestsFor("/updates/feed.xml").size() > before; }));
        }
        update::SUUpdater::forgetAllForTesting(); // the fetch still under way is cancelled, not waited out
        // The pointer is cleared because the updater it named is gone; a new one is made at the
        // end of the round.
        updater = nullptr;
        server->releaseDelayedReplies();
        // The order matters: first the workers end, so that whatever they still post is in the
        // queue, then the queue is run. Only after that do empty lists prove that nothing was
        // heard.
        ASSERT_TRUE(platform::waitForAllWorkers(30000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(delegate.calls.isEmpty()) << delegate.calls.join(u',').toStdString();
        EXPECT_TRUE(alerts.isEmpty());
        for (QWidget *window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->isVisible()) << window->windowTitle().toStdString();

        // The next round needs a live updater, and a new one knows no delegate, so that is set
        // again.
        updater = update::SUUpdater::updaterForBundle(tree, defaults.get());
        ASSERT_TRUE(updater);
        updater->setDelegate(&delegate);
        QCoreApplication::processEvents();
    }
}

TEST_F(UpdateRoadTest, SkippedVersionsAreSkippedByTheTimerNotByTheMenu)
{
    const auto r11 = release(QStringLiteral("1.1"));
    publish({itemFor(r11)});
    defaults->setObject(QStringLiteral("1.1"), QStringLiteral("SUSkippedVersion"));

    // The only item on offer is the skipped one, so the background check ends as if nothing had
    // been found, and without an alert.
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(delegate.calls, QStringList{QStringLiteral("not found")});

    // The same feed and the same skipped version: a check the user asked for offers 1.1 all the
    // same.
    updater->checkForUpdates();
    ASSERT_TRUE(testsupport::waitFor([this] { return uiDriver() && uiDriver()->updateAlert(); }, 20000));
    EXPECT_EQ(uiDriver()->updateAlert()->titleText(), QStringLiteral("A new version of Glimmora is available!"));
    uiDriver()->updateAlert()->remindMeLater(); // any answer clears the skipped version
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(defaults->objectForKey(QStringLiteral("SUSkippedVersion")).isValid());

    // Skipped again, then a later 1.2 reaches the timer too.
    defaults->setObject(QStringLiteral("1.1"), QStringLiteral("SUSkippedVersion"));
    // 1.2 is later than the skipped 1.1, so the background check offers it although 1.1 is still
    // stored as skipped.
    publish({itemFor(release(QStringLiteral("1.2"))), itemFor(r11)});
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testsupport::waitFor([this] { return uiDriver() && uiDriver()->updateAlert(); }, 20000));
    EXPECT_TRUE(uiDriver()->updateAlert()->descriptionText().contains(QLatin1String("Glimmora 1.2 is now available")));
    uiDriver()->updateAlert()->skipThisVersion();
    ASSERT_TRUE(waitForEnd());
    // One version is remembered, not a list: skipping 1.2 replaces the 1.1 stored before.
    EXPECT_EQ(defaults->objectForKey(QStringLiteral("SUSkippedVersion")).toString(), QStringLiteral("1.2"));
}

TEST_F(UpdateRoadTest, AnItemTheSystemCannotRunGivesWayToTheNextAndATakenFolderNameGetsANumber)
{
    const auto r11 = release(QStringLiteral("1.1"));
    const auto r12 = release(QStringLiteral("1.2"));
    // The newest item comes first but asks for system version 99.0, so the choice has to move on
    // to 1.1 instead of ending with nothing.
    publish({itemFor(r12, QStringLiteral("<updater:minimumSystemVersion>99.0</updater:minimumSystemVersion>")), itemFor(r11)});
    ASSERT_TRUE(QDir().mkpath(appSupport + QStringLiteral("/Glimmora 1.1")));
    // The folder has a file in it and no marker, so it may be neither cleared nor used; the
    // download has to take the next free name, "Glimmora 1.1 1".
    ASSERT_TRUE(writeFile(appSupport + QStringLiteral("/Glimmora 1.1/keep"), "mine"));
    updater->checkForUpdates();
    clickInstallInAlert();
    ASSERT_TRUE(waitForStatus(QStringLiteral("Ready to Install"))) << logText().toStdString();
    EXPECT_EQ(uiDriver()->updateItem()->versionString, QStringLiteral("1.1"));
    EXPECT_EQ(uiDriver()->downloadFolder(), appSupport + QStringLiteral("/Glimmora 1.1 1"));
    // Cancelled at the end: the driver's folder goes, the other stays.
    uiDriver()->abortUpdate();
    EXPECT_FALSE(QFileInfo::exists(appSupport + QStringLiteral("/Glimmora 1.1 1")));
    EXPECT_EQ(readFile(appSupport + QStringLiteral("/Glimmora 1.1/keep")), "mine");
}

TEST_F(UpdateRoadTest, InstallWhenQuittingKeepsTheCheckGoingUntilTheProgramEndsThenInstallsWithoutRelaunch)
{
    publish({itemFor(release(QStringLiteral("1.1")))});
    // The current set of windows is copied and a single entry replaced, so the fixture's other
    // recorded windows go on working.
    update::SUUpdater::Windows windows = update::SUUpdater::windows();
    QString offered;
    windows.automaticUpdateAlert = [&offered](const update::SUAppcastItem &item, update::SUHost *, std::function<void(int)> answer) {
        offered = item.versionString;
        // Answered at once, inside the call, with the code for installing at quit; no alert window
        // is opened.
        answer(1); // install when quitting
    };
    update::SUUpdater::setWindows(windows);
    updater->setAutomaticallyDownloadsUpdates(true);
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testsupport::waitFor([&] { return !offered.isEmpty(); }, 20000)) << logText().toStdString();
    EXPECT_EQ(offered, QStringLiteral("1.1"));
    // Work queued by the answer gets its chance to run first, so the check is seen to stay under
    // way afterwards and not just at the moment of the answer.
    QCoreApplication::processEvents();
    EXPECT_TRUE(updater->updateInProgress());
    EXPECT_FALSE(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
    EXPECT_TRUE(helperArguments.isEmpty());

    // Posting the notification stands in for the program's end. The arguments are compared right
    // after it, so the helper must have been started before the post returned: at a real end no
    // later turn of the event loop can be relied on.
    platform::NotificationCenter::defaultCenter().postNotification(
        QString::fromLatin1(update::kApplicationWillTerminateNotification), nullptr);
    ASSERT_EQ(helperArguments.size(), 5);
    EXPECT_EQ(helperArguments.at(4), QStringLiteral("0")); // nothing starts afterwards
    EXPECT_EQ(quits, 0); // the program is ending already
    // The unpacked tree must still be there, since the helper, which is only recorded here, has
    // yet to install it.
    EXPECT_TRUE(QFileInfo(helperArguments.at(3) + QStringLiteral("/extracted/Glimmora")).isDir());
}

// A delegate that postpones the relaunch once per process run, and one that
// forbids updating and restarting.
class PostponingDelegate : public RecordingUpdaterDelegate {
public:
    // Two messages are added to those the recording delegate already answers; the rest is left to
    // the base class.
    bool respondsTo(update::UpdaterMessage message) const override
    {
        return message == update::UpdaterMessage::ShouldPostponeRelaunch
            || message == update::UpdaterMessage::ShouldRelaunchApplication || RecordingUpdaterDelegate::respondsTo(message);
    }
    bool updaterShouldPostponeRelaunchForUpdate(update::SUUpdater *, const update::SUAppcastItem &, std::function<void()> install) override
    {
        ++asked;
        // The continuation is kept, and true tells the updater to wait; nothing is installed until
        // the test calls it.
        later = std::move(install);
        return true;
    }
    bool updaterShouldRelaunchApplication(update::SUUpdater *) override { return mayRelaunch; }
    int asked = 0;
    std::function<void()> later;
    bool mayRelaunch = true;
};

TEST_F(UpdateRoadTest, TheRelaunchIsPostponedOncePerRunAndNeverWhenTheDelegateForbidsIt)
{
    PostponingDelegate postponing;
    updater->setDelegate(&postponing);
    publish({itemFor(release(QStringLiteral("1.1")))});
    // This goes one step further than its name: it also clicks the button, so on return the
    // relaunch has been asked for, postponed or refused.
    const auto installToReady = [&] {
        updater->checkForUpdates();
        clickInstallInAlert();
        ASSERT_TRUE(waitForStatus(QStringLiteral("Ready to Install"))) << logText().toStdString();
        QTest::mouseClick(uiDriver()->statusController()->actionButton(), Qt::LeftButton);
    };
    installToReady();
    EXPECT_EQ(postponing.asked, 1);
    EXPECT_TRUE(helperArguments.isEmpty());
    ASSERT_TRUE(postponing.later);
    // Calling the kept continuation must have the same effect as an install that was never
    // postponed: one helper start and one quit.
    postponing.later(); // the delegate goes on
    EXPECT_EQ(helperArguments.size(), 5);
    EXPECT_EQ(quits, 1);

    // A second update in the same run is not postponed; a delegate that
    // forbids the restart ends the check without the helper.
    const auto freshUpdater = [&] {
        update::SUUpdater::forgetAllForTesting();
        helperArguments.clear();
        // The helper is never run in this test, so the finished download would stay. Emptying the
        // folder lets each part start clean, and lets the last check prove that the refused
        // install removed its own files.
        QDir(appSupport).removeRecursively();
        QDir().mkpath(appSupport);
        updater = update::SUUpdater::updaterForBundle(tree, defaults.get());
        updater->setDelegate(&postponing);
    };
    freshUpdater();
    installToReady();
    // The updater is a new one, yet the delegate is not asked again: the single postponement is
    // counted for the process and not for each updater.
    EXPECT_EQ(postponing.asked, 1);
    EXPECT_EQ(helperArguments.size(), 5);

    freshUpdater();
    postponing.mayRelaunch = false;
    installToReady();
    EXPECT_TRUE(helperArguments.isEmpty());
    ASSERT_TRUE(waitForEnd());
    // A refused relaunch must clear up after itself: neither the unpacked download nor a copy of
    // the helper may be left.
    EXPECT_TRUE(QDir(appSupport).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// An alert the user did not ask for never opens over a sheet or a modal
// window (the sign-in sheet of a first start): it shows once that has gone.
TEST_F(UpdateRoadTest, TheTimersAlertWaitsUntilNoSheetOrModalWindowStands)
{
    publish({itemFor(release(QStringLiteral("1.1")))});
    platform::ui::Window mainWindow;
    mainWindow.resize(600, 400);
    mainWindow.show();
    // The dialog is returned as a plain pointer; the loop below takes ownership of it.
    const auto sheetOn = [&] {
        auto *sheet = new QDialog;
        sheet->resize(300, 200);
        EXPECT_TRUE(platform::ui::beginSheet(sheet, &mainWindow, nullptr));
        return sheet;
    };
    const auto appModal = [] {
        auto *dialog = new QDialog;
        dialog->setWindowModality(Qt::ApplicationModal);
        // Shown and not executed: exec would hold the test in its own event loop, while show
        // returns with the dialog modal.
        dialog->show();
        return dialog;
    };
    const auto endSheet = [](QDialog *sheet) { platform::ui::endSheet(sheet, 0); };
    const auto closeDialog = [](QDialog *dialog) { dialog->close(); };
    // Opening and closing go together in a row, because a sheet has to be ended through endSheet
    // while the plain dialog is simply closed.
    const struct {
        const char *name;
        std::function<QDialog *()> open;
        std::function<void(QDialog *)> close;
    } blockers[] = {{"a sheet on the main window", sheetOn, endSheet}, {"an application-modal dialog", appModal, closeDialog}};
    for (const auto &blocker : blockers) {
        SCOPED_TRACE(blocker.name);
        // The dialog is deleted at the end of the round, after the check has ended, so no blocker
        // is left over for the next one.
        std::unique_ptr<QDialog> dialog(blocker.open());
        // Makes sure that the blocker really is modal; otherwise the hidden alert below would
        // prove nothing.
        ASSERT_TRUE(QGuiApplication::modalWindow());
        updater->checkForUpdatesInBackground();
        ASSERT_TRUE(testsupport::waitFor([this] { return uiDriver() && uiDriver()->updateAlert(); }, 20000));
        update::ui::SUUpdateAlert *alert = uiDriver()->updateAlert();
        ASSERT_TRUE(alert->window());
        // The alert and its window are already there but held back. That is why both the
        // visibility and the waiting flag are checked, before and after the blocker goes.
        EXPECT_FALSE(alert->window()->isVisible());
        EXPECT_TRUE(alert->isWaitingToShow());

        blocker.close(dialog.get());
        // No new check is started here: the alert that was held back has to show itself.
        ASSERT_TRUE(testsupport::waitFor([&] { return alert->window()->isVisible(); }));
        EXPECT_FALSE(alert->isWaitingToShow());
        // Titled with the program's display name, never the process's name.
        EXPECT_EQ(alert->window()->windowTitle(), QStringLiteral("Glimmora"));
        alert->remindMeLater();
        ASSERT_TRUE(waitForEnd());
    }
    // Without anything modal it shows at once.
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testsupport::waitFor([this] { return uiDriver() && uiDriver()->updateAlert(); }, 20000));
    // There is no wait for the window this time: with nothing modal it must be visible as soon as
    // the alert exists.
    EXPECT_TRUE(uiDriver()->updateAlert()->window()->isVisible());
    uiDriver()->updateAlert()->remindMeLater();
    ASSERT_TRUE(waitForEnd());
}

// The program's modal alerts carry its name and icon, like its other windows.
TEST_F(UpdateRoadTest, ModalAlertsAreTitledWithTheProgramsName)
{
    // The recorded windows are kept, the real ones installed, and only the real modal alert is
    // taken over into the kept set. Everything else goes on being recorded.
    update::SUUpdater::Windows windows = update::SUUpdater::windows();
    update::ui::installUpdaterWindows(); // the real alert
    windows.modalAlert = update::SUUpdater::windows().modalAlert;
    update::SUUpdater::setWindows(windows);
    publish({itemFor(release(QStringLiteral("1.0")))});
    QString title;
    QString text;
    QTimer answer;
    // The real alert is modal and runs its own event loop until it is answered, so the test has to
    // answer it from within. The timer fires in that loop every 20 ms and does nothing until the
    // message box is up.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Title and text are read before the click, because the box may not outlive its answer.
        title = box->windowTitle();
        text = box->text();
        EXPECT_FALSE(box->iconPixmap().isNull());
        box->buttons().value(0)->click();
    });
    answer.start(20);
    updater->checkForUpdates();
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(text, QStringLiteral("You're up-to-date!"));
    EXPECT_EQ(title, QStringLiteral("Glimmora"));
}

// A delegate that picks the comparator and the item to offer.
class ChoosingDelegate : public RecordingUpdaterDelegate {
public:
    bool respondsTo(update::UpdaterMessage message) const override
    {
        // The message is claimed only when there is a comparator to give, and likewise below for
        // the choice. Without them the updater goes by its own comparator and its own choice,
        // which the first case of the table relies on.
        if (message == update::UpdaterMessage::VersionComparator)
            return comparator != nullptr;
        if (message == update::UpdaterMessage::BestValidUpdateInAppcast)
            return bool(choose);
        return message == update::UpdaterMessage::DidFinishLoadingAppcast || RecordingUpdaterDelegate::respondsTo(message);
    }
    const update::SUVersionComparison *versionComparatorForUpdater(update::SUUpdater *) override { return comparator; }
    void updaterDidFinishLoadingAppcast(update::SUUpdater *, const update::SUAppcast &appcast) override
    {
        // The number of items is put into the call list, so a test can see that the whole feed had
        // arrived before anything was chosen.
        calls.append(QStringLiteral("loaded %1").arg(appcast.items().size()));
    }
    std::optional<update::SUAppcastItem> bestValidUpdateInAppcast(const update::SUAppcast &appcast, update::SUUpdater *) override
    {
        calls.append(QStringLiteral("best"));
        return choose(appcast.items());
    }
    const update::SUVersionComparison *comparator = nullptr;
    std::function<std::optional<update::SUAppcastItem>(const QList<update::SUAppcastItem> &)> choose;
};

// Every version the same: nothing is ever newer.
class SameVersions final : public update::SUVersionComparison {
public:
    int compareVersion(const QString &, const QString &) const override { return 0; }
};

// The standard order turned round: older counts as newer.
class Reversed final : public update::SUVersionComparison {
public:
    int compareVersion(const QString &a, const QString &b) const override
    {
        // Turning the sign is enough: 0.9 against the installed 1.0 comes out as the newer one,
        // and equal versions stay equal.
        return -update::SUStandardVersionComparator::defaultComparator().compareVersion(a, b);
    }
};

TEST_F(UpdateRoadTest, TheDelegatesComparatorAndChoiceDecideWhatIsOffered)
{
    const auto r11 = release(QStringLiteral("1.1"));
    const auto r12 = release(QStringLiteral("1.2"));
    const auto r09 = release(QStringLiteral("0.9"));
    const SameVersions same;
    const Reversed reversed;
    // Makes a choice function that returns the item with the given version. A version that is not
    // in the feed, such as 9.9, gives no item, which means that the delegate wants none of them.
    const auto pick = [](const char *version) {
        return [version](const QList<update::SUAppcastItem> &items) -> std::optional<update::SUAppcastItem> {
            for (const auto &item : items)
                if (item.versionString == QLatin1String(version))
                    return item;
            return std::nullopt;
        };
    };
    struct Case {
        const char *name;
        QStringList items;
        const update::SUVersionComparison *comparator;
        std::function<std::optional<update::SUAppcastItem>(const QList<update::SUAppcastItem> &)> choose;
        const char *skipped; // null: none
        bool byTimer;
        const char *offered;  // null: nothing offered
    };
    // The skipped case shows that the delegate's comparator decides there too. In the reversed
    // order 0.9 comes before 0.8, so skipping 0.8 covers 0.9 as well and nothing is offered; in
    // the standard order 0.9 would be later than 0.8 and would be offered. The last two cases show
    // that an item chosen by the delegate still has to be newer and fit the system.
    const Case cases[] = {
        {"the standard comparator offers the newest", {itemFor(r12), itemFor(r11)}, nullptr, {}, nullptr, false, "1.2"},
        {"a comparator finding nothing newer", {itemFor(r12), itemFor(r11)}, &same, {}, nullptr, false, nullptr},
        {"a comparator taking older for newer", {itemFor(r09)}, &reversed, {}, nullptr, false, "0.9"},
        {"the skipped version by the delegate's comparator", {itemFor(r09)}, &reversed, {}, "0.8", true, nullptr},
        {"the delegate's item in place of the first", {itemFor(r12), itemFor(r11)}, nullptr, pick("1.1"), nullptr, false, "1.1"},
        {"the delegate chooses none", {itemFor(r12), itemFor(r11)}, nullptr, pick("9.9"), nullptr, false, nullptr},
        {"the delegate's item must be newer", {itemFor(r12), itemFor(release(QStringLiteral("1.0")))}, nullptr, pick("1.0"),
         nullptr, false, nullptr},
        {"the delegate's item must suit the system",
         {itemFor(r12, QStringLiteral("<updater:minimumSystemVersion>99.0</updater:minimumSystemVersion>")), itemFor(r11)},
         nullptr, pick("1.2"), nullptr, false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The delegate lives for one round only, so both branches below wait for the check to end
        // before it goes.
        ChoosingDelegate chooser;
        chooser.comparator = c.comparator;
        chooser.choose = c.choose;
        updater->setDelegate(&chooser);
        // With nothing to skip an invalid value is stored, which clears what an earlier case or
        // its answer left behind.
        defaults->setObject(c.skipped ? QVariant(QString::fromLatin1(c.skipped)) : QVariant(), QStringLiteral("SUSkippedVersion"));
        alerts.clear();
        publish(c.items);
        if (c.byTimer)
            updater->checkForUpdatesInBackground();
        else
            updater->checkForUpdates();
        // Either outcome ends the wait, so a wrong one fails in the checks below and does not just
        // run out of time.
        ASSERT_TRUE(testsupport::waitFor([this] { return !updater->updateInProgress() || (uiDriver() && uiDriver()->updateAlert()); },
                                         20000));
        EXPECT_EQ(chooser.calls.value(0), QStringLiteral("loaded %1").arg(c.items.size()));
        // The delegate must be asked for its choice exactly when it says it answers that message.
        EXPECT_EQ(chooser.calls.contains(QStringLiteral("best")), bool(c.choose));
        if (c.offered) {
            ASSERT_TRUE(uiDriver() && uiDriver()->updateAlert());
            EXPECT_EQ(uiDriver()->updateItem()->versionString, QLatin1String(c.offered));
            EXPECT_TRUE(uiDriver()->updateAlert()->descriptionText().startsWith(QStringLiteral("Glimmora %1 is now available").arg(QLatin1String(c.offered))));
            uiDriver()->updateAlert()->remindMeLater();
            ASSERT_TRUE(waitForEnd());
        } else {
            ASSERT_TRUE(waitForEnd());
            EXPECT_TRUE(chooser.calls.contains(QStringLiteral("not found"))) << chooser.calls.join(u',').toStdString();
            // A background check that finds nothing stays silent, while one from the menu says
            // that the program is up to date.
            EXPECT_EQ(alerts, c.byTimer ? QStringList()
                                        : QStringList{QStringLiteral("You're up-to-date!|Glimmora 1.0 is currently the newest version available.|OK")});
        }
    }
}

// A delta the delegate chooses cannot be unpacked here: with no full item to
// fall back on it ends as a failed download, and its folder goes.
TEST_F(UpdateRoadTest, AFailedDeltaEndsAsAFailedDownload)
{
    const auto r12 = release(QStringLiteral("1.2"));
    // The file is filled with one letter, so the download itself succeeds, with the 4096 bytes the
    // feed declares, and the failure comes in the step after it.
    ASSERT_TRUE(writeFile(updates + QStringLiteral("/Glimmora_1.0-1.2.delta"), QByteArray(4096, 'd')));
    publish({itemFor(r12, QStringLiteral("<updater:deltas><enclosure url=\"%1Glimmora_1.0-1.2.delta\" updater:version=\"1.2\" "
                                         "updater:deltaFrom=\"1.0\" length=\"4096\" type=\"application/octet-stream\" /></updater:deltas>")
                              .arg(base))});
    ChoosingDelegate chooser;
    chooser.choose = [](const QList<update::SUAppcastItem> &items) -> std::optional<update::SUAppcastItem> {
        // The deltas are kept by the version they start from, here the installed 1.0. A missing
        // entry gives no item, and no alert would then appear.
        const auto delta = items.value(0).deltaUpdates.value(QStringLiteral("1.0"));
        return delta ? std::optional(*delta) : std::nullopt;
    };
    updater->setDelegate(&chooser);
    updater->checkForUpdates();
    clickInstallInAlert();
    // Confirms that the delta is being downloaded and not the full archive, without which the rest
    // would test the wrong failure.
    ASSERT_TRUE(uiDriver()->updateItem()->isDeltaUpdate());
    const QString folder = appSupport + QStringLiteral("/Glimmora 1.2");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(alerts, QStringList{QStringLiteral(
                          "Update Error!|An error occurred while downloading the update. Please try again later.|Cancel Update")});
    // The alert shows only the general sentence; the cause is found in the log, on a line of its
    // own.
    EXPECT_TRUE(logText().contains(QLatin1String("Updater Error: An error occurred while downloading the update.")));
    EXPECT_TRUE(logText().contains(QLatin1String("Updater Error (continued): The delta update could not be applied.")));
    // One request: a delta that could not be applied is not fetched a second time.
    EXPECT_EQ(server->requestsFor("/updates/Glimmora_1.0-1.2.delta").size(), 1u);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(helperArguments.isEmpty());
}

TEST(DownloadNames, FolderAndArchiveNamesStayPlainNamesInsideTheirFolder)
{
    // Slashes, spaces and brackets drop out of the version, while dots, hyphens and underscores
    // stay. "2/../../x" becomes "2....x", which is one plain name and no longer a path that climbs
    // out of the folder.
    const struct {
        const char *version;
        const char *folder;
    } versions[] = {{"1.1", "Glimmora 1.1"}, {"../../..", "Glimmora ......"}, {"2/../../x", "Glimmora 2....x"},
                    {"1.0 (beta)", "Glimmora 1.0(beta)"}, {"1_2-3", "Glimmora 1_2-3"}};
    for (const auto &row : versions)
        EXPECT_EQ(update::SUBasicUpdateDriver::downloadFolderName(QStringLiteral("Glimmora"), QLatin1String(row.version)),
                  QLatin1String(row.folder)) << row.version;
    // Only the last part of the path counts, and an ending that is no archive's is taken off once:
    // "a.tar.gz.txt" gives "a.tar.gz". Where no usable name is left, as with "x/..", the name is
    // "update".
    const struct {
        const char *suggested;
        const char *name;
    } archives[] = {{"Glimmora_1.1.tar.gz", "Glimmora_1.1.tar.gz"}, {"../../y.tar.gz", "y.tar.gz"},
                    {"notes.txt", "notes"}, {"a.tar.gz.txt", "a.tar.gz"}, {".", "update"}, {"..", "update"},
                    {"x/..", "update"}, {"", "update"}};
    for (const auto &row : archives)
        EXPECT_EQ(update::SUBasicUpdateDriver::archiveFileName(QLatin1String(row.suggested)), QLatin1String(row.name))
            << row.suggested;

    QTemporaryDir root;
    const QString name = QStringLiteral("Glimmora 1.1");
    // The plain name is taken beforehand, so the first folder made has to get the number 1.
    ASSERT_TRUE(QDir().mkpath(root.filePath(name)));
    auto made = update::SUBasicUpdateDriver::makeDownloadFolder(root.path(), name);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, root.filePath(name + QStringLiteral(" 1")));
    // The mask keeps all the permission bits, so any right for group or others would show. Qt also
    // reports the rights of the current user, who owns the folder here, hence the second set of
    // three.
    EXPECT_EQ(QFileInfo(*made).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    // Starts at 2, because 1 was made just above; after the loop the plain name and all 999
    // numbers are taken.
    for (int n = 2; n <= 999; ++n)
        ASSERT_TRUE(QDir().mkpath(root.filePath(name + u' ' + QString::number(n))));
    ASSERT_TRUE(writeFile(root.filePath(name + QStringLiteral(" 999/keep")), "x"));
    // With every name taken the call has to give up with no value, and must not fall back on a
    // folder that exists: the file in number 999 stays as it was.
    EXPECT_FALSE(update::SUBasicUpdateDriver::makeDownloadFolder(root.path(), name)); // all taken: 2000
    EXPECT_EQ(readFile(root.filePath(name + QStringLiteral(" 999/keep"))), "x");
}

TEST(DownloadDeadline, TheWholeDownloadsBoundFollowsTheDeclaredLength)
{
    const update::SUBasicUpdateDriver::DownloadLimits limits; // the program's own
    // The bound is the time the length takes at 8192 bytes a second, held between two limits.
    // 100000000 bytes give 12207031 ms, about 3 hours 23 minutes. 1000000 bytes would give 122070
    // ms and are raised to the floor of 300000. A length of 0 or one over 512 MiB gets the time
    // for 512 MiB, 65536000 ms or about 18 hours.
    const struct {
        qint64 declared;
        qint64 boundMs;
    } rows[] = {
        {0, qint64(512) * 1024 * 1024 * 1000 / 8192},        // unknown: the ceiling's length
        {qint64(4) << 30, qint64(512) * 1024 * 1024 * 1000 / 8192}, // past the ceiling: the ceiling's
        {100000000, qint64(100000000) * 1000 / 8192},
        {1000000, 5 * 60 * 1000}, // a small archive: the floor
        {1, 5 * 60 * 1000},
    };
    for (const auto &row : rows)
        EXPECT_EQ(update::SUBasicUpdateDriver::downloadDeadlineMs(limits, row.declared), row.boundMs) << row.declared;
}

TEST(SizeTexts, DecimalUnitsWithTheirPrecision)
{
    // Units go by thousands: bytes and KB have no decimals, MB has one and GB two. Values beside a
    // boundary are included: 999499 is 999.499 KB and rounds down to "999 KB", while 1000000 is
    // already "1.0 MB".
    const struct {
        double bytes;
        const char *text;
    } rows[] = {{0, "0 B"}, {999, "999 B"}, {1000, "1 KB"}, {999499, "999 KB"}, {1000000, "1.0 MB"},
                {1550000, "1.6 MB"}, {999949999, "999.9 MB"}, {1e9, "1.00 GB"}, {2.345e9, "2.35 GB"}};
    for (const auto &row : rows)
        EXPECT_EQ(update::sizeText(row.bytes), QLatin1String(row.text)) << row.bytes;
}

} // namespace

// A check that fails before it has found an update offers nothing to cancel:
// its alert is answered with OK. A failure after the update was chosen keeps
// "Cancel Update".
TEST_F(UpdateRoadTest, AFailedCheckIsAnsweredWithOk)
{
    // The same status 404 is used for both cases, so the button can differ only by how far the
    // check had come.
    const struct {
        const char *name;
        bool feedMissing;
        QString button;
    } cases[] = {
        {"the feed cannot be read", true, QStringLiteral("OK")},
        {"the download fails", false, QStringLiteral("Cancel Update")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        publish({itemFor(release(QStringLiteral("1.1")))});
        if (c.feedMissing)
            server->injectFault("/updates/feed.xml", fakeflickr::Fault::httpStatus(404), 1);
        else
            server->injectFault("/updates/Glimmora_1.1.tar.gz", fakeflickr::Fault::httpStatus(404), 1);
        updater->checkForUpdates();
        // Only when the feed could be read is there an update alert to click; in the other case
        // waiting for one would fail the test.
        if (!c.feedMissing)
            clickInstallInAlert();
        ASSERT_TRUE(waitForEnd());
        // Exactly one alert: a failure must not be reported twice, nor be followed by the message
        // that the program is up to date.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.constFirst().startsWith(QLatin1String("Update Error!|"))) << alerts.constFirst().toStdString();
        EXPECT_TRUE(alerts.constFirst().endsWith(u'|' + c.button)) << alerts.constFirst().toStdString();
        // The next case needs its feed readable again, so no fault may be carried over.
        server->clearFaults();
    }
}

// A tree the user may not write goes in with administrator rights only when
// nobody but root and its owner can change it or the folders above it. One
// that others could change is refused once the update is unpacked, while the
// program still stands: the alert and the log say which folder, the program
// does not quit and no helper starts.
TEST_F(UpdateRoadTest, ATreeOthersCouldChangeIsRefusedBeforeTheProgramQuits)
{
    const QString bin = scratch.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(writeFile(bin + QStringLiteral("/pkexec"), "#!/bin/sh\nexec \"$@\"\n", 0755));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin) + ':' + path);
    // Names the tree as one that the user may not write, which puts the install on the
    // administrator path although the test made the tree itself.
    qputenv(update::SUHost::kUnwritableTreeVariable, QFile::encodeName(tree));
    const QString treesFolder = QFileInfo(tree).absolutePath();
    // The folder above the tree is opened to everybody while the tree itself is unchanged: whoever
    // can write there could put another tree in its place.
    ASSERT_EQ(::chmod(QFile::encodeName(treesFolder).constData(), 0777), 0);

    publish({itemFor(release(QStringLiteral("1.1")))});
    updater->checkForUpdates();
    clickInstallInAlert();
    // The result is kept and asserted only after the folder's mode, PATH and the variable are
    // back, since the last two belong to the whole process and a failed wait would otherwise leave
    // them changed for later tests.
    const bool ended = waitForEnd();
    ::chmod(QFile::encodeName(treesFolder).constData(), 0755);
    qputenv("PATH", path);
    qunsetenv(update::SUHost::kUnwritableTreeVariable);
    ASSERT_TRUE(ended);

    ASSERT_EQ(alerts.size(), 1);
    // The message has to name the folder at fault, not just the tree, so that the user knows whose
    // rights to change.
    const QString expected = treesFolder + QStringLiteral(" may be changed by users other than root and the owner of ") + tree;
    EXPECT_TRUE(alerts.constFirst().startsWith(QLatin1String("Update Error!|The update can't be installed with administrator rights: ")))
        << alerts.constFirst().toStdString();
    EXPECT_TRUE(alerts.constFirst().contains(expected)) << alerts.constFirst().toStdString();
    EXPECT_TRUE(logText().contains(expected)) << logText().toStdString();
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(helperArguments.isEmpty());
    // The refusal comes before anything is replaced: the tree still holds 1.0.
    EXPECT_EQ(platform::plist::readFile(tree + QStringLiteral("/Info.plist"))->toMap().value("CFBundleVersion"), "1.0");
}
