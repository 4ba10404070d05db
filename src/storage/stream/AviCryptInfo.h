#pragma once
// The export cipher settings: cipher type (1 = RC5, anything else = no cipher), the key text and
// the password hint that the "cryp" trailer carries.
#include <cstdint>

#pragma pack(push, 1)
struct AviCryptInfo {
    int32_t nType;
    char szKey[64];        // 8-bit, zero-terminated (at most 63 characters)
    char16_t szHint[128];  // UTF-16, zero-terminated (at most 127 characters)
};
#pragma pack(pop)
static_assert(sizeof(AviCryptInfo) == 324);

// Forgets the key text and the hint so that no copy of the password outlives its use.
void WipeAviCryptInfo(AviCryptInfo* info);
