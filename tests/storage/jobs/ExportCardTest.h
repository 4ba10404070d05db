#pragma once
// Helpers of the export tests on kxfixture card images: the image attached as the card system's
// drive, and job groups of its recordings by number.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "storage/WriterTestUtil.h"

#include "platform/disk/DriveMap.h"
#include "storage/card/QDiskSystem.h"
#include "storage/jobs/ExportJob.h"
#include "support/FixtureSuite.h"

namespace exporttest {

// The image as drive F, opened by the card system; false when it is not a camera card.
inline bool AttachCardImage(const std::string& path) {
    QDiskSystem::Instance().Close();
    kxp::DriveEntry e;
    e.letter = 'F';
    e.diskPath = path;
    e.volumePath = path;
    e.isImage = true;
    kxp::DriveMap::Instance().SetEntries({e});
    return QDiskSystem::Instance().Init('F', 1) == 0;
}

inline void DetachCardImage() {
    QDiskSystem::Instance().Close();
    kxp::DriveMap::Instance().SetEntries({});
}

// The card file name of recording k (from 1).
inline std::string CardFileName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "PICT%04d.AVI", k);
    return name;
}

// A group of the card's recordings, in the order given.
inline ExportGroup CardGroup(std::initializer_list<int> numbers, const std::string& name,
                             int channels, uint32_t w, uint32_t h) {
    ExportGroup g;
    for (int k : numbers)
        g.files.push_back(ExportSource{CardFileName(k), true, 16, channels, w, h});
    g.outputName = name;
    return g;
}

// A suite over card images made once for all its tests (kxtest::FixtureSuite): no card stays
// attached to the card system after a test or the suite.
template <typename Suite>
class CardSuite : public kxtest::FixtureSuite<Suite> {
protected:
    static void TearDownTestSuite() {
        DetachCardImage();
        kxtest::FixtureSuite<Suite>::TearDownTestSuite();
    }
    void TearDown() override { DetachCardImage(); }
};

}  // namespace exporttest
