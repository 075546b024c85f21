#pragma once
// Digests through OpenSSL's libcrypto. All return the raw digest bytes.
#include <QByteArray>

namespace platform::crypto {

QByteArray hmacSha1(const QByteArray &key, const QByteArray &data); // 20 bytes
QByteArray sha1(const QByteArray &data);                            // 20 bytes
QByteArray md5(const QByteArray &data);                             // 16 bytes

} // namespace platform::crypto
