/*
 * Signs an HTTP request with OAuth 1.0 and puts the result in its Authorization header.
 * Construction fixes the credentials, nonce and timestamp; extra parameters may be added until
 * prepare() is called. prepare() has signatureBaseString() reduce the request to one canonical
 * text, signs that with the two secrets and writes the header from the same values. The header and
 * the base string must agree on each OAuth value, or a service recomputing the signature gets a
 * different one.
 */
#include "oauthcore/OAMutableURLRequest.h"

#include "oauthcore/OARequestParameter.h"
#include "oauthcore/OASignatureProviding.h"
#include "oauthcore/OAURLAdditions.h"
#include "platform/foundation/Clock.h"

#include <QUrl>
#include <QUuid>
#include <algorithm>

namespace {

constexpr int kDefaultTimeoutMs = 10000;

QString generateTimestamp()
{
    return QString::number(static_cast<long>(platform::clock::secondsSince1970()));
}

QString generateNonce()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

// Taking the nonce and timestamp as arguments lets a caller reproduce a signature exactly. A null
// realm becomes empty, and without a provider HMAC-SHA1 is used.
OAMutableURLRequest::OAMutableURLRequest(const QString &url, const OAConsumer &consumer, const OAToken &token,
                                         const QString &realm,
                                         std::shared_ptr<const OASignatureProviding> signatureProvider,
                                         const QString &nonce, const QString &timestamp)
    : m_consumer(consumer)
    , m_token(token)
    , m_realm(realm.isNull() ? QLatin1String("") : realm)
    , m_signatureProvider(signatureProvider ? std::move(signatureProvider)
                                            : std::make_shared<OAHMAC_SHA1SignatureProvider>())
    , m_nonce(nonce)
    , m_timestamp(timestamp)
{
    // The parameter hides the inherited member of the same name, hence the explicit this.
    this->url = url;
    timeoutMs = kDefaultTimeoutMs;
}

// Generates both values once per object; prepare() reads them and does not renew them.
OAMutableURLRequest::OAMutableURLRequest(const QString &url, const OAConsumer &consumer, const OAToken &token,
                                         const QString &realm,
                                         std::shared_ptr<const OASignatureProviding> signatureProvider)
    : OAMutableURLRequest(url, consumer, token, realm, std::move(signatureProvider), generateNonce(),
                          generateTimestamp())
{
}

OAMutableURLRequest::OAMutableURLRequest(const QUrl &url, const OAConsumer &consumer, const OAToken &token,
                                         const QString &realm,
                                         std::shared_ptr<const OASignatureProviding> signatureProvider)
    : OAMutableURLRequest(url.toString(QUrl::FullyEncoded), consumer, token, realm, std::move(signatureProvider))
{
}

void OAMutableURLRequest::setOAuthParameterName(const QString &name, const QString &value)
{
    // Stops debug builds on an empty name or value; with assertions off, the check below ignores
    // the call.
    Q_ASSERT_X(!name.isEmpty() && !value.isEmpty(), "OAMutableURLRequest", "parameterName && parameterValue");
    if (name.isEmpty() || value.isEmpty())
        return;
    m_extraOAuthParameters.insert(name, value);
}

QString OAMutableURLRequest::signatureBaseString() const
{
    QList<OARequestParameter> pairs = {
        {QStringLiteral("oauth_consumer_key"), m_consumer.key()},
        {QStringLiteral("oauth_signature_method"), m_signatureProvider->name()},
        {QStringLiteral("oauth_timestamp"), m_timestamp},
        {QStringLiteral("oauth_nonce"), m_nonce},
        {QStringLiteral("oauth_version"), QStringLiteral("1.0")},
    };
    // The same condition decides on the token field in prepare(), so the token is either both
    // signed and sent or neither.
    if (!m_token.isEmpty())
        pairs.append({QStringLiteral("oauth_token"), m_token.key()});
    // The extra header fields are request parameters too, as far as the
    // service's check of the signature is concerned.
    for (auto it = m_extraOAuthParameters.cbegin(); it != m_extraOAuthParameters.cend(); ++it)
        pairs.append({it.key(), it.value()});
    if (const auto requestParameters = parameters(*this))
        pairs.append(*requestParameters);
    // The base URL leaves the query out, so a request that carries its
    // parameters in the body signs the query's parameters as well.
    if (method != "GET" && method != "DELETE") {
        platform::net::HttpRequest queryOnly;
        queryOnly.method = "GET";
        queryOnly.url = url;
        if (const auto queryParameters = parameters(queryOnly))
            pairs.append(*queryParameters);
    }

    // Sorted by encoded name, then by encoded value.
    QList<std::pair<QString, QString>> encoded;
    encoded.reserve(pairs.size());
    for (const OARequestParameter &pair : pairs)
        encoded.append({pair.URLEncodedName(), pair.URLEncodedValue()});
    // Pairs compare by name and then by value, as text and not as numbers: a=2 and a=10 end up as
    // "a=10&a=2".
    std::sort(encoded.begin(), encoded.end());

    QString joined;
    for (const auto &[name, value] : encoded) {
        // Empty only before the first pair, since each pair adds at least its "=".
        if (!joined.isEmpty())
            joined += QLatin1Char('&');
        joined += name + QLatin1Char('=') + value;
    }

    // The joined parameters are encoded a second time as a whole, so that only the two separators
    // added here remain bare "&" characters. The fragment "a=10&a=2" appears as "a%3D10%26a%3D2".
    return QString::fromLatin1(method) + QLatin1Char('&') + URLEncodedString(signatureBaseURLString(QUrl(url)))
        + QLatin1Char('&') + URLEncodedString(joined);
}

// Call this after the last change to the URL, method or parameters: the signature covers them as
// they are now, and later changes are not signed until it runs again. The realm is sent but is not
// part of the signed text.
void OAMutableURLRequest::prepare()
{
    // The "&" stays even when there is no token secret: a consumer secret "abc" alone gives the
    // key "abc&". Encoding both halves keeps an "&" inside a secret from looking like the
    // separator.
    const QString secret = URLEncodedString(m_consumer.secret()) + QLatin1Char('&') + URLEncodedString(m_token.secret());
    m_signature = m_signatureProvider->signClearText(signatureBaseString(), secret);

    QString tokenField;
    if (!m_token.isEmpty())
        tokenField = QStringLiteral("oauth_token=\"%1\", ").arg(URLEncodedString(m_token.key()));

    QString extraFields;
    // Each field brings its own leading comma because these follow oauth_version, the last fixed
    // field. The token field has a trailing comma instead, as it sits between two others.
    for (auto it = m_extraOAuthParameters.cbegin(); it != m_extraOAuthParameters.cend(); ++it)
        extraFields += QStringLiteral(", %1=\"%2\"").arg(URLEncodedString(it.key()), URLEncodedString(it.value()));

    // Concatenated rather than arg()-formatted: the values may contain "%1".
    const QString header = QLatin1String("OAuth realm=\"") + URLEncodedString(m_realm)
        + QLatin1String("\", oauth_consumer_key=\"") + URLEncodedString(m_consumer.key()) + QLatin1String("\", ")
        + tokenField + QLatin1String("oauth_signature_method=\"") + URLEncodedString(m_signatureProvider->name())
        + QLatin1String("\", oauth_signature=\"") + URLEncodedString(m_signature)
        + QLatin1String("\", oauth_timestamp=\"") + m_timestamp + QLatin1String("\", oauth_nonce=\"") + m_nonce
        + QLatin1String("\", oauth_version=\"1.0\"") + extraFields;
    setHeader("Authorization", header.toUtf8());
}
