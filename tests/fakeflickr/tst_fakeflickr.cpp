// The fake photo service: its OAuth checks, its refusals, its faults as the
// client's HTTP layer sees them, and its request log.
#include "tools/fakeflickr/ActivityMethods.h"
#include "tools/fakeflickr/DetailMethods.h"
#include "tools/fakeflickr/FakeFlickr.h"
#include "tools/fakeflickr/ListFixtures.h"
#include "tools/fakeflickr/OAuthCheck.h"
#include "tools/fakeflickr/PhotoLibrary.h"
#include "tools/fakeflickr/Pictures.h"
#include "tools/fakeflickr/UpdateFiles.h"
#include "tools/fakeflickr/Uploads.h"

#include "platform/net/Http.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using fakeflickr::Fault;
using fakeflickr::MethodSpec;
using fakeflickr::ParamList;
using fakeflickr::Reply;
using fakeflickr::Server;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

namespace {

// The fixture registers this token before a test body runs, with the secret and user below. Tests
// that need other permissions or another user add a second token and leave this one alone.
const char *const kToken = "72157600000000001-0123456789abcdef";
const char *const kTokenSecret = "t0k3n&s3cr3t%x"; // characters that must be encoded
// Tests that build a photo library with this id as its userNsid make the fixture's token the owner
// of photos in it. Without that match the requests signed by auth() would act for somebody other
// than the library's user.
const char *const kNsid = "12345678@N00";

QString qs(const std::string &s)
{
    return QString::fromStdString(s);
}

// Percent-encoding written out here again (not the fake's), so that the
// PLAINTEXT case checks the fake against an independent statement of RFC 3986.
std::string enc(const std::string &s)
{
    // The loop runs over bytes taken as unsigned char, because std::isalnum is undefined for
    // negative values and a byte such as 0xC3 would be negative where char is signed. A two-byte
    // letter therefore gives two escapes: "é" becomes "%C3%A9".
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            // Four chars hold "%", two hex digits and the terminating NUL. The digits must be
            // upper case: a lower-case "%2f" would be a different string when signatures are
            // compared.
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The values here are plain, not percent-encoded; authHeader does the encoding. A test starts from
// the fixture's auth(), changes one field and sends the result, so a refusal can be put down to
// that field.
struct Auth {
    std::string consumerKey;
    std::string consumerSecret;
    std::string token;       // "" for none
    std::string tokenSecret;
    std::string method = "PLAINTEXT";
    std::string signature;   // decoded; computed for PLAINTEXT when empty
};

// The header the client sends.
std::string authHeader(const Auth &a)
{
    // A PLAINTEXT signature is the two encoded secrets joined by "&", and it is encoded again as a
    // header value. The token secret "t0k3n&s3cr3t%x" becomes "t0k3n%26s3cr3t%25x" here and
    // "t0k3n%2526s3cr3t%2525x" in the header. With no token the "&" stays at the end. Only an
    // empty signature field triggers this, whatever the method field says, so another method name
    // needs its own signature to be valid.
    const std::string signature =
        a.signature.empty() ? enc(a.consumerSecret) + "&" + enc(a.tokenSecret) : a.signature;
    // The token field is left out when there is no token, not sent with an empty value, so the
    // server sees a request signed by the consumer alone.
    std::string h = "OAuth realm=\"\", oauth_consumer_key=\"" + enc(a.consumerKey) + "\", ";
    if (!a.token.empty())
        h += "oauth_token=\"" + enc(a.token) + "\", ";
    // Timestamp and nonce are fixed, so equal Auth values give the same header byte for byte. The
    // log test compares the logged header with a freshly built one, and tests that send several
    // requests rely on the server accepting a repeated nonce.
    h += "oauth_signature_method=\"" + enc(a.method) + "\", oauth_signature=\"" + enc(signature) +
         "\", oauth_timestamp=\"1191242096\", oauth_nonce=\"0C2B2AA4-5E5B-4C3D-9E1F-2A3B4C5D6E7F\", "
         "oauth_version=\"1.0\"";
    return h;
}

// GoogleTest builds a new fixture object for every test, so each TEST_F has its own server with an
// empty log, no faults and no methods left over from another test. Tests that need server options,
// or control over start and stop, use plain TEST and build their own.
class FakeFlickrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can use
        // baseUrl() without checking again that the server started.
        ASSERT_TRUE(server.start());
        // The token is granted "delete", which also satisfies a method that asks for "write". A
        // test of weaker permissions has to add a token of its own.
        server.addAccessToken(kToken, kTokenSecret, kNsid, "delete");
    }

    // With withToken false both the token and its secret stay empty, so the signature covers the
    // consumer secret alone and ends in "&".
    Auth auth(bool withToken = true) const
    {
        Auth a;
        a.consumerKey = server.options().consumerKey;
        a.consumerSecret = server.options().consumerSecret;
        if (withToken) {
            a.token = kToken;
            a.tokenSecret = kTokenSecret;
        }
        return a;
    }

    // The query goes into the URL as given, so the caller must have percent-encoded its values.
    // With std::nullopt no Authorization header is sent at all, which is how a test sends its
    // OAuth fields in the query or sends none. The timeout is in milliseconds.
    HttpResponse get(const std::string &query, const std::optional<Auth> &a, int timeoutMs = 10000) const
    {
        HttpRequest r;
        r.url = qs(server.baseUrl() + "/services/rest?" + query);
        r.timeoutMs = timeoutMs;
        if (a)
            r.setHeader("Authorization", QByteArray::fromStdString(authHeader(*a)));
        return platform::net::send(r);
    }

    // Parameters can go in the query, in the form body or in both; the "?" is added only for a
    // non-empty query. As in get, the caller encodes the values. The Content-Type marks the body
    // as form data to be read as parameters.
    HttpResponse post(const std::string &query, const std::string &body, const std::optional<Auth> &a) const
    {
        HttpRequest r;
        r.method = "POST";
        r.url = qs(server.baseUrl() + "/services/rest" + (query.empty() ? "" : "?" + query));
        r.body = QByteArray::fromStdString(body);
        r.setHeader("Content-Type", "application/x-www-form-urlencoded");
        if (a)
            r.setHeader("Authorization", QByteArray::fromStdString(authHeader(*a)));
        return platform::net::send(r);
    }

    // This is for paths outside the REST endpoint. It sends no Authorization header, and the path
    // must begin with "/" because it is appended directly to the base URL.
    HttpResponse fetch(const std::string &path) const
    {
        HttpRequest r;
        r.url = qs(server.baseUrl() + path);
        r.timeoutMs = 10000;
        return platform::net::send(r);
    }

    Server server;
};

// The echo reply lists the request's parameters decoded and in the order they were sent, and
// leaves out the OAuth fields of the header. It is the expected body for the query
// "method=flickr.test.echo&format=rest&a=x%20y", and the fault tests reuse it to tell an untouched
// body from a damaged one.
const std::string kEchoBody = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                              "<rsp stat=\"ok\">\n"
                              "<method>flickr.test.echo</method>\n"
                              "<format>rest</format>\n"
                              "<a>x y</a>\n"
                              "</rsp>\n";

} // namespace

// --- Reply shapes and OAuth helpers ----------------------------------------

TEST(FakeFlickrShapes, RspOkAndFail)
{
    EXPECT_EQ(fakeflickr::rspOk("<x/>\n"), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"ok\">\n<x/>\n</rsp>\n");
    EXPECT_EQ(fakeflickr::rspFail(98, "Invalid auth token"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
              "\t<err code=\"98\" msg=\"Invalid auth token\" />\n</rsp>\n");
    // The message is placed in an attribute, so quotes, ampersands and angle brackets in it must
    // be escaped or the reply would not be well-formed XML.
    EXPECT_EQ(fakeflickr::rspFail(1, "a \"b\" & <c>"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<rsp stat=\"fail\">\n"
              "\t<err code=\"1\" msg=\"a &quot;b&quot; &amp; &lt;c&gt;\" />\n</rsp>\n");
}

TEST(FakeFlickrOAuth, OAuthCoreExampleSignature)
{
    // OAuth Core 1.0, Appendix A.5 (and RFC 5849's first example).
    const ParamList params = {
        {"oauth_consumer_key", "dpx95u4j0o4d8s18"}, {"oauth_token", "nnpp935s01sl7vtp"},
        {"oauth_signature_method", "HMAC-SHA1"},    {"oauth_timestamp", "1191242096"},
        {"oauth_nonce", "kllo9940pd9333jh"},         {"oauth_version", "1.0"},
    };
    // The two query parameters of the URL are not in params: the function has to take them from
    // the URL, merge them with the OAuth fields and sort the whole. That is why "file" comes first
    // and "size" last in the expected string.
    const std::string base =
        fakeflickr::rfc5849BaseString("GET", "http://photos.example.net/photos?file=vacation.jpg&size=original", params);
    EXPECT_EQ(base, "GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26oauth_consumer_key%3Ddpx95u4j0o4d8s18"
                    "%26oauth_nonce%3Dkllo9940pd9333jh%26oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096"
                    "%26oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal");
    EXPECT_EQ(fakeflickr::hmacSha1Signature(base, "kd94hf93k423kf44", "pfsferu6ol9j7j98"), "tR3+Ty81lMeYAr/Fid0kMTYa/WM=");
    // The request is spelled differently but must verify with the same signature: "get" is put in
    // upper case, scheme and host in lower case, port 80 is dropped as the default for http, and
    // sorting makes the swapped query parameters irrelevant.
    EXPECT_TRUE(fakeflickr::verifySignature("HMAC-SHA1", "tR3+Ty81lMeYAr/Fid0kMTYa/WM=", "get",
                                            "HTTP://Photos.Example.NET:80/photos?size=original&file=vacation.jpg", params,
                                            "kd94hf93k423kf44", "pfsferu6ol9j7j98"));
    // One changed query value, "large" for "original", changes the base string, so the old
    // signature must no longer match.
    EXPECT_FALSE(fakeflickr::verifySignature("HMAC-SHA1", "tR3+Ty81lMeYAr/Fid0kMTYa/WM=", "GET",
                                             "http://photos.example.net/photos?file=vacation.jpg&size=large", params,
                                             "kd94hf93k423kf44", "pfsferu6ol9j7j98"));
}

TEST(FakeFlickrOAuth, Rfc5849Normalization)
{
    // RFC 5849 section 3.4.1.3: the parameters of the example request, decoded.
    const ParamList params = {
        {"b5", "=%3D"}, {"a3", "a"}, {"c@", ""}, {"a2", "r b"}, {"oauth_consumer_key", "9djdj82h48djs9d2"},
        {"oauth_token", "kkg2d1bg8f75shh5"}, {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "137131201"}, {"oauth_nonce", "7d8f3e4a"}, {"c2", ""}, {"a3", "2 q"},
    };
    // Sorting works on the encoded names. "c@" becomes "c%40", and since "%" (0x25) is below "2"
    // (0x32) it comes before "c2"; sorted unencoded, "@" (0x40) would put it after. The two a3
    // entries are ordered by value, "2%20q" before "a", and empty values keep their "=".
    EXPECT_EQ(fakeflickr::normalizedParameters(params),
              "a2=r%20b&a3=2%20q&a3=a&b5=%3D%253D&c%40=&c2=&oauth_consumer_key=9djdj82h48djs9d2&oauth_nonce=7d8f3e4a"
              "&oauth_signature_method=HMAC-SHA1&oauth_timestamp=137131201&oauth_token=kkg2d1bg8f75shh5");
    // Sorted by name, then value: "a" before "a1" (not as whole "name=value" strings).
    EXPECT_EQ(fakeflickr::normalizedParameters({{"a1", "x"}, {"a", "y"}}), "a=y&a1=x");
    // Scheme and host are put in lower case and the default port and the query are dropped, but
    // the path is kept as it is: "/r%20v/X" stays encoded and keeps its capital X.
    EXPECT_EQ(fakeflickr::baseStringUri("HTTP://EXAMPLE.COM:80/r%20v/X?id=123"), "http://example.com/r%20v/X");
    // Port 8080 is not the default for https, so it belongs to the signed address.
    EXPECT_EQ(fakeflickr::baseStringUri("https://www.example.net:8080/?q=1"), "https://www.example.net:8080/");
    // Port 443 is dropped as the https default, and the missing path becomes "/".
    EXPECT_EQ(fakeflickr::baseStringUri("https://Example.net:443"), "https://example.net/");
    // A space must become "%20" and not the "+" of form encoding, and "~" must stay while "*" is
    // encoded. The "é" is encoded byte by byte from its UTF-8 form.
    EXPECT_EQ(fakeflickr::percentEncode("Ladies + Gentlemen ~*é"), "Ladies%20%2B%20Gentlemen%20~%2A%C3%A9");
    EXPECT_EQ(fakeflickr::plaintextSignature("a&b", "c d"), "a%26b&c%20d");
}

TEST(FakeFlickrOAuth, HeaderParsing)
{
    // Header values are decoded exactly once. "s%2526t%26" gives "s%26t&", which still holds an
    // encoded "&" from the secret; a second decoding would turn it into "s&t&" and lose the border
    // between the two secrets.
    const auto f = fakeflickr::parseOAuthHeader(
        "OAuth realm=\"\", oauth_consumer_key=\"k%2Fy\", oauth_signature=\"s%2526t%26\", perms=\"delete\"");
    EXPECT_EQ(f.at("realm"), "");
    EXPECT_EQ(f.at("oauth_consumer_key"), "k/y");
    EXPECT_EQ(f.at("oauth_signature"), "s%26t&");
    EXPECT_EQ(f.at("perms"), "delete");
    // Another authorization scheme gives an empty map, so a caller sees it as a header without
    // OAuth fields.
    EXPECT_TRUE(fakeflickr::parseOAuthHeader("Basic abc").empty());
}

// --- The REST endpoint -------------------------------------------------------

TEST_F(FakeFlickrTest, EchoRoundTripWithPlaintextHeader)
{
    const HttpResponse r = get("method=flickr.test.echo&format=rest&a=x%20y", auth(false));
    ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.toStdString(), kEchoBody);
    EXPECT_TRUE(r.header("Content-Type").startsWith("text/xml"));

    // Adding a token must not change the body, which shows that the header's fields do not reach
    // the echoed parameters.
    const HttpResponse withToken = get("method=flickr.test.echo&format=rest&a=x%20y", auth(true));
    ASSERT_TRUE(withToken.ok());
    EXPECT_EQ(withToken.body.toStdString(), kEchoBody);
}

TEST_F(FakeFlickrTest, EchoOverPostWithFormBody)
{
    // Both directions of encoding are checked: "1%2B2" must decode to "1+2" without the plus
    // turning into a space, and "<&>" must come back escaped for XML.
    const HttpResponse r = post("", "method=flickr.test.echo&format=rest&b=1%2B2&c=%3C%26%3E", auth());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.body.toStdString(), fakeflickr::rspOk("<method>flickr.test.echo</method>\n<format>rest</format>\n"
                                                      "<b>1+2</b>\n<c>&lt;&amp;&gt;</c>\n"));
}

TEST_F(FakeFlickrTest, OAuthParametersInTheQueryInsteadOfAHeader)
{
    // The inner enc calls build the PLAINTEXT signature and the outer one makes it a query value.
    // Without the outer call the "&" between the secrets would end the parameter early.
    const std::string sig = enc(enc(server.options().consumerSecret) + "&" + enc(kTokenSecret));
    const std::string query = "method=flickr.test.echo&oauth_consumer_key=" + server.options().consumerKey +
                              "&oauth_token=" + enc(kToken) + "&oauth_signature_method=PLAINTEXT&oauth_signature=" + sig;
    const HttpResponse r = get(query, std::nullopt);
    ASSERT_TRUE(r.ok());
    EXPECT_NE(r.body.indexOf("<rsp stat=\"ok\">"), -1) << r.body.toStdString();

    // The signature is the last parameter of the query, so the appended "x" becomes a part of its
    // value and nothing else changes.
    const HttpResponse bad = get(query + "x", std::nullopt);
    EXPECT_EQ(bad.body.toStdString(), fakeflickr::rspFail(96, "Invalid signature"));
}

TEST_F(FakeFlickrTest, EachCheckRefuses)
{
    // The handler reports the user and permissions it was called with, so the accepted case also
    // proves that the token was resolved to its owner and not merely let through.
    MethodSpec write;
    write.handler = [](const fakeflickr::MethodCall &call) {
        Reply r;
        r.body = fakeflickr::rspOk("<user nsid=\"" + call.nsid + "\" perms=\"" + call.perms + "\" />\n");
        return r;
    };
    write.needsPerms = "write";
    write.requiresPost = true;
    write.required = {"photo_id"};
    server.setMethod("flickr.photos.setMeta", write);
    // The copy keeps the handler, the POST rule and the required parameter. Only the permission
    // differs, so the "weaker perms" case can fail on nothing else.
    MethodSpec remove = write;
    remove.needsPerms = "delete";
    server.setMethod("flickr.photos.delete", remove);
    server.addAccessToken("read-token", "read-secret", "999@N01", "read");

    const auto withKey = [&](std::string key) {
        Auth a = auth();
        a.consumerKey = std::move(key);
        return a;
    };
    // Only the method name changes here. The signature stays empty, so authHeader still fills in
    // the PLAINTEXT form unless the caller sets another one.
    const auto withMethod = [&](std::string m) {
        Auth a = auth();
        a.method = std::move(m);
        return a;
    };
    // The string is the decoded signature; authHeader adds the outer encoding. A caller that wants
    // a well-formed PLAINTEXT value must therefore encode the two secrets itself, as the "wrong
    // consumer secret" case does.
    const auto withSignature = [&](std::string s) {
        Auth a = auth();
        a.signature = std::move(s);
        return a;
    };
    const auto withToken = [&](std::string t, std::string s) {
        Auth a = auth();
        a.token = std::move(t);
        a.tokenSecret = std::move(s);
        return a;
    };
    const std::string secret = server.options().consumerSecret;

    struct Case {
        const char *name;
        bool isPost;
        std::string query;
        std::optional<Auth> auth;
        int code; // 0: accepted
        std::string message;
    };
    // Every refusal comes as an ordinary reply with its own code and message. The "secrets not
    // encoded" case works only because the token secret contains "&" and "%": for a secret of
    // plain letters and digits the raw and encoded forms would be equal. For the unknown token the
    // server answers 98 and not 96, since without a known token there is no secret to check the
    // signature against.
    const std::vector<Case> cases = {
        {"no authorization", false, "method=flickr.test.echo", std::nullopt, 100, "Invalid API Key (Key has invalid format)"},
        {"wrong consumer key", false, "method=flickr.test.echo", withKey("0123"), 100,
         "Invalid API Key (Key has invalid format)"},
        {"unknown signature method", false, "method=flickr.test.echo", withMethod("RSA-SHA1"), 96, "Invalid signature"},
        {"wrong consumer secret", false, "method=flickr.test.echo", withSignature(enc("nope") + "&" + enc(kTokenSecret)),
         96, "Invalid signature"},
        {"token secret left out", false, "method=flickr.test.echo", withSignature(enc(secret) + "&"), 96,
         "Invalid signature"},
        {"secrets not encoded", false, "method=flickr.test.echo", withSignature(secret + "&" + kTokenSecret), 96,
         "Invalid signature"},
        {"bad HMAC-SHA1", false, "method=flickr.test.echo",
         [&] {
             // The signature is well-formed Base64, taken from the OAuth example above, but
             // belongs to another request. The refusal must come from comparing it and not from
             // failing to read it.
             Auth a = withMethod("HMAC-SHA1");
             a.signature = "tR3+Ty81lMeYAr/Fid0kMTYa/WM=";
             return a;
         }(),
         96, "Invalid signature"},
        {"unknown token", false, "method=flickr.test.echo", withToken("nope", kTokenSecret), 98, "Invalid auth token"},
        {"unknown method", false, "method=flickr.nope", auth(), 112, "Method \"flickr.nope\" not found"},
        {"no method", false, "format=rest", auth(), 112, "Method \"\" not found"},
        {"perms without token", true, "method=flickr.photos.setMeta&photo_id=1", auth(false), 99,
         "Insufficient permissions. Method requires write privileges; none granted."},
        {"weaker perms", true, "method=flickr.photos.delete&photo_id=1", withToken("read-token", "read-secret"), 99,
         "Insufficient permissions. Method requires delete privileges; read granted."},
        {"GET for a change", false, "method=flickr.photos.setMeta&photo_id=1", auth(), 3,
         "Method must be called with POST"},
        {"missing parameter", true, "method=flickr.photos.setMeta", auth(), 1, "Required parameter missing"},
        {"accepted", true, "method=flickr.photos.setMeta&photo_id=1", auth(), 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // For the POST cases the whole parameter string is the form body and the query is empty,
        // so these cases also depend on the server reading permissions and required parameters
        // from a POST body.
        const HttpResponse r = c.isPost ? post("", c.query, c.auth) : get(c.query, c.auth);
        // ok() tells only that a complete HTTP response arrived. A refusal by the service also
        // passes it with status 200, and the difference lies in the body.
        ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
        EXPECT_EQ(r.status, 200);
        if (c.code)
            EXPECT_EQ(r.body.toStdString(), fakeflickr::rspFail(c.code, c.message));
        else
            EXPECT_EQ(r.body.toStdString(), fakeflickr::rspOk("<user nsid=\"12345678@N00\" perms=\"delete\" />\n"));
    }
    // The count equals the number of cases, so it also shows that the client layer sent each
    // request once and did not repeat a refused one.
    EXPECT_EQ(server.requestCount(), cases.size()); // refused requests are logged too
}

TEST_F(FakeFlickrTest, AcceptsHmacSha1SignedRequests)
{
    // A POST with a query and a form body, signed by RFC 5849 with a token.
    const std::string url = server.baseUrl() + "/services/rest?format=rest";
    const std::string body = "method=flickr.test.echo&title=Caf%C3%A9%20%26%20tea&tags=a%20b";
    ParamList oauth = {{"oauth_consumer_key", server.options().consumerKey},
                       {"oauth_token", kToken},
                       {"oauth_signature_method", "HMAC-SHA1"},
                       {"oauth_timestamp", "1191242096"},
                       {"oauth_nonce", "4572616e48616d6d65724c61686176"},
                       {"oauth_version", "1.0"}};
    // The body's parameters are added in decoded form, since parseFormEncoded decodes them and the
    // base string encodes them again. The query's "format" must not be added here:
    // rfc5849BaseString takes it from the URL, and it would be counted twice.
    ParamList signedParams = oauth;
    for (const auto &p : fakeflickr::parseFormEncoded(body))
        signedParams.push_back(p);
    const std::string sig = fakeflickr::hmacSha1Signature(fakeflickr::rfc5849BaseString("POST", url, signedParams),
                                                          server.options().consumerSecret, kTokenSecret);
    // The header is built from the same list that was signed, plus the signature itself, which
    // can't be part of what it signs. authHeader is not used, as the nonce and timestamp here
    // differ from its fixed ones.
    std::string header = "OAuth realm=\"\"";
    for (const auto &[n, v] : oauth)
        header += ", " + n + "=\"" + enc(v) + "\"";
    header += ", oauth_signature=\"" + enc(sig) + "\"";

    // The header is captured from outside and does not depend on the body passed in, so two calls
    // with different bodies carry the same signature.
    const auto send = [&](const std::string &b) {
        HttpRequest r;
        r.method = "POST";
        r.url = qs(url);
        r.body = QByteArray::fromStdString(b);
        r.setHeader("Content-Type", "application/x-www-form-urlencoded");
        r.setHeader("Authorization", QByteArray::fromStdString(header));
        return platform::net::send(r);
    };
    const HttpResponse ok = send(body);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok.body.toStdString(), fakeflickr::rspOk("<format>rest</format>\n<method>flickr.test.echo</method>\n"
                                                       "<title>Café &amp; tea</title>\n<tags>a b</tags>\n"));
    // "extra=1" was not in the signed parameters. The server computes a different base string for
    // this body, so the signature that was accepted a moment ago is refused.
    const HttpResponse tampered = send(body + "&extra=1");
    EXPECT_EQ(tampered.body.toStdString(), fakeflickr::rspFail(96, "Invalid signature"));
}

TEST_F(FakeFlickrTest, MultipartTextFieldsAreParametersAndSigned)
{
    // The upload sends its signed fields as multipart text parts.
    const std::string url = server.baseUrl() + "/services/rest";
    ParamList signedParams = {{"oauth_consumer_key", server.options().consumerKey},
                              {"oauth_token", kToken},
                              {"oauth_signature_method", "HMAC-SHA1"},
                              {"oauth_timestamp", "1"},
                              {"oauth_nonce", "n"},
                              {"oauth_version", "1.0"}};
    // The loop must run before "method" and "title" are added below: at this point the list holds
    // only the OAuth fields, which belong in the header. The two text fields are signed as well
    // but travel in the body.
    std::string header = "OAuth realm=\"\"";
    for (const auto &[n, v] : signedParams)
        header += ", " + n + "=\"" + enc(v) + "\"";
    signedParams.push_back({"method", "flickr.test.echo"});
    signedParams.push_back({"title", "My title"});
    const std::string sig = fakeflickr::hmacSha1Signature(fakeflickr::rfc5849BaseString("POST", url, signedParams),
                                                          server.options().consumerSecret, kTokenSecret);
    header += ", oauth_signature=\"" + enc(sig) + "\"";
    const std::string boundary = "----glimmora0123";
    // Each part opens with "--" and the boundary, and the last one also ends in "--". The photo
    // part has a filename and is not among the signed parameters, so the request is accepted only
    // if the server leaves it out of the base string. The space after \xe0 matters: without it the
    // "b" of "bytes" would be read as another hex digit of the escape.
    const std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"method\"\r\n\r\nflickr.test.echo\r\n"
                             "--" + boundary + "\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nMy title\r\n"
                             "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.jpg\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n\xff\xd8\xff\xe0 bytes\r\n--" + boundary + "--\r\n";
    HttpRequest r;
    r.method = "POST";
    r.url = qs(url);
    r.body = QByteArray::fromStdString(body);
    r.setHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
    r.setHeader("Authorization", QByteArray::fromStdString(header));
    const HttpResponse resp = platform::net::send(r);
    ASSERT_TRUE(resp.ok());
    EXPECT_EQ(resp.body.toStdString(),
              fakeflickr::rspOk("<method>flickr.test.echo</method>\n<title>My title</title>\n"));
    const auto logged = server.requests();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].body, body); // the raw body, unparsed
    // A part with a filename is a file and not a parameter, though its bytes remain in the logged
    // raw body.
    EXPECT_FALSE(logged[0].hasParam("photo"));
}

TEST_F(FakeFlickrTest, FixturesAndTokens)
{
    // Only the inner element is given; the server puts the "ok" envelope around it, as the
    // comparison with rspOk shows.
    server.setMethodReply("flickr.people.getInfo", "<person nsid=\"1@N00\" />\n");
    HttpResponse r = get("method=flickr.people.getInfo", auth());
    EXPECT_EQ(r.body.toStdString(), fakeflickr::rspOk("<person nsid=\"1@N00\" />\n"));

    // The next request is signed exactly like the accepted one, so only the missing token can
    // cause error 98. Removal works on a running server.
    server.removeAccessToken(kToken);
    r = get("method=flickr.people.getInfo", auth());
    EXPECT_EQ(r.body.toStdString(), fakeflickr::rspFail(98, "Invalid auth token"));
}

// --- Faults as the client sees them ---------------------------------------

TEST_F(FakeFlickrTest, ServiceErrorFault)
{
    // The last argument is the number of requests the fault applies to. A service error is an HTTP
    // success with a "fail" body, so the client has to look into the body to notice it.
    server.injectFault("flickr.test.echo", Fault::serviceError(105, "Service currently unavailable"), 1);
    HttpResponse r = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.toStdString(), fakeflickr::rspFail(105, "Service currently unavailable"));
    r = get("method=flickr.test.echo&format=rest&a=x%20y", auth()); // only once
    EXPECT_EQ(r.body.toStdString(), kEchoBody);
    // The request that met the fault is logged as well as the one that was answered normally.
    EXPECT_EQ(server.requestsFor("flickr.test.echo").size(), 2u);
}

TEST_F(FakeFlickrTest, DropFault)
{
    // The server closes the connection without a reply, which the client must report as a
    // Connection error with an empty body. The count of two covers both turns of the loop, and the
    // third request goes through.
    server.injectFault("flickr.test.echo", Fault::drop(), 2);
    for (int i = 0; i < 2; ++i) {
        const HttpResponse r = get("method=flickr.test.echo", auth());
        EXPECT_EQ(r.error, HttpResponse::Error::Connection) << r.errorText.toStdString();
        EXPECT_TRUE(r.body.isEmpty());
    }
    EXPECT_TRUE(get("method=flickr.test.echo", auth()).ok());
    // Exactly three logged requests also show that the client layer does not resend a dropped
    // request by itself: a hidden retry would raise the count and use up the fault sooner.
    EXPECT_EQ(server.requestCount(), 3u);
}

TEST_F(FakeFlickrTest, TruncatedFault)
{
    server.injectFault("flickr.test.echo", Fault::truncated());
    const HttpResponse r = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    EXPECT_EQ(r.error, HttpResponse::Error::Transfer) << r.errorText.toStdString();
    // The header still announces the full length while fewer bytes follow. That mismatch is how
    // the client can tell a cut transfer from a short reply.
    EXPECT_EQ(r.header("Content-Length").toStdString(), std::to_string(kEchoBody.size()));
    EXPECT_LT(r.body.size(), qsizetype(kEchoBody.size()));
    // The part that did arrive is handed over unchanged as a prefix of the real body, so a caller
    // must check the error before using it.
    EXPECT_TRUE(kEchoBody.starts_with(r.body.toStdString()));
}

TEST_F(FakeFlickrTest, NonUtf8Fault)
{
    server.injectFault("flickr.test.echo", Fault::nonUtf8());
    const HttpResponse r = get("method=flickr.test.echo", auth());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    // 0xFF can't occur in UTF-8, and 0xC3 opens a two-byte sequence that 0x28 doesn't continue.
    // The HTTP layer must pass these bytes on untouched, as decoding is left to its caller.
    EXPECT_EQ(r.body, QByteArray("<rsp stat=\"ok\">\xff\xfe\xc3\x28</rsp>"));
    // Decoding replaces invalid bytes with U+FFFD, and encoding that again gives other bytes. A
    // round trip that doesn't return the input therefore proves the body was not valid UTF-8.
    EXPECT_FALSE(QString::fromUtf8(r.body).toUtf8() == r.body); // not valid UTF-8
}

TEST_F(FakeFlickrTest, HttpStatusFault)
{
    // This fault changes only the status and keeps the method's normal body, while foreignPage
    // below replaces both. In either case ok() stays true, because an HTTP error status is still a
    // complete response.
    server.injectFault("flickr.test.echo", Fault::httpStatus(503));
    const HttpResponse r = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body.toStdString(), kEchoBody);

    // The earlier fault was injected without a count for the same method, so it is cleared to
    // leave the 502 page as the only one that can apply.
    server.clearFaults();
    server.injectFault("flickr.test.echo", Fault::foreignPage(502, "<html>Bad Gateway</html>"), 1);
    const HttpResponse page = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    ASSERT_TRUE(page.ok());
    EXPECT_EQ(page.status, 502);
    EXPECT_EQ(page.body.toStdString(), "<html>Bad Gateway</html>");
}

TEST_F(FakeFlickrTest, DelayFault)
{
    // The delay is long beside a loopback reply even on a loaded machine, so
    // the second request, answered without it, is told apart by a wide margin.
    constexpr auto delay = std::chrono::milliseconds(1500);
    server.injectFault("flickr.test.echo", Fault::delay(int(delay.count())), 1);
    auto t0 = std::chrono::steady_clock::now();
    HttpResponse r = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    const auto slow = std::chrono::steady_clock::now() - t0;
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.body.toStdString(), kEchoBody);
    // Ten milliseconds of slack allow for timers that fire slightly early, so the reply must take
    // at least 1490 ms. The second request below must stay under the same bound.
    EXPECT_GE(slow, delay - std::chrono::milliseconds(10));

    // Used up after once.
    t0 = std::chrono::steady_clock::now();
    r = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    ASSERT_TRUE(r.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, delay - std::chrono::milliseconds(10));
}

TEST_F(FakeFlickrTest, NoContentLengthFault)
{
    // Without a Content-Length the client can't compare sizes. It must still return the whole body
    // and must not report a Transfer error as it does for a truncated reply.
    server.injectFault("flickr.test.echo", Fault::noContentLength());
    const HttpResponse r = get("method=flickr.test.echo&format=rest&a=x%20y", auth());
    ASSERT_TRUE(r.ok()) << r.errorText.toStdString();
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.header("Content-Length").isEmpty());
    EXPECT_EQ(r.body.toStdString(), kEchoBody);
}

TEST_F(FakeFlickrTest, FaultsByPathAndClearing)
{
    // A fault can be keyed by a path as well as by a method name. The path key for the REST
    // endpoint catches a call whatever its method, and "/elsewhere" shows that a path without any
    // content can have a fault too.
    server.injectFault("/services/rest", Fault::httpStatus(502));
    server.injectFault("/elsewhere", Fault::drop());
    EXPECT_EQ(get("method=flickr.test.echo", auth()).status, 502);
    EXPECT_EQ(fetch("/elsewhere").error, HttpResponse::Error::Connection);
    server.clearFaults();
    EXPECT_EQ(get("method=flickr.test.echo", auth()).status, 200);
    // With the fault gone the path is simply unknown, so 404 here proves that the dropped
    // connection came from the fault.
    EXPECT_EQ(fetch("/elsewhere").status, 404);
}

// --- Static pictures ----------------------------------------------------------

TEST(FakeFlickrFiles, FarmPathsFromTheLibrary)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir().mkpath(dir.path() + "/farm3/1234");
    QFile file(dir.path() + "/farm3/1234/567_abc_m.jpg");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes contain NULs, the first after four bytes, so a length found by searching for the
    // terminator would cut the picture to "\xff\xd8\xff\xe0". sizeof counts the whole array, and
    // the 1 taken off is the literal's own terminator.
    static const char bytes[] = "\xff\xd8\xff\xe0\x00\x10JFIF\x00 data";
    const QByteArray jpeg(bytes, sizeof bytes - 1);
    file.write(jpeg);
    // QFile buffers its writes, so the file is closed before the server reads it; otherwise it
    // could be served empty or incomplete.
    file.close();

    // The folder is an option given to the constructor, which is why this test can't use the
    // fixture's server. Request paths are looked up below this folder, so the file above answers
    // to "/farm3/1234/567_abc_m.jpg".
    Server::Options options;
    options.libraryDir = dir.path().toStdString();
    Server server(options);
    ASSERT_TRUE(server.start());
    const auto fetch = [&](const std::string &path) {
        HttpRequest r;
        r.url = qs(server.baseUrl() + path);
        return platform::net::send(r);
    };
    HttpResponse r = fetch("/farm3/1234/567_abc_m.jpg");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, jpeg);
    EXPECT_EQ(r.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(fetch("/farm3/1234/missing.jpg").status, 404);
    // "%2E%2E" decodes to "..", and the resulting path would lead back to the picture that was
    // just served. The 404 therefore comes from refusing the path and not from a missing file.
    EXPECT_EQ(fetch("/farm3/%2E%2E/farm3/1234/567_abc_m.jpg").status, 404);
    EXPECT_EQ(fetch("/nofarm/1234/567_abc_m.jpg").status, 404);

    server.injectFault("/farm3/1234/567_abc_m.jpg", Fault::truncated(), 1);
    EXPECT_EQ(fetch("/farm3/1234/567_abc_m.jpg").error, HttpResponse::Error::Transfer);

    // A server without a library folder starts normally and answers picture paths with 404.
    Server bare; // no library
    ASSERT_TRUE(bare.start());
    HttpRequest req;
    req.url = qs(bare.baseUrl() + "/farm3/1234/567_abc_m.jpg");
    EXPECT_EQ(platform::net::send(req).status, 404);
}

// The files served from the server's folders (the library folder, the update
// folder) are regular files: a link, here to a file outside, and a FIFO are
// not found, and the FIFO holds no request.
TEST(FakeFlickrFiles, OnlyRegularFilesOfItsFoldersAreServed)
{
    // The link's target lives in a third folder, outside both served ones, so its content could
    // only be reached by following the link.
    QTemporaryDir library, updates, elsewhere;
    QFile outside(elsewhere.filePath("outside.xml"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("outside");
    outside.close();
    Server::Options options;
    options.libraryDir = library.path().toStdString();
    Server server(options);
    fakeflickr::serveUpdateFolder(server, updates.path().toStdString());
    ASSERT_TRUE(server.start());
    // The same three files are made and fetched in both folders: the library folder answers at the
    // root and the update folder below "/updates/". The plain file proves that the folder is
    // served at all, without which the two 404 results would mean nothing.
    for (const auto &[folder, at] : {std::pair{&library, "/"}, {&updates, "/updates/"}}) {
        const std::string prefix = at;
        QFile plain(folder->filePath("plain.xml"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("plain");
        plain.close();
        ASSERT_TRUE(QFile::link(outside.fileName(), folder->filePath("linked.xml")));
        // Opening a FIFO for reading normally blocks until a writer appears, and none ever does
        // here. The server has to look at the file's type first, or the request would hang.
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder->filePath("fifo.xml")).constData(), 0600), 0);
        const auto fetch = [&](const char *name) {
            HttpRequest r;
            r.url = qs(server.baseUrl() + prefix + name);
            // If the FIFO did hold the request, this limit would end it after 30 seconds with a
            // result that is not 404, so the test would fail and not hang.
            r.timeoutMs = 30000;
            return platform::net::send(r);
        };
        EXPECT_EQ(fetch("plain.xml").body, "plain") << prefix;
        EXPECT_EQ(fetch("linked.xml").status, 404) << prefix;
        EXPECT_EQ(fetch("fifo.xml").status, 404) << prefix;
    }
}

// --- The request log ----------------------------------------------------------

TEST_F(FakeFlickrTest, LogKeepsParamsHeadersAndOAuthFields)
{
    get("method=flickr.test.echo&format=rest&a=x%20y&a=second", auth());
    post("format=rest", "method=flickr.test.echo&b=2", auth(false));
    fetch("/somewhere?z=1");

    const auto log = server.requests();
    ASSERT_EQ(log.size(), 3u);
    const auto &g = log[0];
    EXPECT_EQ(g.httpMethod, "GET");
    EXPECT_EQ(g.path, "/services/rest");
    EXPECT_EQ(g.query, "method=flickr.test.echo&format=rest&a=x%20y&a=second");
    // "a" was sent twice, and param() returns the first value while params keeps both. The query
    // above is logged as sent, still encoded.
    EXPECT_EQ(g.param("a"), "x y");
    EXPECT_EQ(g.params.count("a"), 2u);
    EXPECT_TRUE(g.hasParam("format"));
    EXPECT_FALSE(g.hasParam("b"));
    // The comparison is exact because authHeader uses a fixed timestamp and nonce. The next line
    // shows that header names are looked up without regard to case.
    EXPECT_EQ(g.authorization, authHeader(auth()));
    EXPECT_EQ(g.header("authorization"), g.authorization);
    EXPECT_EQ(g.oauth.at("realm"), "");
    EXPECT_EQ(g.oauth.at("oauth_token"), kToken);
    // The logged OAuth fields are decoded once, so the signature still has its two secrets encoded
    // and joined by "&".
    EXPECT_EQ(g.oauth.at("oauth_signature"), enc(server.options().consumerSecret) + "&" + enc(kTokenSecret));
    EXPECT_FALSE(g.header("Accept-Encoding").empty()); // as sent, although the fake replies uncompressed
    EXPECT_GE(g.concurrent, 1);
    EXPECT_GE(g.arrival, 0.0);

    const auto &p = log[1];
    EXPECT_EQ(p.httpMethod, "POST");
    EXPECT_EQ(p.body, "method=flickr.test.echo&b=2");
    EXPECT_EQ(p.param("b"), "2");
    // "format" came in the query and "b" in the body; the log merges both into one set of
    // parameters for a POST.
    EXPECT_EQ(p.param("format"), "rest");
    EXPECT_EQ(p.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(p.oauth.count("oauth_token"), 0u);
    EXPECT_GE(p.arrival, g.arrival);

    EXPECT_EQ(log[2].path, "/somewhere");
    EXPECT_EQ(log[2].param("z"), "1");
    EXPECT_TRUE(log[2].authorization.empty());

    // requestsFor takes a method name or a path. The method finds both the GET and the POST,
    // wherever the "method" parameter was sent.
    EXPECT_EQ(server.requestsFor("flickr.test.echo").size(), 2u);
    EXPECT_EQ(server.requestsFor("/somewhere").size(), 1u);
    server.clearLog();
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(FakeFlickrTest, LogCountsConcurrentConnections)
{
    // The delay keeps each request open for 300 ms, long enough for the others to arrive while it
    // waits. The count of four covers every call made below.
    server.injectFault("flickr.test.echo", Fault::delay(300), 4);
    std::vector<std::future<HttpResponse>> calls;
    // std::launch::async forces a thread per call. With the default policy the calls could be
    // deferred and run one after another inside get(), and no two would overlap.
    for (int i = 0; i < 4; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return get("method=flickr.test.echo", auth()); }));
    for (auto &c : calls)
        EXPECT_TRUE(c.get().ok());
    const auto log = server.requests();
    ASSERT_EQ(log.size(), 4u);
    int most = 0;
    for (const auto &r : log)
        most = std::max(most, r.concurrent);
    // Two overlapping requests are enough to prove the count. Four at once can't be demanded,
    // because a busy machine may start a thread late, and more than four would mean that finished
    // connections were still counted.
    EXPECT_GE(most, 2);
    EXPECT_LE(most, 4);
}

// --- Life cycle ---------------------------------------------------------------------

TEST(FakeFlickrLifecycle, StopsWhileARequestIsDelayed)
{
    // The server is held by pointer so that its destructor can be run and timed in the middle of
    // the test.
    auto server = std::make_unique<Server>();
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(server->isRunning());
    EXPECT_GT(server->port(), 0);
    EXPECT_EQ(server->baseUrl(), "http://127.0.0.1:" + std::to_string(server->port()));
    server->injectFault("/services/rest", Fault::delay(20000));
    HttpRequest r;
    r.url = qs(server->baseUrl() + "/services/rest?method=flickr.test.echo");
    auto call = std::async(std::launch::async, [r] { return platform::net::send(r); });
    // The server must have taken the request before it is destroyed, or the test would only stop
    // an idle server. It also relies on a request being logged when it arrives and not after its
    // delay.
    ASSERT_TRUE(testsupport::waitFor([&] { return server->requestCount() == 1; }, 5000));

    // And a connection that never finishes its request.
    HttpRequest idle;
    idle.url = qs(server->baseUrl() + "/x");
    idle.method = "POST";
    // The header promises 1000 bytes but the body has 7, so the server is left waiting for the
    // other 993.
    idle.setHeader("Content-Length", "1000");
    idle.body = "partial";
    idle.timeoutMs = 3000;
    auto idleCall = std::async(std::launch::async, [idle] { return platform::net::send(idle); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto t0 = std::chrono::steady_clock::now();
    server.reset(); // ~Server stops
    // Two seconds is well below both the 20-second delay and the idle client's 3-second timeout.
    // The destructor can only meet it by breaking off both connections, not by waiting for them to
    // end.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // The results don't matter, since either call may end in an error. Getting them makes sure
    // both client threads have finished.
    call.get();
    idleCall.get();
}

TEST(FakeFlickrLifecycle, RestartsOnTheSamePort)
{
    Server server;
    ASSERT_TRUE(server.start());
    // No port was asked for, so the first start chose one. It is noted here because the restart
    // must come back on the same one, letting a client's stored address stay valid.
    const int port = server.port();
    server.stop();
    EXPECT_FALSE(server.isRunning());
    HttpRequest r;
    r.url = qs("http://127.0.0.1:" + std::to_string(port) + "/x");
    r.timeoutMs = 2000;
    // Once stop() has returned nothing listens on the port, and the client must see a failed
    // connection. After the restart the very same request gets a 404, so the server answers again.
    EXPECT_EQ(platform::net::send(r).error, HttpResponse::Error::Connection);
    ASSERT_TRUE(server.start());
    EXPECT_EQ(server.port(), port);
    EXPECT_EQ(platform::net::send(r).status, 404);

    Server::Options taken;
    taken.port = port;
    Server second(taken);
    // The first server still holds the port, so start() must report failure by returning false.
    EXPECT_FALSE(second.start());
}

TEST(FakeFlickrPaths, PathHandlersServeOtherPathsAndAreLogged)
{
    fakeflickr::Server server;
    ASSERT_TRUE(server.start());
    // The handler gets the request as it is logged, with its parameters already parsed, and its
    // Reply is sent as it stands: the text body has no "rsp" envelope. The request carries no
    // OAuth fields, so such paths are served without a signature check.
    server.setPathHandler("/api.php", [](const fakeflickr::LoggedRequest &r, fakeflickr::Server &) {
        fakeflickr::Reply reply;
        reply.contentType = "text/plain";
        reply.body = "short:" + r.param("longurl");
        return reply;
    });
    platform::net::HttpRequest req;
    req.url = QString::fromStdString(server.baseUrl()) + QStringLiteral("/api.php?longurl=abc");
    const auto res = platform::net::send(req);
    ASSERT_TRUE(res.ok());
    EXPECT_EQ(res.body, QByteArray("short:abc"));
    ASSERT_EQ(server.requestsFor("/api.php").size(), 1u);

    req.url = QString::fromStdString(server.baseUrl()) + QStringLiteral("/elsewhere");
    EXPECT_EQ(platform::net::send(req).status, 404);
}

// --- Search, activity and the contacts' photos from the library ---------------

namespace {

// The photos of a list reply, by identifier, with the total it claims.
struct Listed {
    std::vector<std::string> ids;
    // Stays at -1 when the reply has no total, as in an error reply, so that a missing total can't
    // pass for a real count of zero.
    long long total = -1;
};

// The reply is read by pattern and not parsed as XML, so an id is found only where it is the first
// attribute of a photo element. The total is the first one in the text. A reply without photos
// gives an empty list.
Listed listedIn(const QByteArray &body)
{
    Listed out;
    const QString text = QString::fromUtf8(body);
    static const QRegularExpression id(QStringLiteral("<photo id=\"([^\"]+)\""));
    for (auto it = id.globalMatch(text); it.hasNext();)
        out.ids.push_back(it.next().captured(1).toStdString());
    const auto total = QRegularExpression(QStringLiteral("total=\"([0-9]+)\"")).match(text);
    if (total.hasMatch())
        out.total = total.captured(1).toLongLong();
    return out;
}

} // namespace

TEST_F(FakeFlickrTest, SearchesFilterTheLibraryByEveryCriterion)
{
    const auto library = fakeflickr::PhotoLibrary::generate();
    fakeflickr::installUserPhotoMethods(server, library);
    const std::string owner = library->options().userNsid;
    const auto tagged = [](const fakeflickr::LibraryPhoto &p, const char *tag) {
        return std::find(p.tags.begin(), p.tags.end(), tag) != p.tags.end();
    };
    // Each row pairs a query with a predicate stating independently which photos it should find.
    // "%2C" is a comma: several tags mean any of them unless tag_mode is "all". The 20000 km
    // radius around 0,0 reaches almost the whole globe, half its circumference being about 20015
    // km, so that row selects the photos that have a location; a latitude of "0" stands for none.
    const struct {
        std::string query;
        std::function<bool(const fakeflickr::LibraryPhoto &)> matches;
    } cases[] = {
        {"tags=harbour", [&](const auto &p) { return tagged(p, "harbour"); }},
        {"tags=harbour%2Criver&tag_mode=all", [&](const auto &p) { return tagged(p, "harbour") && tagged(p, "river"); }},
        {"tags=harbour%2Criver", [&](const auto &p) { return tagged(p, "harbour") || tagged(p, "river"); }},
        {"user_id=" + owner + "&media=videos", [&](const auto &p) { return p.owner == owner && p.media == "video"; }},
        {"user_id=" + owner + "&license=4%2C5",
         [&](const auto &p) { return p.owner == owner && (p.license == 4 || p.license == 5); }},
        {"user_id=" + owner + "&min_upload_date=1599000000&max_upload_date=1599500000",
         [&](const auto &p) { return p.owner == owner && p.dateUpload >= 1599000000 && p.dateUpload <= 1599500000; }},
        {"user_id=" + owner + "&min_taken_date=2020-01-01&max_taken_date=2020-06-30",
         [&](const auto &p) {
             // The dates compare correctly as strings because they are written from year to second
             // with fixed widths. A maximum without a time means the start of that day, so a photo
             // taken at "2020-06-30 09:15:00" is left out.
             return p.owner == owner && p.dateTaken >= "2020-01-01" && p.dateTaken <= "2020-06-30 00:00:00";
         }},
        {"lat=0&lon=0&radius=20000&radius_units=km", [&](const auto &p) { return p.latitude != "0"; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.query);
        const HttpResponse r = get("method=flickr.photos.search&format=rest&per_page=500&" + c.query, auth());
        ASSERT_EQ(r.status, 200);
        const Listed listed = listedIn(r.body);
        // Only public photos are counted. The total must equal this count exactly, whereas the ids
        // are merely checked one by one, since a page holds at most 500 of them.
        long long expected = 0;
        for (const auto &p : library->photos())
            if (p.isPublic && c.matches(p))
                ++expected;
        // A criterion that matches nothing in the generated library would pass without testing
        // anything, so each row must match at least one photo.
        EXPECT_GT(expected, 0);
        EXPECT_EQ(listed.total, expected);
        for (const std::string &id : listed.ids) {
            const auto *p = library->photo(id);
            ASSERT_TRUE(p);
            EXPECT_TRUE(p->isPublic && c.matches(*p)) << id;
        }
    }
    // A lower upload date alone is not accepted as a search and gives error 3; the row above that
    // uses the same parameter also names a user.
    const HttpResponse none = get("method=flickr.photos.search&format=rest&min_upload_date=946684800", auth());
    EXPECT_TRUE(none.body.contains("<err code=\"3\"")) << none.body.toStdString();
}

TEST_F(FakeFlickrTest, ActivityItemsAndContactsPhotosComeFromTheLibrary)
{
    const auto library = fakeflickr::PhotoLibrary::generate();
    fakeflickr::installActivityMethods(server, library);
    const std::string me = library->options().userNsid;
    // The fixture's token belongs to another user than the library's. The activity replies depend
    // on who asks, so the library's own user needs a token here.
    server.addAccessToken("library-token", "library-secret", me, "read");
    Auth a = auth();
    a.token = "library-token";
    a.tokenSecret = "library-secret";

    // The comments keep markup and references in their texts.
    bool marked = false, referenced = false;
    // This checks the test data and not the server: unless some comments contain markup and some
    // contain "&amp;", the escaping checked further down would have nothing to work on.
    for (const auto &c : library->comments()) {
        marked = marked || c.text.find("<b>") != std::string::npos;
        referenced = referenced || c.text.find("&amp;") != std::string::npos;
    }
    EXPECT_TRUE(marked && referenced);

    const HttpResponse photos = get("method=flickr.activity.userPhotos&format=rest&per_page=50", a);
    const std::string body = photos.body.toStdString();
    size_t items = 0;
    // Each pass cuts one item out of the reply, from its opening tag up to "</item>". The user's
    // own photos must name the user as owner, carry no ownername and have a comment event.
    for (size_t at = body.find("<item type=\"photo\""); at != std::string::npos; at = body.find("<item type=\"photo\"", at + 1)) {
        ++items;
        const size_t end = body.find("</item>", at);
        ASSERT_NE(end, std::string::npos);
        // "</item>" has seven characters, so the eighth checks that the closing tag ends its line.
        EXPECT_EQ(body.substr(end, 8), "</item>\n");
        const std::string item = body.substr(at, end - at);
        EXPECT_NE(item.find("owner=\"" + me + "\""), std::string::npos);
        EXPECT_EQ(item.find("ownername="), std::string::npos);
        EXPECT_NE(item.find("<event type=\"comment\""), std::string::npos);
    }
    EXPECT_GT(items, 1u);
    // The stored comment contains "Tom &amp; Jerry" as plain text. Escaping its "&" once more
    // gives "&amp;amp;", so a client that unescapes the reply once gets back the stored text.
    EXPECT_NE(body.find("Tom &amp;amp; Jerry"), std::string::npos);

    const HttpResponse comments = get("method=flickr.activity.userComments&format=rest&per_page=50", a);
    EXPECT_NE(comments.body.indexOf("ownername=\""), -1);
    // This reply is about photos the user commented on: the user must appear as the author of an
    // event but, by the next check, not as the owner of any item.
    EXPECT_NE(comments.body.indexOf(QByteArray("user=\"") + QByteArray::fromStdString(me) + "\""), -1);
    EXPECT_EQ(comments.body.indexOf(QByteArray("owner=\"") + QByteArray::fromStdString(me) + "\""), -1);

    // Contacts: friends are a part of them, and a single photo means one each.
    std::map<std::string, std::set<std::string>> owners;
    for (const char *flags : {"just_friends=0&single_photo=0", "just_friends=1&single_photo=0",
                              "just_friends=0&single_photo=1", "just_friends=1&single_photo=1"}) {
        const HttpResponse r = get(std::string("method=flickr.photos.getContactsPhotos&format=rest&count=50&") + flags, a);
        const Listed listed = listedIn(r.body);
        std::vector<std::string> seen;
        for (const std::string &id : listed.ids) {
            const auto *p = library->photo(id);
            ASSERT_TRUE(p);
            EXPECT_NE(p->owner, me);
            seen.push_back(p->owner);
            owners[flags].insert(p->owner);
        }
        EXPECT_LE(listed.ids.size(), 50u) << flags;
        if (std::string(flags).find("single_photo=1") != std::string::npos) {
            // A set drops duplicates, so equal sizes mean that no owner appeared twice.
            EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), seen.size()) << flags;
        }
    }
    // With single photos and no limit to friends, each user of the library except the asking one
    // must appear. This holds only while the library makes all the others contacts with a photo to
    // show, and few enough to fit the 50 requested.
    EXPECT_EQ(owners["just_friends=0&single_photo=1"].size(), library->users().size() - 1);
    EXPECT_LT(owners["just_friends=1&single_photo=1"].size(), owners["just_friends=0&single_photo=1"].size());
}

TEST_F(FakeFlickrTest, PhotoDetailsAndTheirSettersWhichGoOnlyByPost)
{
    fakeflickr::PhotoLibrary::Options options;
    // Making the fixture's user the library's user lets the token from auth() edit the photos that
    // this user owns.
    options.userNsid = kNsid;
    options.photoCount = 60;
    const auto library = fakeflickr::PhotoLibrary::generate(options);
    const auto details = fakeflickr::installPhotoDetails(server, library);
    // Copies: the setters below change the library's own photos.
    std::optional<fakeflickr::LibraryPhoto> own;
    std::optional<fakeflickr::LibraryPhoto> hidden;
    // The first public photo of the user and the first photo whose owner hides EXIF are taken. The
    // public start matters: the permissions test below needs a photo whose visibility can change
    // from public to private.
    for (const auto &p : std::as_const(*library).photos()) {
        if (!own && p.owner == kNsid && p.isPublic)
            own = p;
        if (!hidden && details->hidesExif(p.owner))
            hidden = p;
    }
    ASSERT_TRUE(own && hidden);

    // Every setter is refused as a GET.
    for (const char *setter : {"flickr.photos.comments.addComment", "flickr.photos.comments.editComment",
                               "flickr.photos.comments.deleteComment", "flickr.photos.notes.add",
                               "flickr.photos.notes.edit", "flickr.photos.notes.delete", "flickr.photos.addTags",
                               "flickr.photos.setTags", "flickr.photos.setMeta", "flickr.photos.setPerms",
                               "flickr.photos.licenses.setLicense"}) {
        // The token has the strongest permissions used here and the photo exists, so error 3 is
        // about the GET and not about rights or an unknown photo.
        const HttpResponse r = get(std::string("method=") + setter + "&format=rest&photo_id=" + own->id, auth());
        EXPECT_NE(r.body.indexOf("code=\"3\""), -1) << setter;
    }

    // EXIF: hidden by its owner, or readable.
    EXPECT_NE(get("method=flickr.photos.getExif&format=rest&photo_id=" + hidden->id, auth()).body.indexOf(
                  "Permission denied"),
              -1);
    EXPECT_NE(get("method=flickr.photos.getExif&format=rest&photo_id=" + own->id, auth()).body.indexOf(
                  "<exif tagspace=\""),
              -1);

    // A comment's text comes back escaped once.
    ASSERT_TRUE(post("", "method=flickr.photos.comments.addComment&format=rest&photo_id=" + own->id +
                             "&comment_text=%3Cb%3E%26%3C%2Fcomment%3E",
                     auth())
                    .ok());
    // The comment sent was "<b>&</comment>". It must come back as text in front of the real
    // closing tag; unescaped it would end the element early, and escaped twice it would start with
    // "&amp;lt;".
    const QByteArray comments = get("method=flickr.photos.comments.getList&format=rest&photo_id=" + own->id, auth()).body;
    EXPECT_NE(comments.indexOf("&lt;b&gt;&amp;&lt;/comment&gt;</comment>"), -1) << comments.toStdString();

    // Permissions: new secrets only when the visibility changes; the sizes follow them.
    const std::string same = "method=flickr.photos.setPerms&format=rest&photo_id=" + own->id +
                             "&is_public=1&is_friend=1&is_family=0";
    // The photo was public and stays so. Only the friend flag is given, which doesn't count as a
    // change of visibility, so the reply has no secrets.
    EXPECT_EQ(post("", same, auth()).body.indexOf("secret=\""), -1);
    const QByteArray changed = post("", "method=flickr.photos.setPerms&format=rest&photo_id=" + own->id +
                                            "&is_public=0&is_friend=1&is_family=0",
                                    auth())
                                   .body;
    // The current state is read from the server's side, while "own" still holds the values from
    // before the edits, which makes the two secrets comparable.
    const auto now = details->photo(own->id);
    ASSERT_TRUE(now);
    EXPECT_NE(now->secret, own->secret);
    EXPECT_NE(changed.indexOf(QByteArray::fromStdString("secret=\"" + now->secret + "\" originalsecret=\"" +
                                                        now->originalSecret + "\"")),
              -1);
    // The original size is addressed with its separate original secret. The text searched for
    // stops at the dot, so the check doesn't depend on the file type.
    EXPECT_NE(get("method=flickr.photos.getSizes&format=rest&photo_id=" + own->id, auth())
                  .body.indexOf(QByteArray::fromStdString(own->id + "_" + now->originalSecret + "_o.")),
              -1);
}

TEST_F(FakeFlickrTest, PhotoEditsShowInTheListRepliesAndOnThePictureHost)
{
    fakeflickr::PhotoLibrary::Options options;
    options.userNsid = kNsid;
    options.photoCount = 30;
    const auto library = fakeflickr::PhotoLibrary::generate(options);
    // The three installers are given the same library, and that sharing is what the test is about:
    // an edit made through the detail methods must show in the list replies and on the picture
    // host.
    fakeflickr::installPhotoLibrary(server, library);
    fakeflickr::installPictures(server, library);
    fakeflickr::installPhotoDetails(server, library);
    std::optional<fakeflickr::LibraryPhoto> own;
    {
        // The inner block releases the lock before the first request. The setters change the
        // library while handling a request, and they could otherwise wait for a lock that this
        // thread holds while it waits for their reply.
        const auto lock = library->readLock();
        for (const auto &p : std::as_const(*library).photos())
            if (!own && p.owner == kNsid && p.isPublic)
                own = p;
    }
    ASSERT_TRUE(own);

    ASSERT_TRUE(post("", "method=flickr.photos.setMeta&format=rest&photo_id=" + own->id +
                             "&title=Edited%20%26%20kept&description=New%20words",
                     auth())
                    .ok());
    const QByteArray changed = post("", "method=flickr.photos.setPerms&format=rest&photo_id=" + own->id +
                                            "&is_public=0&is_friend=1&is_family=0",
                                    auth())
                                   .body;
    // The new secret is read from the reply, as a client would do it, and not from the library.
    const QRegularExpressionMatch secrets =
        QRegularExpression("secret=\"([0-9a-f]+)\" originalsecret=\"([0-9a-f]+)\"").match(QString::fromUtf8(changed));
    ASSERT_TRUE(secrets.hasMatch()) << changed.toStdString();
    const std::string secret = secrets.captured(1).toStdString();
    // The last two checks depend on this: with an unchanged secret the old and new picture
    // addresses would be the same and could not give different results.
    ASSERT_NE(secret, own->secret);

    // The owner's list shows the new title, visibility and secret.
    const QByteArray list =
        get("method=flickr.people.getPhotos&format=rest&user_id=" + std::string(kNsid) + "&per_page=500", auth()).body;
    // "[^\n]*" keeps the match within one line, so the attributes checked below belong to this
    // photo and not to a neighbour. It relies on the reply having each photo on a line of its own.
    const QRegularExpressionMatch line =
        QRegularExpression("<photo [^\n]*id=\"" + QString::fromStdString(own->id) + "\"[^\n]*").match(
            QString::fromUtf8(list));
    ASSERT_TRUE(line.hasMatch()) << list.toStdString();
    EXPECT_TRUE(line.captured(0).contains("secret=\"" + QString::fromStdString(secret) + "\"")) << line.captured(0).toStdString();
    EXPECT_TRUE(line.captured(0).contains("title=\"Edited &amp; kept\"")) << line.captured(0).toStdString();
    EXPECT_TRUE(line.captured(0).contains("ispublic=\"0\"")) << line.captured(0).toStdString();
    // Others no longer see the now private photo.
    EXPECT_EQ(get("method=flickr.photos.getRecent&format=rest&per_page=500", auth(false))
                  .body.indexOf(QByteArray::fromStdString("id=\"" + own->id + "\"")),
              -1);

    // The picture host serves the picture under its new secret only.
    fakeflickr::LibraryPhoto edited = *own;
    // The copy differs from the old photo in its secret alone, so the two addresses below differ
    // only there. The empty second argument leaves a bare path, to which fetch adds the server's
    // address.
    edited.secret = secret;
    EXPECT_EQ(fetch(fakeflickr::PhotoLibrary::pictureURL(edited, "", "_m")).status, 200);
    EXPECT_EQ(fetch(fakeflickr::PhotoLibrary::pictureURL(*own, "", "_m")).status, 404);
}

TEST_F(FakeFlickrTest, AnUploadedPhotoJoinsTheUsersPhotostreamOnceItsTicketIsComplete)
{
    fakeflickr::PhotoLibrary::Options options;
    options.userNsid = kNsid;
    options.photoCount = 12;
    const auto library = fakeflickr::PhotoLibrary::generate(options);
    fakeflickr::installPhotoLibrary(server, library);
    const auto uploads = fakeflickr::installUploads(server, library);
    // The first check of a ticket answers "not complete" and the second completes it. The checks
    // below are therefore counted steps, and one more checkTickets call before them would break
    // the first expectation.
    uploads->setChecksBeforeComplete(1);

    const std::string boundary = "----glimmora4567";
    // Builds one text part including its trailing line break, so that parts can simply be joined.
    // The closing boundary is written only after the photo.
    const auto field = [&](const std::string &name, const std::string &value) {
        return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    HttpRequest r;
    r.method = "POST";
    r.url = qs(server.baseUrl() + "/services/upload/");
    // The quotes make "big wave" a single tag, which is stored without its space as "bigwave". The
    // file's bytes are only a JPEG's opening ones, which is enough for this upload to be accepted.
    r.body = QByteArray::fromStdString(field("title", "Fresh upload") + field("tags", "sea \"big wave\"") +
                                       field("is_public", "1") + "--" + boundary +
                                       "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\"a.jpg\"\r\n"
                                       "Content-Type: image/jpeg\r\n\r\n\xff\xd8\xff\xe0 bytes\r\n--" +
                                       boundary + "--\r\n");
    r.setHeader("Content-Type", QByteArray::fromStdString("multipart/form-data; boundary=" + boundary));
    // The PLAINTEXT signature depends on the secrets only, so the form fields need not be signed
    // as they must be with HMAC-SHA1.
    r.setHeader("Authorization", QByteArray::fromStdString(authHeader(auth())));
    const HttpResponse reply = platform::net::send(r);
    ASSERT_TRUE(reply.ok());
    const auto files = uploads->files();
    ASSERT_EQ(files.size(), 1u) << reply.body.toStdString();
    // The ticket and the future photo id are taken from the server's record of the upload, so the
    // test knows which id to look for before the photo is listed.
    const std::string ticket = files[0].ticket;
    const std::string photoID = files[0].photoID;
    // Each call asks the server again, so the list can be compared before and after the ticket is
    // complete.
    const auto listed = [&] {
        return get("method=flickr.people.getPhotos&format=rest&user_id=" + std::string(kNsid) + "&per_page=500",
                   auth())
            .body;
    };

    // Not yet: the ticket is still being worked on.
    EXPECT_NE(get("method=flickr.photos.upload.checkTickets&format=rest&tickets=" + ticket, auth())
                  .body.indexOf("complete=\"0\""),
              -1);
    EXPECT_EQ(listed().indexOf(QByteArray::fromStdString("id=\"" + photoID + "\"")), -1);

    // Complete: the photo leads the photostream, once, with its fields.
    EXPECT_NE(get("method=flickr.photos.upload.checkTickets&format=rest&tickets=" + ticket, auth())
                  .body.indexOf(QByteArray::fromStdString("photoid=\"" + photoID + "\"")),
              -1);
    get("method=flickr.photos.upload.checkTickets&format=rest&tickets=" + ticket, auth());
    // The list is fetched after a third check of the ticket, made once it was already complete.
    // Asking again must not add the photo a second time.
    const QByteArray list = listed();
    const qsizetype at = list.indexOf(QByteArray::fromStdString("<photo id=\"" + photoID + "\""));
    ASSERT_NE(at, -1) << list.toStdString();
    // The first photo element in the reply must be the uploaded one. The space in "<photo " keeps
    // the enclosing "<photos" element from matching.
    EXPECT_EQ(list.indexOf("<photo "), at); // newest first
    EXPECT_EQ(list.indexOf(QByteArray::fromStdString("<photo id=\"" + photoID + "\""), at + 1), -1);
    EXPECT_NE(list.indexOf("title=\"Fresh upload\"", at), -1);
    const auto photo = library->photoCopy(photoID);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->tags, (std::vector<std::string>{"sea", "bigwave"}));
    EXPECT_EQ(photo->owner, kNsid);
}
