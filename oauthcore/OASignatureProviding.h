#pragma once
// The signature methods a request can be signed with.
#include <QString>

class OASignatureProviding {
public:
    virtual ~OASignatureProviding() = default;
    // The method's name, sent as "oauth_signature_method".
    virtual QString name() const = 0;
    // The signature of a text with a secret ("consumer secret&token secret", encoded).
    virtual QString signClearText(const QString &text, const QString &secret) const = 0;
};

// "PLAINTEXT": the signature is the secret itself.
class OAPlaintextSignatureProvider : public OASignatureProviding {
public:
    QString name() const override;
    QString signClearText(const QString &text, const QString &secret) const override;
};

// "HMAC-SHA1": the Base64 text (28 characters) of the HMAC-SHA1 digest of the
// text's UTF-8 bytes keyed with the secret's UTF-8 bytes.
class OAHMAC_SHA1SignatureProvider : public OASignatureProviding {
public:
    QString name() const override;
    QString signClearText(const QString &text, const QString &secret) const override;
};
