/*
 * Verifies and makes signatures and generates key pairs, with keys passed in and out as DER or PEM
 * bytes. verifySignature(), generateKeyPair() and sign() check usable(), then hold the libcrypto
 * objects in CryptoOwned so that early returns free them. keyType() and schemeDigest() turn a
 * SignatureKind into the key type and digest that signing and verifying share, so both sides
 * follow the same scheme. Failures give false or empty values.
 */
#include "platform/crypto/Signatures.h"

#include "platform/crypto/CryptoLibrary.h"

#include <memory>

namespace platform::crypto {
namespace {

// Frees what libcrypto made with the table's own function.
template <typename T, typename R> struct CryptoFree {
    // The return type is a parameter because the free functions differ: BIO_free returns int,
    // EVP_PKEY_free nothing. unique_ptr skips the deleter for a null object, so a failed call's
    // result can be wrapped directly.
    R (*free)(T *) = nullptr;
    void operator()(T *object) const { free(object); }
};
template <typename T, typename R> using CryptoOwned = std::unique_ptr<T, CryptoFree<T, R>>;
template <typename T, typename R> CryptoOwned<T, R> cryptoOwned(T *object, R (*free)(T *))
{
    return CryptoOwned<T, R>(object, CryptoFree<T, R>{free});
}

int keyType(SignatureKind kind)
{
    return kind == SignatureKind::DsaSha1 ? EVP_PKEY_DSA : EVP_PKEY_ED25519;
}

const EVP_MD *schemeDigest(const CryptoLibrary &lib, SignatureKind kind)
{
    // Ed25519 hashes inside its own scheme, and libcrypto requires a null digest for it.
    return kind == SignatureKind::DsaSha1 ? lib.EVP_sha1() : nullptr;
}

// A new key of the kind; null when the library failed.
EVP_PKEY *newKey(const CryptoLibrary &lib, SignatureKind kind, int dsaBits)
{
    EVP_PKEY *made = nullptr;
    if (kind == SignatureKind::DsaSha1) {
        // DSA needs two contexts: one makes the domain parameters of dsaBits size, and a second,
        // built on those parameters, makes the key.
        const auto paramCtx = cryptoOwned(lib.EVP_PKEY_CTX_new_id(EVP_PKEY_DSA, nullptr), lib.EVP_PKEY_CTX_free);
        EVP_PKEY *params = nullptr;
        if (!paramCtx || lib.EVP_PKEY_paramgen_init(paramCtx.get()) != 1
            || lib.EVP_PKEY_CTX_set_dsa_paramgen_bits(paramCtx.get(), dsaBits) != 1
            || lib.EVP_PKEY_paramgen(paramCtx.get(), &params) != 1)
            return nullptr;
        const auto paramKey = cryptoOwned(params, lib.EVP_PKEY_free);
        const auto keyCtx = cryptoOwned(lib.EVP_PKEY_CTX_new(paramKey.get(), nullptr), lib.EVP_PKEY_CTX_free);
        if (!keyCtx || lib.EVP_PKEY_keygen_init(keyCtx.get()) != 1 || lib.EVP_PKEY_keygen(keyCtx.get(), &made) != 1)
            return nullptr;
    } else {
        const auto keyCtx = cryptoOwned(lib.EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), lib.EVP_PKEY_CTX_free);
        if (!keyCtx || lib.EVP_PKEY_keygen_init(keyCtx.get()) != 1 || lib.EVP_PKEY_keygen(keyCtx.get(), &made) != 1)
            return nullptr;
    }
    // Ownership passes to the caller, which must free the key.
    return made;
}

} // namespace

bool verifySignature(SignatureKind kind, const QByteArray &publicKeyDer, const QByteArray &message,
                     const QByteArray &signature)
{
    const CryptoLibrary &lib = cryptoLibrary();
    if (!lib.usable() || publicKeyDer.isEmpty() || signature.isEmpty())
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(publicKeyDer.constData());
    // d2i_PUBKEY moves p past the bytes it parsed, so a 44-byte key followed by one stray byte
    // leaves p at 44 of 45 and is refused below.
    const auto key = cryptoOwned(lib.d2i_PUBKEY(nullptr, &p, long(publicKeyDer.size())), lib.EVP_PKEY_free);
    // The whole text must be the key: nothing may trail it.
    if (!key || p != reinterpret_cast<const unsigned char *>(publicKeyDer.constData()) + publicKeyDer.size()
        || lib.EVP_PKEY_get_base_id(key.get()) != keyType(kind))
        return false;
    const auto ctx = cryptoOwned(lib.EVP_MD_CTX_new(), lib.EVP_MD_CTX_free);
    if (!ctx || lib.EVP_DigestVerifyInit(ctx.get(), nullptr, schemeDigest(lib, kind), nullptr, key.get()) != 1)
        return false;
    // Only 1 means valid: 0 is a mismatch and a negative value an error, so testing for non-zero
    // would accept errors.
    return lib.EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                                size_t(message.size()))
        == 1;
}

KeyPair generateKeyPair(SignatureKind kind, int dsaBits)
{
    const CryptoLibrary &lib = cryptoLibrary();
    if (!lib.usable())
        return {};
    const auto key = cryptoOwned(newKey(lib, kind, dsaBits), lib.EVP_PKEY_free);
    if (!key)
        return {};
    KeyPair pair;
    const auto bio = cryptoOwned(lib.BIO_new(lib.BIO_s_mem()), lib.BIO_free);
    if (!bio || lib.PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char *data = nullptr;
    const long length = lib.BIO_ctrl(bio.get(), BIO_CTRL_INFO, 0, &data); // the memory buffer's bytes
    // data points into the BIO's own memory, which goes when bio is freed, so the bytes are copied
    // here.
    pair.privatePem = QByteArray(data, qsizetype(length));
    unsigned char *der = nullptr;
    // With der null, i2d_PUBKEY allocates the output itself, so the buffer must go back through
    // libcrypto's CRYPTO_free once copied.
    const int derLength = lib.i2d_PUBKEY(key.get(), &der);
    if (derLength <= 0)
        return {};
    pair.publicDer = QByteArray(reinterpret_cast<const char *>(der), derLength);
    lib.CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);
    return pair;
}

QByteArray sign(SignatureKind kind, const QByteArray &privatePem, const QByteArray &message)
{
    const CryptoLibrary &lib = cryptoLibrary();
    if (!lib.usable())
        return {};
    const auto bio = cryptoOwned(lib.BIO_new_mem_buf(privatePem.constData(), int(privatePem.size())), lib.BIO_free);
    if (!bio)
        return {};
    const auto key = cryptoOwned(lib.PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), lib.EVP_PKEY_free);
    if (!key || lib.EVP_PKEY_get_base_id(key.get()) != keyType(kind))
        return {};
    const auto ctx = cryptoOwned(lib.EVP_MD_CTX_new(), lib.EVP_MD_CTX_free);
    size_t length = 0;
    const auto *in = reinterpret_cast<const unsigned char *>(message.constData());
    // With no output buffer, EVP_DigestSign only reports the largest size the signature can take.
    // The second call signs and sets length to the bytes written, which for DSA's DER form can be
    // fewer; hence the truncate.
    if (!ctx || lib.EVP_DigestSignInit(ctx.get(), nullptr, schemeDigest(lib, kind), nullptr, key.get()) != 1
        || lib.EVP_DigestSign(ctx.get(), nullptr, &length, in, size_t(message.size())) != 1)
        return {};
    QByteArray signature(qsizetype(length), '\0');
    if (lib.EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, in,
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
    // The last line may be shorter: 100 bytes of DER become 136 characters, cut as 64, 64 and 8.
    for (qsizetype i = 0; i < text.size(); i += 64)
        pem += text.mid(i, 64) + '\n';
    pem += "-----END PUBLIC KEY-----\n";
    return pem;
}

} // namespace platform::crypto
