/*
 * Gives tests of the updater's scheduling and prompts a bare program tree, with drivers and
 * windows that record instead of acting. SetUp writes no Info.plist, so a test calls writeInfo,
 * often with a changed baseInfo, and then makeUpdater. From there a check creates a
 * RecordingDriver through the factory, and alerts and prompts end up in windowLog. TearDown resets
 * the process-wide hooks and the clock.
 */
#pragma once
// A program tree in a folder of its own, with the preferences of its
// updater in a defaults file of the test's own, and the updater's windows
// and drivers recorded.
#include "platform/foundation/Clock.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUUpdateDriver.h"
#include "update/SUUpdater.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace updatetest {

// Returned by value, so a test can change or remove entries before passing the map to writeInfo.
// The build version "100" and the display version "1.0" differ, which shows up a mix-up of the
// two.
inline QVariantMap baseInfo()
{
    return {{"CFBundleIdentifier", "org.glimmora.Glimmora"},
            {"CFBundleName", "Glimmora"},
            {"CFBundleVersion", "100"},
            {"CFBundleShortVersionString", "1.0"},
            {"SUFeedURL", "https://updates.example.org/feed"},
            {"SUPublicDSAKey", "-----BEGIN PUBLIC KEY-----\nMIIB\n-----END PUBLIC KEY-----\n"}};
}

// A driver that records the check it was given and ends only when told.
class RecordingDriver : public update::SUUpdateDriver {
public:
    RecordingDriver(update::DriverKind kind, update::SUUpdater *updater)
        : SUUpdateDriver(updater)
        , kind(kind)
    {
    }
    void checkForUpdatesAtURL(const QUrl &url, update::SUHost *host) override
    {
        // The base class runs first, so its own record of the check is in place by the time
        // started turns true.
        SUUpdateDriver::checkForUpdatesAtURL(url, host);
        started = true;
    }
    // Which sort of check the updater asked the factory for.
    update::DriverKind kind;
    bool started = false;
};

// What the replaced windows were asked to show. An alert "T" with text "x" and button "OK" is kept
// as "T|x|OK".
struct WindowLog {
    QStringList alerts; // "title|text|button"
    int prompts = 0;
    QVariantList promptProfile;
    std::function<void(update::SUUpdater *)> answerPrompt; // empty: the prompt stays open
};

class TreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // Only bin is created below the tree, as these tests need no real program in it.
        tree = folder.filePath(QStringLiteral("Glimmora"));
        ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/bin")));
        defaults = std::make_unique<platform::UserDefaults>(folder.filePath(QStringLiteral("defaults.plist")));
        update::setUpdaterLogPathForTesting(folder.filePath(QStringLiteral("UpdaterLog.log")));
        update::SUUpdater::Windows windows;
        windows.modalAlert = [this](update::SUHost *, const QString &title, const QString &text, const QString &button) {
            windowLog.alerts.append(title + u'|' + text + u'|' + button);
        };
        windows.permissionPrompt = [this](update::SUUpdater *updater, update::SUHost *, const QVariantList &profile) {
            // The count and profile are stored before the answer runs, so an answer that leads to
            // further work already finds them up to date.
            ++windowLog.prompts;
            windowLog.promptProfile = profile;
            if (windowLog.answerPrompt)
                windowLog.answerPrompt(updater);
        };
        update::SUUpdater::setWindows(windows);
    }

    void TearDown() override
    {
        // The updaters go first, while defaults and this fixture still exist; the driver factory
        // captures the fixture. The pointers in drivers must not be used after this.
        update::SUUpdater::forgetAllForTesting();
        update::SUUpdater::setWindows({});
        update::SUHost::setRunningProgramTreeForTesting(QString());
        update::SUHost::setReadOnlyCheckForTesting({});
        update::setUpdaterLogPathForTesting(QString());
        // Undoes a frozen or shifted clock, which would otherwise carry over into the next test.
        platform::clock::freezeForTesting(-1);
        platform::clock::setOffsetForTesting(0);
    }

    void writeInfo(const QVariantMap &info)
    {
        ASSERT_TRUE(platform::plist::writeFile(tree + QStringLiteral("/Info.plist"), info));
    }

    // The updater of the tree, its drivers recorded, after its first turn
    // (the sanity check and the start of the cycle) when `settle`.
    update::SUUpdater *makeUpdater(update::SUUpdaterDelegate *delegate = nullptr, bool settle = true)
    {
        update::SUUpdater *updater = update::SUUpdater::updaterForBundle(tree, defaults.get());
        if (!updater)
            return nullptr;
        // The delegate and the factory are set before events are processed, so the updater's first
        // turn already uses both.
        updater->setDelegate(delegate);
        updater->setDriverFactory([this](update::DriverKind kind, update::SUUpdater *u) {
            auto *driver = new RecordingDriver(kind, u);
            // Appended in order of creation, so back() is the latest driver and the size tells how
            // many checks got one.
            drivers.push_back(driver);
            return driver;
        });
        // With settle false the first turn is still pending, which lets a test change something
        // before it runs the events itself.
        if (settle)
            QCoreApplication::processEvents();
        return updater;
    }

    QString logText() const
    {
        QFile file(update::updaterLogPath());
        // A log that was not written yet reads as an empty string.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir folder;
    QString tree;
    std::unique_ptr<platform::UserDefaults> defaults;
    WindowLog windowLog;
    std::vector<RecordingDriver *> drivers; // owned by the updater
};

} // namespace updatetest
