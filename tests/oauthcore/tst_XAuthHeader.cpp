/*
 * Checks the signed OAuth 1.0 header that OAuthorizationHeader builds, and the encoding, query
 * parsing and ordering helpers declared with it. Most header tests go through header(), which
 * fixes the consumer key, nonce and timestamp so that equal input gives equal text. The result is
 * then compared whole, or taken apart by fields(), on which field() and fieldNames() both rest.
 * Expected signatures are worked out apart from the function under test, from a base string
 * written by hand or by the fakeflickr functions. The nonce and timestamp test instead lets the
 * function make its own values, under a shifted clock.
 */
#include "oauthcore/XAuthHeader.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "tools/fakeflickr/OAuthCheck.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>


namespace {

// Both values go into the signature, and the base string and parameter lists below spell them out
// again, so a change here must be made there too.
const QString kNonce = QStringLiteral("NONCE");
const QString kTimestamp = QStringLiteral("1300000000");
const QByteArray kXAuthBody = "x_auth_mode=client_auth&x_auth_password=p%40ss%20word&x_auth_username=jo";

// The space in the consumer secret "c s" is deliberate: the signing key must hold it as c%20s. An
// absent body is std::nullopt, and the token and user arguments default to null strings.
QString header(const QString &url, const char *method, const std::optional<QByteArray> &body,
               const QString &token = QString(), const QString &tokenSecret = QString(),
               const QString &username = QString(), const QString &password = QString())
{
    return OAuthorizationHeader(QUrl(url), QString::fromLatin1(method), body, QStringLiteral("ck"),
                                QStringLiteral("c s"), token, tokenSecret, username, password, kNonce, kTimestamp);
}

// The header's fields in order, values decoded.
QList<std::pair<QString, QString>> fields(const QString &header)
{
    QList<std::pair<QString, QString>> result;
    // Without the scheme prefix the list is empty, so field() then gives a null string and
    // fieldNames() an empty list.
    if (!header.startsWith(QLatin1String("OAuth ")))
        return result;
    // Six is the length of "OAuth ". Splitting at ", " works because values are percent-encoded
    // and so hold no bare comma or space.
    const QStringList parts = header.mid(6).split(QLatin1String(", "));
    for (const QString &part : parts) {
        const qsizetype equals = part.indexOf(QLatin1Char('='));
        EXPECT_GT(equals, 0) << part.toStdString();
        EXPECT_TRUE(part.endsWith(QLatin1Char('"')) && part.at(equals + 1) == QLatin1Char('"')) << part.toStdString();
        // Skips the equals sign and the opening quote, then drops the closing one. For
        // oauth_nonce="NONCE" equals is 11, mid(13) is NONCE" and chopped(1) leaves NONCE.
        result.append({part.left(equals), QUrl::fromPercentEncoding(part.mid(equals + 2).chopped(1).toLatin1())});
    }
    return result;
}

QString field(const QString &header, const QString &name)
{
    for (const auto &[n, v] : fields(header))
        if (n == name)
            return v;
    // A null string compares equal to an empty one, so a missing field and an empty value look
    // alike to a caller; fieldNames() tells them apart.
    return QString();
}

QStringList fieldNames(const QString &header)
{
    QStringList names;
    for (const auto &f : fields(header))
        names.append(f.first);
    return names;
}

} // namespace

TEST(OAuthorizationHeader, XAuthExchange)
{
    // The query's lang=en is signed along with the body. The password p@ss word is p%40ss%20word
    // as a parameter, and p%2540ss%2520word once the whole parameter string is encoded into the
    // base string.
    const QString value = header(QStringLiteral("https://api.example.com:8443/1/account/verify.json?lang=en"), "POST",
                                 kXAuthBody, QString(), QString(), QStringLiteral("jo"), QStringLiteral("p@ss word"));

    // The body's decoded values are encoded again; the explicit port stays.
    const QByteArray baseString =
        "POST&https%3A%2F%2Fapi.example.com%3A8443%2F1%2Faccount%2Fverify.json&"
        "lang%3Den%26oauth_consumer_key%3Dck%26oauth_nonce%3DNONCE%26oauth_signature_method%3DHMAC-SHA1%26"
        "oauth_timestamp%3D1300000000%26oauth_version%3D1.0%26x_auth_mode%3Dclient_auth%26"
        "x_auth_password%3Dp%2540ss%2520word%26x_auth_username%3Djo";
    // The key is the encoded consumer secret, an ampersand and the encoded token secret. With no
    // token nothing follows the ampersand, but it must still be there.
    const QString signature = QString::fromLatin1(platform::crypto::hmacSha1("c%20s&", baseString).toBase64());
    // Ties the base string written by hand to the independent signer, which takes the secrets
    // unencoded, before the header is judged by it.
    EXPECT_EQ(signature.toStdString(), fakeflickr::hmacSha1Signature(baseString.toStdString(), "c s", ""));

    // Base64 can hold +, / and =, so the signature is percent-encoded once more inside its quotes.
    EXPECT_EQ(value, QStringLiteral("OAuth oauth_consumer_key=\"ck\", oauth_nonce=\"NONCE\", oauth_signature=\"")
                         + QString::fromLatin1(QUrl::toPercentEncoding(signature))
                         + QStringLiteral("\", oauth_signature_method=\"HMAC-SHA1\", "
                                          "oauth_timestamp=\"1300000000\", oauth_version=\"1.0\""));

    // The credentials reach the signature only through the body.
    EXPECT_EQ(header(QStringLiteral("https://api.example.com:8443/1/account/verify.json?lang=en"), "POST", kXAuthBody),
              value);
}

TEST(OAuthorizationHeader, WithTokenAgreesWithIndependentChecker)
{
    const QString url = QStringLiteral("https://api.example.com/1/statuses/update.json?include_entities=true");
    const QByteArray body = "status=Caf%C3%A9%20%26%20tea%21";
    // The slash in the token needs encoding in the header. The & and % in the token secret need it
    // in the signing key, where a bare & would read as the separator.
    const QString value = header(url, "POST", body, QStringLiteral("tk/1"), QStringLiteral("t&s%"));

    // The names come in alphabetical order, with oauth_token between the timestamp and the
    // version. The token secret has no field of its own.
    EXPECT_EQ(fieldNames(value),
              QStringList({"oauth_consumer_key", "oauth_nonce", "oauth_signature", "oauth_signature_method",
                           "oauth_timestamp", "oauth_token", "oauth_version"}));
    EXPECT_EQ(field(value, QStringLiteral("oauth_token")), QStringLiteral("tk/1"));

    // These are decoded values, unlike the body above. include_entities is not listed because the
    // checker gets it with the URL, and oauth_signature is absent because a signature cannot cover
    // itself.
    const fakeflickr::ParamList params = {
        {"status", "Caf\xC3\xA9 & tea!"}, {"oauth_consumer_key", "ck"}, {"oauth_nonce", "NONCE"},
        {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", "1300000000"},
        {"oauth_token", "tk/1"}, {"oauth_version", "1.0"},
    };
    const std::string expected = fakeflickr::hmacSha1Signature(
        fakeflickr::rfc5849BaseString("POST", url.toStdString(), params), "c s", "t&s%");
    EXPECT_EQ(field(value, QStringLiteral("oauth_signature")).toStdString(), expected);
}

TEST(OAuthorizationHeader, BaseURLFollowsRfc5849)
{
    // Default ports dropped, other ports kept, scheme and host lower-cased, "/" for an empty path.
    const char *const urls[] = {
        "https://api.example.com/1/x",       "https://api.example.com:443/1/x", "http://api.example.com:80/1/x",
        "https://api.example.com:8443/1/x", "http://127.0.0.1:8080/1/x",       "HTTPS://API.Example.COM/1/x",
        "https://api.example.com",          "https://api.example.com:8443?a=1#frag",
    };
    const fakeflickr::ParamList oauth = {
        {"oauth_consumer_key", "ck"}, {"oauth_nonce", "NONCE"}, {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", "1300000000"}, {"oauth_version", "1.0"},
    };
    // The header does not show the URL, so a wrongly normalised one can be noticed only through
    // the signature.
    for (const char *url : urls) {
        const std::string expected =
            fakeflickr::hmacSha1Signature(fakeflickr::rfc5849BaseString("GET", url, oauth), "c s", "");
        EXPECT_EQ(field(header(QString::fromLatin1(url), "GET", std::nullopt), QStringLiteral("oauth_signature")).toStdString(),
                  expected)
            << url;
    }
    // Compares headers directly, without the checker: port 443 on https changes nothing, while
    // 8443 must change the signature.
    EXPECT_EQ(header(QStringLiteral("https://api.example.com:443/1/x"), "GET", std::nullopt),
              header(QStringLiteral("https://api.example.com/1/x"), "GET", std::nullopt));
    EXPECT_NE(header(QStringLiteral("https://api.example.com:8443/1/x"), "GET", std::nullopt),
              header(QStringLiteral("https://api.example.com/1/x"), "GET", std::nullopt));
}

TEST(OAuthorizationHeader, HeaderFieldsIgnoreQueryAndBody)
{
    // The query and the body both carry names that start with oauth_, which must not be taken for
    // header fields.
    const QString url = QStringLiteral("https://api.example.com/1/x?oauth_consumer_secret=q&oauth_extra=1&b=2");
    const QByteArray body = "x_auth_mode=client_auth&oauth_consumer_secret=z&other=3";
    // A null and an empty token both count as no token, even though a token secret is given, so
    // oauth_token is left out.
    for (const QString &token : {QString(), QStringLiteral("")}) {
        const QString value = header(url, "POST", body, token, QStringLiteral("ts"));
        EXPECT_EQ(fieldNames(value), QStringList({"oauth_consumer_key", "oauth_nonce", "oauth_signature",
                                                  "oauth_signature_method", "oauth_timestamp", "oauth_version"}));
        // The consumer secret is never sent.
        EXPECT_FALSE(value.contains(QStringLiteral("c%20s")));
        // Also catches the oauth_consumer_secret names planted in the query and the body.
        EXPECT_FALSE(value.contains(QStringLiteral("secret")));
    }
    // A body that is not UTF-8 is left out of the signature.
    EXPECT_EQ(header(url, "POST", QByteArray("a=\xff\xfe")), header(url, "POST", std::nullopt));
    // Shows that the equality above comes from the bad bytes and not from bodies being ignored
    // altogether.
    EXPECT_NE(header(url, "POST", QByteArray("a=1")), header(url, "POST", std::nullopt));
}

TEST(OAuthorizationHeader, GeneratesNonceAndTimestamp)
{
    const double previous = platform::clock::offsetForTesting();
    // The present reading is taken to include the offset already in force, so that offset is added
    // back; the clock then reads 1234567890.25 at this moment.
    platform::clock::setOffsetForTesting(1234567890.25 - platform::clock::secondsSince1970() + previous);
    const auto make = [] {
        // The nonce and timestamp arguments are left out here, so the function has to make them.
        return OAuthorizationHeader(QUrl(QStringLiteral("https://api.example.com/x")), QStringLiteral("GET"),
                                    std::nullopt, QStringLiteral("ck"), QStringLiteral("cs"), QString(), QString(),
                                    QString(), QString());
    };
    const QString first = make();
    const QString second = make();
    // Put back before the checks, so that the shifted time does not reach other tests.
    platform::clock::setOffsetForTesting(previous);

    const qint64 stamp = field(first, QStringLiteral("oauth_timestamp")).toLongLong();
    // The quarter second gives 1234567890 whether it is cut off or rounded, and the upper bound
    // leaves room for a slow run.
    EXPECT_GE(stamp, 1234567890);
    EXPECT_LE(stamp, 1234567892);
    const QRegularExpression uuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(uuid.match(field(first, QStringLiteral("oauth_nonce"))).hasMatch()) << first.toStdString();
    // Both headers are made at nearly the same time, so the nonce is what keeps them apart.
    EXPECT_NE(field(first, QStringLiteral("oauth_nonce")), field(second, QStringLiteral("oauth_nonce")));
    EXPECT_TRUE(uuid.match(ab_GUID()).hasMatch());
}

TEST(XAuthAdditions, RFC3986Encoding)
{
    EXPECT_EQ(ab_RFC3986EncodedString(QString()), QString());
    EXPECT_EQ(ab_RFC3986EncodedString(QStringLiteral("a b")), QStringLiteral("a%20b"));
    // One character becomes two escapes, since its UTF-8 form is the bytes C3 and A9.
    EXPECT_EQ(ab_RFC3986EncodedString(QStringLiteral("\u00e9")), QStringLiteral("%C3%A9"));
    EXPECT_EQ(ab_RFC3986EncodedString(QStringLiteral("~-._Az9")), QStringLiteral("~-._Az9"));
    // The percent sign is encoded too, so a string that is already encoded gets encoded a second
    // time.
    EXPECT_EQ(ab_RFC3986EncodedString(QStringLiteral("&=+/%")), QStringLiteral("%26%3D%2B%2F%25"));
}

TEST(XAuthAdditions, ParseURLQueryString)
{
    using Map = QMap<QString, QString>;
    struct Case {
        QString in;
        Map out;
    };
    // A piece is kept only with exactly one equals sign: flag and b=x=y both vanish. The later of
    // two equal names wins, + stays a plus, and an empty name or value is kept.
    const Case cases[] = {
        {QString(), Map()},
        {QStringLiteral(""), Map()},
        {QStringLiteral("a=1&flag&b=x=y&c=%C3%A9%20"), Map{{"a", "1"}, {"c", "\u00e9 "}}},
        {QStringLiteral("a=1&a=2"), Map{{"a", "2"}}},
        {QStringLiteral("%41=1&b=%zz&c=+"), Map{{"%41", "1"}, {"c", "+"}}}, // names as written; undecodable dropped
        {QStringLiteral("a=&=b"), Map{{"a", ""}, {"", "b"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ab_parseURLQueryString(c.in), c.out) << c.in.toStdString();
}

TEST(XAuthAdditions, SortParameter)
{
    // b has a smaller value than a and still sorts after it, so names decide before values.
    // Capital A comes before small a, and a name comes before a longer one that it begins.
    const QMap<QString, QString> context{{"a", "2"}, {"b", "1"}, {"A", "1"}};
    EXPECT_LT(SortParameter(QStringLiteral("A"), QStringLiteral("a"), context), 0);
    EXPECT_LT(SortParameter(QStringLiteral("a"), QStringLiteral("a1"), context), 0);
    EXPECT_GT(SortParameter(QStringLiteral("b"), QStringLiteral("a"), context), 0);
    EXPECT_EQ(SortParameter(QStringLiteral("a"), QStringLiteral("a"), context), 0);
}
