// Benchmark helper of cardread.sh: opens the card image through the card system, lists it, and
// reads one card file whole through the card file stream in runs of READ_SIZE bytes (a single
// read may be as large as the file).
//   cardread IMAGE NAME READ_SIZE REPEAT
// Prints "address A size S", "open_list_ms M files F", "passes_s T..." (each pass's seconds) and
// "read_mib_s R" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "storage/card/QDiskSystem.h"
#include "support/DiskTestTools.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: cardread IMAGE NAME READ_SIZE REPEAT\n");
        return 2;
    }
    const uint32_t readSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const int repeat = std::max(1, std::atoi(argv[4]));
    disktest::MapDrive('B', argv[1]);
    QDiskSystem& card = QDiskSystem::Instance();

    using Clock = std::chrono::steady_clock;
    double bestOpen = 1e9;
    size_t files = 0;
    for (int i = 0; i < repeat; ++i) {
        const auto t0 = Clock::now();
        if (card.Init('B', 1) != 0) {
            std::fprintf(stderr, "cardread: the card is not recognised\n");
            return 1;
        }
        files = card.GetFileEntries().size();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (ms < bestOpen) bestOpen = ms;
        if (i + 1 < repeat) card.Close();
    }
    std::printf("open_list_ms %.3f files %zu\n", bestOpen, files);

    QDiskFileIO f;
    if (!f.Open(argv[2], "r")) {
        std::fprintf(stderr, "cardread: %s not on the card\n", argv[2]);
        return 1;
    }
    const int64_t size = f.Position(kPositionSize);
    std::printf("address %llu size %lld\n", static_cast<unsigned long long>(f.GetDeviceAddress()),
                static_cast<long long>(size));
    std::vector<uint8_t> buf(readSize);
    std::vector<double> seconds;
    uint64_t sum = 0;
    for (int i = 0; i < repeat; ++i) {
        f.Seek(0, kSeekSet);
        const auto t0 = Clock::now();
        for (int64_t left = size; left > 0;) {
            const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, readSize));
            if (f.Read(buf.data(), n) != n) {
                std::fprintf(stderr, "cardread: read failed at %lld\n",
                             static_cast<long long>(size - left));
                return 1;
            }
            sum += buf[0];
            left -= n;
        }
        seconds.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    f.Close();
    card.Close();
    std::printf("passes_s");
    for (double t : seconds) std::printf(" %.9f", t);
    std::printf("\n");
    // One pass of a page-cached file takes milliseconds: the median of many says more than the
    // best one.
    std::sort(seconds.begin(), seconds.end());
    const double median = seconds[seconds.size() / 2];
    std::printf("read_mib_s %.1f best %.1f (check %llu)\n", size / 1048576.0 / median,
                size / 1048576.0 / seconds.front(), static_cast<unsigned long long>(sum % 10));
    return 0;
}
