#pragma once
// A self-contained OAuth 1.0a signer: the complete HMAC-SHA1 "Authorization"
// header value for one request, used for the xAuth access-token exchange and
// for requests signed with a stored token. Keeps no state.
#include <QByteArray>
#include <QMap>
#include <QString>
#include <optional>

class QUrl;

// "OAuth name=\"value\", ..." with the fields oauth_consumer_key, oauth_nonce,
// oauth_signature, oauth_signature_method ("HMAC-SHA1"), oauth_timestamp,
// oauth_token (only when the token is not empty) and oauth_version ("1.0"), in
// that (name) order. The signature covers those fields, the URL's query and,
// when given and valid UTF-8, the form body. The xAuth credentials are signed
// only through the body ("x_auth_mode=client_auth&x_auth_username=..."): the
// user name and password arguments never change the result and are never
// written to the header. The consumer secret is never sent.
QString OAuthorizationHeader(const QUrl &url, const QString &method, const std::optional<QByteArray> &body,
                             const QString &consumerKey, const QString &consumerSecret, const QString &token,
                             const QString &tokenSecret, const QString &xAuthUsername, const QString &xAuthPassword);

// The same with a given nonce and timestamp, for reproducible signatures.
QString OAuthorizationHeader(const QUrl &url, const QString &method, const std::optional<QByteArray> &body,
                             const QString &consumerKey, const QString &consumerSecret, const QString &token,
                             const QString &tokenSecret, const QString &xAuthUsername, const QString &xAuthPassword,
                             const QString &nonce, const QString &timestamp);

// Orders two parameter names: plain comparison of the names, then of their
// values in the context. Negative, zero or positive.
int SortParameter(const QString &a, const QString &b, const QMap<QString, QString> &context);

// Splits a query at "&" and each component at "="; only components of exactly
// two pieces count. The name is kept as written; the value has its percent
// escapes replaced (UTF-8) and a pair whose value doesn't decode is dropped. A
// later pair replaces an earlier one of the same name.
QMap<QString, QString> ab_parseURLQueryString(const QString &query);

// RFC 3986 encoding of the UTF-8 bytes: unreserved characters stay, every other
// byte becomes "%XX" (upper-case hexadecimal).
QString ab_RFC3986EncodedString(const QString &string);

// A new UUID in its 36-character upper-case textual form.
QString ab_GUID();
