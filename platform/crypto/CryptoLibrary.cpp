#include "platform/crypto/CryptoLibrary.h"

namespace platform::crypto {

QString CryptoLibrary::bind(LibrarySymbols &symbols)
{
    symbols.bind(EVP_sha1, "EVP_sha1");
    symbols.bind(EVP_sha256, "EVP_sha256");
    symbols.bind(EVP_md5, "EVP_md5");
    symbols.bind(EVP_Digest, "EVP_Digest");
    symbols.bind(HMAC, "HMAC");
    symbols.bind(EVP_MD_CTX_new, "EVP_MD_CTX_new");
    symbols.bind(EVP_MD_CTX_free, "EVP_MD_CTX_free");
    symbols.bind(EVP_DigestInit_ex, "EVP_DigestInit_ex");
    symbols.bind(EVP_DigestUpdate, "EVP_DigestUpdate");
    symbols.bind(EVP_DigestFinal_ex, "EVP_DigestFinal_ex");

    symbols.bind(d2i_PUBKEY, "d2i_PUBKEY");
    symbols.bind(i2d_PUBKEY, "i2d_PUBKEY");
    symbols.bind(EVP_PKEY_get_base_id, "EVP_PKEY_get_base_id");
    symbols.bind(EVP_PKEY_free, "EVP_PKEY_free");
    symbols.bind(EVP_PKEY_CTX_new, "EVP_PKEY_CTX_new");
    symbols.bind(EVP_PKEY_CTX_new_id, "EVP_PKEY_CTX_new_id");
    symbols.bind(EVP_PKEY_CTX_free, "EVP_PKEY_CTX_free");
    symbols.bind(EVP_PKEY_paramgen_init, "EVP_PKEY_paramgen_init");
    symbols.bind(EVP_PKEY_CTX_set_dsa_paramgen_bits, "EVP_PKEY_CTX_set_dsa_paramgen_bits");
    symbols.bind(EVP_PKEY_paramgen, "EVP_PKEY_paramgen");
    symbols.bind(EVP_PKEY_keygen_init, "EVP_PKEY_keygen_init");
    symbols.bind(EVP_PKEY_keygen, "EVP_PKEY_keygen");
    symbols.bind(EVP_DigestVerifyInit, "EVP_DigestVerifyInit");
    symbols.bind(EVP_DigestVerify, "EVP_DigestVerify");
    symbols.bind(EVP_DigestSignInit, "EVP_DigestSignInit");
    symbols.bind(EVP_DigestSign, "EVP_DigestSign");

    symbols.bind(BIO_s_mem, "BIO_s_mem");
    symbols.bind(BIO_new, "BIO_new");
    symbols.bind(BIO_new_mem_buf, "BIO_new_mem_buf");
    symbols.bind(BIO_ctrl, "BIO_ctrl");
    symbols.bind(BIO_free, "BIO_free");
    symbols.bind(PEM_write_bio_PKCS8PrivateKey, "PEM_write_bio_PKCS8PrivateKey");
    symbols.bind(PEM_read_bio_PrivateKey, "PEM_read_bio_PrivateKey");
    symbols.bind(CRYPTO_free, "CRYPTO_free");
    return symbols.failure();
}

} // namespace platform::crypto
