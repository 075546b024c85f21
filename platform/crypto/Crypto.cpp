/*
 * Computes whole-array digests, an HMAC and digests of data fed piece by piece, calling libcrypto
 * through the table that cryptoLibrary() returns. That table is checked with usable() before an
 * algorithm is fetched from it, and a failure comes back as an empty array, or as no value from
 * digestOfFile(). A StreamingDigest runs from construction through add() to one finish(), and
 * m_failed closes it to later calls. digestOfFile() drives that class with blocks read from a
 * descriptor.
 */
#include "platform/crypto/Crypto.h"

#include "platform/crypto/CryptoLibrary.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform::crypto {
namespace {
using Algorithm = const EVP_MD *(*)();

// Takes a pointer to a table member instead of the EVP_MD itself, so the algorithm function is
// called only once usable() has passed.
QByteArray digest(Algorithm CryptoLibrary::*algorithm, const QByteArray &data)
{
    const CryptoLibrary &lib = cryptoLibrary();
    if (!lib.usable())
        return QByteArray();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (lib.EVP_Digest(data.constData(), size_t(data.size()), out, &len, (lib.*algorithm)(), nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

} // namespace

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data)
{
    const CryptoLibrary &lib = cryptoLibrary();
    if (!lib.usable())
        return QByteArray();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!lib.HMAC(lib.EVP_sha1(), key.constData(), int(key.size()),
                  reinterpret_cast<const unsigned char *>(data.constData()), size_t(data.size()), out, &len))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

QByteArray sha1(const QByteArray &data)
{
    return digest(&CryptoLibrary::EVP_sha1, data);
}

QByteArray sha256(const QByteArray &data)
{
    return digest(&CryptoLibrary::EVP_sha256, data);
}

QByteArray md5(const QByteArray &data)
{
    return digest(&CryptoLibrary::EVP_md5, data);
}

struct StreamingDigest::Context {
    const CryptoLibrary &lib = cryptoLibrary(); // the table the context was made with
    EVP_MD_CTX *ctx = nullptr;
};

StreamingDigest::StreamingDigest(DigestKind kind)
    : m_context(new Context)
{
    const CryptoLibrary &lib = m_context->lib;
    if (!lib.usable()) {
        m_failed = true;
        return;
    }
    m_context->ctx = lib.EVP_MD_CTX_new();
    const EVP_MD *algorithm = kind == DigestKind::Sha1 ? lib.EVP_sha1() : lib.EVP_sha256();
    m_failed = !m_context->ctx || lib.EVP_DigestInit_ex(m_context->ctx, algorithm, nullptr) != 1;
}

StreamingDigest::~StreamingDigest()
{
    if (m_context->ctx)
        m_context->lib.EVP_MD_CTX_free(m_context->ctx);
    delete m_context;
}

void StreamingDigest::add(const char *data, qsizetype size)
{
    // A null ctx comes with m_failed set, so the flag alone guards the call. Empty and negative
    // sizes are ignored without failing the digest.
    if (!m_failed && size > 0 && m_context->lib.EVP_DigestUpdate(m_context->ctx, data, size_t(size)) != 1)
        m_failed = true;
}

QByteArray StreamingDigest::finish()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The flag is tested first because ctx may be null; it also makes a second finish() return
    // empty.
    if (m_failed || m_context->lib.EVP_DigestFinal_ex(m_context->ctx, out, &len) != 1) {
        m_failed = true;
        return QByteArray();
    }
    m_failed = true; // finished: nothing more can be added
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

std::optional<QByteArray> digestOfFile(DigestKind kind, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    StreamingDigest sum(kind);
    static constexpr size_t kBlock = 256 * 1024;
    QByteArray block(qsizetype(kBlock), Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, block.data(), kBlock);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // A read may return less than a block: 600 KiB can arrive as 256, 256 and 88 KiB, then 0
        // for the end.
        sum.add(block.constData(), qsizetype(n));
    }
    ::close(fd);
    if (!ok)
        return std::nullopt;
    QByteArray result = sum.finish();
    // Even an empty file has a digest of 20 or 32 bytes, so an empty result means that the library
    // failed.
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

} // namespace platform::crypto
