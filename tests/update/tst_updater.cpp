/*
 * Drives the updater through its schedule, its feed address, its choice of driver and what it
 * shows at start, with window calls and drivers recorded by the fixture. A typical test writes the
 * tree's Info, sets the defaults and often freezes the clock, then makes an updater and reads its
 * delay, its drivers or the window log. The order matters, because making the updater may already
 * start its cycle, prompt or raise an alert. One updater is kept per tree, so a test that needs a
 * fresh one calls forgetAllForTesting() first. The defaults outlast that call, which is how a
 * second launch is played.
 */
#include "UpdateFixtures.h"

#include "platform/net/Http.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "update/SUUpdateLeftovers.h"

#include <QUrlQuery>

using namespace updatetest;
using update::DriverKind;
using update::SUUpdater;
using update::UpdaterMessage;

namespace {

constexpr double kNow = 1714564800; // 2024-05-01 12:00:00 UTC

// Three names for one fixture, to group the tests by subject; none adds state of its own.
class ScheduleTest : public TreeFixture {};
class UpdaterCheckTest : public TreeFixture {};
class CycleStartTest : public TreeFixture {};

// A delegate whose answers are set as plain fields. respondsTo() says yes just for the messages
// listed in answers, so a test has to list a message as well as set its field; with an empty list
// the delegate counts as silent.
class ScriptedDelegate : public update::SUUpdaterDelegate {
public:
    bool respondsTo(UpdaterMessage message) const override { return answers.contains(int(message)); }
    bool updaterShouldPromptForPermissionToCheckForUpdates(SUUpdater *) override { return shouldPrompt; }
    QVariantList feedParametersForUpdater(SUUpdater *, bool sendingProfile) override
    {
        // Keeps the flag of each call in order, so a test can check both how often the parameters
        // were asked for and whether the updater said it was sending the profile.
        askedWithProfile.append(sendingProfile);
        return parameters;
    }
    QString feedURLStringForUpdater(SUUpdater *) override { return feed; }
    bool updaterMayCheckForUpdates(SUUpdater *) override { return mayCheck; }
    void updaterWillShowModalAlert(SUUpdater *) override { events.append(QStringLiteral("will")); }
    void updaterDidShowModalAlert(SUUpdater *) override { events.append(QStringLiteral("did")); }

    QList<int> answers;
    bool shouldPrompt = false;
    QVariantList parameters;
    QList<bool> askedWithProfile;
    QString feed;
    bool mayCheck = true;
    QStringList events;
};

// The key and value form in which a delegate hands over parameters, and in which the prompt's
// profile lists its entries.
QVariantMap parameter(const char *key, const char *value)
{
    return {{"key", key}, {"value", value}};
}

} // namespace

TEST_F(ScheduleTest, NextCheckFollowsIntervalAndLastCheck)
{
    struct Case {
        const char *name;
        QVariant interval;        // invalid: no key
        double lastCheckAgo;      // seconds; negative: never checked
        double expectedDelay;     // negative: no timer
        bool expectedAutomatic;
        bool firstLaunch = false;
    };
    // The delay is the interval less the time since the last check, not below 0: 20 of 24 hours
    // gone leave 14400 seconds, 30 of 24 leave 0, which means due now. A missing interval counts
    // as 86400, and 1800 is raised to 3600 before the sum. An interval of 0 is not raised but ends
    // the checks.
    const Case cases[] = {
        {"no interval key", QVariant(), 0, 86400, true},
        {"no interval key, 10 minutes gone", QVariant(), 600, 86400 - 600, true},
        {"1800 is raised to an hour", 1800.0, 0, 3600, true},
        {"0 turns checks off", 0.0, 0, -1, false},
        {"20 hours of 24 gone", 86400.0, 20 * 3600, 4 * 3600, true},
        {"30 hours of 24 gone", 86400.0, 30 * 3600, 0, true},
        {"never checked", 86400.0, -1, 0, true},
        // A first launch changes nothing: a tree never checked checks at once.
        {"first launch, never checked", 86400.0, -1, 0, true, true},
        {"first launch, two-hour interval", 7200.0, -1, 0, true, true},
        {"first launch after a check of an older build", 86400.0, 30 * 3600, 0, true, true},
        {"first launch, checks off", 0.0, -1, -1, false, true},
    };
    platform::clock::freezeForTesting(kNow);
    writeInfo(baseInfo());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the tree's earlier updater would be found again, with the schedule of the
        // row before.
        update::SUUpdater::forgetAllForTesting();
        // With the choice already made no permission prompt comes up. The rows with interval 0
        // show that the interval wins over this key: checks are off although it is true.
        defaults->setObject(true, "SUEnableAutomaticChecks");
        // An invalid QVariant leaves the key without a value, which also clears what the row
        // before had set.
        defaults->setObject(c.firstLaunch ? QVariant() : QVariant(true), "SUHasLaunchedBefore");
        defaults->setObject(c.interval, "SUScheduledCheckInterval");
        // A negative lastCheckAgo means no date at all, not a date in the future.
        defaults->setObject(c.lastCheckAgo < 0 ? QVariant() : QVariant(QDateTime::fromSecsSinceEpoch(qint64(kNow - c.lastCheckAgo), Qt::UTC)),
                            "SULastCheckTime");
        SUUpdater *updater = makeUpdater();
        ASSERT_TRUE(updater);
        EXPECT_EQ(updater->automaticallyChecksForUpdates(), c.expectedAutomatic);
        EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), c.expectedDelay);
        // Checks already chosen: the start of the cycle marks no launch.
        EXPECT_EQ(defaults->objectForKey("SUHasLaunchedBefore"), c.firstLaunch ? QVariant() : QVariant(true));
    }
}

// The program turns automatic checks on as it starts, before the cycle
// starts: a first launch asks nothing and, never having checked, checks at
// once; the next launch waits for what is left of the interval.
TEST_F(ScheduleTest, ChecksTurnedOnAtAFirstLaunchCheckAtOnce)
{
    platform::clock::freezeForTesting(kNow);
    writeInfo(baseInfo());
    // With false the updater comes back before its cycle has started, so the setter below runs
    // first, as it does when the program turns checks on during its own start.
    SUUpdater *updater = makeUpdater(nullptr, false);
    ASSERT_TRUE(updater);
    updater->setAutomaticallyChecksForUpdates(true);
    // The check begins from the event loop and not inside the setter, so the driver has to be
    // waited for.
    ASSERT_TRUE(testsupport::waitFor([&] { return !drivers.empty(); }));
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers.front()->kind, DriverKind::Scheduled);
    EXPECT_TRUE(drivers.front()->started);
    EXPECT_EQ(windowLog.prompts, 0);
    // The date is noted when the check starts; the driver is still running here.
    EXPECT_EQ(updater->lastUpdateCheckDate(), QDateTime::fromSecsSinceEpoch(qint64(kNow), Qt::UTC));
    // The check's end schedules the next a day on; the setter's deferred
    // reset keeps it there.
    drivers.front()->abortUpdate();
    EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400);
    EXPECT_TRUE(testsupport::waitFor([&] { return !updater->resetPending(); }));
    EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400);
    // Still one driver: the deferred reset worked out the delay anew but did not start a second
    // check.
    EXPECT_EQ(drivers.size(), 1u);

    // The next launch, 8 minutes later: nothing is due yet.
    update::SUUpdater::forgetAllForTesting();
    // Emptied so that the last line of the test speaks of the second launch alone.
    drivers.clear();
    // The last check's date is still in the defaults, so 480 of the 86400 seconds are gone and
    // 85920 are left.
    platform::clock::freezeForTesting(kNow + 480);
    updater = makeUpdater(nullptr, false);
    ASSERT_TRUE(updater);
    updater->setAutomaticallyChecksForUpdates(true);
    // Gives the deferred start its turn. Without it the empty driver list would prove nothing, as
    // the start would not have run yet.
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400 - 480);
    EXPECT_TRUE(drivers.empty());
}

TEST_F(ScheduleTest, ChangedDefaultsResetTheCycleASecondLater)
{
    platform::clock::freezeForTesting(kNow);
    writeInfo(baseInfo());
    defaults->setObject(true, "SUEnableAutomaticChecks");
    defaults->setObject(QDateTime::fromSecsSinceEpoch(qint64(kNow), Qt::UTC), "SULastCheckTime");
    SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    ASSERT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400);

    // Written straight to the defaults and not through a setter: the updater has to notice the
    // change by itself. It marks a reset as pending and keeps the old delay until that reset runs.
    defaults->setObject(7200.0, "SUScheduledCheckInterval");
    EXPECT_TRUE(updater->resetPending());
    EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400); // not yet
    // The comparison can be exact because the clock is frozen at the moment of the last check, so
    // none of the 7200 seconds are used up.
    EXPECT_TRUE(testsupport::waitFor([&] { return updater->scheduledCheckDelay() == 7200; }));
    EXPECT_FALSE(updater->resetPending());

    defaults->setObject(false, "SUEnableAutomaticChecks");
    // Switching the checks off arrives by the same deferred way and leaves no timer, which reads
    // as a negative delay.
    EXPECT_TRUE(testsupport::waitFor([&] { return updater->scheduledCheckDelay() < 0; }));
}

TEST_F(ScheduleTest, SettersKeepIntervalAndChecksConsistent)
{
    writeInfo(baseInfo());
    SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    // The interval and the switch must not contradict each other. An interval of 0 also stores
    // false for the checks, and turning them on again brings back 86400, since checks that are on
    // with an interval of 0 would never come due.
    updater->setUpdateCheckInterval(0);
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(defaults->objectForKey("SUEnableAutomaticChecks"), QVariant(false));
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_DOUBLE_EQ(updater->updateCheckInterval(), 86400);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_TRUE(updater->resetPending());
}

TEST_F(UpdaterCheckTest, ParametersJoinTheFeedAddress)
{
    // A local server stands in for the feed, so the address can be judged twice: as text and as
    // the parameters a service reads from it.
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    const QString base = QString::fromStdString(server.baseUrl());
    struct Case {
        const char *name;
        QString feed;
        QVariantList parameters;
        QString expected; // the address sent
    };
    // A feed that has a query is extended with "&", one without gets "?". Keys and values are
    // percent-encoded as UTF-8, so "ü" becomes %C3%BC, and the "&" and "=" inside a value become
    // %26 and %3D; left bare they would split it into two parameters.
    const Case cases[] = {
        {"a query gets more after &", base + "/feed?x=1", {parameter("a", "b")}, base + "/feed?x=1&a=b"},
        {"no query gets ?", base + "/feed", {parameter("a", "b")}, base + "/feed?a=b"},
        {"no parameters leave it", base + "/feed", {}, base + "/feed"},
        {"reserved characters stay in their value", base + "/feed",
         {parameter("odd key", "a&b=c"), parameter("n", "ü/?#")},
         base + "/feed?odd%20key=a%26b%3Dc&n=%C3%BC%2F%3F%23"},
        {"quotes around the address are trimmed", "\"'" + base + "/feed'\"", {}, base + "/feed"},
    };
    writeInfo(baseInfo());
    ScriptedDelegate delegate;
    delegate.answers = {int(UpdaterMessage::FeedParameters), int(UpdaterMessage::FeedURLString)};
    SUUpdater *updater = makeUpdater(&delegate);
    ASSERT_TRUE(updater);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same updater serves all rows, so it has to ask the delegate for feed and parameters
        // at each call and may not keep an earlier address.
        delegate.feed = c.feed;
        delegate.parameters = c.parameters;
        const QUrl url = updater->parameterizedFeedURL();
        // Compared fully encoded, because the default form of toString() may show some escapes
        // decoded and hide a difference.
        EXPECT_EQ(url.toString(QUrl::FullyEncoded), c.expected);
        // The service reads each parameter whole.
        server.clearLog();
        platform::net::HttpRequest request;
        request.url = url.toString(QUrl::FullyEncoded);
        // The answer is ignored; what counts is the request the server logged.
        platform::net::send(request);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        for (const QVariant &p : c.parameters) {
            const QVariantMap entry = p.toMap();
            // The server gives the value decoded, so "a&b=c" has to come back in one piece.
            EXPECT_EQ(requests.front().param(entry.value("key").toString().toStdString()),
                      entry.value("value").toString().toStdString());
        }
    }
}

TEST_F(UpdaterCheckTest, ProfileGoesAtMostWeeklyParametersEveryTime)
{
    platform::clock::freezeForTesting(kNow);
    writeInfo(baseInfo());
    ScriptedDelegate delegate;
    delegate.answers = {int(UpdaterMessage::FeedParameters)};
    delegate.parameters = {parameter("mine", "1")};
    SUUpdater *updater = makeUpdater(&delegate);
    ASSERT_TRUE(updater);
    updater->setSendsSystemProfile(true);
    struct Step {
        double at; // seconds after now
        bool profile;
    };
    // A week is 604800 seconds. The profile goes at 0, is still held back at 604799, goes again at
    // 604800, and is held back at 604801 because the week now counts from the second sending.
    for (const Step step : {Step{0, true}, Step{3600, false}, Step{604799, false}, Step{604800, true}, Step{604801, false}}) {
        SCOPED_TRACE(step.at);
        platform::clock::freezeForTesting(kNow + step.at);
        // Building the address is what marks the profile as sent, so a second call at the same
        // step would already leave it out. Call it once per check.
        const QUrlQuery query(updater->parameterizedFeedURL());
        EXPECT_EQ(query.queryItemValue("mine"), "1");
        EXPECT_EQ(query.hasQueryItem("appName"), step.profile);
        // queryItemValue() gives an empty string for a missing item, which is what the steps
        // without a profile expect.
        EXPECT_EQ(query.queryItemValue("appVersion"), step.profile ? "100" : "");
        // The delegate is told whether the profile really goes along this time, not merely that
        // the setting is on.
        EXPECT_EQ(delegate.askedWithProfile.last(), step.profile);
    }
}

TEST_F(UpdaterCheckTest, ACheckStartsItsDriverWithTheLogRenewed)
{
    platform::clock::freezeForTesting(kNow);
    writeInfo(baseInfo());
    {
        // The inner block closes and flushes the file before the updater is made, so the old entry
        // is really on disk to be replaced.
        QFile old(update::updaterLogPath());
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an entry of the last check\n");
    }
    SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    EXPECT_TRUE(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
    updater->checkForUpdates();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_EQ(drivers[0]->kind, DriverKind::UserInitiated);
    EXPECT_TRUE(drivers[0]->started);
    EXPECT_EQ(drivers[0]->appcastURL(), QUrl("https://updates.example.org/feed"));
    EXPECT_EQ(drivers[0]->host(), updater->host());
    // Compared as a whole: the heading must be there once and the old entry gone, which a search
    // for the heading would not show.
    EXPECT_EQ(logText(), "2024-05-01 12:00:00 +0000: ===== Glimmora =====\n");
    EXPECT_EQ(updater->lastUpdateCheckDate(), QDateTime::fromSecsSinceEpoch(qint64(kNow), Qt::UTC));

    // While it runs: the command is off, another check does nothing.
    EXPECT_TRUE(updater->updateInProgress());
    EXPECT_FALSE(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
    EXPECT_TRUE(updater->validateMenuItem(update::UpdaterMenuAction::Other));
    // One check at a time: the call leaves the running driver alone and makes no second one.
    updater->checkForUpdatesInBackground();
    EXPECT_EQ(drivers.size(), 1u);

    // Its end releases it and schedules the next check.
    defaults->setObject(true, "SUEnableAutomaticChecks");
    // Applies the switch written just before at once, while the driver is still running, instead
    // of waiting for the deferred reset.
    updater->resetUpdateCycle();
    // A QPointer turns null when its object is destroyed, so it can tell the driver's release
    // without touching freed memory.
    QPointer<update::SUUpdateDriver> first = drivers[0];
    first->abortUpdate();
    EXPECT_FALSE(updater->updateInProgress());
    EXPECT_TRUE(updater->validateMenuItem(update::UpdaterMenuAction::CheckForUpdates));
    // The next delay counts from the check's date, and the frozen clock has not moved since, so
    // the full interval is left.
    EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400);
    EXPECT_TRUE(testsupport::waitFor([&] { return first.isNull(); }));

    // A finished notification of another driver changes nothing.
    updater->checkForUpdateInformation();
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[1]->kind, DriverKind::Probing);
    // It belongs to the same updater but is not its current driver. The updater must compare the
    // driver that ended with its own, or this end would release the probe that is still running.
    update::SUUpdateDriver stranger(updater);
    stranger.abortUpdate();
    EXPECT_TRUE(updater->updateInProgress());
}

TEST_F(UpdaterCheckTest, BackgroundChecksPickTheirDriver)
{
    struct Case {
        const char *name;
        QVariant allows; // "SUAllowsAutomaticUpdates" in the tree
        bool automaticallyUpdate;
        DriverKind expected;
    };
    // The user's setting picks between Automatic and Scheduled, and the tree can veto it but not
    // switch it on. A missing key is no veto, so it gives the same result as true.
    const Case cases[] = {
        {"downloads off", QVariant(), false, DriverKind::Scheduled},
        {"downloads on", QVariant(), true, DriverKind::Automatic},
        {"downloads on, allowed", true, true, DriverKind::Automatic},
        {"downloads on, vetoed by the tree", false, true, DriverKind::Scheduled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        update::SUUpdater::forgetAllForTesting();
        drivers.clear();
        QVariantMap info = baseInfo();
        // An invalid value must leave the key out of the Info altogether, since a missing key is a
        // case of its own.
        if (c.allows.isValid())
            info.insert("SUAllowsAutomaticUpdates", c.allows);
        writeInfo(info);
        SUUpdater *updater = makeUpdater();
        ASSERT_TRUE(updater);
        updater->setAutomaticallyDownloadsUpdates(c.automaticallyUpdate);
        updater->checkForUpdatesInBackground();
        ASSERT_EQ(drivers.size(), 1u);
        EXPECT_EQ(drivers[0]->kind, c.expected);
    }
}

TEST_F(UpdaterCheckTest, DelegateMayHoldTheCheckOrTheRelaunch)
{
    platform::clock::freezeForTesting(kNow);
    writeInfo(baseInfo());
    ScriptedDelegate delegate;
    delegate.answers = {int(UpdaterMessage::MayCheckForUpdates)};
    // The refusal comes before a driver runs, yet the cycle moves on: without that the check would
    // stay due and the delegate would be asked again and again.
    delegate.mayCheck = false;
    defaults->setObject(true, "SUEnableAutomaticChecks");
    SUUpdater *updater = makeUpdater(&delegate);
    ASSERT_TRUE(updater);
    updater->checkForUpdates();
    EXPECT_FALSE(updater->updateInProgress());
    EXPECT_DOUBLE_EQ(updater->scheduledCheckDelay(), 86400); // the check counts as made
    // The delegate does not list the relaunch message yet, and silence counts as consent.
    EXPECT_TRUE(updater->mayUpdateAndRestart());
    delegate.answers.append(int(UpdaterMessage::ShouldRelaunchApplication));
    struct NoRelaunch : ScriptedDelegate {
        bool updaterShouldRelaunchApplication(SUUpdater *) override { return false; }
    } refusing;
    refusing.answers = {int(UpdaterMessage::ShouldRelaunchApplication)};
    // The delegate is looked up at the time of the question, so one that is set late still
    // decides.
    updater->setDelegate(&refusing);
    EXPECT_FALSE(updater->mayUpdateAndRestart());
}

TEST_F(UpdaterCheckTest, UserAgentNamesTreeAndBuildInAscii)
{
    QVariantMap info = baseInfo();
    writeInfo(info);
    SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    // Built as name/version, then Updater/ and the build number. A string set by hand replaces the
    // whole of it.
    EXPECT_EQ(updater->userAgentString(), "Glimmora/1.0 Updater/100");
    updater->setUserAgentString("Custom/2");
    EXPECT_EQ(updater->userAgentString(), "Custom/2");

    // The custom string belongs to the updater object, so a new updater builds its own again.
    update::SUUpdater::forgetAllForTesting();
    info.insert("CFBundleDisplayName", QStringLiteral("Glimmöra ✓"));
    writeInfo(info);
    updater = makeUpdater();
    ASSERT_TRUE(updater);
    // The "ö" loses its mark and becomes "o", while the check mark has no ASCII counterpart and
    // becomes "?".
    EXPECT_EQ(updater->userAgentString(), "Glimmora ?/1.0 Updater/100");
}

TEST_F(UpdaterCheckTest, MissingPartsEndTheCheckOrTheUpdaterWithoutACrash)
{
    QVariantMap info = baseInfo();
    info.remove("SUFeedURL");
    writeInfo(info);
    SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    updater->checkForUpdates();
    // A driver is made even without a feed address, but it ends before it starts. The updater must
    // still let go of it, or it would report an update in progress for good.
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_FALSE(drivers[0]->started);
    EXPECT_TRUE(drivers[0]->finished());
    EXPECT_FALSE(updater->updateInProgress());
    EXPECT_TRUE(logText().contains(
        "You must specify the URL of the appcast as the SUFeedURL key in either the Info.plist or the user defaults!"));

    // A feed address that trims to nothing ends the same way, quietly.
    update::SUUpdater::forgetAllForTesting();
    drivers.clear();
    // The value consists of nothing but quotes. The feed address is trimmed of quotes, so what
    // remains is empty, although the key itself is present.
    info.insert("SUFeedURL", "\"''\"");
    writeInfo(info);
    updater = makeUpdater();
    ASSERT_TRUE(updater);
    updater->checkForUpdates();
    ASSERT_EQ(drivers.size(), 1u);
    EXPECT_TRUE(drivers[0]->finished());

    update::SUUpdater::forgetAllForTesting();
    info.remove("CFBundleVersion");
    writeInfo(info);
    // A missing build number is worse than a missing feed: there is no updater at all, so callers
    // have to expect null.
    EXPECT_EQ(makeUpdater(), nullptr);
    // The message names the resolved path of the tree, so the expected text is resolved as well; a
    // temporary folder may be reached through a link.
    EXPECT_TRUE(logText().contains(QStringLiteral("This host (%1) has no CFBundleVersion! This attribute is required.")
                                       .arg(QFileInfo(tree).canonicalFilePath())));
}

TEST_F(UpdaterCheckTest, OneUpdaterPerTree)
{
    writeInfo(baseInfo());
    SUUpdater *updater = makeUpdater();
    ASSERT_TRUE(updater);
    // "/bin/.." leads back to the tree, so the lookup has to compare resolved folders and not the
    // text of the paths.
    EXPECT_EQ(SUUpdater::updaterForBundle(tree + "/bin/..", defaults.get()), updater);
    EXPECT_EQ(SUUpdater::sharedUpdater(), nullptr); // the tests run outside a tree
    // sharedUpdater() goes by the running program's tree. Once that is set to the test's tree it
    // finds the updater made above and does not create another.
    update::SUHost::setRunningProgramTreeForTesting(tree);
    EXPECT_EQ(SUUpdater::sharedUpdater(), updater);
}

TEST_F(UpdaterCheckTest, SanityCheckAsksForAKeyBetweenTheDelegatesCalls)
{
    const QString keyOnly = "For security reasons, you need to sign your updates with a DSA key. See the updater's "
                            "documentation for more information.";
    const QString signOrKey = "For security reasons, you need to code sign your application or sign your updates with "
                              "a DSA key. See the updater's documentation for more information.";
    struct Case {
        const char *name;
        bool key;
        bool runningProgram;
        QString expectedText; // empty: no alert
    };
    // The key alone decides whether there is an alert. Whose tree it is decides the wording: code
    // signing is offered as a way out just for the running program's own tree.
    const Case cases[] = {
        {"another tree without a key", false, false, keyOnly},
        {"the program's tree without a key", false, true, signOrKey},
        {"another tree with a key", true, false, QString()},
        {"the program's tree with a key", true, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        update::SUUpdater::forgetAllForTesting();
        // The log lives as long as the test, so an alert from the row before would otherwise count
        // against a row that expects none.
        windowLog.alerts.clear();
        QVariantMap info = baseInfo();
        if (!c.key)
            info.remove("SUPublicDSAKey");
        writeInfo(info);
        // "elsewhere" is any path other than the tree, which makes the updater's host another
        // program's tree.
        update::SUHost::setRunningProgramTreeForTesting(c.runningProgram ? tree : folder.filePath("elsewhere"));
        ScriptedDelegate delegate;
        delegate.answers = {int(UpdaterMessage::WillShowModalAlert), int(UpdaterMessage::DidShowModalAlert)};
        update::SUUpdater *updater = makeUpdater(&delegate);
        ASSERT_TRUE(updater);
        if (c.expectedText.isEmpty()) {
            EXPECT_TRUE(windowLog.alerts.isEmpty());
            EXPECT_TRUE(delegate.events.isEmpty());
        } else {
            // The log holds an alert as title, text and button joined by "|". The comparison of
            // the whole list also catches a second alert.
            EXPECT_EQ(windowLog.alerts, QStringList{"Insecure update error!|" + c.expectedText + "|OK"});
            // One "will" and one "did", in that order: a delegate that makes room for the alert
            // can rely on being told when it is over.
            EXPECT_EQ(delegate.events, (QStringList{"will", "did"}));
        }
    }
}

// The relaunch helper runs after the program has quit: an install it could
// not finish (a dismissed password, say) is told by the next start, once.
TEST_F(UpdaterCheckTest, AnInstallTheHelperCouldNotFinishIsToldOnceAtTheNextStart)
{
    writeInfo(baseInfo());
    update::SUHost::setRunningProgramTreeForTesting(tree);
    const QString appSupport = update::SUHost(tree).appSupportPath();
    const QString text = QStringLiteral("Glimmora was not updated: the administrator's password was not given or not accepted.");
    // Leaves the note the way the helper would, before an updater exists; making the updater is
    // the next start.
    update::noteInstallFailure(appSupport, text);
    ASSERT_TRUE(QFileInfo::exists(appSupport + u'/' + QLatin1String(update::kInstallFailureNote)));

    ASSERT_TRUE(makeUpdater());
    EXPECT_EQ(windowLog.alerts, QStringList{QStringLiteral("Update Error!|") + text + QStringLiteral("|OK")});
    // The note is removed once it has been shown, and that removal is what keeps the second start
    // below quiet.
    EXPECT_FALSE(QFileInfo::exists(appSupport + u'/' + QLatin1String(update::kInstallFailureNote)));

    update::SUUpdater::forgetAllForTesting();
    windowLog.alerts.clear();
    ASSERT_TRUE(makeUpdater());
    EXPECT_TRUE(windowLog.alerts.isEmpty());
    // Takes away the support folder so that nothing written there outlasts the test.
    QDir(appSupport).removeRecursively();
}

TEST_F(CycleStartTest, FollowsTheDefaultsThePlistAndTheDelegate)
{
    struct Case {
        const char *name;
        QVariantMap defaults;
        QVariantMap info; // added to the tree's
        int delegateSaysPrompt; // -1: the delegate does not answer
        bool expectedPrompt;
        bool expectedAutomatic;
        QVariantMap expectedDefaults; // keys the start leaves in the defaults (invalid: absent)
    };
    // The rows show what goes before what. A choice in the defaults, under the new or the older
    // key, ends the matter; the delegate's answer beats the plist's wish to prompt; a value set by
    // the tree counts without being copied to the defaults. Otherwise a first launch without the
    // prompt key just notes that it happened, and the launch after it asks, as the last row shows.
    const Case cases[] = {
        {"checks chosen before", {{"SUEnableAutomaticChecks", true}}, {{"SUPromptUserOnFirstLaunch", true}}, -1, false,
         true, {{"SUEnableAutomaticChecks", true}}},
        {"delegate says no prompt", {}, {{"SUPromptUserOnFirstLaunch", true}}, 0, false, false, {}},
        {"delegate says prompt", {{"SUHasLaunchedBefore", true}}, {}, 1, true, false, {}},
        {"checks set by the tree", {}, {{"SUEnableAutomaticChecks", true}, {"SUPromptUserOnFirstLaunch", true}}, -1,
         false, true, {{"SUEnableAutomaticChecks", QVariant()}}},
        {"the older key migrated", {{"SUCheckAtStartup", false}}, {}, -1, false, false,
         {{"SUEnableAutomaticChecks", false}}},
        {"first launch without asking", {}, {}, -1, false, false,
         {{"SUHasLaunchedBefore", true}, {"SUEnableAutomaticChecks", QVariant()}}},
        {"first launch asking", {}, {{"SUPromptUserOnFirstLaunch", true}}, -1, true, false,
         {{"SUHasLaunchedBefore", QVariant()}}},
        {"asked in the defaults", {{"SUPromptUserOnFirstLaunch", true}, {"SUHasLaunchedBefore", true}}, {}, -1, true,
         false, {}},
        {"launched before without asking", {{"SUHasLaunchedBefore", true}}, {}, -1, true, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        update::SUUpdater::forgetAllForTesting();
        // keys() returns a list of its own, so keys can be removed while the loop runs over it.
        for (const QString &key : defaults->persistentDomain().keys())
            defaults->removeObjectForKey(key);
        windowLog = {};
        for (auto it = c.defaults.cbegin(); it != c.defaults.cend(); ++it)
            defaults->setObject(it.value(), it.key());
        QVariantMap info = baseInfo();
        // Entries of the row replace those of the same key in the base Info.
        info.insert(c.info);
        writeInfo(info);
        ScriptedDelegate delegate;
        // With -1 the answer list stays empty and the updater does not ask at all, which is a
        // different case from 0, where it asks and is told no.
        if (c.delegateSaysPrompt >= 0) {
            delegate.answers = {int(UpdaterMessage::ShouldPromptForPermissionToCheckForUpdates)};
            delegate.shouldPrompt = c.delegateSaysPrompt == 1;
        }
        SUUpdater *updater = makeUpdater(&delegate);
        ASSERT_TRUE(updater);
        // No answer is scripted here, so a prompt stays open and the checks stay off; that is why
        // the rows with a prompt expect no automatic checks.
        EXPECT_EQ(windowLog.prompts, c.expectedPrompt ? 1 : 0);
        EXPECT_EQ(updater->automaticallyChecksForUpdates(), c.expectedAutomatic);
        EXPECT_EQ(updater->scheduledCheckDelay() >= 0, c.expectedAutomatic);
        // Just the keys a row names are checked. An invalid value in the row requires the key to
        // be absent, not false.
        for (auto it = c.expectedDefaults.cbegin(); it != c.expectedDefaults.cend(); ++it)
            EXPECT_EQ(defaults->objectForKey(it.key()), it.value()) << it.key().toStdString();
    }
}

TEST_F(CycleStartTest, PromptAnswerTurnsChecksOnOrOff)
{
    QVariantMap info = baseInfo();
    info.insert("SUPromptUserOnFirstLaunch", true);
    writeInfo(info);
    for (const int result : {0, 1}) {
        SCOPED_TRACE(result);
        update::SUUpdater::forgetAllForTesting();
        // An answer left by the first round would count as a choice already made, and the second
        // round would see no prompt.
        defaults->removeObjectForKey("SUEnableAutomaticChecks");
        ScriptedDelegate delegate;
        delegate.answers = {int(UpdaterMessage::FeedParameters)};
        delegate.parameters = {parameter("extra", "1")};
        // Must come before the handler is set, since it clears the whole log, the handler of the
        // round before included.
        windowLog = {};
        // Answers from within the prompt, while the updater is still being made, so the result is
        // already in the defaults when makeUpdater() returns. The number is captured by value; 0
        // allows the checks and 1 declines them.
        windowLog.answerPrompt = [result](SUUpdater *updater) { updater->updatePermissionPromptFinishedWithResult(result); };
        SUUpdater *updater = makeUpdater(&delegate);
        ASSERT_TRUE(updater);
        ASSERT_EQ(windowLog.prompts, 1);
        // The profile, then the delegate's parameters (asked as if sending it).
        ASSERT_FALSE(windowLog.promptProfile.isEmpty());
        EXPECT_EQ(windowLog.promptProfile.first().toMap().value("key"), "osVersion");
        EXPECT_EQ(windowLog.promptProfile.last().toMap().value("key"), "extra");
        // Exactly one question, with true: the prompt shows the user what would be sent, so the
        // delegate has to answer as it would for a real sending.
        EXPECT_EQ(delegate.askedWithProfile, QList<bool>{true});
        EXPECT_EQ(defaults->objectForKey("SUEnableAutomaticChecks"), QVariant(result == 0));
        EXPECT_EQ(updater->scheduledCheckDelay() >= 0, result == 0);
    }
}
