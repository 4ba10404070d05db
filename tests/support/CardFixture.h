#pragma once
// Camera card images for tests: a suite's master image (kxtest::FixtureSuite) copied for each
// test, and the card tools with a small program copy for the camera format.
#include <string>
#include <vector>

#include "storage/card/CDiskSystem.h"
#include "support/DiskTestTools.h"
#include "support/FixtureSuite.h"
#include "support/WholeFile.h"

namespace jobtest {

inline bool CopySparse(const std::string& from, const std::string& to) {
    return disktest::Run("cp --sparse=always " + disktest::Quote(from) + " " + disktest::Quote(to))
               .status == 0;
}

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
