#include "storage/stream/RC5.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "storage/stream/LittleEndian.h"

RC5::~RC5() {
    Wipe();
}

void RC5::Wipe() {
    // The schedule is derived from the password; clear it before the memory goes back.
    std::fill(m_K.begin(), m_K.end(), 0);
    std::fill(m_L.begin(), m_L.end(), 0);
    std::fill(m_S.begin(), m_S.end(), 0);
    m_K.clear();
    m_L.clear();
    m_S.clear();
}

bool RC5::SetKey(const char* key) {
    if (key == nullptr) return false;
    size_t len = strnlen(key, kMaxKeyText + 1);
    // An empty text has no key word to mix in, a longer one does not fit the key field.
    if (len == 0 || len > kMaxKeyText) return false;
    std::memset(m_key, 0, sizeof m_key);
    std::memcpy(m_key, key, len);
    Schedule();
    return true;
}

void RC5::ReKey() {
    if (m_keyed) Schedule();
}

void RC5::Schedule() {
    m_b = uint32_t(strnlen(m_key, kMaxKeyText));
    m_c = KeyWordCount(m_b);
    Wipe();
    m_L.assign(m_c, 0);
    m_K.assign(m_b, 0);
    m_S.assign(kRoundKeys, 0);

    // The key bytes are the text from its second character on, ending with its terminator.
    for (uint32_t i = 0; i < m_b; ++i) m_K[i] = uint8_t(m_key[i + 1]);
    for (uint32_t i = m_b; i-- > 0;) m_L[i / 4] = std::rotl(m_L[i / 4], 8) + m_K[i];

    m_S[0] = kP;
    for (uint32_t i = 1; i < kRoundKeys; ++i) m_S[i] = m_S[i - 1] + kQ;

    uint32_t a = 0, b = 0, i = 0, j = 0;
    uint32_t n = 3 * std::max(kRoundKeys, m_c);
    for (uint32_t k = 0; k < n; ++k) {
        a = m_S[i] = std::rotl(m_S[i] + a + b, 3);
        b = m_L[j] = std::rotl(m_L[j] + a + b, int((a + b) & 31));
        i = (i + 1) % kRoundKeys;
        j = (j + 1) % m_c;
    }
    m_keyed = true;
}

void RC5::EncryptBlock(const uint8_t in[8], uint8_t out[8]) const {
    uint32_t a = LoadLe32(in) + m_S[0];
    uint32_t b = LoadLe32(in + 4) + m_S[1];
    for (uint32_t k = 1; k <= kRounds; ++k) {
        a = std::rotl(a ^ b, int(b & 31)) + m_S[2 * k];
        b = std::rotl(b ^ a, int(a & 31)) + m_S[2 * k + 1];
    }
    StoreLe32(a, out);
    StoreLe32(b, out + 4);
}

void RC5::DecryptBlock(const uint8_t in[8], uint8_t out[8]) const {
    uint32_t a = LoadLe32(in);
    uint32_t b = LoadLe32(in + 4);
    for (uint32_t k = kRounds; k >= 1; --k) {
        b = std::rotr(b - m_S[2 * k + 1], int(a & 31)) ^ a;
        a = std::rotr(a - m_S[2 * k], int(b & 31)) ^ b;
    }
    StoreLe32(b - m_S[1], out + 4);
    StoreLe32(a - m_S[0], out);
}

uint32_t RC5::Blocks(const void* source, uint32_t count, void* destination, bool encrypt) const {
    if (!m_keyed || count < 8 || source == nullptr || destination == nullptr) return 0;
    auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    // Whole blocks only: a tail shorter than a block stays as it is.
    uint32_t done = 0;
    for (; count - done >= 8; done += 8) {
        if (encrypt)
            EncryptBlock(in + done, out + done);
        else
            DecryptBlock(in + done, out + done);
    }
    return done;
}

uint32_t RC5::Encrypt(const void* source, uint32_t count, void* destination) {
    return Blocks(source, count, destination, true);
}

uint32_t RC5::Decrypt(const void* source, uint32_t count, void* destination) {
    return Blocks(source, count, destination, false);
}
