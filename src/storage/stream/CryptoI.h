#pragma once
// The cipher behind an enciphered recording. A cipher is made by CreateCipher for a cipher type
// and released through DestroyCipher; the byte stream that uses it owns it.
#include <cstdint>

// Cipher types as they are stored in a recording (the "cryp" trailer, the shifted "RIFF" mark).
constexpr uint32_t kCipherNone = 0;
constexpr uint32_t kCipherRc5 = 1;

class CryptoI {
public:
    virtual ~CryptoI() = default;
    // Keys the cipher from a NUL-terminated key text; false (old key kept) when refused.
    virtual bool SetKey(const char* key) = 0;
    // The stored key text ("" before any key was set).
    virtual const char* GetKey() const = 0;
    // Runs the key schedule again from the stored key text; nothing when not keyed.
    virtual void ReKey() = 0;
    // Enciphers / deciphers the whole 8-byte blocks of count bytes from source to destination
    // (which may be the same buffer); returns the bytes done, 0 when not keyed or count < 8.
    // A tail shorter than a block is left alone.
    virtual uint32_t Encrypt(const void* source, uint32_t count, void* destination) = 0;
    virtual uint32_t Decrypt(const void* source, uint32_t count, void* destination) = 0;
    virtual uint32_t Type() const = 0;
};

// A new, unkeyed cipher of the type, or null for an unknown type.
CryptoI* CreateCipher(uint32_t type);
// Frees a cipher made by CreateCipher; false (nothing freed) for null or an unknown type.
bool DestroyCipher(CryptoI* cipher);
