#pragma once
// A request or access token: key and secret. A token whose key is empty (or
// absent) stands for "no token".
#include <QString>

class OAToken {
public:
    // Both fields empty.
    OAToken();
    OAToken(const QString &key, const QString &secret);

    // Reads "oauth_token" and "oauth_token_secret" from a reply body such as
    // "oauth_token=...&oauth_token_secret=...&user_nsid=...". Each value has its
    // percent escapes replaced (UTF-8); a later occurrence wins. A field the body
    // lacks stays absent (a null QString), as does a value whose escapes don't
    // decode. Components without "=" and all other names are ignored.
    static OAToken fromHTTPResponseBody(const QString &body);

    QString key() const { return m_key; }
    QString secret() const { return m_secret; }
    void setKey(const QString &key) { m_key = key; }
    void setSecret(const QString &secret) { m_secret = secret; }

    bool isEmpty() const { return m_key.isEmpty(); }

    friend bool operator==(const OAToken &, const OAToken &) = default;

private:
    QString m_key;
    QString m_secret;
};
