/*
 * Provides two interchangeable signers behind one interface; the HMAC one needs both text and
 * secret, the plaintext one only the secret.
 */
#include "oauthcore/OASignatureProviding.h"

#include "oauthcore/Base64.h"
#include "platform/crypto/Crypto.h"

QString OAPlaintextSignatureProvider::name() const
{
    return QStringLiteral("PLAINTEXT");
}

QString OAPlaintextSignatureProvider::signClearText(const QString &text, const QString &secret) const
{
    Q_UNUSED(text);
    return secret;
}

QString OAHMAC_SHA1SignatureProvider::name() const
{
    return QStringLiteral("HMAC-SHA1");
}

QString OAHMAC_SHA1SignatureProvider::signClearText(const QString &text, const QString &secret) const
{
    const QByteArray digest = platform::crypto::hmacSha1(secret.toUtf8(), text.toUtf8());
    // The 20 bytes of a SHA-1 digest make 28 Base64 characters, so 32 suffice; length goes in as
    // the capacity and comes out as the count written.
    char buffer[32];
    size_t length = sizeof buffer;
    if (!Base64EncodeData(digest.constData(), size_t(digest.size()), buffer, &length))
        return QString();
    return QString::fromLatin1(buffer, qsizetype(length));
}
