#pragma once
// RC5 with 32-bit words and 8 rounds, block by block. The key schedule takes its key bytes from
// the key text shifted by one (the first character is skipped, the terminating zero is the last
// key byte) and counts its key words as b / 4, plus one unless b is a multiple of 32. Recordings
// exported with a password were enciphered with exactly this schedule, so it must not be
// "corrected" to the textbook one.
#include <cstdint>
#include <vector>

#include "storage/stream/CryptoI.h"

class RC5 : public CryptoI {
public:
    static constexpr uint32_t kRounds = 8;
    static constexpr uint32_t kRoundKeys = 2 * kRounds + 2;  // t
    static constexpr uint32_t kMaxKeyText = 127;             // characters, without the terminator
    static constexpr uint32_t kP = 0xB7E15163u;
    static constexpr uint32_t kQ = 0x9E3779B9u;

    RC5() = default;
    ~RC5() override;

    // Refuses a null, an empty (no key word to schedule) and a key text over 127 characters.
    bool SetKey(const char* key) override;
    const char* GetKey() const override { return m_key; }
    void ReKey() override;
    uint32_t Encrypt(const void* source, uint32_t count, void* destination) override;
    uint32_t Decrypt(const void* source, uint32_t count, void* destination) override;
    uint32_t Type() const override { return kCipherRc5; }

    bool IsKeyed() const { return m_keyed; }
    // The number of key words (c) of a key text of the given length.
    static uint32_t KeyWordCount(uint32_t keyLength) {
        return keyLength / 4 + (keyLength % 32 != 0 ? 1 : 0);
    }

    void EncryptBlock(const uint8_t in[8], uint8_t out[8]) const;
    void DecryptBlock(const uint8_t in[8], uint8_t out[8]) const;

private:
    void Schedule();
    uint32_t Blocks(const void* source, uint32_t count, void* destination, bool encrypt) const;
    void Wipe();

    char m_key[kMaxKeyText + 1] = {};
    uint32_t m_b = 0;  // key text length in bytes
    uint32_t m_c = 0;  // key words
    std::vector<uint8_t> m_K;
    std::vector<uint32_t> m_L;
    std::vector<uint32_t> m_S;
    bool m_keyed = false;
};
