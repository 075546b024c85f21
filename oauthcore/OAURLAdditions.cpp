/*
 * Converts between plain text, percent-encoded text and the parameters of a request. setParameters
 * and parameters are counterparts: both ask usesQuery whether the pairs live in the URL or in the
 * body, so the method must be the same for writing and reading. Encoding works on UTF-8 bytes,
 * while decoding gathers escapes back into bytes before turning them into characters.
 * signatureBaseURLString gives the normalised address that a signature is computed over.
 */
#include "oauthcore/OAURLAdditions.h"

#include "platform/foundation/Text.h"
#include "platform/net/Http.h"

#include <QUrl>

namespace {

// Explicit ASCII ranges don't depend on the locale, and the bytes of multi-byte characters fall
// outside them.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// The comparison is case-sensitive, so a method such as "get" is handled as one with a body.
bool usesQuery(const QByteArray &method)
{
    return method == "GET" || method == "DELETE";
}

} // namespace

QString URLEncodedString(const QString &string)
{
    static const char kHex[] = "0123456789ABCDEF";
    const QByteArray utf8 = string.toUtf8();
    QString result;
    result.reserve(utf8.size());
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            result += QLatin1Char(c);
        } else {
            // A plain char may be signed; without the cast a byte such as 0xC3 could shift to a
            // negative index. Here it picks kHex[12] and kHex[3], giving "%C3".
            const auto u = static_cast<unsigned char>(c);
            result += QLatin1Char('%');
            result += QLatin1Char(kHex[u >> 4]);
            result += QLatin1Char(kHex[u & 0x0F]);
        }
    }
    return result;
}

std::optional<QString> URLDecodedString(const QString &string)
{
    QString result;
    result.reserve(string.size());
    const qsizetype n = string.size();
    qsizetype i = 0;
    while (i < n) {
        if (string.at(i) != QLatin1Char('%')) {
            const qsizetype next = string.indexOf(QLatin1Char('%'), i);
            const qsizetype end = next < 0 ? n : next;
            result += QStringView(string).mid(i, end - i);
            i = end;
            continue;
        }
        // A run of escapes is decoded as a whole: one character may span several.
        QByteArray bytes;
        // For "%C3%A9" the loop collects both bytes before decoding them to "é"; either byte alone
        // isn't valid UTF-8.
        while (i < n && string.at(i) == QLatin1Char('%')) {
            // Both digits must exist: for "%4", i is 0 and n is 2, so 0 + 2 >= 2 rejects it, while
            // "%41" has n = 3 and passes.
            if (i + 2 >= n)
                return std::nullopt;
            const int high = hexValue(string.at(i + 1));
            const int low = hexValue(string.at(i + 2));
            if (high < 0 || low < 0)
                return std::nullopt;
            bytes += char(high * 16 + low);
            i += 3;
        }
        const auto decoded = platform::decodeUtf8Strict(bytes);
        if (!decoded)
            return std::nullopt;
        result += *decoded;
    }
    return result;
}

QString URLStringWithoutQuery(const QString &url)
{
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    return question < 0 ? url : url.left(question);
}

namespace {

int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("http"))
        return 80;
    if (scheme == QLatin1String("https"))
        return 443;
    return -1;
}

} // namespace

QString signatureBaseURLString(const QUrl &url)
{
    QUrl base = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // port() is -1 when the URL names no port, and setPort(-1) removes one: an https URL with port
    // 443 loses it, one with 8443 keeps it.
    if (base.port() == defaultPort(base.scheme()))
        base.setPort(-1);
    if (base.path().isEmpty())
        base.setPath(QStringLiteral("/"));
    return base.toString(QUrl::FullyEncoded);
}

void setParameters(platform::net::HttpRequest &request, const QList<OARequestParameter> &parameters)
{
    QStringList pairs;
    pairs.reserve(parameters.size());
    for (const OARequestParameter &parameter : parameters)
        pairs.append(parameter.URLEncodedNameValuePair());
    const QString text = pairs.join(QLatin1Char('&'));
    // With "GET", a URL ending in "/p?old=1" and the pair "a", "b c" end up as "/p?a=b%20c".
    if (usesQuery(request.method)) {
        request.url = URLStringWithoutQuery(request.url) + QLatin1Char('?') + text;
    } else {
        // The encoded text is plain ASCII.
        request.body = text.toLatin1();
        request.setHeader("Content-Length", QByteArray::number(qint64(request.body.size())));
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    }
}

std::optional<QList<OARequestParameter>> parameters(const platform::net::HttpRequest &request)
{
    QString text;
    if (usesQuery(request.method)) {
        const qsizetype question = request.url.indexOf(QLatin1Char('?'));
        if (question < 0)
            return std::nullopt;
        text = request.url.mid(question + 1);
        // A fragment isn't part of the query: "a=1#top" is cut to "a=1".
        const qsizetype hash = text.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            text.truncate(hash);
    } else {
        for (const char c : request.body) {
            if (static_cast<unsigned char>(c) >= 128)
                return std::nullopt;
        }
        text = QString::fromLatin1(request.body);
    }
    if (text.isEmpty())
        return std::nullopt;

    QList<OARequestParameter> result;
    const QStringList components = text.split(QLatin1Char('&'));
    for (const QString &component : components) {
        const qsizetype equals = component.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString name = component.left(equals);
        const QString value = component.mid(equals + 1);
        // Decoding comes after the splits, so an escaped separator stays in the value: "a=1%262"
        // gives name "a" and value "1&2".
        result.append(OARequestParameter(URLDecodedString(name).value_or(name), URLDecodedString(value).value_or(value)));
    }
    return result;
}
