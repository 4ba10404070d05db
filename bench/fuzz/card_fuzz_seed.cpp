// Cuts a card fuzzer input out of a whole card image: the regions of CardRegions.h, the first
// recording file up to its last non-zero sector. Usage: card_fuzz_seed IMAGE OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "CardRegions.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: card_fuzz_seed IMAGE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    auto read = [&](uint64_t address, uint32_t bytes) {
        std::vector<char> b(bytes, 0);
        in.clear();
        in.seekg(static_cast<std::streamoff>(address));
        in.read(b.data(), bytes);
        return b;
    };
    std::vector<char> out;
    for (const cardfuzz::Region& r : cardfuzz::CardRegions()) {
        std::vector<char> b = read(r.address, r.bytes ? r.bytes : cardfuzz::kMaxFileBytes);
        if (!r.bytes) {
            size_t used = b.size();
            while (used > 0 && b[used - 1] == 0) --used;
            b.resize((used + cardlayout::kSector - 1) / cardlayout::kSector * cardlayout::kSector);
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    if (!in.good() && !in.eof()) return 1;
    std::ofstream(argv[2], std::ios::binary).write(out.data(), std::streamsize(out.size()));
    return 0;
}
