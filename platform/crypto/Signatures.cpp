#include "platform/crypto/Signatures.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace platform::crypto {
namespace {

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

int keyType(SignatureKind kind)
{
    return kind == SignatureKind::DsaSha1 ? EVP_PKEY_DSA : EVP_PKEY_ED25519;
}

const EVP_MD *schemeDigest(SignatureKind kind)
{
    return kind == SignatureKind::DsaSha1 ? EVP_sha1() : nullptr;
}

} // namespace

bool verifySignature(SignatureKind kind, const QByteArray &publicKeyDer, const QByteArray &message,
                     const QByteArray &signature)
{
    if (publicKeyDer.isEmpty() || signature.isEmpty())
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(publicKeyDer.constData());
    Pkey key(d2i_PUBKEY(nullptr, &p, long(publicKeyDer.size())));
    // The whole text must be the key: nothing may trail it.
    if (!key || p != reinterpret_cast<const unsigned char *>(publicKeyDer.constData()) + publicKeyDer.size()
        || EVP_PKEY_base_id(key.get()) != keyType(kind))
        return false;
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, schemeDigest(kind), nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
        == 1;
}

KeyPair generateKeyPair(SignatureKind kind, int dsaBits)
{
    Pkey key;
    if (kind == SignatureKind::DsaSha1) {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> paramCtx(EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr));
        EVP_PKEY *params = nullptr;
        if (!paramCtx || EVP_PKEY_paramgen_init(paramCtx.get()) != 1
            || EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), dsaBits) != 1
            || EVP_PKEY_paramgen(paramCtx.get(), &params) != 1)
            return {};
        Pkey paramKey(params);
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> keyCtx(EVP_PKEY_CTX_new(paramKey.get(), nullptr));
        EVP_PKEY *made = nullptr;
        if (!keyCtx || EVP_PKEY_keygen_init(keyCtx.get()) != 1 || EVP_PKEY_keygen(keyCtx.get(), &made) != 1)
            return {};
        key.reset(made);
    } else {
        std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> keyCtx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
        EVP_PKEY *made = nullptr;
        if (!keyCtx || EVP_PKEY_keygen_init(keyCtx.get()) != 1 || EVP_PKEY_keygen(keyCtx.get(), &made) != 1)
            return {};
        key.reset(made);
    }
    KeyPair pair;
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    pair.privatePem = QByteArray(data, qsizetype(length));
    unsigned char *der = nullptr;
    const int derLength = i2d_PUBKEY(key.get(), &der);
    if (derLength <= 0)
        return {};
    pair.publicDer = QByteArray(reinterpret_cast<const char *>(der), derLength);
    OPENSSL_free(der);
    return pair;
}

QByteArray sign(SignatureKind kind, const QByteArray &privatePem, const QByteArray &message)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(privatePem.constData(), int(privatePem.size())));
    if (!bio)
        return {};
    Pkey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_base_id(key.get()) != keyType(kind))
        return {};
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(message.constData());
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, schemeDigest(kind), nullptr, key.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, in, size_t(message.size())) != 1)
        return {};
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, in,
                       size_t(message.size()))
        != 1)
        return {};
    signature.truncate(qsizetype(length));
    return signature;
}

QByteArray publicKeyPem(const QByteArray &publicDer)
{
    const QByteArray text = publicDer.toBase64();
    QByteArray pem = "-----BEGIN PUBLIC KEY-----\n";
    for (qsizetype i = 0; i < text.size(); i += 64)
        pem += text.mid(i, 64) + '\n';
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

} // namespace platform::crypto
