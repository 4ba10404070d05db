#pragma once
// MD5 of the stand-in layer (OpenSSL EVP).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kxp {

using Md5Digest = std::array<uint8_t, 16>;

// False when the library fails (the digest is then left zero).
bool Md5(const void* data, size_t count, Md5Digest* out);
// 32 lower-case hexadecimal characters of a digest.
std::string Md5Hex(const Md5Digest& digest);

}  // namespace kxp
