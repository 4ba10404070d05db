#include "storage/card/Cmd5Capi.h"

#include <algorithm>
#include <vector>

#include "platform/system/Md5.h"

namespace {

// Widens char by char without decoding, which is enough for ASCII such as hex digits.
std::u16string Widen(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

}  // namespace

void Cmd5Capi::Hash(const void* data, size_t count) {
    kxp::Md5Digest digest;
    if (!kxp::Md5(data, count, &digest)) {
        m_result = u"Error hashing data";
        return;
    }
    m_result = Widen(kxp::Md5Hex(digest));
}

const std::u16string& Cmd5Capi::HashAnsi(const std::u16string& text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size());
    for (char16_t c : text) {
        if (c > 0xFF) {
            // No 8-bit form: hashing a partial or lossy conversion would store a digest that
            // nobody could type again.
            m_result = u"Error hashing data";
            return m_result;
        }
        bytes.push_back(static_cast<unsigned char>(c));
    }
    Hash(bytes.data(), bytes.size());
    return m_result;
}

const std::u16string& Cmd5Capi::HashWide(const std::u16string& text) {
    std::vector<unsigned char> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        // Low byte first whatever the host's byte order: U+0141 becomes 41 01.
        bytes.push_back(static_cast<unsigned char>(c & 0xFF));
        bytes.push_back(static_cast<unsigned char>(c >> 8));
    }
    // The count is characters, not bytes.size(); hashing the whole buffer would change the
    // digests.
    Hash(bytes.data(), text.size());
    return m_result;
}

// Upper-case hex fails too; the error text already fails on length, 18 characters.
bool Cmd5Capi::IsDigest(const std::u16string& text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char16_t c) {
               return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
           });
}
