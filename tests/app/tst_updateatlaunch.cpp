// The update check of a program tree as the program starts: a first start
// asks nothing and checks at once, and an update found as the program starts
// waits for the sign-in sheet to go before its alert opens.
#include "tests/app/AppFixture.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Workers.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/UpdateFiles.h"
#include "update/SUHost.h"
#include "update/SUUpdater.h"
#include "update/ui/SUUIBasedUpdateDriver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace apptest;

namespace {

class UpdateAtLaunch : public AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        ASSERT_TRUE(scratch.isValid());
        const QString updates = scratch.filePath(QStringLiteral("updates"));
        ASSERT_TRUE(QDir().mkpath(updates));
        fakeflickr::serveUpdateFolder(server, updates.toStdString());
        const QString base = QString::fromStdString(server.baseUrl()) + QStringLiteral("/updates/");
        QFile feed(updates + QStringLiteral("/feed.xml"));
        ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
        feed.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                  "<rss version=\"2.0\" xmlns:updater=\"https://glimmora.org/xml-namespaces/updater\"><channel>"
                                  "<item><title>Glimmora 1.1</title><description>Better.</description>"
                                  "<enclosure url=\"%1Glimmora_1.1.tar.gz\" updater:version=\"1.1\" length=\"10\" "
                                  "type=\"application/octet-stream\" /></item></channel></rss>\n")
                       .arg(base)
                       .toUtf8());
        feed.close();

        tree = scratch.filePath(QStringLiteral("Glimmora"));
        ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
        ASSERT_TRUE(platform::plist::writeFile(
            tree + QStringLiteral("/Info.plist"),
            QVariantMap{{"CFBundleIdentifier", "org.glimmora.Glimmora"},
                        {"CFBundleName", "Glimmora"},
                        {"CFBundleVersion", "1.0"},
                        {"CFBundleShortVersionString", "1.0"},
                        {"SUFeedURL", base + QStringLiteral("feed.xml")},
                        {"SUPublicDSAKey", "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n"}}));
        update::SUHost::setRunningProgramTreeForTesting(tree);
    }

    void TearDown() override
    {
        controller.reset();
        update::SUUpdater::forgetAllForTesting();
        update::SUUpdater::setWindows({});
        update::SUUpdater::setDefaultDriverFactory({});
        update::SUHost::setRunningProgramTreeForTesting(QString());
        AppFixture::TearDown();
    }

    static update::ui::SUUIBasedUpdateDriver *uiDriver(update::SUUpdater *updater)
    {
        return qobject_cast<update::ui::SUUIBasedUpdateDriver *>(updater->driver());
    }

    QTemporaryDir scratch;
    QString tree;
};

TEST_F(UpdateAtLaunch, AFirstStartChecksAtOnceWithoutAsking)
{
    launch();
    update::SUUpdater *updater = update::SUUpdater::sharedUpdater();
    ASSERT_TRUE(updater);
    ASSERT_TRUE(waitForPanel());
    // The program turned the checks on; never having checked, the tree
    // checks as the cycle starts.
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("/updates/feed.xml").empty(); }, 30000));
    EXPECT_TRUE(platform::UserDefaults::standard().boolForKey(QStringLiteral("SUEnableAutomaticChecks")));
    EXPECT_TRUE(updater->lastUpdateCheckDate().isValid());
}

TEST_F(UpdateAtLaunch, AnUpdateFoundOnALaterStartWaitsForTheSignInSheet)
{
    platform::UserDefaults::standard().setBool(true, QStringLiteral("SUHasLaunchedBefore"));
    // The photos shown once the sign-in is given up.
    fakeflickr::installPhotoLibrary(server, library);
    // The feed answers once the sheet is up, as a slow network would.
    server.injectFault("/updates/feed.xml", fakeflickr::Fault::delay(60000), 1);
    launch();
    update::SUUpdater *updater = update::SUUpdater::sharedUpdater();
    ASSERT_TRUE(updater);
    AuthorizationPanelController *panel = waitForPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitFor([this] {
        server.releaseDelayedReplies();
        return !server.requestsFor("/updates/feed.xml").empty();
    }));
    ASSERT_TRUE(waitFor([&] {
        server.releaseDelayedReplies();
        return uiDriver(updater) && uiDriver(updater)->updateAlert();
    }, 30000));
    update::ui::SUUpdateAlert *alert = uiDriver(updater)->updateAlert();
    ASSERT_TRUE(alert->window());
    EXPECT_EQ(alert->titleText(), QStringLiteral("A new version of Glimmora is available!"));
    EXPECT_TRUE(panel->window()->isVisible());
    EXPECT_FALSE(alert->window()->isVisible());

    // The user answers the sheet: the alert follows, named as the program.
    QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([] { return !AuthorizationPanelController::existing(); }));
    ASSERT_TRUE(waitFor([&] { return alert->window()->isVisible(); }));
    EXPECT_EQ(alert->window()->windowTitle(), QStringLiteral("Glimmora"));
    alert->remindMeLater();
    EXPECT_TRUE(waitFor([&] { return !updater->updateInProgress(); }));
}

// The program ends while its first check waits for the feed: the check ends
// with the run, and its answer, when it comes, opens nothing.
TEST_F(UpdateAtLaunch, AQuitDuringACheckEndsTheCheck)
{
    server.injectFault("/updates/feed.xml", fakeflickr::Fault::delay(60000), 1);
    launch();
    update::SUUpdater *updater = update::SUUpdater::sharedUpdater();
    ASSERT_TRUE(updater);
    ASSERT_TRUE(waitFor([this] { return !server.requestsFor("/updates/feed.xml").empty(); }, 30000));
    ASSERT_TRUE(updater->updateInProgress());

    controller->endRun(true);
    EXPECT_FALSE(updater->updateInProgress());
    EXPECT_FALSE(updater->driver());
    server.releaseDelayedReplies();
    ASSERT_TRUE(platform::waitForAllWorkers(30000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(uiDriver(updater));
    // Nothing starts another check afterwards.
    updater->checkForUpdates();
    EXPECT_FALSE(updater->updateInProgress());
    EXPECT_EQ(server.requestsFor("/updates/feed.xml").size(), 1u);
}

} // namespace
