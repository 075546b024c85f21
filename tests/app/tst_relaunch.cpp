// The README's first command, twice: the program against the sample service
// (the fakeflickr program on its library folder), signed in, the user's photos
// shown, quit; then a relaunch after the sample service had to take another
// port. The user is still signed in and the photos' pictures load again.
#include "tests/app/AppFixture.h"
#include "app/GRVOutlineView.h"

#include "browser/ImagesViewController.h"
#include "client/GRVflickrPhoto.h"
#include "tools/fakeflickr/ServiceState.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

using namespace apptest;

class Relaunch : public AppFixture {
protected:
    void TearDown() override
    {
        AppFixture::TearDown();
        stopSample();
    }

    // Starts the sample service as scripts/run does, with a sign-in it granted
    // earlier; points the program at it.
    void startSample()
    {
        sample = std::make_unique<QProcess>();
        sample->start(QStringLiteral(FAKEFLICKR_PROGRAM),
                      {QStringLiteral("--library"), folder.path(), QStringLiteral("--token"),
                       QStringLiteral("stored-token:stored-secret")});
        ASSERT_TRUE(sample->waitForStarted(20000));
        const QRegularExpression announced(
            QStringLiteral("^fakeflickr listening on (http://\\S+:([0-9]+)) key=(\\S+) secret=(\\S+)$"),
            QRegularExpression::MultilineOption);
        QByteArray out;
        QRegularExpressionMatch m;
        for (int i = 0; i < 600 && !(m = announced.match(QString::fromUtf8(out))).hasMatch(); ++i) {
            sample->waitForReadyRead(100);
            out += sample->readAllStandardOutput();
        }
        ASSERT_TRUE(m.hasMatch()) << out.toStdString();
        samplePort = m.captured(2).toInt();
        service::setBaseURL(m.captured(1));
        MainController::setServiceKeyForTesting(m.captured(3), m.captured(4));
    }
    void stopSample()
    {
        if (!sample)
            return;
        ::kill(pid_t(sample->processId()), SIGTERM);
        EXPECT_TRUE(sample->waitForFinished(30000));
        EXPECT_EQ(sample->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sample->exitCode(), 0);
        EXPECT_EQ(sample->readAllStandardError().toStdString(), "fakeflickr: stopped (SIGTERM)\n");
        sample.reset();
    }

    // Launches, shows the user's photos and waits for the small pictures the
    // grid's first cells show.
    void launchAndShowPhotos()
    {
        auto &defaults = platform::UserDefaults::standard();
        defaults.setBool(true, QStringLiteral("haveClearedCachesFor1.9.3"));
        defaults.setInteger(kQuietLaunchSelection, QStringLiteral("launchSelection"));
        launch();
        ASSERT_TRUE(waitFor([this] { return controller->setOldSelection() == 5; }, 60000));
        controller->tableView()->selectRowIndexes({controller->rowOfKey(MainController::Photos)}, false);
        ASSERT_TRUE(waitFor([this] { return shown().size() >= 20; }, 60000));
        EXPECT_TRUE(waitFor([this] {
            for (const auto &photo : shown().mid(0, 12))
                if (photo->smallImage().isNull() && !QFileInfo::exists(photo->smallPath()))
                    return false;
            return true;
        }, 60000)) << "pictures missing";
    }

    browser::Photos shown() const
    {
        auto *browser = controller->currentBrowserViewController();
        return browser ? browser->allImages() : browser::Photos();
    }

    void quit()
    {
        controller->applicationShouldTerminate();
        controller->applicationWillTerminate();
        controller.reset();
    }

    QTemporaryDir folder;
    std::unique_ptr<QProcess> sample;
    int samplePort = 0;
};

TEST_F(Relaunch, SignedInWithPicturesAfterTheSampleServiceTookAnotherPort)
{
    // The sample service's kept port, free for the first run.
    fakeflickr::ServiceState state = fakeflickr::newServiceState();
    state.port = testsupport::PortHolder(0).port();
    ASSERT_TRUE(fakeflickr::writeServiceState(folder.path().toStdString(), state));
    startSample();
    EXPECT_EQ(samplePort, state.port);
    storeSignIn();
    QDir(platform::folders::pictureCache()).removeRecursively();
    launchAndShowPhotos();
    const browser::Photos first = shown();
    quit();
    stopSample();

    // The kept port is taken now; the pictures the kept replies name are gone
    // from the picture cache.
    const testsupport::PortHolder taken(state.port);
    ASSERT_EQ(taken.port(), state.port);
    startSample();
    EXPECT_NE(samplePort, state.port);
    QDir(platform::folders::pictureCache()).removeRecursively();
    launchAndShowPhotos();
    EXPECT_EQ(shown().size(), first.size());
    EXPECT_FALSE(AuthorizationPanelController::existing());
    EXPECT_GE(controller->rowOfKey(MainController::Favorites), 0); // the account's rows: signed in
    quit();
}
