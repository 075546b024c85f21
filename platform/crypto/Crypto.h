#pragma once
// Digests through OpenSSL's libcrypto. All return the raw digest bytes.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::crypto {

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data); // 20 bytes
QByteArray sha1(const QByteArray &data);                            // 20 bytes
QByteArray sha256(const QByteArray &data);                          // 32 bytes
QByteArray md5(const QByteArray &data);                             // 16 bytes

enum class DigestKind { Sha1, Sha256 };

// A digest fed piece by piece.
class StreamingDigest {
public:
    explicit StreamingDigest(DigestKind kind);
    ~StreamingDigest();
    StreamingDigest(const StreamingDigest &) = delete;
    StreamingDigest &operator=(const StreamingDigest &) = delete;

    void add(const char *data, qsizetype size);
    // The digest of everything added; empty when the library failed. Once.
    QByteArray finish();

private:
    struct Context;
    Context *m_context;
    bool m_failed = false;
};

// The digest of a file read in blocks (never whole into memory); none when
// it cannot be opened or read to its end.
std::optional<QByteArray> digestOfFile(DigestKind kind, const QString &path);

} // namespace platform::crypto
