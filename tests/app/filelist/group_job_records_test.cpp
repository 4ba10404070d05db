// The group-job records built from file rows: the group walk, the main window's records of
// checked groups, the backup dialog's records of ticked recordings, the progress step and the
// size label.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/filelist/GroupJobRecords.h"
#include "platform/text/TextConv.h"

namespace {

// 2015-03-07 08:05:09 UTC.
constexpr int64_t kT0 = 1425715509;

// Rows as the file list makes them: each spec is {group, seconds, locked}; a group starts where
// the group number changes; a recording of 0 seconds has no frames.
struct Spec {
    int group;
    int seconds;
    bool locked = false;
};
std::vector<FileRowInfo> Rows(const std::vector<Spec>& specs) {
    std::vector<FileRowInfo> rows;
    int64_t t = kT0;
    for (size_t i = 0; i < specs.size(); ++i) {
        FileRowInfo r{};
        r.start = t;
        r.end = specs[i].seconds ? t + specs[i].seconds : 0;
        const bool starts = i == 0 || specs[i].group != specs[i - 1].group;
        r.groupFirstRow = starts ? int(i) : 0;
        r.group = specs[i].group;
        r.lineStart = starts ? t : rows.back().lineEnd;
        r.lineEnd = specs[i].seconds ? r.lineStart + specs[i].seconds : 0;
        r.lockFlags = specs[i].locked ? 0x02 : 0;
        r.entryByte = uint8_t(10 + i);
        r.sizeMiB = uint16_t(100 + i);
        rows.push_back(r);
        t += specs[i].seconds + 1;
    }
    rows.back().groupFirstRow = int(rows.size() - 1);
    return rows;
}

std::string Name(const GroupJobInfo& r) {
    return kxp::Utf16ToUtf8(std::u16string(r.szName));
}

class GroupJobRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_F(GroupJobRecordsTest, WalkTakesTheRowsOfTheGroup) {
    const auto rows = Rows({{0, 60}, {0, 60}, {1, 0}, {2, 30}, {2, 30}, {3, 10}, {3, 10}});
    const struct {
        int line;
        int first;
        uint32_t count;
        double seconds;
    } cases[] = {
        {0, 0, 2, 120},  // the first group
        {1, 2, 1, 0},    // a damaged recording without frames is taken, without time
        {2, 3, 2, 60},
        {3, 5, 2, 20},  // the last row holds its own index but still belongs to the group
        {4, -1, 0, 0},  // no such line
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto w = GroupJobRecords::WalkGroup(rows, c.line);
        EXPECT_EQ(w.first, c.first);
        EXPECT_EQ(w.count, c.count);
        EXPECT_EQ(w.seconds, c.seconds);
    }
}

TEST_F(GroupJobRecordsTest, CheckedGroupsBecomeRecordsNamedByTheirStart) {
    const auto rows = Rows({{0, 60}, {0, 60}, {1, 30}, {2, 10}});
    const auto t = GroupJobRecords::FromCheckedLines(rows, {0, 2}, u"/backup");
    ASSERT_EQ(t.records.size(), 2u);
    EXPECT_EQ(t.records[0].nCardEntry, 10u);
    EXPECT_EQ(t.records[0].nReserved, 0u);
    EXPECT_EQ(t.records[0].nFirst, 0u);
    EXPECT_EQ(t.records[0].nCount, 2u);
    EXPECT_EQ(Name(t.records[0]), "/backup/G2015-03-07-08-05-09");
    EXPECT_EQ(t.records[1].nFirst, 3u);
    EXPECT_EQ(t.records[1].nCount, 1u);
    EXPECT_EQ(t.seconds, 130);
    EXPECT_EQ(t.recordings, 3u);
    EXPECT_EQ(kxp::Utf16ToUtf8(t.lastName), Name(t.records[1]));
    // With or without a trailing separator the file lands inside the folder.
    EXPECT_EQ(Name(GroupJobRecords::FromCheckedLines(rows, {0}, u"/backup/").records[0]),
              "/backup/G2015-03-07-08-05-09");
}

TEST_F(GroupJobRecordsTest, ANameLongerThanTheRecordIsRefusedNotCut) {
    const auto rows = Rows({{0, 60}});
    // 303 characters fit: folder + "/" + 20 characters of name.
    const std::u16string fits(303 - 21, u'd');
    const std::u16string tooLong(303 - 20, u'd');
    const auto ok = GroupJobRecords::FromCheckedLines(rows, {0}, u"/" + fits.substr(1));
    ASSERT_EQ(ok.records.size(), 1u);
    EXPECT_EQ(std::u16string(ok.records[0].szName).size(), 303u);
    const auto refused = GroupJobRecords::FromCheckedLines(rows, {0}, u"/" + tooLong.substr(1));
    EXPECT_TRUE(refused.nameTooLong);
    EXPECT_TRUE(refused.records.empty());
    const auto dialog = GroupJobRecords::FromDialogLines(rows, GroupJobKind::Backup, {{0, true}}, 0,
                                                         u"/" + tooLong.substr(1));
    EXPECT_TRUE(dialog.nameTooLong);
    EXPECT_TRUE(dialog.records.empty());
}

TEST_F(GroupJobRecordsTest, DialogLinesMergeIntoRuns) {
    const auto rows = Rows({{0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 50}});
    using L = GroupJobRecords::Line;
    const struct {
        const char* what;
        GroupJobKind kind;
        std::vector<L> lines;
        std::vector<std::pair<uint32_t, uint32_t>> records;  // first, count
        double seconds;
    } cases[] = {
        {"three in a row", GroupJobKind::Backup, {{0, true}, {1, true}, {2, true}}, {{0, 3}}, 60},
        {"1, 2 and 4",
         GroupJobKind::Delete,
         {{0, true}, {1, true}, {2, false}, {3, true}},
         {{0, 2}, {3, 1}},
         70},
        {"none", GroupJobKind::Unlock, {{0, false}, {1, false}}, {}, 0},
        {"repair never merges", GroupJobKind::Repair, {{1, true}, {2, true}}, {{1, 1}, {2, 1}}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = GroupJobRecords::FromDialogLines(rows, c.kind, c.lines, 0, u"/b");
        ASSERT_EQ(t.records.size(), c.records.size());
        for (size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(t.records[i].nFirst, c.records[i].first);
            EXPECT_EQ(t.records[i].nCount, c.records[i].second);
            EXPECT_EQ(t.records[i].nCardEntry, 10u + c.records[i].first);
            // A repair record names its own recording's row; the others leave it 0.
            EXPECT_EQ(t.records[i].nReserved,
                      c.kind == GroupJobKind::Repair ? c.records[i].first : 0u);
        }
        EXPECT_EQ(t.seconds, c.seconds);
    }
    // A merged record keeps the name of its first recording.
    const auto merged = GroupJobRecords::FromDialogLines(
        rows, GroupJobKind::Backup, {{0, true}, {1, true}, {2, true}}, 0, u"/b");
    EXPECT_EQ(Name(merged.records[0]), "/b/F2015-03-07-08-05-09");
}

TEST_F(GroupJobRecordsTest, ResumePositionDropsByTheTickedFilesUpToIt) {
    std::vector<Spec> specs(14, Spec{0, 5});
    const auto rows = Rows(specs);
    std::vector<GroupJobRecords::Line> lines;
    for (int r = 0; r < 14; ++r) lines.push_back({r, r == 4 || r == 9 || r == 12});
    const auto t = GroupJobRecords::FromDialogLines(rows, GroupJobKind::Delete, lines, 10, u"/b");
    EXPECT_EQ(t.restoreFile, 8);
    EXPECT_EQ(t.tickedRows, (std::vector<int>{4, 9, 12}));
}

TEST_F(GroupJobRecordsTest, StepAndSizeLabel) {
    EXPECT_EQ(GroupJobRecords::Step(0), 0.0) << "an empty total never divides by zero";
    EXPECT_EQ(GroupJobRecords::Step(-3), 0.0);
    EXPECT_EQ(GroupJobRecords::Step(4), 0.25);
    const struct {
        GroupJobKind kind;
        std::vector<double> sizes;
        std::vector<bool> ticked;
        std::u16string label;
    } cases[] = {
        {GroupJobKind::Backup, {120, 128, 5}, {true, true, false}, u"248  MB"},
        {GroupJobKind::Backup, {0, 7}, {true, false}, u"1  MB"},
        {GroupJobKind::Delete, {120, 128}, {false, false}, u"?   MB"},
        {GroupJobKind::Repair, {30, 40}, {false, true}, u"?   MB"},
        {GroupJobKind::Unlock, {10.9}, {true}, u"10  MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GroupJobRecords::SizeLabel(c.kind, c.sizes, c.ticked), c.label);
}

}  // namespace
