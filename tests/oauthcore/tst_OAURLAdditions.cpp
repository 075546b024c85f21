/*
 * Checks the percent encoding of text and the way parameters are written into and read out of a
 * request. setParameters() chooses the place by the method, the query for GET and DELETE and the
 * body for POST and PUT, and parameters() has to read from the same place. Decoding a string fails
 * as a whole on a bad escape, whereas parameters() keeps such text as it stands.
 */
#include "oauthcore/OARequestParameter.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/net/Http.h"

#include <gtest/gtest.h>

namespace {

platform::net::HttpRequest requestWith(const char *method, const char *url, const QByteArray &body = QByteArray())
{
    platform::net::HttpRequest request;
    request.method = method;
    request.url = QString::fromLatin1(url);
    request.body = body;
    return request;
}

// The blank in the second value shows whether values are encoded when they are written.
const QList<OARequestParameter> kAB = {{QStringLiteral("a"), QStringLiteral("1")},
                                       {QStringLiteral("b"), QStringLiteral("x y")}};

} // namespace

TEST(URLEncodedString, EncodesAllButUnreserved)
{
    struct Case {
        QString in;
        const char *out;
    };
    // Text outside ASCII is encoded as its UTF-8 bytes: the euro sign, E2 82 AC, gives %E2%82%AC.
    // Existing escapes are not recognised: the "%" of a%20b becomes %25, giving a%2520b.
    const Case cases[] = {
        {QString(), ""},
        {QStringLiteral("AZaz09-._~"), "AZaz09-._~"},
        {QStringLiteral(" "), "%20"},
        {QStringLiteral("\u00e9"), "%C3%A9"},
        {QStringLiteral("\u20ac"), "%E2%82%AC"},
        {QStringLiteral("\U0001F600"), "%F0%9F%98%80"},
        {QStringLiteral("!*'();:@&=+$,/?%#[]"), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
        {QStringLiteral("\"<>\\^`{|}"), "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {QStringLiteral("\n\t\x7f"), "%0A%09%7F"},
        {QStringLiteral("a%20b"), "a%2520b"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLEncodedString(c.in), QString::fromLatin1(c.out)) << qPrintable(c.in);
}

TEST(URLDecodedString, ReplacesEscapesOrFails)
{
    struct Case {
        const char *in;
        // No value means that decoding failed, which is different from an empty result.
        std::optional<QString> out;
    };
    // Neighbouring escapes are decoded together as UTF-8, with hex digits in either letter case,
    // so %c3%a9 is one letter. With a plain character between them, %C3 and %A9 are two incomplete
    // sequences and the whole string fails.
    const Case cases[] = {
        {"", QString()},
        {"plain+text", QStringLiteral("plain+text")}, // "+" stays "+"
        {"x%41y", QStringLiteral("xAy")},
        {"a%2Fb", QStringLiteral("a/b")},
        {"%C3%A9t%c3%a9", QStringLiteral("\u00e9t\u00e9")},
        {"%F0%9F%98%80", QStringLiteral("\U0001F600")},
        {"%25%32%30", QStringLiteral("%20")}, // decoded once only
        {"%", std::nullopt},
        {"ab%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%C3", std::nullopt},    // cut-off UTF-8 sequence
        {"%C3x%A9", std::nullopt}, // split by a plain character
        {"%FF", std::nullopt},
        {"%C0%AF", std::nullopt}, // over-long form
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLDecodedString(QString::fromLatin1(c.in)), c.out) << c.in;

    const QString all = QStringLiteral("a b/\u00e9\U0001F600%&=+~");
    EXPECT_EQ(URLDecodedString(URLEncodedString(all)), all);
}

TEST(URLStringWithoutQuery, CutsAtTheFirstQuestionMark)
{
    EXPECT_EQ(URLStringWithoutQuery(QStringLiteral("http://h:8080/p?a=1?b=2")), QStringLiteral("http://h:8080/p"));
    EXPECT_EQ(URLStringWithoutQuery(QStringLiteral("http://h/p")), QStringLiteral("http://h/p"));
    EXPECT_EQ(URLStringWithoutQuery(QStringLiteral("http://h/p?")), QStringLiteral("http://h/p"));
}

TEST(SetParameters, PostWritesTheFormBody)
{
    for (const char *method : {"POST", "PUT"}) {
        auto request = requestWith(method, "http://h/p?z=9");
        setParameters(request, kAB);
        EXPECT_EQ(request.body, "a=1&b=x%20y");
        // Counted after encoding: a=1 is 3 bytes, "&" is 1 and b=x%20y is 7, together 11.
        EXPECT_EQ(request.header("Content-Length"), "11");
        EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
        // With a form body the URL's own query is left alone.
        EXPECT_EQ(request.url, QStringLiteral("http://h/p?z=9"));
    }
}

TEST(SetParameters, GetAndDeleteReplaceTheQuery)
{
    for (const char *method : {"GET", "DELETE"}) {
        auto request = requestWith(method, "http://h/p?z=9");
        setParameters(request, kAB);
        EXPECT_EQ(request.url, QStringLiteral("http://h/p?a=1&b=x%20y"));
        EXPECT_TRUE(request.body.isEmpty());
        EXPECT_TRUE(request.header("Content-Length").isEmpty());

        // An empty list still clears the old query but leaves the bare "?" behind.
        setParameters(request, {});
        EXPECT_EQ(request.url, QStringLiteral("http://h/p?"));
    }
}

TEST(Parameters, ReadsBackWhatWasSet)
{
    for (const char *method : {"GET", "POST"}) {
        auto request = requestWith(method, "http://h/p");
        // Holds a repeated name, an empty value, and "&", "=" and "%" inside a value; order and
        // duplicates must survive the round trip.
        const QList<OARequestParameter> written = {
            {QStringLiteral("a"), QStringLiteral("1")},
            {QStringLiteral("b"), QStringLiteral("x y")},
            {QStringLiteral("na me"), QStringLiteral("\u00e9&=%")},
            {QStringLiteral("a"), QStringLiteral("")},
        };
        setParameters(request, written);
        EXPECT_EQ(parameters(request), written) << method;
    }
}

TEST(Parameters, ToleratesOddText)
{
    struct Case {
        const char *method;
        const char *url;
        QByteArray body;
        // No value means there was nothing usable to read; an empty list means there was text
        // without a single pair in it, as with "flag".
        std::optional<QList<OARequestParameter>> out;
    };
    using P = OARequestParameter;
    // A fragment is not part of the query, so "#frag" must not end up in the value of a. In "t=="
    // the first "=" ends the name t, and the remaining "=" is the value.
    const Case cases[] = {
        {"GET", "http://h/p", "", std::nullopt},
        {"GET", "http://h/p?", "", std::nullopt},
        {"POST", "http://h/p?a=1", "", std::nullopt}, // a POST reads its body only
        {"POST", "http://h/p", "a=\xC3\xA9", std::nullopt}, // not ASCII
        {"GET", "http://h/p?a=1#frag", "", QList<P>{{"a", "1"}}},
        // Components without "=" are skipped.
        {"GET", "http://h/p?flag&a=1&&b=2&", "", QList<P>{{"a", "1"}, {"b", "2"}}},
        {"POST", "http://h/p", "flag", QList<P>{}},
        // Only the first "=" separates name and value.
        {"POST", "http://h/p", "s=ab==&t==", QList<P>{{"s", "ab=="}, {"t", "="}}},
        // Escapes that don't decode are kept as written.
        {"GET", "http://h/p?a=%zz&%C3=1", "", QList<P>{{"a", "%zz"}, {"%C3", "1"}}},
        {"GET", "http://h/p?a=1+2", "", QList<P>{{"a", "1+2"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parameters(requestWith(c.method, c.url, c.body)), c.out) << c.method << " " << c.url << " " << c.body.constData();
}
