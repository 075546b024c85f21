#pragma once
// Public-key signatures through OpenSSL's libcrypto: DSA over SHA-1 (the
// signature of an update archive) and Ed25519 (the signature of a program
// tree). Verification for the program; key making and signing for the
// release tool and the tests.
#include <QByteArray>

namespace platform::crypto {

enum class SignatureKind {
    DsaSha1, // DSA, the message hashed with SHA-1 by the scheme
    Ed25519, // Ed25519 over the message itself
};

// Whether `signature` (DER for DSA, 64 bytes for Ed25519) is a valid
// signature of `message` by the key whose X.509 SubjectPublicKeyInfo DER is
// `publicKeyDer`. A key of another kind than `kind`, or any failure of the
// library, answers false.
bool verifySignature(SignatureKind kind, const QByteArray &publicKeyDer, const QByteArray &message,
                     const QByteArray &signature);

struct KeyPair {
    QByteArray privatePem; // PKCS#8 PEM, unencrypted
    QByteArray publicDer;  // SubjectPublicKeyInfo DER
};

// A new key pair; empty halves when the library failed. `dsaBits` is the
// DSA modulus size (ignored for Ed25519).
KeyPair generateKeyPair(SignatureKind kind, int dsaBits = 2048);

// The signature of `message` by the private key in `privatePem`; empty on failure.
QByteArray sign(SignatureKind kind, const QByteArray &privatePem, const QByteArray &message);

// A public key's DER wrapped as PEM ("-----BEGIN PUBLIC KEY-----" lines of 64).
QByteArray publicKeyPem(const QByteArray &publicDer);

} // namespace platform::crypto
