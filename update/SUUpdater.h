#pragma once
// The one object the program talks to for software updates: it owns the
// check schedule, decides when a check may run, builds the feed address with
// its parameters and starts one update driver at a time. One updater per
// program tree (the same tree twice gives the same updater); none for a tree
// without "CFBundleVersion", and sharedUpdater() is none outside a tree.
//
// Everything runs on the main thread.
#include "platform/foundation/Trackable.h"
#include "platform/foundation/UserDefaults.h"
#include "update/SUAppcastItem.h"
#include "update/SUUpdateDriver.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

namespace update {

class SUHost;
class SUUpdater;

// The optional calls of the delegate, for respondsTo().
enum class UpdaterMessage {
    ShouldPromptForPermissionToCheckForUpdates,
    FeedParameters,
    FeedURLString,
    MayCheckForUpdates,
    ShouldRelaunchApplication,
    WillShowModalAlert,
    DidShowModalAlert,
    VersionComparator,
    DidFinishLoadingAppcast,
    BestValidUpdateInAppcast,
    DidFindValidUpdate,
    DidNotFindUpdate,
    WillInstallUpdate,
    ShouldPostponeRelaunch,
    WillRelaunchApplication,
    PathToRelaunch,
};

class SUAppcast;
class SUAppcastItem;
class SUVersionComparison;

// Every call is optional: it is made only when respondsTo() says so, and
// otherwise takes the default written beside it.
class SUUpdaterDelegate : public virtual platform::Trackable {
public:
    virtual bool respondsTo(UpdaterMessage) const { return false; }

    virtual bool updaterShouldPromptForPermissionToCheckForUpdates(SUUpdater *) { return false; }
    // Dictionaries with "key" and "value", added to the feed's query.
    virtual QVariantList feedParametersForUpdater(SUUpdater *, bool /*sendingSystemProfile*/) { return {}; }
    virtual QString feedURLStringForUpdater(SUUpdater *) { return {}; }
    virtual bool updaterMayCheckForUpdates(SUUpdater *) { return true; }
    virtual bool updaterShouldRelaunchApplication(SUUpdater *) { return true; }
    virtual void updaterWillShowModalAlert(SUUpdater *) {}
    virtual void updaterDidShowModalAlert(SUUpdater *) {}
    // The comparator of the running build against feed items and of the
    // skipped version (none: the standard one). The delegate keeps it alive
    // as long as a check runs. System versions always take the standard one.
    virtual const SUVersionComparison *versionComparatorForUpdater(SUUpdater *) { return nullptr; }
    virtual void updaterDidFinishLoadingAppcast(SUUpdater *, const SUAppcast &) {}
    // The item to offer, in place of the newest one the system can run;
    // none: nothing. It is offered only when it is a valid update.
    virtual std::optional<SUAppcastItem> bestValidUpdateInAppcast(const SUAppcast &, SUUpdater *)
    {
        return std::nullopt;
    }
    virtual void updaterDidFindValidUpdate(SUUpdater *, const SUAppcastItem &) {}
    virtual void updaterDidNotFindUpdate(SUUpdater *) {}
    virtual void updaterWillInstallUpdate(SUUpdater *, const SUAppcastItem &) {}
    // True postpones the relaunch: the delegate calls `install` later (or
    // never). Asked once per process run.
    virtual bool updaterShouldPostponeRelaunchForUpdate(SUUpdater *, const SUAppcastItem &, std::function<void()> /*install*/)
    {
        return false;
    }
    virtual void updaterWillRelaunchApplication(SUUpdater *) {}
    virtual QString pathToRelaunchForUpdater(SUUpdater *) { return {}; }
};

// The kinds of driver a check starts.
enum class DriverKind {
    UserInitiated, // the menu command
    Scheduled,     // the timer, automatic downloads off
    Automatic,     // the timer, automatic downloads on
    Probing,       // checkForUpdateInformation: finds and reports, installs nothing
};

// Who hears the permission prompt's answer.
class SUPermissionPromptDelegate {
public:
    virtual ~SUPermissionPromptDelegate() = default;
    // 0: check automatically; any other: do not.
    virtual void updatePermissionPromptFinishedWithResult(int result) = 0;
};

// The menu items the updater judges.
enum class UpdaterMenuAction { CheckForUpdates, Other };

class SUUpdater : public QObject, public SUPermissionPromptDelegate {
    Q_OBJECT
public:
    static constexpr double kDefaultCheckInterval = 86400;
    static constexpr double kMinimumCheckInterval = 3600;
    static constexpr double kProfileInterval = 604800;
    static constexpr int kResetDelayMs = 1000;

    // The updater of the running program's tree; none outside a tree.
    static SUUpdater *sharedUpdater();
    // The updater of the tree at `treePath`, made on first use; none when the
    // tree has no "CFBundleVersion". Its preferences are in `defaults` when
    // the tree's domain is the program's own (null: the standard defaults).
    static SUUpdater *updaterForBundle(const QString &treePath, platform::UserDefaults *defaults = nullptr);
    // Tests: destroys every updater made so far.
    static void forgetAllForTesting();
    // The program is ending: every updater ends the check in flight and
    // starts none afterwards. An update to install at quit is installed
    // before, at the will-terminate step.
    static void endAllChecks();

    ~SUUpdater() override;

    // The windows the updater shows; glimmora_update_ui installs the real
    // ones. Without them an alert is only logged and no prompt is shown.
    struct Windows {
        std::function<void(SUHost *host, const QString &title, const QString &text, const QString &button)> modalAlert;
        std::function<void(SUUpdater *updater, SUHost *host, const QVariantList &profile)> permissionPrompt;
        // The alert that a downloaded update is ready; `answer` hears the
        // choice (0 install now, 1 install when quitting, 2 do not install).
        std::function<void(const SUAppcastItem &item, SUHost *host, std::function<void(int choice)> answer)>
            automaticUpdateAlert;
        // Asks the program to quit (it may refuse or wait); empty: nothing happens.
        std::function<void()> terminateApplication;
    };
    static const Windows &windows();
    static void setWindows(Windows windows);

    // Makes the driver of each check (empty: a driver that ends at once).
    using DriverFactory = std::function<SUUpdateDriver *(DriverKind kind, SUUpdater *updater)>;
    void setDriverFactory(DriverFactory factory) { m_driverFactory = std::move(factory); }
    // The factory of every updater without one of its own (the windows layer
    // installs the drivers with windows); empty: the drivers of this library.
    static void setDefaultDriverFactory(DriverFactory factory);

    SUHost *host() const { return m_host.get(); }
    QString hostBundle() const;
    void setDelegate(SUUpdaterDelegate *delegate) { m_delegate = delegate; }
    SUUpdaterDelegate *delegate() const { return m_delegate.get(); }

    void checkForUpdates();             // the menu command
    void checkForUpdatesInBackground(); // the timer's
    void checkForUpdateInformation();   // finds and reports, installs nothing
    void checkForUpdatesWithDriver(SUUpdateDriver *driver); // takes the driver

    bool validateMenuItem(UpdaterMenuAction action) const;
    bool updateInProgress() const;
    SUUpdateDriver *driver() const { return m_driver.data(); }

    void setAutomaticallyChecksForUpdates(bool on);
    bool automaticallyChecksForUpdates() const;
    void setAutomaticallyDownloadsUpdates(bool on);
    bool automaticallyDownloadsUpdates() const;
    void setUpdateCheckInterval(double seconds);
    double updateCheckInterval() const;
    void setFeedURL(const QUrl &url);
    QUrl feedURL() const; // invalid when there is none
    void setSendsSystemProfile(bool on);
    bool sendsSystemProfile() const;
    void setUserAgentString(const QString &agent) { m_customUserAgent = agent; }
    QString userAgentString() const;
    QDateTime lastUpdateCheckDate() const;

    // The feed address with its query parameters; invalid when there is none.
    QUrl parameterizedFeedURL();

    void resetUpdateCycle();
    bool mayUpdateAndRestart() const;
    // The permission prompt's answer: 0 turns automatic checks on, any other off.
    void updatePermissionPromptFinishedWithResult(int result) override;

    // A modal alert with the host's icon, bracketed by the delegate's calls.
    void showModalAlert(const QString &title, const QString &text, const QString &button);

    // The delay of the pending scheduled check in seconds; negative when none stands.
    double scheduledCheckDelay() const;
    // Whether a deferred resetUpdateCycle is pending.
    bool resetPending() const { return m_resetTimer.isActive(); }

Q_SIGNALS:
    void lastUpdateCheckDateChanged();
    // A check began or ended (updateInProgress() changed).
    void updateInProgressChanged();

private:
    SUUpdater(const QString &treePath, std::unique_ptr<SUHost> host);
    void startUpdateCycle();
    void runSanityCheck();
    // What the relaunch helper could not install, told once at the next start.
    void showLastInstallFailure();
    void scheduleNextUpdateCheck();
    void deferResetUpdateCycle();
    void onTimer();
    void onNotification(const QString &name, QObject *object);
    SUUpdateDriver *makeDriver(DriverKind kind);
    // Stops the timers and lets every driver go (its work stopped first);
    // no check starts afterwards.
    void endChecks();
    static void releaseDriver(SUUpdateDriver *driver);

    QString m_treePath;
    std::unique_ptr<SUHost> m_host;
    platform::WeakRef<SUUpdaterDelegate> m_delegate;
    QString m_customUserAgent;
    QPointer<SUUpdateDriver> m_driver;
    DriverFactory m_driverFactory;
    QTimer m_checkTimer;
    bool m_timerReachesDue = true; // false when the delay was too long for one timer
    QTimer m_resetTimer;
    bool m_ended = false;
};

} // namespace update
