/*
 * Checks the RC5 cipher against published vectors and against a second implementation written out
 * here, then covers round trips, key limits, partial blocks and the factory. The vectors first
 * prove the second implementation, which then judges RC5 at key lengths those vectors do not
 * cover. RC5 takes a key text while TextbookRc5 takes raw bytes, so the schedule test does the
 * cutting, terminating and padding itself before comparing. No test leaves state behind for
 * another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/stream/CryptoI.h"
#include "storage/stream/RC5.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const char* s) {
    Bytes out;
    // Testing both characters keeps the loop from stepping past the terminator; an odd last digit
    // is dropped.
    for (; s[0] && s[1]; s += 2) out.push_back(uint8_t(std::stoul(std::string(s, 2), nullptr, 16)));
    return out;
}

// Expects whole 8-byte blocks, as the cipher must report every input byte done. The check is
// EXPECT because gtest's fatal ASSERT cannot be used in a function that returns a value.
Bytes Encrypt(RC5& rc5, const Bytes& plain) {
    Bytes out(plain.size());
    EXPECT_EQ(rc5.Encrypt(plain.data(), uint32_t(plain.size()), out.data()), plain.size());
    return out;
}

// Textbook RC5-32/8 over raw key bytes, checked against published vectors below; it stands
// beside the cipher as an independent reading of the algorithm.
struct TextbookRc5 {
    uint32_t S[18];
    explicit TextbookRc5(const Bytes& key) {
        // Rounds up to whole words, so 5 bytes give 2; the minimum of 1 keeps the modulo on j
        // valid for an empty key.
        size_t c = std::max<size_t>(1, (key.size() + 3) / 4);
        std::vector<uint32_t> L(c, 0);
        // Running from the last byte down leaves the first one lowest in its word: 01 02 03 04
        // becomes 0x04030201.
        for (size_t i = key.size(); i-- > 0;) L[i / 4] = (L[i / 4] << 8) + key[i];
        S[0] = 0xB7E15163u;
        for (int i = 1; i < 18; ++i) S[i] = S[i - 1] + 0x9E3779B9u;
        uint32_t A = 0, B = 0;
        size_t i = 0, j = 0;
        for (size_t k = 0; k < 3 * std::max<size_t>(18, c); ++k) {
            uint32_t x = S[i] + A + B;
            A = S[i] = (x << 3) | (x >> 29);
            // The rotation count needs the new A and the old B, so r is taken before B is
            // assigned.
            uint32_t y = L[j] + A + B, r = (A + B) & 31;
            // A count of 0 is handled apart, since shifting a 32-bit value by 32 is undefined.
            B = L[j] = r ? (y << r) | (y >> (32 - r)) : y;
            i = (i + 1) % 18;
            j = (j + 1) % c;
        }
    }
    Bytes Block(const Bytes& in) const {
        uint32_t A, B;
        std::memcpy(&A, in.data(), 4);
        std::memcpy(&B, in.data() + 4, 4);
        A += S[0];
        B += S[1];
        for (int k = 1; k <= 8; ++k) {
            uint32_t r = B & 31, x = A ^ B;
            // A is finished first because the B half of the round mixes in and rotates by the new
            // A.
            A = (r ? (x << r) | (x >> (32 - r)) : x) + S[2 * k];
            r = A & 31;
            x = B ^ A;
            B = (r ? (x << r) | (x >> (32 - r)) : x) + S[2 * k + 1];
        }
        Bytes out(8);
        std::memcpy(out.data(), &A, 4);
        std::memcpy(out.data() + 4, &B, 4);
        return out;
    }
};

std::string KeyText(size_t length) {
    std::string s;
    // Yields codes 33 to 122, so no zero byte can end the text early.
    for (size_t i = 0; i < length; ++i) s.push_back(char('!' + (i * 7) % 90));
    return s;
}

}  // namespace

// RFC 2040, 8 rounds, key 00 (the vectors are C = E(P xor IV)). A one-character key text gives
// exactly that key: its key byte is the text's terminator.
TEST(Rc5, OneCharacterKeyMeetsPublishedVectors) {
    for (const char* key : {"A", "z"}) {
        RC5 rc5;
        ASSERT_TRUE(rc5.SetKey(key));
        EXPECT_EQ(Encrypt(rc5, Hex("0000000000000000")), Hex("dcfe098577eca5ff")) << key;
        EXPECT_EQ(Encrypt(rc5, Hex("1122334455667788")), Hex("9646fb77638f9ca8")) << key;
    }
}

TEST(Rc5, TextbookReferenceMeetsPublishedVectors) {
    struct Vector {
        const char *key, *plain, *cipher;
    } vectors[] = {
        {"00", "0000000000000000", "dcfe098577eca5ff"},
        {"00", "1122334455667788", "9646fb77638f9ca8"},
        {"01020304", "ffffffffffffffff", "8285e7c1b5bc7402"},
        {"0102030405060708", "1122334455667788", "5c4c041e0f217ac3"},
        {"0102030405", "ffffffffffffffff", "7875dbf6738c6478"},
        {"01020304050607081020304050607080", "1122334455667788", "c533771cd0110e63"},
    };
    for (const Vector& v : vectors)
        EXPECT_EQ(TextbookRc5(Hex(v.key)).Block(Hex(v.plain)), Hex(v.cipher)) << v.key;
}

// The camera's schedule is textbook RC5 over the key text without its first character, plus the
// terminator, zero-padded to c words, where c = b / 4 (+1 unless b is a multiple of 32).
TEST(Rc5, KeyScheduleMatchesStoredFilesForEveryKeyWordCount) {
    struct Case {
        size_t length, words;
    } cases[] = {{1, 1},  {2, 1},  {4, 2},   {5, 2},   {8, 3},   {28, 8},
                 {32, 8}, {33, 9}, {36, 10}, {64, 16}, {127, 32}};
    const Bytes plain = Hex("0123456789abcdef");
    for (const Case& c : cases) {
        std::string text = KeyText(c.length);
        EXPECT_EQ(RC5::KeyWordCount(uint32_t(c.length)), c.words) << c.length;
        // For length 4 this leaves 3 characters plus the terminator, then pads 4 bytes to 8. The
        // extra zero word matters: it changes c and with it the mixing order.
        Bytes key(text.begin() + 1, text.end());
        key.push_back(0);
        key.resize(4 * c.words, 0);
        RC5 rc5;
        ASSERT_TRUE(rc5.SetKey(text.c_str()));
        EXPECT_EQ(Encrypt(rc5, plain), TextbookRc5(key).Block(plain)) << "key length " << c.length;
    }
}

TEST(Rc5, WindowRoundTripsForLengthsWithExtraKeyWords) {
    Bytes plain(320);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 37 + 11);
    for (size_t length : {1, 4, 8, 28, 32, 36, 127}) {
        RC5 rc5;
        ASSERT_TRUE(rc5.SetKey(KeyText(length).c_str()));
        Bytes cipher = Encrypt(rc5, plain);
        EXPECT_NE(cipher, plain);
        // Deciphering must still work after the schedule is rebuilt from the stored key.
        rc5.ReKey();
        Bytes back(plain.size());
        EXPECT_EQ(rc5.Decrypt(cipher.data(), 320, back.data()), 320u);
        EXPECT_EQ(back, plain) << "key length " << length;
        // In place, as the byte stream deciphers its windows.
        EXPECT_EQ(rc5.Decrypt(cipher.data(), 320, cipher.data()), 320u);
        EXPECT_EQ(cipher, plain);
    }
}

TEST(Rc5, RefusedKeysKeepTheOldKey) {
    RC5 rc5;
    uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8}, out[8] = {};
    EXPECT_EQ(rc5.Encrypt(block, 8, out), 0u) << "an unkeyed cipher does nothing";
    ASSERT_TRUE(rc5.SetKey("secret"));
    Bytes before = Encrypt(rc5, Bytes(block, block + 8));
    // One character over the limit: 127 is accepted below, 128 is not.
    std::string tooLong(128, 'x');
    EXPECT_FALSE(rc5.SetKey(nullptr));
    EXPECT_FALSE(rc5.SetKey(""));
    EXPECT_FALSE(rc5.SetKey(tooLong.c_str()));
    EXPECT_TRUE(rc5.SetKey(std::string(127, 'x').c_str()));
    // Going back from the 127-character key must reproduce the first ciphertext, so nothing of the
    // longer key may linger in the schedule.
    EXPECT_TRUE(rc5.SetKey("secret"));
    EXPECT_STREQ(rc5.GetKey(), "secret");
    EXPECT_EQ(Encrypt(rc5, Bytes(block, block + 8)), before);
}

TEST(Rc5, OnlyWholeBlocksAreTouched) {
    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("key"));
    uint8_t in[13], out[13];
    std::memset(in, 0x5A, sizeof in);
    // The fill value shows any byte written beyond the last whole block: of 13 bytes, 8 are
    // enciphered and 5 stay 0xEE.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(rc5.Encrypt(in, 7, out), 0u);
    EXPECT_EQ(rc5.Decrypt(in, 7, out), 0u);
    EXPECT_EQ(out[0], 0xEE);
    EXPECT_EQ(rc5.Encrypt(in, 13, out), 8u);
    for (int i = 8; i < 13; ++i) EXPECT_EQ(out[i], 0xEE) << i;
}

TEST(Rc5, FactoryMakesOnlyRc5) {
    EXPECT_EQ(CreateCipher(0), nullptr);
    EXPECT_EQ(CreateCipher(2), nullptr);
    CryptoI* c = CreateCipher(kCipherRc5);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type(), kCipherRc5);
    EXPECT_TRUE(DestroyCipher(c));
    EXPECT_FALSE(DestroyCipher(nullptr));
}
