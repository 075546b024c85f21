/*
 * Checks how a request is signed: the base string built from method, URL and parameters, the
 * signature over it, and the Authorization header that prepare() writes. Several tests pass a
 * fixed nonce and timestamp, because both are signed and the expected text could not be written
 * down otherwise. Expected results come from literal text, from a separate checker, and in the
 * last test from a running fake server that has to accept the request. Reading a token out of a
 * reply body is covered here too.
 */
#include "oauthcore/OAMutableURLRequest.h"
#include "oauthcore/OARequestParameter.h"
#include "oauthcore/OASignatureProviding.h"
#include "oauthcore/OAToken.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/net/Http.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/OAuthCheck.h"

#include <QRegularExpression>
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>


namespace {

const OAConsumer kRfcConsumer(QStringLiteral("dpf43f3p2l4k3l03"), QStringLiteral("kd94hf93k423kf44"));
const OAToken kRfcToken(QStringLiteral("nnpp935s01sl7vtp"), QStringLiteral("pfkkdhi9sl3r4s00"));

// A null provider stands for the default, HMAC-SHA1, so the tests that want PLAINTEXT pass one of
// these.
std::shared_ptr<OASignatureProviding> plaintext()
{
    return std::make_shared<OAPlaintextSignatureProvider>();
}

QString authorization(const platform::net::HttpRequest &request)
{
    return QString::fromUtf8(request.header("Authorization"));
}

// The decoded third part of a base string: the sorted pairs.
QString sortedPairs(const QString &baseString)
{
    // A base string is method, URL and pairs joined by "&"; inside the parts "&" is written %26,
    // so everything from field 2 on is the pairs. Decoding once undoes only the outer encoding: a
    // blank, %20 as a value and %2520 in the base string, comes out as %20. The fallback text
    // makes a failed decoding visible in the comparison.
    return URLDecodedString(baseString.section(QLatin1Char('&'), 2)).value_or(QStringLiteral("<undecodable>"));
}

class RfcExample : public ::testing::Test {
protected:
    // The arguments after the token are realm, provider, nonce and timestamp; with the last two
    // fixed, the signature is the same on each run.
    OAMutableURLRequest request{QStringLiteral("http://photos.example.net/photos"), kRfcConsumer, kRfcToken,
                                QStringLiteral("http://photos.example.net/"), nullptr,
                                QStringLiteral("kllo9940pd9333jh"), QStringLiteral("1191242096")};
    void SetUp() override
    {
        setParameters(request, {{QStringLiteral("file"), QStringLiteral("vacation.jpg")},
                                {QStringLiteral("size"), QStringLiteral("original")}});
    }
};

} // namespace

TEST_F(RfcExample, SignsWithHmacSha1)
{
    // The base string can be asked for before prepare(). The file and size parameters are sorted
    // in among the OAuth fields, while realm and oauth_signature are left out: the realm is not
    // signed, and the signature cannot cover itself.
    EXPECT_EQ(request.signatureBaseString(),
              QStringLiteral("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26"
                             "oauth_consumer_key%3Ddpf43f3p2l4k3l03%26oauth_nonce%3Dkllo9940pd9333jh%26"
                             "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26"
                             "oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal"));
    request.prepare();
    EXPECT_EQ(request.signature(), QStringLiteral("tR3+Ty81lMeYAr/Fid0kMTYa/WM="));
    // Header values are percent-encoded, so the signature's "+", "/" and "=" become %2B, %2F and
    // %3D. The fields stand in an order of their own, not in the sorted order of the base string.
    EXPECT_EQ(authorization(request),
              QStringLiteral("OAuth realm=\"http%3A%2F%2Fphotos.example.net%2F\", "
                             "oauth_consumer_key=\"dpf43f3p2l4k3l03\", oauth_token=\"nnpp935s01sl7vtp\", "
                             "oauth_signature_method=\"HMAC-SHA1\", "
                             "oauth_signature=\"tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D\", "
                             "oauth_timestamp=\"1191242096\", oauth_nonce=\"kllo9940pd9333jh\", oauth_version=\"1.0\""));
}

// Nonce and timestamp belong to the request rather than to a call of prepare(), so signing again
// gives the same header, which has to replace the old one.
TEST_F(RfcExample, PrepareIsRepeatable)
{
    request.prepare();
    const QString first = authorization(request);
    request.prepare();
    EXPECT_EQ(authorization(request), first);
    int count = 0;
    // The headers are a list of pairs that could hold a name twice, so each match adds 1.
    for (const auto &header : request.headers)
        count += header.first.compare("authorization", Qt::CaseInsensitive) == 0;
    EXPECT_EQ(count, 1);
}

TEST(OAMutableURLRequest, SortsPairsByNameThenValue)
{
    OAMutableURLRequest request(QStringLiteral("http://h/p"), OAConsumer(QStringLiteral("ck"), QStringLiteral("cs")),
                                OAToken(), QString(), plaintext(), QStringLiteral("N"), QStringLiteral("1"));
    // Sorting the joined "name=value" texts would give a-b, a1, a, since "-" (2D) and "1" (31) are
    // below "=" (3D) in ASCII; names therefore have to be compared on their own first. The three
    // pairs named "a" are then ordered by value: %20, 10, z.
    setParameters(request, {{QStringLiteral("b"), QStringLiteral("1")},
                            {QStringLiteral("a1"), QStringLiteral("x")},
                            {QStringLiteral("a"), QStringLiteral("z")},
                            {QStringLiteral("a"), QStringLiteral("10")},
                            {QStringLiteral("a"), QStringLiteral(" ")},
                            {QStringLiteral("a-b"), QStringLiteral("2")},
                            {QStringLiteral("A"), QStringLiteral("1")}});
    // "a" before "a-b" before "a1" although "=" sorts after "-" and "1".
    EXPECT_EQ(sortedPairs(request.signatureBaseString()),
              QStringLiteral("A=1&a=%20&a=10&a=z&a-b=2&a1=x&b=1&oauth_consumer_key=ck&oauth_nonce=N&"
                             "oauth_signature_method=PLAINTEXT&oauth_timestamp=1&oauth_version=1.0"));
}

TEST(OAMutableURLRequest, BaseStringAgreesWithIndependentChecker)
{
    // POST with a form body, a URL with a port and a query, a blank, an
    // accented letter and an extra header field.
    OAMutableURLRequest request(QStringLiteral("http://127.0.0.1:8080/services/rest?z=9"),
                                OAConsumer(QStringLiteral("ck"), QStringLiteral("c&s")),
                                OAToken(QStringLiteral("tk"), QStringLiteral("t%s")), QString(), nullptr,
                                QStringLiteral("NONCE"), QStringLiteral("1300000000"));
    // Set ahead of setParameters, which looks at the method to choose between body and query.
    request.method = "POST";
    setParameters(request, {{QStringLiteral("title"), QStringLiteral("caf\u00e9 au lait")},
                            {QStringLiteral("a1"), QStringLiteral("x")},
                            {QStringLiteral("a"), QStringLiteral("y")}});
    // Extra OAuth fields are signed like the standard ones, hence oauth_callback in the list given
    // to the checker.
    request.setOAuthParameterName(QStringLiteral("oauth_callback"), QStringLiteral("grvflickrauth://cb"));
    request.prepare();

    // The pairs are given unencoded and unsorted, without realm or signature; encoding and
    // ordering them is left to the checker.
    const fakeflickr::ParamList params = {
        {"title", "caf\xC3\xA9 au lait"}, {"a1", "x"}, {"a", "y"}, {"oauth_callback", "grvflickrauth://cb"},
        {"oauth_consumer_key", "ck"}, {"oauth_token", "tk"}, {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "1300000000"}, {"oauth_nonce", "NONCE"}, {"oauth_version", "1.0"},
    };
    // The checker reads the query's parameters from the URL: they are signed too.
    const std::string expectedBase =
        fakeflickr::rfc5849BaseString("POST", "http://127.0.0.1:8080/services/rest?z=9", params);
    EXPECT_EQ(request.signatureBaseString().toStdString(), expectedBase);
    // Both secrets contain a character, "&" or "%", that must be escaped before they are joined
    // into the key.
    EXPECT_EQ(request.signature().toStdString(), fakeflickr::hmacSha1Signature(expectedBase, "c&s", "t%s"));
}

TEST(OAMutableURLRequest, BaseURLIsNormalizedAsTheServiceDoes)
{
    // Default ports dropped, other ports kept, scheme and host lower-cased,
    // no user or fragment, "/" for an empty path: otherwise the service
    // computes another base string and refuses the request.
    const char *const urls[] = {
        "https://api.example.com:443/services/rest", "http://api.example.com:80/services/rest",
        "HTTPS://API.Example.COM/services/rest",     "http://127.0.0.1:8080/services/rest#top",
        "https://user@api.example.com",
    };
    for (const char *url : urls) {
        OAMutableURLRequest request(QString::fromLatin1(url), OAConsumer(QStringLiteral("ck"), QStringLiteral("cs")),
                                    OAToken(), QString(), nullptr, QStringLiteral("NONCE"),
                                    QStringLiteral("1300000000"));
        request.prepare();
        const fakeflickr::ParamList params = {
            {"oauth_consumer_key", "ck"}, {"oauth_signature_method", "HMAC-SHA1"},
            {"oauth_timestamp", "1300000000"}, {"oauth_nonce", "NONCE"}, {"oauth_version", "1.0"},
        };
        EXPECT_EQ(request.signatureBaseString().toStdString(), fakeflickr::rfc5849BaseString("GET", url, params))
            << url;
    }
}

TEST(OAMutableURLRequest, DefaultsToHmacSha1WithoutTokenOrRealm)
{
    OAMutableURLRequest request(QStringLiteral("http://h/p?q=1"), OAConsumer(QStringLiteral("ck"), QStringLiteral("c%s")));
    EXPECT_EQ(request.timeoutMs, 10000);
    EXPECT_EQ(request.signatureProvider().name(), QStringLiteral("HMAC-SHA1"));
    request.prepare();

    // The key is the encoded consumer secret, "&" and the encoded token secret. "c%s" becomes
    // "c%25s", and the "&" stays although no token secret follows it.
    const QByteArray key = "c%25s&";
    const QString expectedSignature = QString::fromLatin1(
        platform::crypto::hmacSha1(key, request.signatureBaseString().toUtf8()).toBase64());
    EXPECT_EQ(request.signature(), expectedSignature);
    // An absent realm is still written, as an empty one, whereas an absent token leaves out its
    // field altogether. The request chose its own nonce and timestamp, so they are read back from
    // it.
    EXPECT_EQ(authorization(request),
              QStringLiteral("OAuth realm=\"\", oauth_consumer_key=\"ck\", oauth_signature_method=\"HMAC-SHA1\", "
                             "oauth_signature=\"")
                  + URLEncodedString(expectedSignature) + QStringLiteral("\", oauth_timestamp=\"")
                  + request.timestamp() + QStringLiteral("\", oauth_nonce=\"") + request.nonce()
                  + QStringLiteral("\", oauth_version=\"1.0\""));
    EXPECT_FALSE(request.signatureBaseString().contains(QStringLiteral("oauth_token")));
}

TEST(OAMutableURLRequest, PlaintextHeaderWithTokenAndExtraFields)
{
    OAMutableURLRequest request(QStringLiteral("http://h/p"),
                                OAConsumer(QStringLiteral("key one"), QStringLiteral("c%s")),
                                OAToken(QStringLiteral("tok/en"), QStringLiteral("t&s")), QStringLiteral("Photos"),
                                plaintext(), QStringLiteral("N0"), QStringLiteral("1300000000"));
    request.setOAuthParameterName(QStringLiteral("perms"), QStringLiteral("delete"));
    request.setOAuthParameterName(QStringLiteral("oauth_callback"), QStringLiteral("grvflickrauth://callback?x=1"));
    request.setOAuthParameterName(QStringLiteral("perms"), QStringLiteral("write")); // replaces
    request.prepare();

    // A PLAINTEXT signature is the key itself: "c%s" and "t&s" are encoded to c%25s and t%26s and
    // joined by "&".
    EXPECT_EQ(request.signature(), QStringLiteral("c%25s&t%26s"));
    // The header encodes the signature once more, "%" to %25 and "&" to %26, which gives
    // c%2525s%26t%2526s. The extra fields come last, oauth_callback before perms although perms
    // was set first.
    EXPECT_EQ(authorization(request),
              QStringLiteral("OAuth realm=\"Photos\", oauth_consumer_key=\"key%20one\", oauth_token=\"tok%2Fen\", "
                             "oauth_signature_method=\"PLAINTEXT\", oauth_signature=\"c%2525s%26t%2526s\", "
                             "oauth_timestamp=\"1300000000\", oauth_nonce=\"N0\", oauth_version=\"1.0\", "
                             "oauth_callback=\"grvflickrauth%3A%2F%2Fcallback%3Fx%3D1\", perms=\"write\""));

    // A token without a key is no token, whatever its secret.
    OAMutableURLRequest keyless(QStringLiteral("http://h/p"), OAConsumer(QStringLiteral("ck"), QStringLiteral("cs")),
                                OAToken(QString(), QStringLiteral("ts")), QString(), plaintext());
    keyless.prepare();
    EXPECT_FALSE(authorization(keyless).contains(QStringLiteral("oauth_token")));
    EXPECT_FALSE(keyless.signatureBaseString().contains(QStringLiteral("oauth_token")));
}

TEST(OAMutableURLRequest, MissingExtraFieldIsRefused)
{
    // The threadsafe style starts the test program afresh for the child instead of only forking,
    // which matters when other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    OAMutableURLRequest request(QStringLiteral("http://h/p"), OAConsumer(QStringLiteral("ck"), QStringLiteral("cs")),
                                OAToken(), QString(), plaintext(), QStringLiteral("N"), QStringLiteral("1"));
    request.prepare();
    const QString before = authorization(request);
    // Debug builds stop on the assertion; release builds ignore the call.
    EXPECT_DEBUG_DEATH(request.setOAuthParameterName(QString(), QStringLiteral("v")), "parameterName && parameterValue");
    EXPECT_DEBUG_DEATH(request.setOAuthParameterName(QStringLiteral("n"), QString()), "parameterName && parameterValue");
    // In a debug build the refused calls ran in a child process, in a release build in this one.
    // Either way this request must be unchanged, so one set of checks serves both.
    request.prepare();
    EXPECT_EQ(authorization(request), before);
    EXPECT_TRUE(request.extraOAuthParameters().isEmpty());
}

TEST(OAMutableURLRequest, TimestampFollowsClockAndNonceIsFresh)
{
    const double previous = platform::clock::offsetForTesting();
    // The clock reading already contains the old offset, so that is added back. With a real time
    // of 1000 and an old offset of 5 the clock reads 1005, and the new offset is 1234567890.25 -
    // 1005 + 5 = 1234566890.25; added to 1000 this gives the wanted time.
    platform::clock::setOffsetForTesting(1234567890.25 - platform::clock::secondsSince1970() + previous);
    OAMutableURLRequest first(QStringLiteral("http://h/p"), OAConsumer(QStringLiteral("ck"), QStringLiteral("cs")));
    OAMutableURLRequest second(QStringLiteral("http://h/p"), OAConsumer(QStringLiteral("ck"), QStringLiteral("cs")));
    // Restored ahead of the checks, so the clock is not left shifted for later tests. The stamps
    // below must still show the shifted time, which means they are taken at construction.
    platform::clock::setOffsetForTesting(previous);

    const qint64 stamp = first.timestamp().toLongLong();
    // The clock keeps running after the offset is set, so up to two seconds of delay are allowed.
    EXPECT_GE(stamp, 1234567890);
    EXPECT_LE(stamp, 1234567892);
    EXPECT_EQ(first.timestamp(), QString::number(stamp));

    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(first.nonce()).hasMatch()) << first.nonce().toStdString();
    EXPECT_NE(first.nonce(), second.nonce());
}

TEST(OAToken, FromHTTPResponseBody)
{
    struct Case {
        const char *body;
        QString key, secret;
    };
    // Fields other than the two token fields are skipped, the last of a repeated name wins, and a
    // value reaches from the first "=" to the end of its field, so "abc=" keeps its "=". A key
    // that cannot be decoded counts as missing, while the secret beside it is still read.
    const Case cases[] = {
        {"oauth_token=72157-a%2Fb&oauth_token_secret=s3cr%C3%A9t&user_nsid=1%4000",
         QStringLiteral("72157-a/b"), QStringLiteral("s3cr\u00e9t")},
        {"oauth_callback_confirmed=true&oauth_token=k", QStringLiteral("k"), QString()},
        {"oauth_token=k1&oauth_token=k2&oauth_token_secret=s", QStringLiteral("k2"), QStringLiteral("s")},
        {"flag&oauth_token&oauth_token=k&oauth_token_secret", QStringLiteral("k"), QString()}, // no "=": ignored
        {"oauth_token_secret=abc=", QString(), QStringLiteral("abc=")},
        {"oauth_token=%zz&oauth_token_secret=s", QString(), QStringLiteral("s")},
        {"", QString(), QString()},
    };
    for (const Case &c : cases) {
        const OAToken token = OAToken::fromHTTPResponseBody(QString::fromLatin1(c.body));
        EXPECT_EQ(token.key(), c.key) << c.body;
        EXPECT_EQ(token.secret(), c.secret) << c.body;
        // QString compares null and empty as equal, so the comparison of the keys above cannot
        // tell a missing key from an empty one; this one can.
        EXPECT_EQ(token.key().isNull(), c.key.isNull()) << c.body;
        EXPECT_EQ(token.isEmpty(), c.key.isEmpty()) << c.body;
    }
    EXPECT_TRUE(OAToken().isEmpty());
    // A default-made token has an empty key, not a null one; null is what the parser leaves for a
    // key it did not find.
    EXPECT_FALSE(OAToken().key().isNull());
}

TEST(OAMutableURLRequest, AcceptedByTheService)
{
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    // The server needs the token's secret to check the signatures below; its "&" and "%" test the
    // escaping in the signing key.
    server.addAccessToken("72157-tok", "t&s%cret", "12345@N00");
    const OAConsumer consumer(QString::fromStdString(server.options().consumerKey),
                              QString::fromStdString(server.options().consumerSecret));
    // The query matters differently for the two methods: GET parameters replace "stale=1", while
    // in a POST it stays in the URL and must be signed along with the body.
    const QString url = QString::fromStdString(server.baseUrl()) + QStringLiteral("/services/rest?stale=1");

    const OAToken token(QStringLiteral("72157-tok"), QStringLiteral("t&s%cret"));
    struct Case {
        const char *method;
        std::shared_ptr<OASignatureProviding> provider;
        OAToken token;
        bool callback;
    };
    const Case cases[] = {
        {"GET", nullptr, token, false},      {"POST", nullptr, token, false}, {"GET", nullptr, OAToken(), true},
        {"POST", plaintext(), token, false}, {"GET", plaintext(), token, true},
    };
    for (const Case &c : cases) {
        OAMutableURLRequest request(url, consumer, c.token, QString(), c.provider);
        request.method = c.method;
        if (c.callback)
            request.setOAuthParameterName(QStringLiteral("oauth_callback"), QStringLiteral("grvflickrauth://x?y=1"));
        setParameters(request, {{QStringLiteral("method"), QStringLiteral("flickr.test.echo")},
                                {QStringLiteral("text"), QStringLiteral("caf\u00e9 & cr\u00e8me + 100%")},
                                {QStringLiteral("a1"), QStringLiteral("x")},
                                {QStringLiteral("a"), QStringLiteral("y")}});
        // Signs what has been set so far, so it comes after the parameters and the callback.
        request.prepare();
        const platform::net::HttpResponse response = platform::net::send(request);
        ASSERT_TRUE(response.ok()) << response.errorText.toStdString();
        EXPECT_EQ(response.status, 200);
        EXPECT_TRUE(response.body.contains("stat=\"ok\"")) << c.method << " " << response.body.constData();
    }
}
