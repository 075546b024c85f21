/*
 * Applies the bind macro to each listed libcrypto function, then returns symbols.failure().
 */
#include "platform/crypto/CryptoLibrary.h"

namespace platform::crypto {

QString CryptoLibrary::bind(LibrarySymbols &symbols)
{
    GLIMMORA_CRYPTO_FUNCTIONS(GLIMMORA_ON_DEMAND_BIND)
    return symbols.failure();
}

} // namespace platform::crypto
