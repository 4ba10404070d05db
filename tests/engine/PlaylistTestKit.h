#pragma once
// Recordings for the list and file-open tests: kxfixture recordings in a temporary folder, and
// edits of their private header chunk in place (the chunk is found by its id behind the body).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/recording/RecordingFormat.h"
#include "support/TempDir.h"

namespace pltest {

using kxtest::TempDir;

inline const char* Fixture() {
    return std::getenv("KXFIXTURE");
}

inline int Shell(const std::string& cmd) {
    return std::system(cmd.c_str());
}

inline std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void PutBytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Makes a recording; false when kxfixture fails.
inline bool MakeRec(const std::string& path, const std::string& options = "--seconds 1") {
    return Shell(std::string(Fixture()) + " rec '" + path + "' " + options + " >/dev/null") == 0;
}

// Offset of the "kxh1" chunk head, or 0.
inline size_t HeaderChunk(const std::vector<uint8_t>& b) {
    const uint32_t id = kFcckxh1;
    for (size_t i = b.size() >= 8 ? b.size() - 8 : 0; i > 12; --i)
        if (std::memcmp(b.data() + i, &id, 4) == 0) return i;
    return 0;
}

// Changes the 72-byte header of a recording through edit(header).
template <class Edit>
bool EditHeader(const std::string& path, Edit edit) {
    std::vector<uint8_t> b = Bytes(path);
    const size_t at = HeaderChunk(b);
    if (!at || at + 8 + sizeof(KXAviHeader) > b.size()) return false;
    KXAviHeader h;
    std::memcpy(&h, b.data() + at + 8, sizeof h);
    edit(h);
    std::memcpy(b.data() + at + 8, &h, sizeof h);
    PutBytes(path, b);
    return true;
}

// Cuts the header chunk to its first `length` bytes (an older camera's shorter header).
inline bool ShortenHeader(const std::string& path, uint32_t length) {
    std::vector<uint8_t> b = Bytes(path);
    const size_t at = HeaderChunk(b);
    if (!at || length >= sizeof(KXAviHeader)) return false;
    std::memcpy(b.data() + at + 4, &length, 4);
    b.erase(b.begin() + static_cast<long>(at + 8 + length),
            b.begin() + static_cast<long>(at + 8 + sizeof(KXAviHeader)));
    PutBytes(path, b);
    return true;
}

inline void SetDate(KXAviHeader& h, int hour, int minute, int second = 0) {
    const uint8_t d[6] = {24,
                          5,
                          17,
                          static_cast<uint8_t>(hour),
                          static_cast<uint8_t>(minute),
                          static_cast<uint8_t>(second)};
    std::memcpy(h.date, d, 6);
}

}  // namespace pltest
