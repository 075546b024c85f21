#pragma once
// An HTTP request that signs itself with OAuth 1.0a. It is a
// platform::net::HttpRequest, so it goes to platform::net::send as it is.
//
// Usage: create it; set the method; set the parameters (setParameters from
// OAURLAdditions.h); optionally add extra header fields; prepare(); send. The
// timestamp and the nonce are fixed when the request is created, so prepare()
// may be called again and gives the same header for the same state.
#include "oauthcore/OAConsumer.h"
#include "oauthcore/OAToken.h"
#include "platform/net/Http.h"

#include <QMap>
#include <QString>
#include <memory>

class OASignatureProviding;
class QUrl;

class OAMutableURLRequest : public platform::net::HttpRequest {
public:
    // An empty token means no token; an empty realm is sent as realm=""; a null
    // provider means HMAC-SHA1. The timeout is 10 seconds.
    OAMutableURLRequest(const QString &url, const OAConsumer &consumer, const OAToken &token = OAToken(),
                        const QString &realm = QString(),
                        std::shared_ptr<const OASignatureProviding> signatureProvider = nullptr);
    OAMutableURLRequest(const QUrl &url, const OAConsumer &consumer, const OAToken &token = OAToken(),
                        const QString &realm = QString(),
                        std::shared_ptr<const OASignatureProviding> signatureProvider = nullptr);
    // The same with a given nonce and timestamp, for reproducible signatures.
    OAMutableURLRequest(const QString &url, const OAConsumer &consumer, const OAToken &token, const QString &realm,
                        std::shared_ptr<const OASignatureProviding> signatureProvider, const QString &nonce,
                        const QString &timestamp);

    // Records an extra field of the "Authorization" header; a later call with
    // the same name replaces the value. Name and value must not be empty (an
    // assertion in debug builds; the call is ignored otherwise). The fields are
    // signed along with the request's parameters.
    void setOAuthParameterName(const QString &name, const QString &value);

    // Computes the signature and sets the "Authorization" header, replacing an
    // earlier one.
    void prepare();

    // The text that is signed: "method&enc(URL without query)&enc(pairs)". The
    // pairs are the oauth_* fields, the extra header fields, the request's
    // parameters (see parameters()) and, for a method that carries them in the
    // body, the URL's query as well; each name and value is encoded and they are
    // sorted by name, then by value.
    QString signatureBaseString() const;

    const OAConsumer &consumer() const { return m_consumer; }
    const OAToken &token() const { return m_token; }
    QString realm() const { return m_realm; }
    QString signature() const { return m_signature; } // empty before prepare()
    const OASignatureProviding &signatureProvider() const { return *m_signatureProvider; }
    QString nonce() const { return m_nonce; }
    QString timestamp() const { return m_timestamp; }
    const QMap<QString, QString> &extraOAuthParameters() const { return m_extraOAuthParameters; }

private:
    OAConsumer m_consumer;
    OAToken m_token;
    QString m_realm;
    QString m_signature;
    std::shared_ptr<const OASignatureProviding> m_signatureProvider;
    QString m_nonce;
    QString m_timestamp;
    QMap<QString, QString> m_extraOAuthParameters;
};
