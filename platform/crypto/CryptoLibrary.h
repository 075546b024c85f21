#pragma once
// OpenSSL's libcrypto, loaded by the first digest or signature rather than
// with the program (libcurl, when it makes a TLS connection, brings the same
// library). The program calls libcrypto only through this table; OpenSSL's
// headers give the functions' types and the constants. A library that cannot
// be loaded makes every digest, verification and signature fail.
#include "platform/foundation/OnDemandLibrary.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/dsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace platform::crypto {

// Digests, keys and signatures, PEM text through memory buffers.
#define GLIMMORA_CRYPTO_FUNCTIONS(F) \
    F(EVP_sha1) \
    F(EVP_sha256) \
    F(EVP_md5) \
    F(EVP_Digest) \
    F(HMAC) \
    F(EVP_MD_CTX_new) \
    F(EVP_MD_CTX_free) \
    F(EVP_DigestInit_ex) \
    F(EVP_DigestUpdate) \
    F(EVP_DigestFinal_ex) \
    F(d2i_PUBKEY) \
    F(i2d_PUBKEY) \
    F(EVP_PKEY_get_base_id) \
    F(EVP_PKEY_free) \
    F(EVP_PKEY_CTX_new) \
    F(EVP_PKEY_CTX_new_id) \
    F(EVP_PKEY_CTX_free) \
    F(EVP_PKEY_paramgen_init) \
    F(EVP_PKEY_CTX_set_dsa_paramgen_bits) \
    F(EVP_PKEY_paramgen) \
    F(EVP_PKEY_keygen_init) \
    F(EVP_PKEY_keygen) \
    F(EVP_DigestVerifyInit) \
    F(EVP_DigestVerify) \
    F(EVP_DigestSignInit) \
    F(EVP_DigestSign) \
    F(BIO_s_mem) \
    F(BIO_new) \
    F(BIO_new_mem_buf) \
    F(BIO_ctrl) \
    F(BIO_free) \
    F(PEM_write_bio_PKCS8PrivateKey) \
    F(PEM_read_bio_PrivateKey) \
    F(CRYPTO_free)

struct CryptoLibrary : OnDemandTable {
    static constexpr const char *kName = "libcrypto";
    static constexpr const char *kFiles[] = {"libcrypto.so.3"};

    GLIMMORA_CRYPTO_FUNCTIONS(GLIMMORA_ON_DEMAND_POINTER)

    QString bind(LibrarySymbols &symbols);
};

// The library, loaded on the first call from any thread.
inline const CryptoLibrary &cryptoLibrary()
{
    return onDemandLibrary<CryptoLibrary>();
}

} // namespace platform::crypto
