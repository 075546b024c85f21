/*
 * Computes an OAuth 1.0a "Authorization" value in one pass, without a request object. The OAuth
 * fields are merged with the query and body parameters, encoded, sorted and joined; that text,
 * with the method and the normalised address, is signed using a key made of both secrets. Only the
 * OAuth fields and the signature then go into the header. The shorter overload supplies a new
 * nonce and the current time, so repeated calls with the same arguments give different results.
 */
#include "oauthcore/XAuthHeader.h"

#include "oauthcore/Base64.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/crypto/Crypto.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Text.h"

#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <algorithm>

QString ab_RFC3986EncodedString(const QString &string)
{
    // The same set of unreserved characters as the request kit's encoding.
    return URLEncodedString(string);
}

QMap<QString, QString> ab_parseURLQueryString(const QString &query)
{
    QMap<QString, QString> result;
    if (query.isEmpty())
        return result;
    const QStringList components = query.split(QLatin1Char('&'));
    for (const QString &component : components) {
        // "a=" gives two pieces and so an empty value, while "a" gives one and is skipped.
        const QStringList pieces = component.split(QLatin1Char('='));
        if (pieces.size() != 2)
            continue;
        if (const auto value = URLDecodedString(pieces.at(1)))
            result.insert(pieces.at(0), *value);
    }
    return result;
}

QString ab_GUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

int SortParameter(const QString &a, const QString &b, const QMap<QString, QString> &context)
{
    // Case-sensitive comparison puts "B" before "a". In OAuthorizationHeader the names are map
    // keys and so distinct, which means the values decide nothing there.
    int order = QString::compare(a, b, Qt::CaseSensitive);
    if (order == 0)
        order = QString::compare(context.value(a), context.value(b), Qt::CaseSensitive);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

QString OAuthorizationHeader(const QUrl &url, const QString &method, const std::optional<QByteArray> &body,
                             const QString &consumerKey, const QString &consumerSecret, const QString &token,
                             const QString &tokenSecret, const QString &xAuthUsername, const QString &xAuthPassword)
{
    return OAuthorizationHeader(url, method, body, consumerKey, consumerSecret, token, tokenSecret, xAuthUsername,
                                xAuthPassword, ab_GUID(),
                                QString::number(static_cast<long>(platform::clock::secondsSince1970())));
}

QString OAuthorizationHeader(const QUrl &url, const QString &method, const std::optional<QByteArray> &body,
                             const QString &consumerKey, const QString &consumerSecret, const QString &token,
                             const QString &tokenSecret, const QString &xAuthUsername, const QString &xAuthPassword,
                             const QString &nonce, const QString &timestamp)
{
    // The credentials travel in the body the caller signs; they never reach the header.
    Q_UNUSED(xAuthUsername);
    Q_UNUSED(xAuthPassword);

    QMap<QString, QString> oauthFields = {
        {QStringLiteral("oauth_nonce"), nonce},
        {QStringLiteral("oauth_timestamp"), timestamp},
        {QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
        {QStringLiteral("oauth_consumer_key"), consumerKey},
    };
    if (!token.isEmpty())
        oauthFields.insert(QStringLiteral("oauth_token"), token);

    QMap<QString, QString> signedParameters = oauthFields;
    // The query is taken still encoded, so that an escaped "&" or "=" in a value isn't mistaken
    // for a separator when it is split.
    signedParameters.insert(ab_parseURLQueryString(url.query(QUrl::FullyEncoded)));
    if (body) {
        if (const auto text = platform::decodeUtf8Strict(*body))
            signedParameters.insert(ab_parseURLQueryString(*text));
    }

    // Encoding precedes sorting because the order is defined on the encoded names, and it can
    // differ: "é" becomes "%C3%A9", which sorts before "a" and not after "z".
    QMap<QString, QString> encoded;
    for (auto it = signedParameters.cbegin(); it != signedParameters.cend(); ++it)
        encoded.insert(ab_RFC3986EncodedString(it.key()), ab_RFC3986EncodedString(it.value()));
    QStringList names = encoded.keys();
    std::sort(names.begin(), names.end(),
              [&](const QString &a, const QString &b) { return SortParameter(a, b, encoded) < 0; });
    QStringList pairs;
    pairs.reserve(names.size());
    for (const QString &name : names)
        pairs.append(name + QLatin1Char('=') + encoded.value(name));

    // The joined pairs are encoded a second time here, so the value "a b" appears as "a%2520b" and
    // the only bare "&" are the two between the parts.
    const QString baseString = ab_RFC3986EncodedString(method) + QLatin1Char('&')
        + ab_RFC3986EncodedString(signatureBaseURLString(url)) + QLatin1Char('&')
        + ab_RFC3986EncodedString(pairs.join(QLatin1Char('&')));
    // The "&" stays even when the token secret is empty: consumer secret "abc" alone gives the key
    // "abc&".
    const QString key = ab_RFC3986EncodedString(consumerSecret) + QLatin1Char('&') + ab_RFC3986EncodedString(tokenSecret);
    const QString signature =
        base64EncodedString(platform::crypto::hmacSha1(key.toUtf8(), baseString.toUtf8()));

    // Starting from oauthFields keeps query and body parameters, such as a password in the body,
    // out of the header although they are signed.
    QMap<QString, QString> headerFields = oauthFields;
    headerFields.insert(QStringLiteral("oauth_signature"), signature);
    QStringList fields;
    for (auto it = headerFields.cbegin(); it != headerFields.cend(); ++it)
        fields.append(ab_RFC3986EncodedString(it.key()) + QLatin1String("=\"") + ab_RFC3986EncodedString(it.value())
                      + QLatin1Char('"'));
    return QLatin1String("OAuth ") + fields.join(QLatin1String(", "));
}
