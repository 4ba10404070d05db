// Benchmark helper of cardread.sh: opens the card image (or a block device holding the card)
// through the card system, lists it, and reads one card file whole through the card file stream
// in runs of READ_SIZE bytes (a single read may be as large as the file). Then it reads the same
// recording as the player's reader does: every chunk through the recording reader, straight into
// a byte store that the next chunk follows, in the reader's order.
//   cardread IMAGE|DEVICE NAME READ_SIZE REPEAT
// Prints "address A size S", "open_list_ms M files F", "passes_s T..." (each pass's seconds),
// "read_mib_s R" and "player_mib_s P chunks C faults_per_pass F" lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

#include "storage/card/QDiskSystem.h"
#include "storage/recording/KXCardAVICodec.h"
#include "support/DiskTestTools.h"

namespace {

long MinorFaults() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// One pass of the player's way over the recording: pictures and sound chunks, in the order the
// reader takes them, read into one store each. The bytes read per second of the pass's median,
// and the page faults a pass takes once the stores have been written once.
bool PlayerPasses(const char* name, int repeat) {
    KXCardAVICodec dec;
    if (dec.Open(name, true) != 0) {
        std::fprintf(stderr, "cardread: the reader cannot open %s\n", name);
        return false;
    }
    constexpr size_t kStore = 64u << 20;
    std::vector<uint8_t> videoStore(kStore), audioStore(4u << 20);
    std::vector<double> seconds;
    uint64_t bytes = 0;
    long chunks = 0, faults = 0;
    for (int i = 0; i <= repeat; ++i) {
        dec.Close();
        if (dec.Open(name, true) != 0) return false;
        const long f0 = MinorFaults();
        const auto t0 = std::chrono::steady_clock::now();
        size_t v = 0, a = 0;
        uint64_t passBytes = 0;
        long passChunks = 0;
        for (bool more = true; more;) {
            more = false;
            VideoPicture pic{};
            if (v + (4u << 20) > kStore) v = 0;
            pic.pData = videoStore.data() + v;
            pic.dwCapacity = 4u << 20;
            if (dec.ReadVideoInto(&pic, 0)) {
                v += pic.dwDataLength;
                passBytes += pic.dwDataLength;
                ++passChunks;
                more = true;
            }
            AudioPacket pkt{};
            if (a + (1u << 20) > audioStore.size()) a = 0;
            pkt.pData = audioStore.data() + a;
            pkt.dwCapacity = 1u << 20;
            if (dec.ReadAudioInto(&pkt)) {
                a += pkt.dwDataLength + pkt.dwPrivateLength;
                passBytes += pkt.dwDataLength + pkt.dwPrivateLength;
                ++passChunks;
                more = true;
            }
        }
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The first pass writes the stores for the first time.
        if (i == 0) continue;
        seconds.push_back(s);
        faults += MinorFaults() - f0;
        bytes = passBytes;
        chunks = passChunks;
    }
    dec.Close();
    std::sort(seconds.begin(), seconds.end());
    std::printf("player_mib_s %.1f chunks %ld faults_per_pass %.1f\n",
                double(bytes) / 1048576.0 / seconds[seconds.size() / 2], chunks,
                double(faults) / repeat);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: cardread IMAGE NAME READ_SIZE REPEAT\n");
        return 2;
    }
    const uint32_t readSize = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const int repeat = std::max(1, std::atoi(argv[4]));
    struct stat st {};
    disktest::MapDrive('B', argv[1], !(::stat(argv[1], &st) == 0 && S_ISBLK(st.st_mode)));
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
    if (!PlayerPasses(argv[2], repeat)) return 1;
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
