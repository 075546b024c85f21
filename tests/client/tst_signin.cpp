#include "client/GRVflickrUser.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Sanitizers.h"
#include "platform/system/InstanceHandoff.h"
#include "tests/client/PeopleFixture.h"

#include <QDBusConnection>
#include <QUrl>
#include <QUrlQuery>
#include <optional>

using namespace peopletest;
using testsupport::waitFor;

namespace {

// Serves as the key for counting logged exchanges, for injecting faults and for installing a
// handler, so these agree on the same endpoint.
const QString kAccessTokenPath = QStringLiteral("/services/oauth/access_token");

// Holds one client with its delegate and browser. Tests that need several launches build local
// clients instead and leave the member null.
class SignInTest : public ServiceFixture {
protected:
    // The order matters: workers finish first, then the client goes, and only then does the base
    // fixture tear down what the client was talking to. The wait is an EXPECT, so a timeout is
    // reported but the rest of the clean-up still runs.
    void TearDown() override
    {
        // Null when a test used only local clients, or when SetUp skipped the test; googletest
        // runs TearDown after a skip too.
        if (client) {
            EXPECT_TRUE(client->waitForWorkers(20000));
        }
        client.reset();
        ServiceFixture::TearDown();
    }

    // Used where a failed request token must leave the browser untouched.
    QList<QUrl> opened() const { return browser.opened(); }
    // The authorization page the client opened in the browser (the n-th one).
    QUrl waitForBrowser(int n = 1) { return browser.waitForPage(n); }
    QString followAuthorizationPage(const QUrl &page) { return SignInBrowser::follow(page); }

    // Takes a total since the list was last cleared, not a number of new reports. It is satisfied
    // by n or more, so a test's third report needs n = 3 even if the first two were read already.
    bool waitForAuthorizations(int n)
    {
        return waitFor([&] { return delegate.authorizations.size() >= n; }, 20000);
    }

    // Starts a sign-in and returns the callback address the service sends the browser to.
    QString signInUpToTheCallback(int pageNumber = 1) { return browser.signInUpToTheCallback(*client, pageNumber); }

    SignInBrowser browser;
    RecordingDelegate delegate;
    // Declared after the delegate, so that even without TearDown it would be destroyed before the
    // delegate it was given a pointer to.
    std::unique_ptr<GRVflickr> client;
};

// The bus is started before the fake service: starting the bus daemon forks,
// which the thread sanitizer allows only while the process has one thread.
class SignInHandOffTest : public SignInTest {
protected:
    // googletest constructs the fixture before it calls SetUp, so starting the bus here puts it
    // ahead of whatever SetUp starts.
    SignInHandOffTest()
    {
#if !defined(GLIMMORA_TSAN_BUILD)
        // Under the thread sanitizer the bus daemon is not started: after a
        // start through QProcess its view of this process is no longer sound
        // (it reports races on mutex-guarded state, which a plain fork and exec
        // do not cause). The same road without the bus runs in the other tests.
        bus.emplace();
#endif
    }
    // GTEST_SKIP returns at once, so the service set-up is not reached and the test body does not
    // run. That is what lets the body use the bus without checking it.
    void SetUp() override
    {
        if (!bus)
            GTEST_SKIP() << "the private bus cannot be started soundly under the thread sanitizer";
        SignInTest::SetUp();
    }

    // Stays empty in a thread sanitizer build; otherwise the constructor fills it.
    std::optional<testsupport::PrivateBus> bus;
};

QString queryValue(const QString &url, const QString &name)
{
    return QUrlQuery(QUrl(url)).queryItemValue(name, QUrl::FullyDecoded);
}

} // namespace

// ---- the whole road ---------------------------------------------------------

TEST_F(SignInHandOffTest, FromTheBrowserThroughTheHandOffToTheNewUsersProfile)
{
    ASSERT_TRUE(bus->isRunning());
    // Two differently named connections are two separate peers on the bus, which lets one process
    // play both the running instance and the one started later. Asking for the same name twice
    // would give the same connection back.
    QDBusConnection first = QDBusConnection::connectToBus(bus->address(), QStringLiteral("signin-first"));
    QDBusConnection second = QDBusConnection::connectToBus(bus->address(), QStringLiteral("signin-second"));
    ASSERT_TRUE(first.isConnected());
    ASSERT_TRUE(second.isConnected());
    client = makeClient(&delegate);
    {
        // The running instance passes what the desktop hands it to the client.
        platform::InstanceHandoff running(first);
        ASSERT_TRUE(running.becomePrimary());
        // The lambda captures the fixture by reference and has no receiver of its own, so the
        // connection lasts as long as the hand-off object. That object is local to this block and
        // goes before the client does.
        QObject::connect(&running, &platform::InstanceHandoff::urlReceived,
                         [&](const QString &url) { client->handleGetFlickrOAuthURL(url); });

        client->reauthorizeWithRights(QStringLiteral("delete"));
        const QUrl page = waitForBrowser();

        // The request token: a POST signed by the consumer alone, with the
        // callback address and the permission in the header.
        const auto tokenRequests = server.requestsFor("/services/oauth/request_token");
        ASSERT_EQ(tokenRequests.size(), 1u);
        const auto &r = tokenRequests[0];
        EXPECT_EQ(r.httpMethod, "POST");
        EXPECT_EQ(r.oauth.at("oauth_callback"), "grvflickrauth://");
        EXPECT_EQ(r.oauth.at("perms"), "delete");
        EXPECT_EQ(r.oauth.at("oauth_signature_method"), "PLAINTEXT");
        EXPECT_EQ(r.oauth.count("oauth_token"), 0u);

        // The page in the browser carries the request token and the permission, nothing else.
        EXPECT_EQ(page.path(), QStringLiteral("/services/oauth/authorize"));
        const QUrlQuery query(page);
        QStringList names;
        for (const auto &item : query.queryItems())
            names.append(item.first);
        // Compares the whole list, so an extra parameter, a missing one or a different order
        // fails.
        EXPECT_EQ(names, (QStringList{QStringLiteral("oauth_token"), QStringLiteral("perms")}));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("perms")), QStringLiteral("delete"));
        const QString requestToken = query.queryItemValue(QStringLiteral("oauth_token"));
        EXPECT_EQ(signInPages->permsOfRequestToken(requestToken.toStdString()), "delete");
        // In OAuth 1.0a the reply with the request token also carries the token's secret and
        // oauth_callback_confirmed. Neither belongs in an address given to the browser.
        EXPECT_FALSE(page.toString().contains(QLatin1String("secret")));
        EXPECT_FALSE(page.toString().contains(QLatin1String("oauth_callback_confirmed")));

        // The browser comes back to the callback scheme; the desktop starts a
        // second instance with it, which hands it over.
        const QString callback = followAuthorizationPage(page);
        EXPECT_TRUE(callback.startsWith(QLatin1String("grvflickrauth://?oauth_token="))) << callback.toStdString();
        platform::InstanceHandoff later(second);
        // Fails to become primary because the first hand-off object still holds that role, so both
        // must be alive at this point.
        EXPECT_FALSE(later.becomePrimary());
        EXPECT_TRUE(later.sendToRunningInstance({callback}));

        // The test never gives this callback to the client itself. A report can only come if the
        // address crossed the bus and reached the lambda above.
        ASSERT_TRUE(waitForAuthorizations(1));
        const Authorization &a = delegate.authorizations[0];
        EXPECT_TRUE(a.authorized);
        EXPECT_FALSE(a.error.isValid());
        EXPECT_FALSE(a.reason.isValid());
        EXPECT_TRUE(a.onMain);

        const auto exchanges = server.requestsFor(kAccessTokenPath.toStdString());
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_EQ(exchanges[0].httpMethod, "GET");
        // Ties the steps together: the token exchanged is the one the browser page carried, and
        // the verifier is the one from the callback.
        EXPECT_EQ(QString::fromStdString(exchanges[0].oauth.at("oauth_token")), requestToken);
        EXPECT_EQ(QString::fromStdString(exchanges[0].oauth.at("oauth_verifier")),
                  queryValue(callback, QStringLiteral("oauth_verifier")));
    }

    // The new user's profile is fetched.
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.people.getInfo") >= 1; }, 20000));
    EXPECT_EQ(server.requestsFor("flickr.people.getInfo")[0].param("user_id"), kMe.toStdString());
    // A logged request shows only that the profile was asked for. The workers must finish before
    // the fields filled from the reply can be read.
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_TRUE(client->isAuthorized());
    EXPECT_EQ(client->permissions(), QStringLiteral("delete"));
    EXPECT_EQ(client->userID(), kMe);
    EXPECT_EQ(client->username(), QStringLiteral("glimmora tester"));
    EXPECT_EQ(client->fullname(), QStringLiteral("Glimmora Tester"));
    ASSERT_TRUE(client->authorizedUser());
    EXPECT_EQ(client->authorizedUser()->location(), QStringLiteral("Berlin, Germany"));

    // The new token signs the calls that need it, and the settings keep it.
    client->flickrRetrieveContacts();
    ASSERT_TRUE(waitFor([&] { return !delegate.resultsNamed(QStringLiteral("flickrRetrieveContacts")).isEmpty(); }, 20000));
    EXPECT_EQ(delegate.resultsNamed(QStringLiteral("flickrRetrieveContacts"))[0].value.toList().size(), 4);
    EXPECT_TRUE(delegate.errors.isEmpty());
    client->writeFlickrSettingsToUserDefaults();
    const QVariantMap saved = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("flickrSettings"));
    EXPECT_EQ(saved.value(QStringLiteral("ournsid")).toString(), kMe);
    EXPECT_EQ(saved.value(QStringLiteral("authKey")).toString(), client->session()->authToken.key());
    // The whole road, including the later call for contacts, costs a single access token.
    EXPECT_EQ(signInPages->accessTokensIssued(), 1);

    // Qt keeps named connections for the whole process, so they are released by name, after the
    // hand-off objects that used them have gone out of scope.
    QDBusConnection::disconnectFromBus(QStringLiteral("signin-first"));
    QDBusConnection::disconnectFromBus(QStringLiteral("signin-second"));
}

// ---- callbacks --------------------------------------------------------------

TEST_F(SignInTest, OnlyTheCallbackOfThePendingRequestTokenIsExchangedAndOnlyOnce)
{
    client = makeClient(&delegate);
    const QString callback = signInUpToTheCallback();
    const QString verifier = queryValue(callback, QStringLiteral("oauth_verifier"));
    // An empty verifier is refused for its own sake, so without this check the next refusal could
    // pass without the token having been compared at all.
    ASSERT_FALSE(verifier.isEmpty());

    // Another token with a good verifier: refused without asking the service.
    client->handleGetFlickrOAuthURL(QStringLiteral("grvflickrauth://?oauth_token=72157000000000000-0123456789abcdef&oauth_verifier=")
                                    + verifier);
    ASSERT_TRUE(waitForAuthorizations(1));
    EXPECT_FALSE(delegate.authorizations[0].authorized);
    EXPECT_EQ(delegate.authorizations[0].reason.toString(), QStringLiteral("noresponse"));
    EXPECT_EQ(countOf(kAccessTokenPath.toStdString()), 0u);
    EXPECT_FALSE(client->isAuthorized());

    // The genuine one, with something after the verifier: only the verifier's
    // own value goes to the service.
    client->handleGetFlickrOAuthURL(callback + QStringLiteral("&state=later#top"));
    ASSERT_TRUE(waitForAuthorizations(2));
    EXPECT_TRUE(delegate.authorizations[1].authorized);
    ASSERT_EQ(countOf(kAccessTokenPath.toStdString()), 1u);
    EXPECT_EQ(QString::fromStdString(server.requestsFor(kAccessTokenPath.toStdString())[0].oauth.at("oauth_verifier")),
              verifier);

    // The same callback again finds no sign-in under way.
    client->handleGetFlickrOAuthURL(callback);
    ASSERT_TRUE(waitForAuthorizations(3));
    EXPECT_FALSE(delegate.authorizations[2].authorized);
    EXPECT_EQ(countOf(kAccessTokenPath.toStdString()), 1u);
    // The refused repeat was reported as a failure, yet the sign-in made just before it stands: a
    // stray callback does not sign the user out.
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_TRUE(client->isAuthorized());
    EXPECT_EQ(client->userID(), kMe);
}

TEST_F(SignInTest, CancellingOrIncompleteCallbacksChangeNothingAndTheRealCallbackStillCompletes)
{
    client = makeClient(&delegate);
    const QString callback = signInUpToTheCallback();
    const QString token = queryValue(callback, QStringLiteral("oauth_token"));

    // Cancelling is reported with its own reason but leaves the pending request token in place,
    // which is why the genuine callback can still complete at the end.
    client->cancelAuthorization();
    // In turn: the right token without a verifier, a verifier without a token, the right token
    // with an empty verifier, a refusal by the user, and no query at all. None may reach the
    // service or spend the request token.
    const QString incomplete[] = {
        QStringLiteral("grvflickrauth://?oauth_token=") + token,
        QStringLiteral("grvflickrauth://?oauth_verifier=abc"),
        QStringLiteral("grvflickrauth://?oauth_token=") + token + QStringLiteral("&oauth_verifier="),
        QStringLiteral("grvflickrauth://?oauth_problem=user_refused"),
        QStringLiteral("grvflickrauth://"),
    };
    for (const QString &url : incomplete)
        client->handleGetFlickrOAuthURL(url);
    // One report for the cancel and one for each address: 1 + 5 = 6.
    ASSERT_TRUE(waitForAuthorizations(1 + int(std::size(incomplete))));
    EXPECT_EQ(delegate.authorizations[0].reason.toString(), QStringLiteral("clickedcancel"));
    for (int i = 0; i < delegate.authorizations.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(delegate.authorizations[i].authorized);
        EXPECT_FALSE(delegate.authorizations[i].error.isValid());
        // Entry 0 is the cancel, checked above with its own reason; the entries after it come from
        // the incomplete addresses.
        if (i > 0) {
            EXPECT_EQ(delegate.authorizations[i].reason.toString(), QStringLiteral("noresponse"));
        }
    }
    EXPECT_EQ(countOf(kAccessTokenPath.toStdString()), 0u);
    EXPECT_FALSE(client->isAuthorized());
    EXPECT_TRUE(client->userID().isEmpty());
    EXPECT_TRUE(client->session()->authToken.isEmpty());

    client->handleGetFlickrOAuthURL(callback);
    // The six reports so far plus the one for the genuine callback make seven.
    ASSERT_TRUE(waitForAuthorizations(2 + int(std::size(incomplete))));
    EXPECT_TRUE(delegate.authorizations.last().authorized);
    EXPECT_TRUE(client->isAuthorized());
}

TEST_F(SignInTest, TheExchangeReplyFillsTheUserFieldsUnescaped)
{
    // The profile look-up that follows gets no reply, so the fields stay as
    // the exchange left them.
    server.injectFault("flickr.people.getInfo", fakeflickr::Fault::drop());
    struct Case {
        std::string body;
        bool authorized;
        QString fullname, username, nsid, token;
    };
    // The rows run in this order on one client and build on each other. In the first,
    // "Zo%C3%AB%20%26amp%3B%20Co" loses its percent escapes to become "Zoë &amp; Co", and then its
    // entity to become "Zoë & Co". The second has no names and must clear those of the first. The
    // third still shows the user id left by the second, "2@N01".
    const Case cases[] = {
        {"fullname=Zo%C3%AB%20%26amp%3B%20Co&oauth_token=at1&oauth_token_secret=as1&user_nsid=1%40N01&username=a%20b",
         true, QStringLiteral("Zoë & Co"), QStringLiteral("a b"), QStringLiteral("1@N01"), QStringLiteral("at1")},
        {"oauth_token=at2&oauth_token_secret=as2&user_nsid=2%40N01", true, QString(), QString(), QStringLiteral("2@N01"),
         QStringLiteral("at2")},
        // No token in it: no sign-in. The token went when the sign-in began;
        // the names of the one before stay until the next sign-in.
        {"oauth_problem=token_expired", false, QString(), QString(), QStringLiteral("2@N01"), QString()},
    };
    client = makeClient(&delegate);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body);
        ++n;
        client->reauthorizeWithRights(QStringLiteral("delete"));
        // Each pass opens one more page, so the n-th pass waits for the n-th page and cannot pick
        // up the token of an earlier one.
        const QString token = QUrlQuery(waitForBrowser(n)).queryItemValue(QStringLiteral("oauth_token"));
        // Replaces the reply of the pass before. The body is captured by copy because the handler
        // stays with the server, which outlives the rows of this test.
        server.setPathHandler(kAccessTokenPath.toStdString(), [body = c.body](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
            fakeflickr::Reply r;
            r.contentType = "text/plain";
            r.body = body;
            return r;
        });
        // Any verifier that isn't empty will do, since the handler above answers without looking
        // at the request. The token must be the pending one, or the client refuses the callback
        // itself.
        client->handleGetFlickrOAuthURL(QStringLiteral("grvflickrauth://?oauth_token=%1&oauth_verifier=v").arg(token));
        ASSERT_TRUE(waitForAuthorizations(n));
        ASSERT_TRUE(client->waitForWorkers(20000));
        EXPECT_EQ(delegate.authorizations.last().authorized, c.authorized);
        EXPECT_EQ(client->isAuthorized(), c.authorized);
        EXPECT_EQ(client->fullname(), c.fullname);
        // QString treats a null and an empty string as equal, so the comparison above can't tell a
        // missing name from an empty one. This line does.
        EXPECT_EQ(client->fullname().isNull(), c.fullname.isNull());
        EXPECT_EQ(client->username(), c.username);
        EXPECT_EQ(client->userID(), c.nsid);
        EXPECT_EQ(client->session()->authToken.key(), c.token);
        if (c.authorized) {
            ASSERT_TRUE(client->authorizedUser());
            EXPECT_EQ(client->authorizedUser()->personID(), c.nsid);
        } else {
            EXPECT_EQ(delegate.authorizations.last().reason.toString(), QStringLiteral("noresponse"));
        }
    }
}

TEST_F(SignInTest, FailedTokenStepsReportNoResponse)
{
    noKeptConnections();
    client = makeClient(&delegate);
    // The request token: nothing opens in the browser.
    const fakeflickr::Fault faults[] = {fakeflickr::Fault::drop(), fakeflickr::Fault::httpStatus(401),
                                        fakeflickr::Fault::nonUtf8(), fakeflickr::Fault::truncated()};
    int n = 0;
    for (const auto &fault : faults) {
        SCOPED_TRACE(n);
        // The count of 1 makes each fault hit one request only. Nothing clears the faults before
        // the successful sign-in below, so one left over would break it.
        server.injectFault("/services/oauth/request_token", fault, 1);
        client->reauthorizeWithRights(QStringLiteral("delete"));
        ASSERT_TRUE(waitForAuthorizations(++n));
        EXPECT_FALSE(delegate.authorizations.last().authorized);
        EXPECT_EQ(delegate.authorizations.last().reason.toString(), QStringLiteral("noresponse"));
    }
    // Absence needs time to show: the workers are waited for and the event loop runs a little
    // longer, so that a page opened late would still be caught.
    ASSERT_TRUE(client->waitForWorkers(20000));
    testsupport::spin(50);
    EXPECT_TRUE(opened().isEmpty());

    // The exchange: the request token is spent, the same callback is refused
    // afterwards, and a new sign-in works.
    const QString callback = signInUpToTheCallback(1);
    server.injectFault(kAccessTokenPath.toStdString(), fakeflickr::Fault::drop(), 1);
    client->handleGetFlickrOAuthURL(callback);
    ASSERT_TRUE(waitForAuthorizations(++n));
    EXPECT_FALSE(delegate.authorizations.last().authorized);
    EXPECT_EQ(delegate.authorizations.last().reason.toString(), QStringLiteral("noresponse"));
    client->handleGetFlickrOAuthURL(callback);
    // The repeat is reported as a failure, but the count below stays at 1: it was refused without
    // asking the service again.
    ASSERT_TRUE(waitForAuthorizations(++n));
    EXPECT_FALSE(delegate.authorizations.last().authorized);
    EXPECT_EQ(countOf(kAccessTokenPath.toStdString()), 1u);
    EXPECT_FALSE(client->isAuthorized());

    client->handleGetFlickrOAuthURL(signInUpToTheCallback(2));
    // The seventh report: four failed request tokens, the failed exchange, the refused repeat and
    // this success.
    ASSERT_TRUE(waitForAuthorizations(++n));
    EXPECT_TRUE(delegate.authorizations.last().authorized);
}

// A token reply that runs far past a reply's ceiling, or one that trickles in
// past the deadline however steadily, is no reply: for the request token
// (nothing opens in the browser) and for the exchange (no sign-in), and the
// next sign-in works.
TEST_F(SignInTest, TokenRepliesPastTheCeilingOrTheDeadlineAreNoReply)
{
    using fakeflickr::Fault;
    client = makeClient(&delegate);
    // Shorter than the trickling reply below takes as a whole, but much longer than the gap
    // between its parts. Only a limit on the total time can end that reply; a limit on idle time
    // would be renewed with every part.
    client->setRequestDeadlineMs(2000);
    struct Case {
        const char *name;
        std::vector<Fault> faults;
    };
    // Neither reply announces its length, so the client can't turn it down from its headers and
    // has to stop while reading.
    const Case cases[] = {
        {"64 MiB without a length", {Fault::hugeBody(64LL * 1024 * 1024, false)}},
        // 40 parts a quarter of a second apart: 10 s in all, never idle for long.
        {"trickling on without a length", {Fault::drip(40, 250), Fault::noContentLength()}},
    };
    // Both totals run on over all cases. Each case adds two reports but only one page, because its
    // first attempt fails before the browser is involved.
    int authorizations = 0;
    int pages = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts the case without faults left from the one before.
        server.clearFaults();
        for (const Fault &fault : c.faults)
            server.injectFault("/services/oauth/request_token", fault, 1);
        client->reauthorizeWithRights(QStringLiteral("delete"));
        ASSERT_TRUE(waitForAuthorizations(++authorizations));
        EXPECT_FALSE(delegate.authorizations.last().authorized);
        EXPECT_EQ(delegate.authorizations.last().reason.toString(), QStringLiteral("noresponse"));
        ASSERT_TRUE(client->waitForWorkers(20000));
        EXPECT_EQ(opened().size(), pages);

        // The faults for the request token were good for one request, so this attempt gets through
        // and yields a callback. The same faults are then set on the exchange.
        const QString callback = signInUpToTheCallback(++pages);
        ASSERT_FALSE(callback.isEmpty());
        for (const Fault &fault : c.faults)
            server.injectFault(kAccessTokenPath.toStdString(), fault, 1);
        client->handleGetFlickrOAuthURL(callback);
        ASSERT_TRUE(waitForAuthorizations(++authorizations));
        EXPECT_FALSE(delegate.authorizations.last().authorized);
        EXPECT_EQ(delegate.authorizations.last().reason.toString(), QStringLiteral("noresponse"));
        ASSERT_TRUE(client->waitForWorkers(20000));
        EXPECT_FALSE(client->isAuthorized());
    }
    server.clearFaults();
    // With two cases done, this opens the third page and brings the fifth report.
    client->handleGetFlickrOAuthURL(signInUpToTheCallback(++pages));
    ASSERT_TRUE(waitForAuthorizations(++authorizations));
    EXPECT_TRUE(delegate.authorizations.last().authorized);
}

TEST_F(SignInTest, ASignOutWhileTheBrowserIsOpenDoesNotKeepTheNewSignInFromBeingSaved)
{
    auto &defaults = platform::UserDefaults::standard();
    // Gives the client a sign-in to lose, with the key "stored-token" that the last check tells
    // apart from the new one.
    storeSignIn();
    client = makeClient(&delegate);
    const QString callback = signInUpToTheCallback();
    // Comes after the page was opened and before its callback. The sign-out drops the stored user
    // but must leave the pending request token usable.
    client->deAuthorize();
    client->writeFlickrSettingsToUserDefaults();
    // Written while signed out, the settings are emptied. The later write has to fill them again,
    // so the sign-out may not leave saving switched off.
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("flickrSettings")).isEmpty());

    client->handleGetFlickrOAuthURL(callback);
    ASSERT_TRUE(waitForAuthorizations(1));
    EXPECT_TRUE(delegate.authorizations[0].authorized);
    client->writeFlickrSettingsToUserDefaults();
    const QVariantMap saved = defaults.dictionaryForKey(QStringLiteral("flickrSettings"));
    EXPECT_EQ(saved.value(QStringLiteral("ournsid")).toString(), kMe);
    EXPECT_EQ(saved.value(QStringLiteral("authKey")).toString(), client->session()->authToken.key());
    // Guards against the old token coming back in place of the new one.
    EXPECT_NE(saved.value(QStringLiteral("authKey")).toString(), QStringLiteral("stored-token"));
}

// A program that ends without quitting (a crash, a kill) still finds the
// sign-in on disk at its next launch.
TEST_F(SignInTest, ANewSignInIsOnDiskBeforeAnyQuit)
{
    client = makeClient(&delegate);
    const QString callback = signInUpToTheCallback();
    client->handleGetFlickrOAuthURL(callback);
    ASSERT_TRUE(waitForAuthorizations(1));
    ASSERT_TRUE(delegate.authorizations[0].authorized);
    const QString key = client->session()->authToken.key();
    ASSERT_FALSE(key.isEmpty());
    // Reads the file itself rather than the defaults in memory, which would show the key before it
    // was written. A missing or unreadable file becomes an empty map, so the wait below just tries
    // again.
    const auto onDisk = [] {
        return platform::plist::readFile(platform::folders::defaultsFile())
            .value_or(QVariant())
            .toMap()
            .value(QStringLiteral("flickrSettings"))
            .toMap();
    };
    // Nothing in this test writes or synchronizes the settings; the client has to do so on its own
    // after the sign-in. The check polls because the write may follow the report.
    EXPECT_TRUE(waitFor([&] { return onDisk().value(QStringLiteral("authKey")).toString() == key; }, 20000));
    EXPECT_EQ(onDisk().value(QStringLiteral("authSecret")).toString(), client->session()->authToken.secret());
}

TEST_F(SignInTest, AnotherAccountNeverSeesTheListsOfTheLastOne)
{
    // The service signs in kMe. Lists cached for kMe stay; another account's go.
    int page = 0;
    // The first pass changes account and must lose the lists; the second signs the same user in
    // again and must keep them.
    for (const QString &before : {QStringLiteral("99999999@N01"), kMe}) {
        SCOPED_TRACE(before.toStdString());
        resetDefaults();
        storeSignIn(before);
        client = makeClient(&delegate);
        client->withCaches([](GRVReplyCaches &c) {
            c.store(GRVCache::favoritesDict, QStringLiteral("\"\" \"20\" \"1\""), QStringLiteral("their favourites"));
            c.addedFavoritesArray.append(QStringLiteral("1234"));
        });
        // The second pass shows that signing out alone does not empty the lists. Whether they go
        // is settled by who signs in next.
        client->deAuthorize();
        delegate.authorizations.clear();
        // The browser is shared by both passes, so the page number goes on counting from 1 to 2
        // while the reports are cleared each time.
        client->handleGetFlickrOAuthURL(signInUpToTheCallback(++page));
        ASSERT_TRUE(waitForAuthorizations(1));
        EXPECT_TRUE(delegate.authorizations[0].authorized);
        // True only if both the stored reply and the list of added favourites survived.
        const bool kept = client->withCaches([](GRVReplyCaches &c) {
            return c.lookup(GRVCache::favoritesDict, QStringLiteral("\"\" \"20\" \"1\"")).has_value()
                && !c.addedFavoritesArray.isEmpty();
        });
        EXPECT_EQ(kept, before == kMe);
        // The client is finished and destroyed before the delegate is cleared, so that no late
        // report of this pass is counted in the next.
        ASSERT_TRUE(client->waitForWorkers(20000));
        client.reset();
        delegate.authorizations.clear();
    }
}

// ---- launch -----------------------------------------------------------------

TEST_F(SignInTest, AtLaunchAStoredTokenSignsInAndFetchesTheUser)
{
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored);
        resetDefaults();
        // The count of profile requests below is for this pass alone, so the log of the first must
        // not carry over.
        server.clearLog();
        if (stored)
            storeSignIn();
        // Declared before the client that reports to it, so it is destroyed after it.
        RecordingDelegate heard;
        auto launched = makeClient(&heard);
        launched->authorizeWithRights(QStringLiteral("read")); // the permission is always "delete"
        ASSERT_TRUE(waitFor([&] { return !heard.authorizations.isEmpty(); }, 20000));
        // Without this wait, a count of zero in the pass without a token might only mean that the
        // request had not been sent yet.
        ASSERT_TRUE(launched->waitForWorkers(20000));
        EXPECT_EQ(heard.authorizations[0].authorized, stored);
        // The reason is the same whether the check succeeds or not, so only the authorized flag
        // tells the two apart.
        EXPECT_EQ(heard.authorizations[0].reason.toString(), QStringLiteral("checkAuthorization"));
        EXPECT_EQ(launched->isAuthorized(), stored);
        EXPECT_EQ(launched->permissions(), stored ? QStringLiteral("delete") : QString());
        EXPECT_EQ(countOf("flickr.people.getInfo"), stored ? 1u : 0u);
        if (stored) {
            ASSERT_TRUE(launched->authorizedUser());
            EXPECT_EQ(launched->fullname(), QStringLiteral("Glimmora Tester"));
            EXPECT_EQ(launched->username(), QStringLiteral("glimmora tester"));
            // Signing out leaves nothing of the user, the granted permission included.
            launched->deAuthorize();
            EXPECT_FALSE(launched->isAuthorized());
            EXPECT_TRUE(launched->permissions().isEmpty());
            EXPECT_TRUE(launched->userID().isEmpty());
            EXPECT_FALSE(launched->authorizedUser());
        }
    }
}

TEST_F(SignInTest, TheUsersRecordPrunesOtherUsersOldListsRestoredAtLaunch)
{
    const double now = platform::clock::secondsSinceReferenceDate();
    const QString other = QStringLiteral("\"36140000@N00\" \"100\" \"1\"");
    const QString mine = QStringLiteral("\"%1\" \"100\" \"1\"").arg(kMe);
    // Builds a saved list as it would look after the given number of seconds, with one entry for
    // another user and one for kMe. The key starts with the user's id, which is what the pruning
    // can tell them apart by.
    const auto record = [&](const char *field, double age) {
        return QVariantMap{{QStringLiteral("timeOfCache"), now - age},
                           {QString::fromLatin1(field), QVariantMap{{other, QStringLiteral("theirs")}, {mine, QStringLiteral("mine")}}}};
    };
    storeSignIn();
    // Adds to the settings storeSignIn has just made; replacing them would lose the stored token.
    QVariantMap settings = platform::UserDefaults::standard().dictionaryForKey(QStringLiteral("flickrSettings"));
    settings.insert(QStringLiteral("searchesDictionary"), record("searchesDictionary", 10801)); // older than 3 hours
    settings.insert(QStringLiteral("groupsDict"), record("groupsDict", 25000));                 // younger than 7 hours
    // Seven hours are 25200 seconds, so this one is a second too old, while groupsDict at 25000
    // has 200 seconds to spare for a slow run.
    settings.insert(QStringLiteral("retrievedSetsDictionary"), record("retrievedSetsDictionary", 25201));
    platform::UserDefaults::standard().setObject(settings, QStringLiteral("flickrSettings"));

    client = makeClient(&delegate, true);
    client->authorizeWithRights(QStringLiteral("delete"));
    ASSERT_TRUE(waitForAuthorizations(1));
    // The pruning comes with the user's record, not with the restoring, so the profile request
    // must be made and its worker finished before the lists are examined.
    ASSERT_TRUE(waitFor([&] { return countOf("flickr.people.getInfo") >= 1; }, 20000));
    ASSERT_TRUE(client->waitForWorkers(20000));
    // An old list loses the other user's entry, keeps the user's own and has its stamp set to 0.
    // The younger list keeps both entries and its stamp.
    client->withCaches([&](GRVReplyCaches &c) {
        EXPECT_EQ(c.keys(GRVCache::searchesDictionary), QStringList{mine});
        EXPECT_EQ(c.stamp(GRVCache::searchesDictionary), 0);
        EXPECT_EQ(c.keys(GRVCache::groupsDict).size(), 2);
        EXPECT_GT(c.stamp(GRVCache::groupsDict), 0);
        EXPECT_EQ(c.keys(GRVCache::retrievedSetsDictionary), QStringList{mine});
        EXPECT_EQ(c.stamp(GRVCache::retrievedSetsDictionary), 0);
    });
}

TEST_F(SignInTest, AnOfflineLaunchKeepsTheSignInForTheNextLaunch)
{
    auto &defaults = platform::UserDefaults::standard();
    storeSignIn();
    // Stands for being offline: the token check can still succeed from what is stored, but the
    // profile never arrives.
    server.injectFault("flickr.people.getInfo", fakeflickr::Fault::drop());
    {
        auto launched = makeClient(&delegate);
        launched->authorizeWithRights(QStringLiteral("delete"));
        ASSERT_TRUE(waitForAuthorizations(1));
        EXPECT_TRUE(delegate.authorizations[0].authorized);
        ASSERT_TRUE(waitFor([&] { return countOf("flickr.people.getInfo") >= 1; }, 20000));
        ASSERT_TRUE(launched->waitForWorkers(20000));
        // The id comes from the stored settings, so the failed look-up may not wipe it; the write
        // below would otherwise save a sign-in without a user.
        EXPECT_EQ(launched->userID(), kMe);
        // The quit.
        launched->writeFlickrSettingsToUserDefaults();
        ASSERT_TRUE(defaults.synchronize());
    }
    const QVariantMap saved = defaults.dictionaryForKey(QStringLiteral("flickrSettings"));
    EXPECT_EQ(saved.value(QStringLiteral("ournsid")).toString(), kMe);
    EXPECT_EQ(saved.value(QStringLiteral("authKey")).toString(), QStringLiteral("stored-token"));
    EXPECT_EQ(saved.value(QStringLiteral("authSecret")).toString(), QStringLiteral("stored-secret"));

    // The next launch, back online.
    defaults.reloadFromDisk();
    server.clearFaults();
    RecordingDelegate heard;
    auto next = makeClient(&heard);
    // Known as soon as the client is built, before any request is made.
    EXPECT_EQ(next->userID(), kMe);
    EXPECT_EQ(next->session()->authToken.key(), QStringLiteral("stored-token"));
    next->authorizeWithRights(QStringLiteral("delete"));
    ASSERT_TRUE(waitFor([&] { return !heard.authorizations.isEmpty(); }, 20000));
    EXPECT_TRUE(heard.authorizations[0].authorized);
    ASSERT_TRUE(next->waitForWorkers(20000));
    EXPECT_EQ(next->fullname(), QStringLiteral("Glimmora Tester"));
}

// ---- several at once --------------------------------------------------------

TEST_F(SignInTest, SignInAndReadsRunTogether)
{
    storeSignIn();
    client = makeClient(&delegate);
    // Starts four reads that work without a sign-in, and two more that need one if asked. The flag
    // is off in the second half, where the reads run while the old token is already gone and the
    // new one not yet there.
    const auto reads = [&](bool needsSignIn) {
        if (needsSignIn) {
            client->flickrRetrieveContacts();
            client->flickrRetrieveOurGroups();
        }
        client->flickrUserIDForUsername(QStringLiteral("bees"));
        client->flickrUserWithUsernameOrUserID(QString(), QStringLiteral("36140000@N00"));
        client->flickrRetrieveGroupsForUser(QStringLiteral("36140000@N00"));
        client->flickrRetrieveContactsForUser(kMe);
    };
    // Results are filed under the name the delegate hears, which can differ from the method
    // called: flickrUserWithUsernameOrUserID reports as flickrUserWithUsername.
    const auto count = [&](const char *name) { return int(delegate.resultsNamed(QString::fromLatin1(name)).size()); };

    // The check of the stored token, the user's record and every read at once;
    // settings saved meanwhile on the main thread.
    client->authorizeWithRights(QStringLiteral("delete"));
    for (int i = 0; i < 3; ++i)
        reads(true);
    // The settings are written again on every poll, so that saving overlaps with workers changing
    // the client's state. The counts are compared for equality, so a result delivered twice runs
    // past 3 and can fail the wait.
    ASSERT_TRUE(waitFor([&] {
        client->writeFlickrSettingsToUserDefaults();
        return count("flickrRetrieveContacts") == 3 && count("flickrRetrieveOurGroups") == 3
               && count("flickrUserIDForUsername") == 3 && count("flickrUserWithUsername") == 3
               && count("flickrRetrieveGroupsForUser") == 3 && count("flickrRetrieveContactsForUser") == 3;
    }, 30000));
    ASSERT_TRUE(waitForAuthorizations(1));
    EXPECT_TRUE(delegate.authorizations[0].authorized);

    // A new sign-in while the reads that need none run.
    client->reauthorizeWithRights(QStringLiteral("delete"));
    for (int i = 0; i < 3; ++i)
        reads(false);
    // Waits for page 1: the check of the stored token above opens no page.
    const QString callback = followAuthorizationPage(waitForBrowser());
    client->handleGetFlickrOAuthURL(callback);
    // The counts include the first round, so 3 + 3 = 6 for the reads that ran twice, and 2
    // reports: the token check and the new sign-in.
    ASSERT_TRUE(waitFor([&] {
        client->writeFlickrSettingsToUserDefaults();
        return count("flickrUserIDForUsername") == 6 && count("flickrUserWithUsername") == 6
               && count("flickrRetrieveGroupsForUser") == 6 && count("flickrRetrieveContactsForUser") == 6
               && delegate.authorizations.size() == 2;
    }, 30000));
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_TRUE(delegate.errors.isEmpty());
    EXPECT_TRUE(delegate.authorizations[1].authorized);
    EXPECT_TRUE(client->isAuthorized());

    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrRetrieveContacts")))
        EXPECT_EQ(h.value.toList().size(), 4);
    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrRetrieveOurGroups")))
        EXPECT_EQ(h.value.toList().size(), 5);
    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrUserIDForUsername")))
        EXPECT_EQ(h.value.toList(), QVariantList{QStringLiteral("48600090482@N01")});
    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrUserWithUsername"))) {
        // An empty list gives an invalid QVariant here and so a null pointer, which the next line
        // turns into a test failure instead of a crash.
        const auto user = h.value.toList().value(0).value<std::shared_ptr<GRVflickrUser>>();
        ASSERT_TRUE(user);
        EXPECT_EQ(user->realname(), QStringLiteral("Ada Lovelace"));
    }
    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrRetrieveGroupsForUser")))
        EXPECT_EQ(h.value.toList().size(), 3);
    for (const Heard &h : delegate.resultsNamed(QStringLiteral("flickrRetrieveContactsForUser")))
        EXPECT_EQ(h.value.toList().size(), 4);
}
