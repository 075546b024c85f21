#include "platform/crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace platform::crypto {
namespace {
QByteArray digest(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &len, md, nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}
} // namespace

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha1(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char *>(data.constData()),
              size_t(data.size()), out, &len))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), int(len));
}

QByteArray sha1(const QByteArray &data)
{
    return digest(EVP_sha1(), data);
}

QByteArray md5(const QByteArray &data)
{
    return digest(EVP_md5(), data);
}

} // namespace platform::crypto
