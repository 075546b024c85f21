#pragma once
// The application's identity at the service: its key and shared secret.
#include <QString>

class OAConsumer {
public:
    OAConsumer() = default;
    OAConsumer(const QString &key, const QString &secret)
        : m_key(key)
        , m_secret(secret)
    {
    }

    QString key() const { return m_key; }
    QString secret() const { return m_secret; }
    void setKey(const QString &key) { m_key = key; }
    void setSecret(const QString &secret) { m_secret = secret; }

private:
    QString m_key;
    QString m_secret;
};
