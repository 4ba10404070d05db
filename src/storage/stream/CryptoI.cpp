/*
 * Creates and frees ciphers by their type code.
 */
#include "storage/stream/CryptoI.h"

#include <new>

#include "storage/stream/RC5.h"

CryptoI* CreateCipher(uint32_t type) {
    // A failed allocation also gives null.
    if (type == kCipherRc5) return new (std::nothrow) RC5();
    return nullptr;
}

bool DestroyCipher(CryptoI* cipher) {
    // Type() must confirm RC5 before the downcast.
    if (cipher == nullptr || cipher->Type() != kCipherRc5) return false;
    delete static_cast<RC5*>(cipher);
    return true;
}
