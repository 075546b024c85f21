#include "client/GRVflickr.h"
#include "client/ServiceAddresses.h"
#include "client/ServiceDefaults.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Folders.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Workers.h"
#include "tests/support/TestSupport.h"
#include "tools/fakeflickr/FakeFlickr.h"

#include <QDate>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>

using platform::UserDefaults;
using testsupport::waitFor;

namespace {

struct Heard {
    QString method;
    QVariant value;
    bool onMain = false;
};

class RecordingDelegate : public GRVflickrDelegate {
public:
    QList<Heard> results;
    QList<Heard> errors;
    void flickrMethodReturnedResults(const QString &method, const QVariant &value) override
    {
        results.append({method, value, platform::isMainThread()});
    }
    void flickrEncounteredErrorWithMethod(const QVariant &error, const QString &method) override
    {
        errors.append({method, error, platform::isMainThread()});
    }
};

void resetDefaults()
{
    QFile::remove(platform::folders::defaultsFile());
    QFile::remove(UserDefaults::standard().previousCopyPath());
    UserDefaults::standard().reloadFromDisk();
    service::registerServiceDefaults(UserDefaults::standard());
}

class ClientTest : public ::testing::Test {
protected:
    explicit ClientTest(fakeflickr::Server::Options options = {})
        : server(std::move(options))
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(server.start());
        service::setBaseURL(QString::fromStdString(server.baseUrl()));
        resetDefaults();
    }
    void TearDown() override { service::setBaseURL(QString()); }

    std::unique_ptr<GRVflickr> makeClient(GRVflickrDelegate *delegate = nullptr, bool loadCache = false)
    {
        return GRVflickr::initWithAPIKey(QString::fromStdString(server.options().consumerKey),
                                         QString::fromStdString(server.options().consumerSecret), delegate, loadCache);
    }

    // Runs a call on a worker of the client, as the operations do.
    std::optional<QString> onWorker(GRVflickr &client, const QString &method, const GRVParameters &params = {},
                                    GRVflickr::Form form = GRVflickr::Form::Get)
    {
        std::optional<QString> reply;
        std::atomic<bool> done{false};
        client.detachNewThread([&] {
            reply = client.executeMethod(method, params, form);
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 15000));
        client.waitForWorkers(5000);
        return reply;
    }

    // A setter as the service has it (write permission, POST only), and a
    // stored sign-in with that permission.
    void installTagSetter()
    {
        fakeflickr::MethodSpec setter;
        setter.requiresPost = true;
        setter.needsPerms = "write";
        setter.required = {"photo_id", "tags"};
        setter.handler = [](const fakeflickr::MethodCall &call) {
            fakeflickr::Reply r;
            r.body = fakeflickr::rspOk("<tags>" + fakeflickr::xmlEscape(call.param("tags")) + "</tags>\n");
            return r;
        };
        server.setMethod("flickr.photos.setTags", setter);
        server.addAccessToken("72157-token", "tok/secret", "12037949@N01", "write");
        UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), QStringLiteral("12037949@N01")},
                                                       {QStringLiteral("authKey"), QStringLiteral("72157-token")},
                                                       {QStringLiteral("authSecret"), QStringLiteral("tok/secret")}},
                                           QStringLiteral("flickrSettings"));
    }

    fakeflickr::Server server;
};

class SecretWithSymbols : public ClientTest {
protected:
    static fakeflickr::Server::Options options()
    {
        fakeflickr::Server::Options o;
        o.consumerSecret = "s3cr3t/with%sign";
        return o;
    }
    SecretWithSymbols()
        : ClientTest(options())
    {
    }
};

} // namespace

// ---- the signed call --------------------------------------------------------

TEST_F(SecretWithSymbols, EchoReachesTheServiceAsOneSignedGet)
{
    testsupport::LogCapture log;
    auto client = makeClient();
    ASSERT_TRUE(client);
    const auto reply = onWorker(*client, QStringLiteral("flickr.test.echo"), {{QStringLiteral("a"), QStringLiteral("x y")}});
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains(QLatin1String("<a>x y</a>")));
    EXPECT_FALSE(GRVflickr::responseContainsError(reply).isError);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &r = requests[0];
    EXPECT_EQ(r.httpMethod, "GET");
    EXPECT_EQ(r.path, "/services/rest");
    EXPECT_EQ(r.param("method"), "flickr.test.echo");
    EXPECT_EQ(r.param("format"), "rest");
    EXPECT_EQ(r.param("a"), "x y");
    EXPECT_EQ(r.params.size(), 3u);

    const QString header = QString::fromStdString(r.authorization);
    EXPECT_TRUE(header.startsWith(QLatin1String("OAuth realm=\"\", oauth_consumer_key=\"")));
    EXPECT_TRUE(header.contains(QStringLiteral("oauth_consumer_key=\"%1\"").arg(client->apiKey())));
    EXPECT_TRUE(header.contains(QLatin1String("oauth_signature_method=\"PLAINTEXT\"")));
    // enc(secret) then "&", encoded once more for the header: "/" -> %2F -> %252F, "%" -> %25 -> %2525, "&" -> %26.
    EXPECT_TRUE(header.contains(QLatin1String("oauth_signature=\"s3cr3t%252Fwith%2525sign%26\""))) << header.toStdString();
    EXPECT_TRUE(header.contains(QLatin1String("oauth_version=\"1.0\"")));
    EXPECT_FALSE(header.contains(QLatin1String("oauth_token")));
    const auto nonce = QRegularExpression(QStringLiteral("oauth_nonce=\"([^\"]*)\"")).match(header).captured(1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(nonce)
                    .hasMatch())
        << nonce.toStdString();

    EXPECT_TRUE(log.contains(QStringLiteral("executeMethod: flickr.test.echo")));
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains(QLatin1String("s3cr3t"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1String("oauth_signature"))) << line.toStdString();
    }
}

TEST_F(ClientTest, WithoutParametersTheQueryHoldsMethodAndFormatOnly)
{
    auto client = makeClient();
    EXPECT_FALSE(client->executeMethod(QString()));
    EXPECT_EQ(server.requestCount(), 0u);
    ASSERT_TRUE(onWorker(*client, QStringLiteral("flickr.test.echo")));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests()[0].params.size(), 2u);
}

TEST_F(ClientTest, AStoredTokenSignsTheCall)
{
    server.addAccessToken("72157-token", "tok/secret", "12037949@N01");
    UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), QStringLiteral("12037949@N01")},
                                                   {QStringLiteral("authKey"), QStringLiteral("72157-token")},
                                                   {QStringLiteral("authSecret"), QStringLiteral("tok/secret")}},
                                       QStringLiteral("flickrSettings"));
    auto client = makeClient();
    testsupport::LogCapture log;
    const auto reply = onWorker(*client, QStringLiteral("flickr.test.echo"));
    ASSERT_TRUE(reply);
    EXPECT_FALSE(GRVflickr::responseContainsError(reply).isError) << reply->toStdString();
    const QString header = QString::fromStdString(server.requests()[0].authorization);
    EXPECT_TRUE(header.contains(QLatin1String("oauth_token=\"72157-token\", oauth_signature_method"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QLatin1String("%26tok%252Fsecret\"")));
    // The log names the method and keeps the token's secret out.
    EXPECT_TRUE(log.contains(QStringLiteral("executeMethod: flickr.test.echo")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("tok/secret")) || line.contains(QLatin1String("tok%2Fsecret"))) << line.toStdString();
}

TEST_F(ClientTest, ASetterGoesAsOneSignedPostWithItsParametersInTheBody)
{
    installTagSetter();
    auto client = makeClient();
    const GRVParameters params{{QStringLiteral("photo_id"), QStringLiteral("42")},
                               {QStringLiteral("tags"), QStringLiteral("a&b=c \"New York\" caf\u00e9 +%")}};

    // Sent as a read, the service refuses it.
    const auto refused = onWorker(*client, QStringLiteral("flickr.photos.setTags"), params);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->contains(QLatin1String("<err code=\"3\""))) << refused->toStdString();

    testsupport::LogCapture log;
    server.clearLog();
    const auto reply = onWorker(*client, QStringLiteral("flickr.photos.setTags"), params, GRVflickr::Form::Post);
    ASSERT_TRUE(reply);
    EXPECT_FALSE(GRVflickr::responseContainsError(reply).isError) << reply->toStdString();
    EXPECT_TRUE(reply->contains(QStringLiteral("<tags>a&amp;b=c &quot;New York&quot; caf\u00e9 +%</tags>")))
        << reply->toStdString();

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto &r = requests[0];
    EXPECT_EQ(r.httpMethod, "POST");
    EXPECT_EQ(r.path, "/services/rest");
    EXPECT_EQ(r.query, "");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.param("method"), "flickr.photos.setTags");
    EXPECT_EQ(r.param("format"), "rest");
    EXPECT_EQ(r.param("photo_id"), "42");
    EXPECT_EQ(r.param("tags"), "a&b=c \"New York\" caf\u00e9 +%");
    EXPECT_EQ(r.params.size(), 4u);
    // Every parameter is encoded in the body, nothing of it is left plain.
    EXPECT_NE(r.body.find("tags=a%26b%3Dc%20%22New%20York%22%20caf%C3%A9%20%2B%25"), std::string::npos) << r.body;
    EXPECT_NE(r.authorization.find("oauth_token=\"72157-token\""), std::string::npos);
    EXPECT_TRUE(log.contains(QStringLiteral("executeMethod: flickr.photos.setTags")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("tok/secret")) || line.contains(QLatin1String("tok%2Fsecret")));

    // The same time-out as a read: a setter that does not answer in time has no reply.
    client->setRequestTimeoutMs(300);
    server.injectFault("flickr.photos.setTags", fakeflickr::Fault::delay(3000), 1);
    EXPECT_FALSE(onWorker(*client, QStringLiteral("flickr.photos.setTags"), params, GRVflickr::Form::Post));
}

// A reply that trickles in without a length never lets the idle bound end the
// call: the deadline does, for the signed call and the older one alike.
TEST_F(ClientTest, ARestCallWhoseReplyTricklesOnEndsAtItsDeadline)
{
    installTagSetter();
    auto client = makeClient();
    client->setRequestDeadlineMs(2000);
    const GRVParameters params{{QStringLiteral("photo_id"), QStringLiteral("42")},
                               {QStringLiteral("tags"), QStringLiteral("a b")}};
    for (const char *method : {"flickr.photos.setTags", "flickr.test.echo"}) {
        SCOPED_TRACE(method);
        server.clearFaults();
        // 40 parts a quarter of a second apart: 10 s in all, never idle for long.
        server.injectFault(method, fakeflickr::Fault::drip(40, 250));
        server.injectFault(method, fakeflickr::Fault::noContentLength());
        std::optional<QString> reply = QStringLiteral("unset");
        std::atomic<bool> done{false};
        const QString name = QString::fromLatin1(method);
        client->detachNewThread([&] {
            if (name == QLatin1String("flickr.test.echo"))
                reply = client->executeMethod(QUrl(QString::fromStdString(server.baseUrl())
                                                   + QStringLiteral("/services/rest?method=flickr.test.echo")));
            else
                reply = client->executeMethod(name, params, GRVflickr::Form::Post);
            done = true;
        });
        ASSERT_TRUE(waitFor([&] { return done.load(); }, 30000));
        ASSERT_TRUE(client->waitForWorkers(5000));
        EXPECT_FALSE(reply) << reply.value_or(QString()).toStdString();
    }
    // Without the faults the same calls are answered.
    server.clearFaults();
    EXPECT_TRUE(onWorker(*client, QStringLiteral("flickr.photos.setTags"), params, GRVflickr::Form::Post));
}

TEST_F(ClientTest, TheOlderCallByAddressLogsOnlyItsMethod)
{
    RecordingDelegate delegate;
    auto client = makeClient(&delegate);
    testsupport::LogCapture log;
    const QUrl url(QString::fromStdString(server.baseUrl())
                   + QStringLiteral("/services/rest?format=rest&method=flickr.test.echo&auth_token=72157-secret-token"
                                    "&api_sig=0123456789abcdef"));
    server.injectFault("flickr.test.echo", fakeflickr::Fault::drop(), 1);
    std::optional<QString> reply = QStringLiteral("unset");
    client->detachNewThread([&] { reply = client->executeMethod(url); });
    ASSERT_TRUE(client->waitForWorkers(20000));
    EXPECT_FALSE(reply);
    ASSERT_TRUE(waitFor([&] { return !delegate.errors.isEmpty(); }));
    EXPECT_EQ(delegate.errors[0].method, QStringLiteral("flickr.test.echo"));
    EXPECT_TRUE(log.contains(QStringLiteral("executeMethod: flickr.test.echo")));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("secret-token")) || line.contains(QLatin1String("0123456789abcdef")))
            << line.toStdString();
}

// ---- failures ---------------------------------------------------------------

TEST_F(ClientTest, ServiceErrorsAndBrokenRepliesReachTheDelegateOnTheMainThread)
{
    using fakeflickr::Fault;
    struct Case {
        const char *name;
        Fault fault;
        QString expected;
    };
    const Case cases[] = {
        {"service error", Fault::serviceError(98, "Invalid auth token"), QStringLiteral("Invalid auth token")},
        {"dropped connection", Fault::drop(), QStringLiteral("noresponse")},
        {"truncated body", Fault::truncated(), QStringLiteral("noresponse")},
        {"time-out", Fault::delay(3000), QStringLiteral("noresponse")},
    };
    RecordingDelegate delegate;
    auto client = makeClient(&delegate);
    client->setRequestTimeoutMs(500);
    for (const Case &c : cases) {
        server.clearFaults();
        server.injectFault("flickr.test.echo", c.fault);
        delegate.errors.clear();
        client->detachNewThread([&client] {
            const auto reply = client->executeMethod(QStringLiteral("flickr.test.echo"));
            const GRVResponseCheck check = GRVflickr::responseContainsError(reply);
            if (check.isError)
                client->performOnMainThread(&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
                                            {check.errorText(reply.value_or(QString())), QStringLiteral("flickrTest")});
        });
        ASSERT_TRUE(waitFor([&] { return !delegate.errors.isEmpty(); }, 10000)) << c.name;
        EXPECT_EQ(delegate.errors[0].value.toString(), c.expected) << c.name;
        EXPECT_EQ(delegate.errors[0].method, QStringLiteral("flickrTest"));
        EXPECT_TRUE(delegate.errors[0].onMain) << c.name;
    }
}

TEST_F(ClientTest, AnHttpErrorStatusStillHandsOverTheBody)
{
    server.injectFault("flickr.test.echo", fakeflickr::Fault::httpStatus(500));
    auto client = makeClient();
    const auto reply = onWorker(*client, QStringLiteral("flickr.test.echo"));
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->contains(QLatin1String("<method>flickr.test.echo</method>")));
}

TEST_F(ClientTest, NoWorkerOutlivesTheClient)
{
    server.injectFault("flickr.test.echo", fakeflickr::Fault::delay(20000));
    RecordingDelegate delegate;
    auto client = makeClient(&delegate);
    std::atomic<int> started{0};
    GRVflickr *raw = client.get();
    for (int i = 0; i < 3; ++i) {
        client->detachNewThread([raw, &started] {
            ++started;
            const auto reply = raw->executeMethod(QStringLiteral("flickr.test.echo"));
            raw->performOnMainThread(&GRVflickr::sendDelegateFlickrMethodReturnedResult,
                                        {QStringLiteral("flickrTest"), reply.value_or(QString())});
        });
    }
    ASSERT_TRUE(waitFor([&] { return started == 3 && server.requestCount() == 3; }));
    const auto before = std::chrono::steady_clock::now();
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(platform::runningWorkers(), 0);
    EXPECT_EQ(GRVflickr::sharedFlickr(), nullptr);
    testsupport::spin(50);
    EXPECT_TRUE(delegate.results.isEmpty()); // relays of a gone client are dropped
}

TEST(ResponseCheck, FindsTheServiceMessage)
{
    struct Case {
        std::optional<QString> reply;
        bool isError;
        QString text;
    };
    const QString withMsg = QStringLiteral("<rsp stat=\"fail\">\n\t<err code=\"98\" msg=\"Invalid auth token\" />\n</rsp>");
    const Case cases[] = {
        {std::nullopt, true, QStringLiteral("noresponse")},
        {QStringLiteral("<rsp stat=\"ok\"><photos/></rsp>"), false, QString()},
        {QStringLiteral("<err code=\"1\" />"), true, QStringLiteral("<")},
        {withMsg, true, QStringLiteral("Invalid auth token")},
        {QStringLiteral("<err code=\"2\" msg=\"runs to the end"), true, QStringLiteral("runs to the end")},
        {QStringLiteral("<err code=\"3\" msg=\"\" />"), true, QString()},
    };
    for (const Case &c : cases) {
        const GRVResponseCheck check = GRVflickr::responseContainsError(c.reply);
        EXPECT_EQ(check.isError, c.isError);
        EXPECT_EQ(check.errorText(c.reply.value_or(QString())), c.text);
    }
    const GRVResponseCheck ok = GRVflickr::responseContainsError(QStringLiteral("<rsp/>"));
    EXPECT_EQ(ok.location, 0);
    EXPECT_EQ(ok.length, 0);
    const GRVResponseCheck bare = GRVflickr::responseContainsError(QStringLiteral("<err code=\"1\" />"));
    EXPECT_EQ(bare.location, 0);
    EXPECT_EQ(bare.length, 1);
}

// ---- relays -----------------------------------------------------------------

TEST_F(ClientTest, RelaysDeliverToTheCarriedReceiverOrTheDelegate)
{
    RecordingDelegate delegate;
    RecordingDelegate receiver;
    auto client = makeClient(&delegate);
    auto carried = [](GRVflickrDelegate *r) { return QVariant::fromValue(GRVflickrDelegateRef(r)); };

    struct Case {
        GRVflickr::Relay relay;
        QVariantList args;
        int toDelegate; // results + errors heard by the delegate
        int toReceiver;
    };
    const Case cases[] = {
        {&GRVflickr::sendDelegateFlickrMethodReturnedResult,
         {QStringLiteral("flickrCreateGallery"), QStringLiteral("g1"), carried(&receiver)}, 0, 1},
        {&GRVflickr::sendDelegateFlickrMethodReturnedResult,
         {QStringLiteral("flickrRetrieveGalleriesForUserID"), QVariantList{}, carried(&receiver)}, 0, 1},
        {&GRVflickr::sendDelegateFlickrMethodReturnedResult,
         {QStringLiteral("flickrRecentPhotos"), QVariantList{}, carried(&receiver)}, 1, 0},
        // The delegate tells the user; the receiver that asked stops waiting.
        {&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
         {QStringLiteral("noresponse"), QStringLiteral("flickrCreateGallery"), carried(&receiver)}, 1, 1},
        {&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
         {QStringLiteral("noresponse"), QStringLiteral("flickrCreateGallery"), carried(&delegate)}, 1, 0},
        {&GRVflickr::sendDelegateFlickrEncounteredErrorWithMethod,
         {QStringLiteral("noresponse"), QStringLiteral("flickrRetrievePhotoSetsForUserWithUserID"), carried(&receiver)}, 0, 1},
        {&GRVflickr::sendCustomDelegateFlickrMethodReturnedResult,
         {QStringLiteral("flickrRecentPhotos"), QVariantList{}, carried(&receiver)}, 0, 1},
    };
    for (const Case &c : cases) {
        delegate.results.clear();
        delegate.errors.clear();
        receiver.results.clear();
        receiver.errors.clear();
        client->detachNewThread([&client, &c] { client->performOnMainThread(c.relay, c.args); });
        client->waitForWorkers(5000);
        testsupport::spin(10);
        EXPECT_EQ(delegate.results.size() + delegate.errors.size(), c.toDelegate) << c.args[0].toString().toStdString();
        EXPECT_EQ(receiver.results.size() + receiver.errors.size(), c.toReceiver) << c.args[0].toString().toStdString();
        for (const auto &h : receiver.results + receiver.errors + delegate.results + delegate.errors)
            EXPECT_TRUE(h.onMain);
    }
    ASSERT_EQ(delegate.errors.size(), 0);
}

TEST_F(ClientTest, AReceiverGoneBeforeDeliveryIsSkipped)
{
    RecordingDelegate delegate;
    auto client = makeClient(&delegate);
    auto *receiver = new RecordingDelegate;
    client->performOnMainThread(&GRVflickr::sendDelegateFlickrMethodReturnedResult,
                                {QStringLiteral("flickrCreateGallery"), QStringLiteral("g1"),
                                 QVariant::fromValue(GRVflickrDelegateRef(receiver))});
    delete receiver;
    testsupport::spin(20);
    EXPECT_TRUE(delegate.results.isEmpty());

    auto gone = std::make_unique<RecordingDelegate>();
    auto orphan = makeClient(gone.get());
    orphan->performOnMainThread(&GRVflickr::sendDelegateFlickrDidAuthorizeErrorReason, {true, QVariant(), QVariant()});
    gone.reset();
    testsupport::spin(20); // nothing to deliver to, nothing crashes
    EXPECT_EQ(orphan->delegate(), nullptr);
}

// ---- construction, settings and sign-out ------------------------------------

TEST_F(ClientTest, ConstructionNeedsKeyAndSecretAndBecomesTheSharedClient)
{
    EXPECT_FALSE(GRVflickr::initWithAPIKey(QString(), QStringLiteral("s"), nullptr, false));
    EXPECT_FALSE(GRVflickr::initWithAPIKey(QStringLiteral("k"), QString(), nullptr, false));
    auto first = makeClient();
    EXPECT_EQ(GRVflickr::sharedFlickr(), first.get());
    auto second = makeClient();
    EXPECT_EQ(GRVflickr::sharedFlickr(), second.get());
    first.reset(); // not the shared one any more: the shared client stays
    EXPECT_EQ(GRVflickr::sharedFlickr(), second.get());
    second.reset();
    EXPECT_EQ(GRVflickr::sharedFlickr(), nullptr);
}

TEST_F(ClientTest, MovieCounterIsEmptiedInANewMonth)
{
    const int month = QDate::currentDate().month();
    struct Case {
        QVariantMap stored;
        bool emptied;
    };
    const Case cases[] = {
        {{{QStringLiteral("number"), 3}, {QStringLiteral("lastUploadMonth"), month % 12 + 1}}, true},
        {{{QStringLiteral("number"), 3}, {QStringLiteral("lastUploadMonth"), month}}, false},
        {{}, false},
    };
    for (const Case &c : cases) {
        UserDefaults::standard().setObject(c.stored, QStringLiteral("moviesUploaded"));
        auto client = makeClient();
        const QVariantMap after = UserDefaults::standard().dictionaryForKey(QStringLiteral("moviesUploaded"));
        EXPECT_EQ(after.isEmpty(), c.emptied || c.stored.isEmpty());
        if (!c.emptied) {
            EXPECT_EQ(after, c.stored);
        }
    }
}

TEST_F(ClientTest, StoredTokenComesBackSignedOutInMemoryAndSignOutEmptiesTheRecord)
{
    auto &defaults = UserDefaults::standard();
    defaults.setBool(false, QStringLiteral("isFirstLaunch"));
    defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), QStringLiteral("12037949@N01")},
                                   {QStringLiteral("authKey"), QStringLiteral("key-1")},
                                   {QStringLiteral("authSecret"), QStringLiteral("secret-1")},
                                   {QStringLiteral("authTokenCache"),
                                    QVariantMap{{QStringLiteral("timeOfCache"), 5}, {QStringLiteral("authTokenCache"), QStringLiteral("old")}}}},
                       QStringLiteral("flickrSettings"));
    auto client = makeClient(nullptr, false);
    EXPECT_EQ(client->userID(), QStringLiteral("12037949@N01"));
    EXPECT_EQ(client->session()->authToken, OAToken(QStringLiteral("key-1"), QStringLiteral("secret-1")));
    EXPECT_FALSE(client->isAuthorized());

    client->writeFlickrSettingsToUserDefaults();
    const QVariantMap saved = defaults.dictionaryForKey(QStringLiteral("flickrSettings"));
    EXPECT_EQ(saved.value(QStringLiteral("ournsid")).toString(), QStringLiteral("12037949@N01"));
    EXPECT_EQ(saved.value(QStringLiteral("authKey")).toString(), QStringLiteral("key-1"));
    EXPECT_EQ(saved.value(QStringLiteral("authSecret")).toString(), QStringLiteral("secret-1"));
    EXPECT_EQ(saved.value(QStringLiteral("authTokenCache")).toMap().value(QStringLiteral("authTokenCache")).toString(),
              QStringLiteral("old"));

    client->deAuthorize();
    EXPECT_TRUE(client->userID().isEmpty());
    EXPECT_TRUE(client->session()->authToken.isEmpty());
    EXPECT_TRUE(client->permissions().isEmpty());
    client->writeFlickrSettingsToUserDefaults();
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("flickrSettings")).isValid());
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("flickrSettings")).isEmpty());

    auto next = makeClient();
    EXPECT_TRUE(next->userID().isEmpty());
    EXPECT_TRUE(next->session()->authToken.isEmpty());
}

TEST_F(ClientTest, SettingsWithoutUserOrOfTheWrongKindAreRemoved)
{
    const QVariant stored[] = {
        QVariantMap{{QStringLiteral("authKey"), QStringLiteral("k")}, {QStringLiteral("authSecret"), QStringLiteral("s")}},
        QVariantMap{{QStringLiteral("ournsid"), 42}, {QStringLiteral("authKey"), QStringLiteral("k")}},
        QStringLiteral("not a dictionary"),
    };
    for (const QVariant &value : stored) {
        UserDefaults::standard().setObject(value, QStringLiteral("flickrSettings"));
        auto client = makeClient();
        EXPECT_TRUE(client->session()->authToken.isEmpty());
        EXPECT_TRUE(client->userID().isEmpty());
        EXPECT_FALSE(UserDefaults::standard().objectForKey(QStringLiteral("flickrSettings")).isValid());
    }
}

// A truncated defaults file is set aside. The client then starts from the
// last good copy (the file the last save replaced): signed in as that copy
// says, or signed out without one.
TEST_F(ClientTest, ATruncatedDefaultsFileIsSetAsideAndTheClientStartsFromTheLastGoodCopy)
{
    for (const bool earlierCopy : {false, true}) {
        SCOPED_TRACE(earlierCopy ? "a last good copy" : "no last good copy");
        resetDefaults();
        auto &defaults = UserDefaults::standard();
        QFile::remove(platform::folders::defaultsFile() + QStringLiteral(".corrupt"));
        defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), QStringLiteral("1@N01")},
                                       {QStringLiteral("authKey"), QStringLiteral("k")},
                                       {QStringLiteral("authSecret"), QStringLiteral("s")}},
                           QStringLiteral("flickrSettings"));
        ASSERT_TRUE(defaults.synchronize());
        if (earlierCopy) {
            defaults.setInteger(7, QStringLiteral("launchSelection"));
            ASSERT_TRUE(defaults.synchronize());
        }
        const QString path = platform::folders::defaultsFile();
        struct stat st{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        const QByteArray whole = file.readAll();
        file.resize(whole.size() / 2);
        file.close();

        defaults.reloadFromDisk(); // a new launch
        auto client = makeClient();
        EXPECT_EQ(client->userID(), earlierCopy ? QStringLiteral("1@N01") : QString());
        EXPECT_EQ(client->session()->authToken.isEmpty(), !earlierCopy);
        EXPECT_TRUE(QFile::exists(path + QStringLiteral(".corrupt")));
    }
}

TEST_F(ClientTest, TheDefaultsFileIsNeverSeenHalfWritten)
{
    auto &defaults = UserDefaults::standard();
    const QString path = platform::folders::defaultsFile();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::atomic<int> broken{0};
    std::thread reader([&] {
        while (!stop) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = f.readAll();
            ++reads;
            if (!platform::plist::fromXml(text))
                ++broken;
        }
    });
    for (int i = 0; i < 200; ++i) {
        defaults.setObject(QVariantMap{{QStringLiteral("ournsid"), QStringLiteral("1@N01")},
                                       {QStringLiteral("authKey"), QString(500 + i, QLatin1Char('k'))}},
                           QStringLiteral("flickrSettings"));
        ASSERT_TRUE(defaults.synchronize());
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(broken, 0);
}

TEST_F(ClientTest, SignOutWhileWorkersCallKeepsEachCallConsistent)
{
    server.addAccessToken("tok", "sec", "1@N01");
    UserDefaults::standard().setObject(QVariantMap{{QStringLiteral("ournsid"), QStringLiteral("1@N01")},
                                                   {QStringLiteral("authKey"), QStringLiteral("tok")},
                                                   {QStringLiteral("authSecret"), QStringLiteral("sec")}},
                                       QStringLiteral("flickrSettings"));
    auto client = makeClient();
    std::atomic<int> finished{0};
    std::atomic<int> badSignatures{0};
    std::atomic<int> calls{0};
    for (int i = 0; i < 6; ++i) {
        client->detachNewThread([&] {
            for (int n = 0; n < 5; ++n) {
                const auto reply = client->executeMethod(QStringLiteral("flickr.test.echo"));
                ++calls;
                // Either signed with the whole token or with none: never half of it.
                if (reply && reply->contains(QLatin1String("code=\"96\"")))
                    ++badSignatures;
                (void)client->userID();
            }
            ++finished;
        });
    }
    // Sign out while the workers are in the middle of their calls.
    ASSERT_TRUE(waitFor([&] { return calls >= 6; }, 30000));
    client->deAuthorize();
    ASSERT_TRUE(waitFor([&] { return finished == 6; }, 30000));
    EXPECT_EQ(badSignatures, 0);
}

// ---- strings ----------------------------------------------------------------

TEST(ClientStrings, UnescapingEscapingAndTheOlderSignature)
{
    const std::pair<QString, QString> unescape[] = {
        {QString(), QString()},
        {QStringLiteral(""), QString()},
        {QStringLiteral("a%20b"), QStringLiteral("a b")},
        {QStringLiteral("%E2%82%AC 5"), QStringLiteral("€ 5")},
        {QStringLiteral("%FF kept"), QStringLiteral("%FF kept")},
        {QStringLiteral("&amp;amp; &lt;b&gt;"), QStringLiteral("& <b>")},
    };
    for (const auto &[in, out] : unescape) {
        EXPECT_EQ(GRVflickr::_unescapedString(in), out) << in.toStdString();
        EXPECT_EQ(GRVflickr::_unescapedString(in).isNull(), out.isNull()) << in.toStdString();
    }
    EXPECT_EQ(GRVflickr::escapedStringForString(QStringLiteral("a b&c/é_-.~Z")),
              QStringLiteral("a%20b%26c%2F%C3%A9%5F%2D%2E~Z"));

    fakeflickr::Server server;
    resetDefaults();
    auto client = GRVflickr::initWithAPIKey(QString::fromStdString(server.options().consumerKey),
                                            QString::fromStdString(server.options().consumerSecret), nullptr, false);
    EXPECT_EQ(client->signatureWithParameters({{QStringLiteral("method"), QStringLiteral("flickr.test.echo")},
                                               {QStringLiteral("api_key"), QStringLiteral("K")}}),
              QStringLiteral("0a753c5ae036b36f8b8aea592677a1ae"));
    EXPECT_EQ(GRVflickr::extrasString().count(QLatin1Char(',')), 21);
}
