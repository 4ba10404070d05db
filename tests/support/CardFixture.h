#pragma once
// Camera card images for tests, made by kxfixture: one master per test program, copied for each
// test; and the card tools with a small program copy for the camera format.
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "storage/card/CDiskSystem.h"
#include "support/DiskTestTools.h"
#include "support/WholeFile.h"

namespace jobtest {

// Makes IMAGE with kxfixture card and the given options; empty text, or why it could not.
inline std::string MakeCard(const std::string& image, const std::string& options) {
    const char* fixture = std::getenv("KXFIXTURE");
    if (!fixture) return "KXFIXTURE is not set";
    auto r =
        disktest::Run(disktest::Quote(fixture) + " card " + disktest::Quote(image) + " " + options);
    return r.status == 0 ? std::string() : "kxfixture card failed: " + r.output;
}

inline bool CopySparse(const std::string& from, const std::string& to) {
    return disktest::Run("cp --sparse=always " + disktest::Quote(from) + " " + disktest::Quote(to))
               .status == 0;
}

// The first tool of the list that is missing, or empty.
inline std::string MissingTool(std::initializer_list<const char*> tools) {
    for (const char* t : tools)
        if (!disktest::HaveTool(t)) return std::string(t) + " is not installed";
    return {};
}

// The card image a test program makes once and copies for each test; skip says why there is
// none.
struct MasterCard {
    std::string skip, path;
    disktest::TempDir* dir = nullptr;
    void Make(std::initializer_list<const char*> tools, const std::string& options) {
        skip = MissingTool(tools);
        if (!skip.empty()) return;
        dir = new disktest::TempDir();
        path = dir->File("master.img");
        skip = MakeCard(path, options);
    }
    void Drop() {
        delete dir;
        dir = nullptr;
    }
};

// The card tools whose camera format copies a small program file, so that formats stay quick.
class SmallProgramTools : public CDiskSystem {
protected:
    bool ReadProgramFile(std::vector<uint8_t>* bytes, std::string* name) override {
        bytes->assign(40000, 0x42);
        *name = "kxplay";
        return true;
    }
};

}  // namespace jobtest
