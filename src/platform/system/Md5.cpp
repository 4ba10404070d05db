#include "platform/system/Md5.h"

#include <openssl/evp.h>

#include <memory>

namespace kxp {

bool Md5(const void* data, size_t count, Md5Digest* out) {
    out->fill(0);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx) return false;
    unsigned int len = 0;
    Md5Digest digest{};
    if (EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1) return false;
    if (count && EVP_DigestUpdate(ctx.get(), data, count) != 1) return false;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &len) != 1 || len != digest.size()) {
        return false;
    }
    *out = digest;
    return true;
}

std::string Md5Hex(const Md5Digest& digest) {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(32);
    for (uint8_t b : digest) {
        text.push_back(kHex[b >> 4]);
        text.push_back(kHex[b & 15]);
    }
    return text;
}

}  // namespace kxp
