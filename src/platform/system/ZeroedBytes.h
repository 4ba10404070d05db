#pragma once
// A large block of bytes that reads as zeros and costs memory only for the pages that are
// written. calloc takes such a block from the system as fresh pages, already zero, where new[]()
// would write zeros over every page and so make all of it resident at once: a store or work
// buffer sized for the worst case then costs only what is used of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kxp {

struct FreeBytes {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
};
using ZeroedBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// Null when no memory is left.
inline ZeroedBytes AllocZeroed(size_t bytes) {
    return ZeroedBytes(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
}

}  // namespace kxp
