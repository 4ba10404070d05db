// Times the camera format of a card image: cardformat IMAGE RUNS -> "format_ms BEST".
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "storage/card/CDiskSystem.h"
#include "storage/card/CardLayout.h"
#include "support/DiskTestTools.h"

// Formats one mapped image RUNS times and prints the shortest time, the figure least disturbed by
// other work on the machine. The boot template is built once beforehand and reused, so its cost
// stays out of the timing. Each run formats what the run before it left, and the first failure
// ends the program without a result.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cardformat IMAGE RUNS\n");
        return 2;
    }
    disktest::MapDrive('T', argv[1]);
    std::vector<uint8_t> boot(cardlayout::kBootAreaBytes);
    cardlayout::BuildBootTemplate(boot.data());
    // Starts above any time a run can take, so the first run sets it.
    double best = 1e30;
    for (int i = 0; i < std::atoi(argv[2]); ++i) {
        CDiskSystem tools;
        int code = -1;
        auto t0 = std::chrono::steady_clock::now();
        bool ok =
            tools.FormatCameraCard(u"T:\\", boot.data(), boot.size(), nullptr, nullptr, &code);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        if (!ok) {
            std::fprintf(stderr, "format failed\n");
            return 1;
        }
        best = std::min(best, ms);
    }
    std::printf("format_ms %.1f\n", best);
    return 0;
}
