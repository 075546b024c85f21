/*
 * Sets up a whole update run inside the test process, from a signed installed tree to a local
 * server with the feed. A test makes releases, writes them into the feed, starts a check on the
 * updater, waits for its end and then reads the recorded alerts, delegate calls, quits and helper
 * command. Much of the wiring goes through process-wide hooks of the update classes, which SetUp
 * fills and TearDown empties. The order in SetUp matters: the server must run before its address
 * goes into Info.plist, and the tree must be complete before it is signed.
 */
#pragma once
// The update road in-process: an installed tree 1.0 signed by the maker's
// keys, the running program's tree; the fake service serving a feed and
// signed releases under "/updates/"; the updater with the real drivers and
// windows (offscreen), its modal alerts, the quit and the helper's start
// recorded. The real relaunch helper finishes what a test hands it.
#include "platform/crypto/CryptoLibrary.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/UserDefaults.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/UpdateFiles.h"
#include "update/SUBasicUpdateDriver.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUUnarchiver.h"
#include "update/SUUpdater.h"
#include "update/ui/SUUIBasedUpdateDriver.h"
#include "update/ui/UpdaterWindows.h"

#include "tests/support/TestSupport.h"
#include "tests/update/ReleaseFixtures.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace updatetest {

// Notes delegate messages in the order they arrive, as short strings a test can compare, for
// example "found 2.0" and then "install 2.0".
class RecordingUpdaterDelegate : public update::SUUpdaterDelegate {
public:
    bool respondsTo(update::UpdaterMessage message) const override
    {
        // The messages named here are the ones overridden below. A further override needs its
        // message added here too, or respondsTo denies it.
        return message == update::UpdaterMessage::DidFindValidUpdate
            || message == update::UpdaterMessage::DidNotFindUpdate || message == update::UpdaterMessage::WillInstallUpdate
            || message == update::UpdaterMessage::WillShowModalAlert || message == update::UpdaterMessage::DidShowModalAlert;
    }
    void updaterDidFindValidUpdate(update::SUUpdater *, const update::SUAppcastItem &item) override
    {
        calls.append(QStringLiteral("found ") + item.versionString);
    }
    void updaterDidNotFindUpdate(update::SUUpdater *) override { calls.append(QStringLiteral("not found")); }
    void updaterWillInstallUpdate(update::SUUpdater *, const update::SUAppcastItem &item) override
    {
        calls.append(QStringLiteral("install ") + item.versionString);
    }
    void updaterWillShowModalAlert(update::SUUpdater *) override { calls.append(QStringLiteral("will alert")); }
    void updaterDidShowModalAlert(update::SUUpdater *) override { calls.append(QStringLiteral("did alert")); }
    QStringList calls;
};

class RoadFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        // The log path is set before the other steps, so lines written during setup land in the
        // scratch folder.
        update::setUpdaterLogPathForTesting(scratch.filePath(QStringLiteral("UpdaterLog.log")));
        updates = scratch.filePath(QStringLiteral("updates"));
        ASSERT_TRUE(QDir().mkpath(updates));
        server = std::make_unique<fakeflickr::Server>(fakeflickr::Server::Options{});
        // The folder is served under "/updates/", so release() and publish() merely have to put
        // files into it.
        fakeflickr::serveUpdateFolder(*server, updates.toStdString());
        ASSERT_TRUE(server->start());
        // Read after the start, when the server has its address.
        base = QString::fromStdString(server->baseUrl()) + QStringLiteral("/updates/");

        tree = scratch.filePath(QStringLiteral("installed/Glimmora"));
        makeTree(tree, installedVersion(), &makerKeys());
        // makeTree wrote a fixed feed address; it is replaced with the running server's. This has
        // to come before signTree, since a later edit would no longer match the signature.
        QVariantMap info = platform::plist::readFile(tree + QStringLiteral("/Info.plist"))->toMap();
        info.insert(QStringLiteral("SUFeedURL"), base + QStringLiteral("feed.xml"));
        ASSERT_TRUE(platform::plist::writeFile(tree + QStringLiteral("/Info.plist"), info));
        // The helper in the tree, copied out by the road.
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMMORA_FINISH_INSTALLATION), tree + QStringLiteral("/libexec/finish_installation")));
        QString error;
        // Signed last, when Info.plist and the helper are both in their final state.
        ASSERT_TRUE(releasetool::signTree(tree, makerKeys().treePrivatePem, &error)) << error.toStdString();
        update::SUHost::setRunningProgramTreeForTesting(tree);

        // This folder lies outside scratch, so the temporary folder's clean-up does not reach it,
        // and what an earlier test left must be removed here. XDG_DATA_HOME has to name a
        // throwaway folder, as its Glimmora and Trash folders are deleted.
        appSupport = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Glimmora");
        QDir(appSupport).removeRecursively();
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(appSupport));

        update::ui::installUpdaterWindows();
        // Starts from the real windows just installed and swaps single entries, so the entries not
        // touched here keep working. The changed copy takes effect with setWindows below.
        update::SUUpdater::Windows windows = update::SUUpdater::windows();
        windows.modalAlert = [this](update::SUHost *, const QString &title, const QString &text, const QString &button) {
            alerts.append(title + u'|' + text + u'|' + button);
        };
        windows.permissionPrompt = nullptr;
        // Counts the request and returns; really quitting would end the test program.
        windows.terminateApplication = [this] { ++quits; };
        update::SUUpdater::setWindows(windows);
        // Keeps the command and reports a successful start without running anything. A test can
        // start the helper itself with the recorded program and arguments.
        update::SUBasicUpdateDriver::setHelperLauncherForTesting([this](const QString &program, const QStringList &arguments) {
            helperProgram = program;
            helperArguments = arguments;
            return true;
        });
        defaults = std::make_unique<platform::UserDefaults>(scratch.filePath(QStringLiteral("defaults.plist")));
        // Stored before the updater is made, so the updater finds the setting from its beginning.
        defaults->setObject(false, QStringLiteral("SUEnableAutomaticChecks")); // no timer of its own
        updater = update::SUUpdater::updaterForBundle(tree, defaults.get());
        ASSERT_TRUE(updater);
        updater->setDelegate(&delegate);
        // Lets work the updater has queued for the event loop run before the test body begins.
        QCoreApplication::processEvents();
    }

    // Called from SetUp, after construction, so a derived fixture's override decides the version
    // of the installed tree.
    virtual QString installedVersion() const { return QStringLiteral("1.0"); }

    void TearDown() override
    {
        update::SUAppcast::setDefaultRateWindowForTesting(0);
        // The updaters were handed plain pointers to defaults and delegate, so they are dropped
        // here while both members still exist.
        update::SUUpdater::forgetAllForTesting();
        // These hooks outlive the test, and the lambdas set in SetUp capture this fixture. Left in
        // place, they would be called on a destroyed object in the next test.
        update::SUUpdater::setWindows({});
        update::SUUpdater::setDefaultDriverFactory({});
        update::SUBasicUpdateDriver::setHelperLauncherForTesting({});
        update::SUBasicUpdateDriver::setDownloadLimitsForTesting({});
        update::SUBasicUpdateDriver::resetPostponeForTesting();
        update::SUUnarchiver::setLimitsForTesting({});
        update::SUUnarchiver::setLibraryFilesForTesting({});
        platform::setOnDemandLibraryFilesForTesting<platform::crypto::CryptoLibrary>({});
        update::SUHost::setRunningProgramTreeForTesting(QString());
        update::setUpdaterLogPathForTesting(QString());
        QDir(appSupport).removeRecursively();
        server.reset();
    }

    // A signed release of `version` from the installed tree, with `keys`.
    releasetool::Release release(const QString &version, const releasetool::Keys &keys = makerKeys())
    {
        QString error;
        // The release is built from the installed tree as it stands now, so changes a test makes
        // to that tree beforehand can show up in it.
        const auto made = releasetool::makeRelease(tree, scratch.filePath(QStringLiteral("releases")), version, QString(),
                                                   keys, &error);
        // EXPECT is used because ASSERT cannot leave a function that returns a value; a failed
        // build gives back an empty Release.
        EXPECT_TRUE(made) << error.toStdString();
        if (!made)
            return {};
        const QString served = updates + u'/' + QFileInfo(made->archivePath).fileName();
        // QFile::copy refuses to overwrite, so an archive of the same name from an earlier call is
        // removed first.
        QFile::remove(served);
        EXPECT_TRUE(QFile::copy(made->archivePath, served));
        // The returned copy points at the served archive, so a test that alters the file at
        // archivePath alters what the updater downloads.
        releasetool::Release moved = *made;
        moved.archivePath = served;
        return moved;
    }

    QString itemFor(const releasetool::Release &r, const QString &extra = QString()) const
    {
        return releasetool::feedItem(r, base + QFileInfo(r.archivePath).fileName(), extra);
    }

    // Replaces the whole feed: a second call with one item leaves that one item, not the sum of
    // both calls.
    void publish(const QStringList &items)
    {
        ASSERT_TRUE(writeFile(updates + QStringLiteral("/feed.xml"), releasetool::feed(items).toUtf8()));
    }

    // Null when there is no driver or when the current driver is of another class.
    update::ui::SUUIBasedUpdateDriver *uiDriver() const
    {
        return qobject_cast<update::ui::SUUIBasedUpdateDriver *>(updater->driver());
    }

    // Waits until the running check has ended.
    bool waitForEnd(int timeoutMs = 20000)
    {
        // False when the check is still running after timeoutMs.
        return testsupport::waitFor([this] { return !updater->updateInProgress(); }, timeoutMs);
    }

    QString logText() const { return QString::fromUtf8(readFile(update::updaterLogPath())); }

    // Every path of the throwaway home but the update log, with a digest of
    // its content, for "nothing happened" checks.
    QStringList homeListing() const
    {
        QStringList out;
        for (const QString &root : {scratch.path(), qEnvironmentVariable("XDG_DATA_HOME")}) {
            QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                // The served files and built releases are left out as well, since release() and
                // publish() write them as part of the test.
                const QString path = it.next();
                // The settings are saved as they change: the file, its last
                // good copy and the temporary a save writes first are not
                // counted.
                if (path.endsWith(QLatin1String("UpdaterLog.log")) || path.startsWith(updates)
                    || path.startsWith(scratch.filePath(QStringLiteral("releases")))
                    || QFileInfo(path).fileName().contains(QLatin1String("defaults.plist")))
                    continue;
                // Regular files get a digest; folders and links are listed by path alone, so a
                // link with a new target does not show.
                const QFileInfo info = it.fileInfo();
                out.append(path + u' '
                           + (info.isFile() && !info.isSymLink()
                                  ? QString::fromLatin1(QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha1).toHex())
                                  : QString()));
            }
        }
        // QDirIterator promises no order, so the lines are sorted to make two listings comparable.
        out.sort();
        return out;
    }

    // Declared first and so destroyed last, after the server and the defaults whose files lie in
    // it.
    QTemporaryDir scratch;
    QString updates;
    QString base;
    QString tree;
    QString appSupport;
    std::unique_ptr<fakeflickr::Server> server;
    std::unique_ptr<platform::UserDefaults> defaults;
    update::SUUpdater *updater = nullptr;
    RecordingUpdaterDelegate delegate;
    QStringList alerts;
    int quits = 0;
    QString helperProgram;
    QStringList helperArguments;
};

} // namespace updatetest
