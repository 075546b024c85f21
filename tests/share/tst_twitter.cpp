// The microblog client against the stand-in service on a loopback port.
#include "share/Twitter.h"

#include "client/ServiceAddresses.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/share/TwitterFixture.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthCheck.h"
#include "tools/fakeflickr/TwitterEndpoints.h"

#include <gtest/gtest.h>

using share::Twitter;
using sharetest::kSignInPath;
using sharetest::kStatusPath;

namespace {

// Records the delegate calls by name in the order they come, so a test can compare the whole list
// and notice a missing, doubled or extra call.
struct Outcomes : share::TwitterDelegate {
    QStringList heard;
    // Stays false once a single call has come from another thread.
    bool allOnMain = true;
    // The sender of the latest call; earlier senders are overwritten.
    Twitter *from = nullptr;
    void note(const char *what, Twitter *t)
    {
        heard << QString::fromLatin1(what);
        allOnMain = allOnMain && platform::isMainThread();
        from = t;
    }
    void twitterDidAuthorize(Twitter *t) override { note("authorized", t); }
    void twitterDidNotAuthorize(Twitter *t) override { note("notAuthorized", t); }
    void twitterDidPost(Twitter *t) override { note("posted", t); }
    void twitterDidNotPost(Twitter *t) override { note("notPosted", t); }
};

// The client under test is the one shared by the process, and outcomes is its usual delegate.
// Tests that need a certain stored token save it first and then let client() make the client.
class TwitterTest : public sharetest::TwitterFixture {
protected:
    // The defaults as written to the file.
    static QVariantMap savedDefaults()
    {
        // Reading the file and not the defaults in memory proves that the values were really
        // saved. Without a readable file the map is empty, and the comparisons fail on empty
        // strings.
        const std::optional<QVariant> file = platform::plist::readFile(platform::folders::defaultsFile());
        return file ? file->toMap() : QVariantMap();
    }
    // Each call also makes outcomes the delegate again, so a test that listens with another
    // delegate must not come through here until it is done.
    Twitter *client() { return Twitter::twitterWithDelegate(&outcomes); }
    // Goes through client(), and so resets the delegate as well.
    bool settle() { return client()->waitForWorkers(20000); }
    // Returns after the workers have finished, so callers can check requests and outcomes at once.
    // The assertion leaves just this helper; a caller goes on after a failed wait.
    void signIn(const QString &name, const QString &password)
    {
        Twitter *t = client();
        t->setUsername(name);
        t->setPassword(password);
        t->authorize();
        ASSERT_TRUE(settle());
    }

    Outcomes outcomes;
};

TEST_F(TwitterTest, SignInSendsTheCredentialsEncodedOnceAndKeepsTheToken)
{
    account.token = "T";
    account.tokenSecret = "S";
    standIn->setAccount(account);
    signIn(QStringLiteral("alice@example.org"), QStringLiteral("p&ss wörd"));

    const auto requests = server.requestsFor(kSignInPath);
    ASSERT_EQ(requests.size(), 1u);
    const fakeflickr::LoggedRequest &r = requests.front();
    EXPECT_EQ(r.httpMethod, "POST");
    // The ampersand becomes %26, the space %20 and the ö its two UTF-8 bytes, %C3%B6. Encoding
    // twice would turn %26 into %2526, which the decoding check below would also catch.
    EXPECT_EQ(r.body, "x_auth_mode=client_auth&x_auth_password=p%26ss%20w%C3%B6rd&x_auth_username=alice%40example.org");
    const fakeflickr::ParamList expected{
        {"x_auth_mode", "client_auth"}, {"x_auth_password", "p&ss w\xc3\xb6rd"}, {"x_auth_username", "alice@example.org"}};
    EXPECT_EQ(fakeflickr::parseFormEncoded(r.body), expected);
    EXPECT_EQ(standIn->signIns(), 1);
    // The header lines in their order: the authorization first, then the client's three.
    std::vector<std::pair<std::string, std::string>> named;
    // rfind() with position 0 matches at the start of the name only, so it works as a prefix test.
    // The loop keeps the order in which the headers were received.
    for (const auto &[name, value] : r.headers)
        if (name == "Authorization" || name.rfind("X-Twitter-Client", 0) == 0)
            named.emplace_back(name, name == "Authorization" ? value.substr(0, 6) : value);
    const std::vector<std::pair<std::string, std::string>> headers{{"Authorization", "OAuth "},
                                                                   {"X-Twitter-Client", "glimmora"},
                                                                   {"X-Twitter-Client-Version", "1.9.3"},
                                                                   {"X-Twitter-Client-URL", "https://www.glimmora.org"}};
    EXPECT_EQ(named, headers);
    // Signing in is what fetches the token, so the request has none to name yet.
    EXPECT_EQ(r.oauth.count("oauth_token"), 0u);

    EXPECT_EQ(outcomes.heard, QStringList{QStringLiteral("authorized")});
    EXPECT_TRUE(outcomes.allOnMain);
    const QVariantMap saved = savedDefaults();
    EXPECT_EQ(saved.value(QStringLiteral("twitterToken")).toString(), QStringLiteral("T"));
    EXPECT_EQ(saved.value(QStringLiteral("twitterTokenSecret")).toString(), QStringLiteral("S"));
    EXPECT_EQ(saved.value(QStringLiteral("twitterUsername")).toString(), QStringLiteral("alice@example.org"));
    EXPECT_EQ(client()->credentials().token, QStringLiteral("T"));
    EXPECT_EQ(client()->credentials().secret, QStringLiteral("S"));
}

TEST_F(TwitterTest, ReplyFieldsAreCutAtTheNextAmpersand)
{
    server.setPathHandler(kSignInPath, [](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
        // The token is followed by further fields, so a parser that took the rest of the reply
        // would store tok-1&oauth_token_secret=... as the token.
        return fakeflickr::reply("oauth_token=tok-1&oauth_token_secret=sec%2F2&user_id=7&screen_name=alice");
    });
    signIn(QStringLiteral("a"), QStringLiteral("b"));
    EXPECT_EQ(outcomes.heard, QStringList{QStringLiteral("authorized")});
    EXPECT_EQ(client()->credentials().token, QStringLiteral("tok-1"));
    // The value is kept as it was sent: sec%2F2 is not decoded to sec/2.
    EXPECT_EQ(client()->credentials().secret, QStringLiteral("sec%2F2"));
}

TEST_F(TwitterTest, FailedSignInsReportAndKeepThePreviousToken)
{
    struct Case {
        const char *name;
        std::function<void(fakeflickr::Server &)> arrange;
        const char *password;
    };
    // Builds the arrange step of a case. Body and status are captured by value in both inner
    // functions, as they run after this call has returned.
    const auto answer = [](std::string body, int status) {
        return [body, status](fakeflickr::Server &s) {
            s.setPathHandler(kSignInPath, [body, status](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
                fakeflickr::Reply r = fakeflickr::reply(body);
                r.status = status;
                return r;
            });
        };
    };
    const std::vector<Case> cases{
        {"only the secret", answer("oauth_token_secret=S&user_id=1", 200), "p&ss wörd"},
        {"wrong password", [](fakeflickr::Server &) {}, "wrong"},
        {"empty reply", answer("", 200), "p&ss wörd"},
        {"empty token", answer("oauth_token=&oauth_token_secret=S", 200), "p&ss wörd"},
        {"dropped connection",
         [](fakeflickr::Server &s) { s.injectFault(kSignInPath, fakeflickr::Fault::drop()); }, "p&ss wörd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case keeps its handlers, faults and request count apart from the other
        // cases, so the count of one below holds for this case alone.
        fakeflickr::Server own;
        ASSERT_TRUE(own.start());
        fakeflickr::installTwitterEndpoints(own, account);
        service::setBaseURL(QString::fromStdString(own.baseUrl()));
        // Runs after the endpoints are installed, because the case's own answer has to take the
        // place of theirs.
        c.arrange(own);
        saveToken(QStringLiteral("OLD"), QStringLiteral("OLDSECRET"));
        // Drops the client left from before, so that signIn() makes one that starts with the OLD
        // pair just saved.
        Twitter::releaseShared();
        outcomes.heard.clear();
        signIn(QStringLiteral("alice@example.org"), QString::fromUtf8(c.password));
        // One request even for the dropped connection: a failed sign-in is not tried again.
        EXPECT_EQ(own.requestsFor(kSignInPath).size(), 1u);
        EXPECT_EQ(outcomes.heard, QStringList{QStringLiteral("notAuthorized")});
        EXPECT_EQ(client()->credentials().token, QStringLiteral("OLD"));
        EXPECT_EQ(client()->credentials().secret, QStringLiteral("OLDSECRET"));
        EXPECT_EQ(savedDefaults().value(QStringLiteral("twitterToken")).toString(), QStringLiteral("OLD"));
        // The client goes before own, which is destroyed at the end of this round.
        Twitter::releaseShared();
    }
}

TEST_F(TwitterTest, SignInWithoutNameOrPasswordSendsNothing)
{
    // One field is filled and the other empty, each way round, so that a check of just one of them
    // would be noticed.
    for (const auto &[name, password] : {std::pair{"alice", ""}, std::pair{"", "pw"}}) {
        Twitter *t = client();
        t->setUsername(QString::fromLatin1(name));
        t->setPassword(QString::fromLatin1(password));
        t->authorize();
        ASSERT_TRUE(settle());
    }
    // An outcome may still be queued for the main thread. Without running the queue, an empty list
    // would prove nothing.
    platform::drainMainQueue();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(outcomes.heard.isEmpty());
}

TEST_F(TwitterTest, PostingSendsTheTextEncodedOnceAndSignedWithTheToken)
{
    saveStandInsToken();
    const QString text = QStringLiteral("Grüße & 100% <3");
    client()->postUpdate(text);
    ASSERT_TRUE(settle());

    EXPECT_EQ(outcomes.heard, QStringList{QStringLiteral("posted")});
    ASSERT_EQ(standIn->statuses().size(), 1u);
    EXPECT_EQ(QString::fromStdString(standIn->statuses().front()), text);
    const auto requests = server.requestsFor(kStatusPath);
    ASSERT_EQ(requests.size(), 1u);
    // The ü becomes %C3%BC, the ß %C3%9F, the ampersand %26, the percent sign %25 and the
    // less-than sign %3C; letters and digits stay. An ampersand left bare would cut the status
    // short at the server.
    EXPECT_EQ(requests.front().body, "status=Gr%C3%BC%C3%9Fe%20%26%20100%25%20%3C3");
    EXPECT_EQ(requests.front().oauth.at("oauth_token"), account.token);
    EXPECT_EQ(requests.front().header("X-Twitter-Client"), "glimmora");
}

TEST_F(TwitterTest, PostOutcomesFollowTheReply)
{
    struct Case {
        const char *name;
        std::function<void(fakeflickr::Server &)> arrange;
        const char *heard;
    };
    const auto answer = [](std::string body) {
        return [body](fakeflickr::Server &s) {
            s.setPathHandler(kStatusPath, [body](const fakeflickr::LoggedRequest &, fakeflickr::Server &) {
                return fakeflickr::reply(body);
            });
        };
    };
    // Success is read from the reply's body: a created_at field in either case counts as posted,
    // while an error text or an empty body does not.
    const std::vector<Case> cases{
        {"upper-case field", answer("<status><CREATED_AT>now</CREATED_AT></status>"), "posted"},
        {"other reply", answer("<hash><error>Status is a duplicate.</error></hash>"), "notPosted"},
        {"empty reply", answer(""), "notPosted"},
        {"refused signature", [](fakeflickr::Server &) {}, "notPosted"},
        {"dropped connection", [](fakeflickr::Server &s) { s.injectFault(kStatusPath, fakeflickr::Fault::drop()); },
         "notPosted"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fakeflickr::Server own;
        ASSERT_TRUE(own.start());
        fakeflickr::TwitterAccount other = account;
        other.tokenSecret = "another secret";
        // The case is picked out by its name, so renaming it in the table means changing it here
        // too. This server knows the same token with another secret, so the signature it computes
        // differs from the client's.
        fakeflickr::installTwitterEndpoints(own, std::string(c.name) == "refused signature" ? other : account);
        service::setBaseURL(QString::fromStdString(own.baseUrl()));
        c.arrange(own);
        saveStandInsToken();
        Twitter::releaseShared();
        outcomes.heard.clear();
        client()->postUpdate(QStringLiteral("hello"));
        ASSERT_TRUE(settle());
        // Exactly one request, also after a dropped connection: posting again on its own could
        // publish a text twice.
        EXPECT_EQ(own.requestsFor(kStatusPath).size(), 1u);
        EXPECT_EQ(outcomes.heard, QStringList{QString::fromLatin1(c.heard)});
        Twitter::releaseShared();
    }
}

TEST_F(TwitterTest, NothingIsPostedBeforeSignIn)
{
    client()->postUpdate(QStringLiteral("hello"));
    // The null text goes the same way as the real one: no request and no outcome.
    client()->postUpdate(QString());
    ASSERT_TRUE(settle());
    platform::drainMainQueue();
    EXPECT_EQ(server.requestCount(), 0u);
    EXPECT_TRUE(outcomes.heard.isEmpty());
}

TEST_F(TwitterTest, OneClientReportsToTheLatestDelegate)
{
    saveStandInsToken();
    Twitter *first = client();
    Outcomes later;
    Twitter *second = Twitter::twitterWithDelegate(&later);
    EXPECT_EQ(first, second);
    second->postUpdate(QStringLiteral("hello"));
    // Waits on the client directly, since settle() would make outcomes the delegate again and the
    // post could report there.
    ASSERT_TRUE(second->waitForWorkers(20000));
    EXPECT_TRUE(outcomes.heard.isEmpty());
    EXPECT_EQ(later.heard, QStringList{QStringLiteral("posted")});
    EXPECT_EQ(later.from, second);
}

// The client goes while a post waits for its reply: the post is cancelled
// and its outcome told to no one (the client is going away).
TEST_F(TwitterTest, AClientReleasedDuringAPostTellsNoOne)
{
    saveStandInsToken();
    // The reply is held back far longer than the test runs, so the post cannot finish by itself
    // before the client is released.
    server.injectFault(kStatusPath, fakeflickr::Fault::delay(60000), 1);
    client()->postUpdate(QStringLiteral("hello"));
    // Once the server has logged the request, the post is surely under way. Releasing earlier
    // might just drop a post that had not started.
    ASSERT_TRUE(testsupport::waitFor([this] { return !server.requestsFor(kStatusPath).empty(); }, 20000));
    Twitter::releaseShared(); // cancels the post and waits for it
    // Runs whatever the cancelled post may have queued for the main thread, so the empty list
    // below means something.
    platform::drainMainQueue();
    EXPECT_TRUE(outcomes.heard.isEmpty()) << outcomes.heard.join(u',').toStdString();
    // Lets go of the held reply, so that it does not wait out its 60 seconds.
    server.releaseDelayedReplies();
}

// Sign-ins that replace the token while posts read it (ThreadSanitizer shows
// a race on the pair); every post is signed with a pair the stand-in knows.
TEST_F(TwitterTest, PostsDuringASignInSignWithOneWholePair)
{
    account.token = "new-token";
    account.tokenSecret = "new-secret";
    standIn->setAccount(account);
    // The saved pair equals the one the sign-in will return, so a post is accepted whether it runs
    // before or after the token is replaced. Only a mix of two pairs or a damaged one would be
    // refused.
    saveToken(QStringLiteral("new-token"), QStringLiteral("new-secret"));
    Twitter *t = client();
    t->setUsername(QString::fromStdString(account.username));
    t->setPassword(QString::fromStdString(account.password));
    // No wait between the calls, so sign-ins and posts can overlap on the workers.
    for (int i = 0; i < 4; ++i) {
        t->authorize();
        t->postUpdate(QStringLiteral("post %1").arg(i));
    }
    ASSERT_TRUE(settle());
    // Counts and not the order are compared, since the workers may finish in any order.
    EXPECT_EQ(outcomes.heard.count(QStringLiteral("posted")), 4);
    EXPECT_EQ(outcomes.heard.count(QStringLiteral("authorized")), 4);
}

} // namespace
