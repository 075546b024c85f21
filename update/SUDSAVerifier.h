#pragma once
// The DSA signature of an update archive: the Base64 text of a DSA signature
// over the archive's SHA-1 digest (what
//   openssl dgst -sha1 -binary FILE | openssl dgst -sha1 -sign KEY
// writes), checked with the public key of the running program's tree.
#include <QByteArray>
#include <QString>

namespace update {

// Base64 read leniently: every character outside the RFC 4648 alphabet is
// skipped ("=" and line breaks too); each group of four gives three bytes; a
// last group of two or three gives one or two; a single leftover gives none.
QByteArray decodeLenientBase64(const QString &text);

// The DER of a public key given as PEM text (marker lines, line breaks and
// indentation allowed) or as one Base64 line; empty when there is none.
QByteArray publicKeyDerFromText(const QString &keyText);

class SUDSAVerifier {
public:
    // Whether the archive at `path` carries `encodedSignature` by `publicKeyText`.
    // The file is read in blocks. Any failure answers false.
    static bool validatePath(const QString &path, const QString &encodedSignature, const QString &publicKeyText);
    // The same for an archive whose SHA-1 digest (20 bytes) is already known.
    static bool validateDigest(const QByteArray &sha1, const QString &encodedSignature, const QString &publicKeyText);
};

} // namespace update
