/*
 * Decides when a program tree looks for updates and runs one check at a time. There is one updater
 * per tree, kept in a registry; on the event loop turn after its creation it checks the signing
 * setup, shows a failed install's note and starts the cycle. A single-shot timer leads to a
 * background check, which hands a driver the feed address. When the driver posts its finished
 * notification, the updater lets go of it and sets the timer again. Settings live in the host's
 * defaults, and changing the schedule there restarts the timer after a short delay.
 */
#include "update/SUUpdater.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "update/SUAutomaticUpdateDriver.h"
#include "update/SUBasicUpdateDriver.h"
#include "update/SUCodeSigningVerifier.h"
#include "update/SUErrors.h"
#include "update/SUHost.h"
#include "update/SULog.h"
#include "update/SUUpdateDriver.h"
#include "update/SUUpdateLeftovers.h"

#include <QDir>
#include <QFileInfo>
#include <QUrlQuery>

#include <climits>
#include <map>

namespace update {
namespace {

const QString kEnableAutomaticChecks = QStringLiteral("SUEnableAutomaticChecks");
const QString kCheckAtStartup = QStringLiteral("SUCheckAtStartup");
const QString kScheduledCheckInterval = QStringLiteral("SUScheduledCheckInterval");
const QString kLastCheckTime = QStringLiteral("SULastCheckTime");
const QString kAutomaticallyUpdate = QStringLiteral("SUAutomaticallyUpdate");
const QString kAllowsAutomaticUpdates = QStringLiteral("SUAllowsAutomaticUpdates");
const QString kSendProfileInfo = QStringLiteral("SUSendProfileInfo");
const QString kLastProfileSubmission = QStringLiteral("SULastProfileSubmissionDate");
const QString kPromptUserOnFirstLaunch = QStringLiteral("SUPromptUserOnFirstLaunch");
const QString kHasLaunchedBefore = QStringLiteral("SUHasLaunchedBefore");
const QString kFeedURL = QStringLiteral("SUFeedURL");

// Every updater made, by the canonical path of its tree. Never destroyed
// (updaters live as long as the program), emptied only by tests.
std::map<QString, SUUpdater *> &registry()
{
    static auto *updaters = new std::map<QString, SUUpdater *>;
    return *updaters;
}

SUUpdater::Windows &installedWindows()
{
    static SUUpdater::Windows windows;
    return windows;
}

SUUpdater::DriverFactory &defaultDriverFactory()
{
    static SUUpdater::DriverFactory factory;
    return factory;
}

QString treeKey(const QString &treePath)
{
    // The canonical path is empty for a tree that doesn't exist, hence the fallback. Resolving
    // links makes two paths to the same tree share one updater.
    const QString canonical = QFileInfo(treePath).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(treePath).absoluteFilePath()) : canonical;
}

// The text reduced to ASCII: letters lose their accents, anything else
// outside ASCII becomes "?".
QString asciiOnly(const QString &text)
{
    QString out;
    // Decomposition splits "é" into "e" and a combining accent, which is then dropped. A character
    // with no ASCII decomposition, such as "ß", becomes "?", and one stored as a surrogate pair
    // becomes two.
    for (const QChar c : text.normalized(QString::NormalizationForm_KD)) {
        if (c.unicode() < 0x80)
            out.append(c);
        else if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_SpacingCombining)
            out.append(u'?');
    }
    return out;
}

QString queryEscaped(const QVariant &value)
{
    // Percent-encoding also covers "&" and "=", so a value can't break the query apart: "a b&c"
    // becomes "a%20b%26c".
    return QString::fromLatin1(QUrl::toPercentEncoding(value.toString()));
}

} // namespace

SUUpdater *SUUpdater::sharedUpdater()
{
    const QString tree = SUHost::runningProgramTree();
    return tree.isEmpty() ? nullptr : updaterForBundle(tree);
}

SUUpdater *SUUpdater::updaterForBundle(const QString &treePath, platform::UserDefaults *defaults)
{
    const QString key = treeKey(treePath);
    // For a tree already known, `defaults` is ignored: the updater keeps the host it was made
    // with.
    const auto found = registry().find(key);
    if (found != registry().end())
        return found->second;
    auto host = std::make_unique<SUHost>(key, defaults);
    if (host->version().isEmpty()) {
        // Without a version nothing can be compared: no updater.
        SULog(QStringLiteral("This host (%1) has no CFBundleVersion! This attribute is required.").arg(key));
        // Nothing was registered, so a later call for the same tree tries again.
        return nullptr;
    }
    auto *updater = new SUUpdater(key, std::move(host));
    registry().emplace(key, updater);
    return updater;
}

void SUUpdater::forgetAllForTesting()
{
    auto &updaters = registry();
    while (!updaters.empty()) {
        SUUpdater *updater = updaters.begin()->second;
        // Taken out of the map before it is deleted, so the registry never holds a dead pointer
        // while the destructor runs.
        updaters.erase(updaters.begin());
        delete updater;
    }
}

void SUUpdater::endAllChecks()
{
    for (const auto &[key, updater] : registry()) {
        // Asked beforehand, because endChecks destroys the driver and with it the answer.
        const bool wasInProgress = updater->updateInProgress();
        updater->endChecks();
        if (wasInProgress)
            Q_EMIT updater->updateInProgressChanged();
    }
}

void SUUpdater::setWindows(Windows windows)
{
    installedWindows() = std::move(windows);
}

const SUUpdater::Windows &SUUpdater::windows()
{
    return installedWindows();
}

void SUUpdater::setDefaultDriverFactory(DriverFactory factory)
{
    defaultDriverFactory() = std::move(factory);
}

SUUpdater::SUUpdater(const QString &treePath, std::unique_ptr<SUHost> host)
    : m_treePath(treePath)
    , m_host(std::move(host))
{
    // Single-shot: each round is set anew by scheduleNextUpdateCheck, from the time of the last
    // check.
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, &SUUpdater::onTimer);
    m_resetTimer.setSingleShot(true);
    m_resetTimer.setInterval(kResetDelayMs);
    connect(&m_resetTimer, &QTimer::timeout, this, &SUUpdater::resetUpdateCycle);

    // The centre is shared by the whole process, so drivers of other updaters are heard here too;
    // onNotification sorts them out. With `this` as context, the connection ends with the updater.
    connect(&platform::NotificationCenter::defaultCenter(), &platform::NotificationCenter::notificationPosted, this,
            [this](const QString &name, QObject *object, const QVariantMap &) { onNotification(name, object); });
    // Catches changes made to the standard defaults without going through the setters. With other
    // defaults, only the setters restart the cycle.
    if (m_host->usesStandardUserDefaults()) {
        for (const QString &key : {kScheduledCheckInterval, kEnableAutomaticChecks})
            m_host->standardDefaults()->addObserver(key, this, [this](const QVariant &) { deferResetUpdateCycle(); });
    }
    // On the next turn, so that a delegate set right after creation hears
    // the sanity check's alert and takes part in the start of the cycle.
    QTimer::singleShot(0, this, [this] {
        // endAllChecks may have run between the constructor and this turn.
        if (m_ended)
            return;
        runSanityCheck();
        showLastInstallFailure();
        startUpdateCycle();
    });
}

SUUpdater::~SUUpdater()
{
    // The drivers go while the host they ask still stands.
    endChecks();
}

void SUUpdater::endChecks()
{
    // Set before the drivers go: from here on scheduleNextUpdateCheck sets no timer and
    // checkForUpdatesWithDriver deletes whatever driver it is given. Nothing here clears it again.
    m_ended = true;
    m_checkTimer.stop();
    m_resetTimer.stop();
    // The driver of the check in flight and a finished one not yet released.
    for (SUUpdateDriver *driver : findChildren<SUUpdateDriver *>(Qt::FindDirectChildrenOnly))
        releaseDriver(driver);
}

void SUUpdater::releaseDriver(SUUpdateDriver *driver)
{
    // Must come before the delete, so that work on other threads and calls queued for the main
    // thread can't reach a destroyed driver.
    driver->stopWork();
    delete driver;
}

QString SUUpdater::hostBundle() const
{
    return m_treePath;
}

void SUUpdater::showModalAlert(const QString &title, const QString &text, const QString &button)
{
    if (SUUpdaterDelegate *d = m_delegate.get(); d && d->respondsTo(UpdaterMessage::WillShowModalAlert))
        d->updaterWillShowModalAlert(this);
    if (installedWindows().modalAlert)
        installedWindows().modalAlert(m_host.get(), title, text, button);
    else
        SULog(title + u' ' + text);
    // The delegate is fetched again, as it may have changed or gone while the alert was up.
    if (SUUpdaterDelegate *d = m_delegate.get(); d && d->respondsTo(UpdaterMessage::DidShowModalAlert))
        d->updaterDidShowModalAlert(this);
}

void SUUpdater::runSanityCheck()
{
    const bool hasDSAKey = !m_host->publicDSAKey().isEmpty();
    // treeKey puts the running tree's path in the same form as m_treePath, so the two can be
    // compared. The second test keeps a program that runs outside a tree from counting as a match.
    const bool isRunningProgram = treeKey(SUHost::runningProgramTree()) == m_treePath && !SUHost::runningProgramTree().isEmpty();
    const bool hasTreeSignature = SUCodeSigningVerifier::hostApplicationIsCodeSigned();
    // A tree signature counts only for the running program, since hostApplicationIsCodeSigned
    // takes no tree to ask about; an updater for another tree needs a DSA key.
    if (!hasDSAKey && !isRunningProgram)
        showModalAlert(updaterText("Insecure update error!"),
                       updaterText("For security reasons, you need to sign your updates with a DSA key. See the "
                                   "updater's documentation for more information."),
                       updaterText("OK"));
    else if (isRunningProgram && !hasDSAKey && !hasTreeSignature)
        showModalAlert(updaterText("Insecure update error!"),
                       updaterText("For security reasons, you need to code sign your application or sign your updates "
                                   "with a DSA key. See the updater's documentation for more information."),
                       updaterText("OK"));
}

void SUUpdater::showLastInstallFailure()
{
    const QString failure = takeInstallFailure(m_host->appSupportPath());
    if (!failure.isEmpty())
        showModalAlert(updaterText("Update Error!"), failure, updaterText("OK"));
}

void SUUpdater::startUpdateCycle()
{
    bool prompt = false;
    // The sources are asked in order, and the first with an answer wins: the user's stored choice,
    // the delegate, the tree's Info.plist, the startup setting, and last the first-launch rule.
    // Only when none settles it is the user prompted.
    if (m_host->objectForUserDefaultsKey(kEnableAutomaticChecks).isValid()) {
        scheduleNextUpdateCheck();
        return;
    }
    SUUpdaterDelegate *d = m_delegate.get();
    if (d && d->respondsTo(UpdaterMessage::ShouldPromptForPermissionToCheckForUpdates)) {
        if (!d->updaterShouldPromptForPermissionToCheckForUpdates(this)) {
            scheduleNextUpdateCheck();
            return;
        }
        // A delegate that says yes skips the Info.plist, startup and first-launch rules below and
        // goes straight to the prompt.
        prompt = true;
    }
    if (!prompt) {
        if (m_host->objectForInfoDictionaryKey(kEnableAutomaticChecks).isValid()) {
            scheduleNextUpdateCheck();
            return;
        }
        if (m_host->objectForUserDefaultsKey(kCheckAtStartup).isValid()) {
            // Stores the value under the key tested at the top, so the next start returns there.
            setAutomaticallyChecksForUpdates(m_host->boolForUserDefaultsKey(kCheckAtStartup));
            scheduleNextUpdateCheck();
            return;
        }
        // A first launch asks nothing unless the tree or the defaults ask for it.
        if (!m_host->objectForKey(kPromptUserOnFirstLaunch).isValid() && !m_host->boolForUserDefaultsKey(kHasLaunchedBefore)) {
            // With the flag stored, the next launch gets past this test and can reach the prompt
            // if there is still no answer.
            m_host->setBoolForUserDefaultsKey(true, kHasLaunchedBefore);
            scheduleNextUpdateCheck();
            return;
        }
    }
    QVariantList profile = m_host->systemProfile();
    if (d && d->respondsTo(UpdaterMessage::FeedParameters))
        profile += d->feedParametersForUpdater(this, true);
    // No check is scheduled while the prompt is open; updatePermissionPromptFinishedWithResult
    // picks the cycle up with the answer.
    if (installedWindows().permissionPrompt)
        installedWindows().permissionPrompt(this, m_host.get(), profile);
    else
        scheduleNextUpdateCheck();
}

void SUUpdater::scheduleNextUpdateCheck()
{
    m_checkTimer.stop();
    if (m_ended || !automaticallyChecksForUpdates())
        return;
    // Never checked: the check is due at once.
    const QDateTime last = lastUpdateCheckDate();
    // The huge value exceeds any real interval, so the delay below comes out as 0.
    const double elapsed = last.isValid() ? double(last.msecsTo(platform::clock::now())) / 1000.0 : 1e300;
    const double interval = std::max(updateCheckInterval(), kMinimumCheckInterval);
    // With an interval of 86400 s and a last check 3600 s ago, the delay is 82800 s. An overdue
    // check gets 0 and runs as soon as the event loop is free.
    const double delay = elapsed < interval ? interval - elapsed : 0;
    const double delayMs = delay * 1000.0;
    // QTimer takes an int of milliseconds, at most 2147483647, or nearly 25 days. A delay of 30
    // days is 2592000000 ms, so the timer runs for the maximum, and onTimer then works out the
    // remaining five days or so from the stored date.
    m_timerReachesDue = delayMs <= double(INT_MAX);
    m_checkTimer.start(m_timerReachesDue ? int(delayMs) : INT_MAX);
}

void SUUpdater::onTimer()
{
    if (!m_timerReachesDue) { // a delay longer than one timer: wait on
        scheduleNextUpdateCheck();
        return;
    }
    checkForUpdatesInBackground();
}

double SUUpdater::scheduledCheckDelay() const
{
    // This is the full delay the timer was started with, not the time left; -1 means no check is
    // scheduled.
    return m_checkTimer.isActive() ? m_checkTimer.interval() / 1000.0 : -1;
}

void SUUpdater::deferResetUpdateCycle()
{
    // Several settings changed in quick succession therefore lead to one reset, counted from the
    // last change.
    m_resetTimer.start(); // a pending one is replaced
}

void SUUpdater::resetUpdateCycle()
{
    m_resetTimer.stop();
    scheduleNextUpdateCheck();
}

SUUpdateDriver *SUUpdater::makeDriver(DriverKind kind)
{
    // This updater's own factory goes first, then the default one, then the built-in drivers. A
    // factory that returns null passes the choice on.
    SUUpdateDriver *driver = m_driverFactory ? m_driverFactory(kind, this) : nullptr;
    if (!driver && defaultDriverFactory())
        driver = defaultDriverFactory()(kind, this);
    if (!driver) {
        switch (kind) {
        case DriverKind::Probing:
            driver = new SUProbingUpdateDriver(this);
            break;
        case DriverKind::Automatic:
            driver = new SUAutomaticUpdateDriver(this);
            break;
        // User-initiated and scheduled checks both get the basic driver.
        default:
            driver = new SUBasicUpdateDriver(this);
            break;
        }
    }
    return driver;
}

void SUUpdater::checkForUpdates()
{
    if (updateInProgress())
        return;
    checkForUpdatesWithDriver(makeDriver(DriverKind::UserInitiated));
}

void SUUpdater::checkForUpdatesInBackground()
{
    if (updateInProgress())
        return;
    checkForUpdatesWithDriver(makeDriver(automaticallyDownloadsUpdates() ? DriverKind::Automatic : DriverKind::Scheduled));
}

void SUUpdater::checkForUpdateInformation()
{
    if (updateInProgress())
        return;
    checkForUpdatesWithDriver(makeDriver(DriverKind::Probing));
}

void SUUpdater::checkForUpdatesWithDriver(SUUpdateDriver *driver)
{
    // The driver belongs to this method from the call on, so each early return has to delete it.
    if (m_ended || updateInProgress()) {
        delete driver;
        return;
    }
    m_checkTimer.stop();
    SUClearLog();
    SULog(QStringLiteral("===== %1 =====").arg(m_host->name()));

    // Stored before the delegate is asked, so a refused check counts as made and the next one
    // comes a full interval later. Otherwise the check would still be due, and the timer would
    // fire again at once.
    m_host->setObjectForUserDefaultsKey(platform::clock::now(), kLastCheckTime);
    Q_EMIT lastUpdateCheckDateChanged();

    if (SUUpdaterDelegate *d = m_delegate.get(); d && d->respondsTo(UpdaterMessage::MayCheckForUpdates)
                                                 && !d->updaterMayCheckForUpdates(this)) {
        delete driver;
        scheduleNextUpdateCheck();
        return;
    }
    if (m_driver)
        releaseDriver(m_driver.data()); // a finished driver not yet released
    // The driver must be known here before it starts, since it may finish within the calls below
    // and onNotification ignores drivers other than m_driver. Being a child also lets endChecks
    // find it after m_driver has been cleared.
    m_driver = driver;
    driver->setParent(this);
    Q_EMIT updateInProgressChanged();
    const QUrl url = parameterizedFeedURL();
    // Without a usable feed the driver is ended the normal way, so the next check gets scheduled
    // and listeners hear of the end as after any other check.
    if (!url.isValid() || url.isEmpty())
        driver->abortUpdate();
    else
        driver->checkForUpdatesAtURL(url, m_host.get());
}

void SUUpdater::onNotification(const QString &name, QObject *object)
{
    if (name != QLatin1String(kUpdateDriverFinishedNotification) || !m_driver || object != m_driver.data()
        || !m_driver->finished())
        return;
    SUUpdateDriver *driver = m_driver.data();
    // Cleared before the signal below: a slot that starts a new check would otherwise have
    // checkForUpdatesWithDriver delete this driver while it is still posting. The queued call has
    // the driver as its context, so it is dropped if endChecks deletes the driver first.
    m_driver.clear();
    // It is still posting: it goes on the next turn (or with the updater).
    QMetaObject::invokeMethod(driver, [driver] { releaseDriver(driver); }, Qt::QueuedConnection);
    scheduleNextUpdateCheck();
    Q_EMIT updateInProgressChanged();
}

bool SUUpdater::validateMenuItem(UpdaterMenuAction action) const
{
    return action != UpdaterMenuAction::CheckForUpdates || !updateInProgress();
}

bool SUUpdater::updateInProgress() const
{
    // A driver that has finished but isn't released yet doesn't block a new check.
    return m_driver && !m_driver->finished();
}

void SUUpdater::setAutomaticallyChecksForUpdates(bool on)
{
    m_host->setBoolForUserDefaultsKey(on, kEnableAutomaticChecks);
    // An interval of 0 means checks are off, so turning them on has to replace it. The two setters
    // call each other but can't loop: the default interval isn't turned off, and turning off
    // leaves the interval alone.
    if (on && updateCheckInterval() == 0)
        setUpdateCheckInterval(kDefaultCheckInterval);
    deferResetUpdateCycle();
}

bool SUUpdater::automaticallyChecksForUpdates() const
{
    if (updateCheckInterval() == 0)
        return false;
    return m_host->boolForKey(kEnableAutomaticChecks);
}

void SUUpdater::setAutomaticallyDownloadsUpdates(bool on)
{
    m_host->setBoolForUserDefaultsKey(on, kAutomaticallyUpdate);
}

bool SUUpdater::automaticallyDownloadsUpdates() const
{
    // The tree has a veto: an explicit false in its Info.plist overrides the user's setting, while
    // a missing key leaves the choice to the user.
    const QVariant allows = m_host->objectForInfoDictionaryKey(kAllowsAutomaticUpdates);
    if (allows.isValid() && !m_host->boolForInfoDictionaryKey(kAllowsAutomaticUpdates))
        return false;
    return m_host->boolForUserDefaultsKey(kAutomaticallyUpdate);
}

void SUUpdater::setUpdateCheckInterval(double seconds)
{
    m_host->setObjectForUserDefaultsKey(seconds, kScheduledCheckInterval);
    if (seconds == 0)
        setAutomaticallyChecksForUpdates(false);
    deferResetUpdateCycle();
}

double SUUpdater::updateCheckInterval() const
{
    const QVariant value = m_host->objectForKey(kScheduledCheckInterval);
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    // A missing or non-numeric value gives the default, but a stored 0 is returned as it is,
    // because callers read it as "off".
    return value.isValid() && ok ? seconds : kDefaultCheckInterval;
}

void SUUpdater::setFeedURL(const QUrl &url)
{
    m_host->setObjectForUserDefaultsKey(url.toString(QUrl::FullyEncoded), kFeedURL);
}

QUrl SUUpdater::feedURL() const
{
    QString text;
    // A delegate that supplies the feed replaces the stored address entirely; an empty answer from
    // it isn't made good from the defaults.
    if (SUUpdaterDelegate *d = m_delegate.get(); d && d->respondsTo(UpdaterMessage::FeedURLString))
        text = d->feedURLStringForUpdater(const_cast<SUUpdater *>(this));
    else
        text = m_host->objectForKey(kFeedURL).toString();
    if (text.isEmpty()) {
        SULog(QStringLiteral("You must specify the URL of the appcast as the SUFeedURL key in either the Info.plist or "
                             "the user defaults!"));
        return {};
    }
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto isQuote = [](QChar c) { return c == u'"' || c == u'\''; };
    // Quotes around the address are stripped at each end separately, so they needn't match or come
    // in pairs; text made of quotes alone ends up empty and gives no feed.
    while (begin < end && isQuote(text.at(begin)))
        ++begin;
    while (end > begin && isQuote(text.at(end - 1)))
        --end;
    text = text.mid(begin, end - begin);
    if (text.isEmpty())
        return {};
    return QUrl(text, QUrl::TolerantMode);
}

void SUUpdater::setSendsSystemProfile(bool on)
{
    m_host->setBoolForUserDefaultsKey(on, kSendProfileInfo);
}

bool SUUpdater::sendsSystemProfile() const
{
    return m_host->boolForUserDefaultsKey(kSendProfileInfo);
}

QString SUUpdater::userAgentString() const
{
    if (!m_customUserAgent.isEmpty())
        return m_customUserAgent;
    const QString build = m_host->version();
    return asciiOnly(QStringLiteral("%1/%2 Updater/%3")
                         .arg(m_host->name(), m_host->displayVersion(), build.isEmpty() ? QStringLiteral("?") : build));
}

QDateTime SUUpdater::lastUpdateCheckDate() const
{
    const QDateTime date = m_host->objectForUserDefaultsKey(kLastCheckTime).toDateTime();
    return date.isValid() ? date : QDateTime();
}

QUrl SUUpdater::parameterizedFeedURL()
{
    const QUrl base = feedURL();
    if (base.isEmpty() || !base.isValid())
        return {};
    const QDateTime lastSubmission = m_host->objectForUserDefaultsKey(kLastProfileSubmission).toDateTime();
    const QDateTime now = platform::clock::now();
    // The profile goes out when the user allows it and either none was sent before or at least
    // kProfileInterval seconds have passed.
    const bool profileDue = sendsSystemProfile()
                         && (!lastSubmission.isValid() || lastSubmission.secsTo(now) >= qint64(kProfileInterval));
    QVariantList parameters;
    if (SUUpdaterDelegate *d = m_delegate.get(); d && d->respondsTo(UpdaterMessage::FeedParameters))
        parameters = d->feedParametersForUpdater(this, profileDue);
    if (profileDue) {
        parameters += m_host->systemProfile();
        // Recorded as the address is built, not when the feed answers, so building it has a
        // lasting effect: a second call soon after leaves the profile out.
        m_host->setObjectForUserDefaultsKey(now, kLastProfileSubmission);
    }
    if (parameters.isEmpty())
        return base;
    QStringList pairs;
    for (const QVariant &parameter : parameters) {
        const QVariantMap entry = parameter.toMap();
        pairs.append(queryEscaped(entry.value(QStringLiteral("key"))) + u'=' + queryEscaped(entry.value(QStringLiteral("value"))));
    }
    const QString address = base.toString(QUrl::FullyEncoded);
    // A feed that already has a query is extended with "&", one without gets "?". Both parts are
    // encoded by now, so strict parsing is enough.
    return QUrl(address + (base.hasQuery() ? u'&' : u'?') + pairs.join(u'&'), QUrl::StrictMode);
}

bool SUUpdater::mayUpdateAndRestart() const
{
    SUUpdaterDelegate *d = m_delegate.get();
    // The answer is yes unless a delegate that handles this question says no.
    return !(d && d->respondsTo(UpdaterMessage::ShouldRelaunchApplication)
             && !d->updaterShouldRelaunchApplication(const_cast<SUUpdater *>(this)));
}

void SUUpdater::updatePermissionPromptFinishedWithResult(int result)
{
    // Only 0 means consent; any other result turns automatic checks off.
    setAutomaticallyChecksForUpdates(result == 0);
    // Runs the reset now and stops the delayed one the setter has just started, so the cycle
    // restarts once.
    resetUpdateCycle();
}

} // namespace update
