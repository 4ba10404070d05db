#pragma once
// Helpers of the writer and codec tests: outside tools, temporary folders, synthetic pictures.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/DiskTestTools.h"

namespace writertest {

// Runs a shell command line and returns its standard output; status receives the exit code.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int rc = ::pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

using disktest::HaveTool;

inline std::string Quote(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                                std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Appends n bytes to out. The buffer is grown first and the bytes copied into it: GCC 12 at -O3
// follows a range insert (out.insert(out.end(), first, last)) into the reallocation of a vector
// whose size it knows and reports the copy as a write past the new block (-Wstringop-overflow,
// -Warray-bounds; its bugs 106199 and 107852), which stops a release build under -Werror.
inline void AppendBytes(std::vector<uint8_t>& out, const void* p, size_t n) {
    if (n == 0) return;
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, p, n);
}

inline void AppendBytes(std::vector<uint8_t>& out, const std::vector<uint8_t>& in) {
    AppendBytes(out, in.data(), in.size());
}

}  // namespace writertest
