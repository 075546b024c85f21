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

struct CryptoLibrary : OnDemandTable {
    static constexpr const char *kName = "libcrypto";
    static constexpr const char *kFiles[] = {"libcrypto.so.3"};

    // Digests
    decltype(&::EVP_sha1) EVP_sha1 = nullptr;
    decltype(&::EVP_sha256) EVP_sha256 = nullptr;
    decltype(&::EVP_md5) EVP_md5 = nullptr;
    decltype(&::EVP_Digest) EVP_Digest = nullptr;
    decltype(&::HMAC) HMAC = nullptr;
    decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new = nullptr;
    decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free = nullptr;
    decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) EVP_DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex = nullptr;

    // Keys and signatures
    decltype(&::d2i_PUBKEY) d2i_PUBKEY = nullptr;
    decltype(&::i2d_PUBKEY) i2d_PUBKEY = nullptr;
    decltype(&::EVP_PKEY_get_base_id) EVP_PKEY_get_base_id = nullptr;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
    decltype(&::EVP_PKEY_CTX_new) EVP_PKEY_CTX_new = nullptr;
    decltype(&::EVP_PKEY_CTX_new_id) EVP_PKEY_CTX_new_id = nullptr;
    decltype(&::EVP_PKEY_CTX_free) EVP_PKEY_CTX_free = nullptr;
    decltype(&::EVP_PKEY_paramgen_init) EVP_PKEY_paramgen_init = nullptr;
    decltype(&::EVP_PKEY_CTX_set_dsa_paramgen_bits) EVP_PKEY_CTX_set_dsa_paramgen_bits = nullptr;
    decltype(&::EVP_PKEY_paramgen) EVP_PKEY_paramgen = nullptr;
    decltype(&::EVP_PKEY_keygen_init) EVP_PKEY_keygen_init = nullptr;
    decltype(&::EVP_PKEY_keygen) EVP_PKEY_keygen = nullptr;
    decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit = nullptr;
    decltype(&::EVP_DigestVerify) EVP_DigestVerify = nullptr;
    decltype(&::EVP_DigestSignInit) EVP_DigestSignInit = nullptr;
    decltype(&::EVP_DigestSign) EVP_DigestSign = nullptr;

    // PEM text through memory buffers
    decltype(&::BIO_s_mem) BIO_s_mem = nullptr;
    decltype(&::BIO_new) BIO_new = nullptr;
    decltype(&::BIO_new_mem_buf) BIO_new_mem_buf = nullptr;
    decltype(&::BIO_ctrl) BIO_ctrl = nullptr;
    decltype(&::BIO_free) BIO_free = nullptr;
    decltype(&::PEM_write_bio_PKCS8PrivateKey) PEM_write_bio_PKCS8PrivateKey = nullptr;
    decltype(&::PEM_read_bio_PrivateKey) PEM_read_bio_PrivateKey = nullptr;
    decltype(&::CRYPTO_free) CRYPTO_free = nullptr;

    QString bind(LibrarySymbols &symbols);
};

// The library, loaded on the first call from any thread.
inline const CryptoLibrary &cryptoLibrary()
{
    return onDemandLibrary<CryptoLibrary>();
}

} // namespace platform::crypto
