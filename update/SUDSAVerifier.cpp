/*
 * Turns key and signature texts into bytes and checks an archive's DSA signature with them.
 * validatePath hashes the file and passes the digest to validateDigest, which decodes both texts
 * and asks the platform's verifier. The two decoding functions also serve the tree signature
 * check.
 */
#include "update/SUDSAVerifier.h"

#include "platform/crypto/Crypto.h"
#include "platform/crypto/Signatures.h"

#include <QStringList>

namespace update {

QByteArray decodeLenientBase64(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 3 / 4 + 3);
    quint32 group = 0;
    int count = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        int value;
        if (c >= u'A' && c <= u'Z')
            value = c - u'A';
        else if (c >= u'a' && c <= u'z')
            value = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9')
            value = c - u'0' + 52;
        else if (c == u'+')
            value = 62;
        else if (c == u'/')
            value = 63;
        else
            continue;
        // Each character adds six bits, so four fill 24 bits. "TWFu" gives 0x4d616e, appended as
        // the three bytes of "Man".
        group = (group << 6) | quint32(value);
        if (++count == 4) {
            out.append(char((group >> 16) & 0xff));
            out.append(char((group >> 8) & 0xff));
            out.append(char(group & 0xff));
            group = 0;
            count = 0;
        }
    }
    // Two leftover characters carry 12 bits, of which the low four are padding: "TQ" gives 1232,
    // and 1232 >> 4 is 77, "M". Three carry 18 bits with two of padding.
    if (count == 2) {
        out.append(char((group >> 4) & 0xff));
    } else if (count == 3) {
        out.append(char((group >> 10) & 0xff));
        out.append(char((group >> 2) & 0xff));
    }
    return out;
}

QByteArray publicKeyDerFromText(const QString &keyText)
{
    QString text = keyText;
    // The marker words must go before decoding, because their letters belong to the Base64
    // alphabet and would be read as key data.
    text.remove(u'-');
    text.remove(QStringLiteral("BEGIN PUBLIC KEY"));
    text.remove(QStringLiteral("END PUBLIC KEY"));
    QStringList lines = text.split(u'\n');
    for (QString &line : lines) {
        qsizetype begin = 0;
        qsizetype end = line.size();
        while (begin < end && (line.at(begin) == u' ' || line.at(begin) == u'\t'))
            ++begin;
        while (end > begin && (line.at(end - 1) == u' ' || line.at(end - 1) == u'\t'))
            --end;
        line = line.mid(begin, end - begin);
    }
    text = lines.join(u'\n');
    if (text.trimmed().isEmpty())
        return {};
    return decodeLenientBase64(text);
}

bool SUDSAVerifier::validateDigest(const QByteArray &sha1, const QString &encodedSignature, const QString &publicKeyText)
{
    // The signed message is the 20 raw digest bytes, so a digest in hex, 40 characters long, is
    // turned away here.
    if (sha1.size() != 20 || encodedSignature.isEmpty() || publicKeyText.isEmpty())
        return false;
    const QByteArray key = publicKeyDerFromText(publicKeyText);
    const QByteArray signature = decodeLenientBase64(encodedSignature);
    if (key.isEmpty() || signature.isEmpty())
        return false;
    return platform::crypto::verifySignature(platform::crypto::SignatureKind::DsaSha1, key, sha1, signature);
}

bool SUDSAVerifier::validatePath(const QString &path, const QString &encodedSignature, const QString &publicKeyText)
{
    // Tested before hashing, so a missing signature or key costs no read of the archive.
    if (path.isEmpty() || encodedSignature.isEmpty() || publicKeyText.isEmpty())
        return false;
    const auto sha1 = platform::crypto::digestOfFile(platform::crypto::DigestKind::Sha1, path);
    return sha1 && validateDigest(*sha1, encodedSignature, publicKeyText);
}

} // namespace update
