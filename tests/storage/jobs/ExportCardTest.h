#pragma once
// Helpers of the export tests on kxfixture card images: the image attached as the card system's
// drive, and job groups of its recordings by number.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "storage/WriterTestUtil.h"

#include "platform/DriveMap.h"
#include "storage/card/QDiskSystem.h"
#include "storage/jobs/ExportJob.h"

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

// A suite over card images made once for all its tests in a folder of its own: the derived
// suite's SetUpTestSuite makes them (s_dir, then s_status 0 when they are made, or s_skip).
template <typename Suite>
class CardSuite : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        DetachCardImage();
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!s_skip.empty()) GTEST_SKIP() << s_skip;
        ASSERT_EQ(s_status, 0) << "the card images could not be made";
    }
    void TearDown() override { DetachCardImage(); }

    static inline std::string s_skip;
    static inline int s_status = -1;
    static inline writertest::TempDir* s_dir = nullptr;
};

}  // namespace exporttest
