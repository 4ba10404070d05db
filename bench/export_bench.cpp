// Times the group export of every recording of a kxfixture card image into a folder.
//   export_bench IMAGE OUTDIR RECORDINGS GROUPSIZE [WORKERS]
// WORKERS: frame workers of the re-encoding export (0, the default: one per core; -1: none).
// Prints the wall-clock seconds of the export and the frames it wrote.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "storage/card/QDiskSystem.h"
#include "storage/jobs/ExportJob.h"
#include "storage/recording/KXAVICodec.h"
#include "support/DiskTestTools.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: export_bench IMAGE OUTDIR RECORDINGS GROUPSIZE [WORKERS]\n");
        return 2;
    }
    const std::string image = argv[1], outDir = argv[2];
    const int recordings = std::atoi(argv[3]), groupSize = std::atoi(argv[4]);
    disktest::MapDrive('K', image);
    if (QDiskSystem::Instance().Init('K', 1) != 0) {
        std::fprintf(stderr, "export_bench: %s is not a camera card\n", image.c_str());
        return 1;
    }
    std::vector<ExportGroup> groups;
    for (int k = 1; k <= recordings; ++k) {
        if ((k - 1) % groupSize == 0) {
            groups.emplace_back();
            groups.back().outputName = outDir + "/G" + std::to_string(groups.size());
        }
        char name[24];
        std::snprintf(name, sizeof name, "PICT%04d.AVI", k);
        groups.back().files.push_back(ExportSource{name, true, 16, 1, 0, 0});
    }
    std::vector<std::string> outputs;
    ExportOptions options;
    options.outputs = &outputs;
    if (argc == 6) options.workers = std::atoi(argv[5]);
    const auto t0 = std::chrono::steady_clock::now();
    const ExportResult r = ExportGroups(groups, options);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    QDiskSystem::Instance().Close();
    if (r != ExportResult::Done) {
        std::fprintf(stderr, "export_bench: the export failed (%d)\n", int(r));
        return 1;
    }
    long frames = 0;
    for (const std::string& path : outputs) {
        KXAVICodec out;
        if (out.Open(path.c_str(), true) == 0) frames += out.GetTotalFrames();
    }
    std::printf("%.4f %ld\n", seconds, frames);
    return 0;
}
