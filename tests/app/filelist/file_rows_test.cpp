// The file rows built from the player's list: start times in local time, the grouping of
// consecutive recordings, each group's continuous time line, and the texts of the group lines
// and grid cells.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/filelist/FileListText.h"
#include "app/filelist/FileRowTable.h"
#include "app/filelist/LocalDate.h"
#include "app/settings/LangStrings.h"
#include "storage/recording/RecordingFormat.h"

namespace {

// 1 March 2026, 08:00:00 in the time zone of the test.
time_t Base() {
    return LocalDate(2026, 3, 1, 8);
}

// Filled by position in the cases: {10, 300, 30, 1} is a damaged recording at second 10, {10, 300,
// 30, 0, 1, 0x02} a locked one. A new member belongs at the end, or the existing cases change
// meaning.
struct Rec {
    int64_t at;  // seconds after Base()
    uint32_t frames;
    uint8_t fps = 30;
    uint8_t broken = 0;
    uint16_t key = 1;
    uint8_t attr = 0;
};

// Size and resolution are fixed because later checks count on them: three recordings add up to 30
// MiB, and code 2 reads as VGA.
KXFileInfo Entry(const Rec& r) {
    KXFileInfo e;
    TimeToKxDate(Base() + static_cast<time_t>(r.at), e.date);
    e.totalFrames = r.frames;
    e.fps = r.fps;
    e.broken = r.broken;
    e.groupKey = r.key;
    e.attributes = r.attr;
    e.sizeMiB = 10;
    e.resolution = 2;
    return e;
}

// The entries die with this call while the table is returned and read, so the tests rely on it
// keeping no pointer into them.
FileRowTable Build(const std::vector<Rec>& recs) {
    std::vector<KXFileInfo> entries;
    for (const Rec& r : recs) entries.push_back(Entry(r));
    FileRowTable t;
    t.Build(entries);
    return t;
}

std::vector<int> GroupsOf(const FileRowTable& t) {
    std::vector<int> g;
    for (const FileRowInfo& r : t.Rows()) g.push_back(r.group);
    return g;
}

// A recording ends at its start plus the whole seconds of frames / fps. The next start may lie 2
// seconds after that end, or 3 when a fraction was dropped. So 45 frames end at second 1 with half
// a second left over: a start at 4 joins, a start at 5 opens a group. With no frames or no rate
// there is no end to measure from, and the next recording opens a group.
TEST(FileRows, GroupingRule) {
    const struct {
        const char* what;
        std::vector<Rec> recs;
        std::vector<int> groups;
    } cases[] = {
        // 1.5 s ends at whole second 1; the half second lets the next start one second later.
        {"fraction, next 3 s after the whole end", {{0, 45}, {4, 30}}, {0, 0}},
        {"fraction, next 4 s after the whole end", {{0, 45}, {5, 30}}, {0, 1}},
        {"no fraction, 2 s gap", {{0, 30}, {3, 30}}, {0, 0}},
        {"no fraction, 3 s gap", {{0, 30}, {4, 30}}, {0, 1}},
        {"a start before the previous end never splits", {{0, 300}, {5, 30}}, {0, 0}},
        {"damaged opens a group, the next plain one joins it",
         {{0, 300}, {10, 300, 30, 1}, {20, 300}},
         {0, 1, 1}},
        {"either lock bit is locked; back to plain opens again",
         {{0, 300}, {10, 300, 30, 0, 1, 0x02}, {20, 300, 30, 0, 1, 0x08}, {30, 300}},
         {0, 1, 1, 2}},
        {"other group key", {{0, 300}, {10, 300, 30, 0, 1}, {20, 300, 30, 0, 2}}, {0, 0, 1}},
        {"no frames: no end, the next one opens a group", {{0, 0}, {1, 30}}, {0, 1}},
        {"no frame rate: no end either", {{0, 300, 0}, {10, 30}}, {0, 1}},
    };
    for (const auto& c : cases) {
        const FileRowTable t = Build(c.recs);
        EXPECT_EQ(GroupsOf(t), c.groups) << c.what;
        EXPECT_EQ(t.GroupCount(), c.groups.back() + 1) << c.what;
    }
}

TEST(FileRows, TimeLineFieldsAndGroupQueries) {
    // Group 0: 1.5 s, 1.33 s and 1 s recordings with no more than the allowed gaps; group 1: a
    // recording without frames; group 2: one locked recording.
    const FileRowTable t = Build({{0, 45}, {4, 40}, {6, 30}, {100, 0}, {200, 60, 30, 0, 1, 0x0A}});
    const int64_t b = Base();
    ASSERT_EQ(t.RowCount(), 5);
    // The time line closes the gaps inside a group: a row starts where the previous line ended,
    // plus one second when its own fraction is over 0.1. Row 1 has 1/3, so it moves from b + 1 to
    // b + 2 and ends at b + 3; row 2 has no fraction and starts right there. Without frames the
    // end stays 0, which makes duration, end minus start, a large negative number.
    const struct {
        int64_t start, end, lineStart, lineEnd;
        double fraction, duration;
        int32_t groupFirstRow, group;
    } want[] = {
        {b, b + 1, b, b + 1, 0.5, 1, 0, 0},
        {b + 4, b + 5, b + 2, b + 3, 1.0 / 3, 1, 0, 0},  // fraction over 0.1: one second on
        {b + 6, b + 7, b + 3, b + 4, 0, 1, 0, 0},
        {b + 100, 0, b + 100, 0, 0, -double(b + 100), 3, 1},
        {b + 200, b + 202, b + 200, b + 202, 0, 2, 4, 2},  // last row: its own index anyway
    };
    for (int i = 0; i < 5; ++i) {
        const FileRowInfo& r = t.Rows()[size_t(i)];
        EXPECT_EQ(r.start, want[i].start) << i;
        EXPECT_EQ(r.end, want[i].end) << i;
        EXPECT_EQ(r.lineStart, want[i].lineStart) << i;
        EXPECT_EQ(r.lineEnd, want[i].lineEnd) << i;
        EXPECT_DOUBLE_EQ(r.fraction, want[i].fraction) << i;
        EXPECT_DOUBLE_EQ(r.duration, want[i].duration) << i;
        EXPECT_EQ(r.groupFirstRow, want[i].groupFirstRow) << i;
        EXPECT_EQ(r.group, want[i].group) << i;
    }
    EXPECT_TRUE(t.Rows()[4].IsLocked());
    EXPECT_EQ(t.Rows()[4].lockFlags, 0x0A);

    // Length spans the allowed gaps (last end - first start); a last row without an end gives a
    // negative length.
    ASSERT_EQ(t.GroupCount(), 3);
    // From b to b + 7 with the gaps counted, whereas the time line of the same rows ends at b + 4.
    EXPECT_EQ(t.Groups()[0].length, 7);
    EXPECT_EQ(t.Groups()[0].sizeMiB, 30u);
    EXPECT_LT(t.Groups()[1].length, 0);
    EXPECT_EQ(t.Groups()[2].length, 2);

    const struct {
        int group, first, count;
    } groups[] = {{0, 0, 3}, {1, 3, 1}, {2, 4, 1}, {3, -1, 0}, {-1, -1, 0}};
    for (const auto& g : groups) {
        EXPECT_EQ(t.FirstRowOfGroup(g.group), g.first) << g.group;
        EXPECT_EQ(t.RowCountOfGroup(g.group), g.count) << g.group;
    }
    // Position 0 is the grid's heading, so row = position - 1, and parts count from 1 inside a
    // group: position 3 is row 2, the third part of group 0. Outside 1 to 5 the row is -1, which
    // goes straight into GroupOfRow and PartOfRow, so both have to take it.
    const struct {
        int pos, row, group, part;
    } positions[] = {{0, -1, -1, 0}, {1, 0, 0, 1},   {3, 2, 0, 3},   {4, 3, 1, 1},
                     {5, 4, 2, 1},   {6, -1, -1, 0}, {-1, -1, -1, 0}};
    for (const auto& p : positions) {
        const int row = t.RowOfGridPos(p.pos);
        EXPECT_EQ(row, p.row) << p.pos;
        EXPECT_EQ(t.GroupOfRow(row), p.group) << p.pos;
        EXPECT_EQ(t.PartOfRow(row), p.part) << p.pos;
    }
    EXPECT_EQ(t.Row(5), nullptr);

    FileRowTable empty;
    empty.Build(std::vector<KXFileInfo>{});
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.GroupCount(), 0);
}

// Start dates are the camera's local time: the same six bytes are another instant in another
// zone, daylight saving included, and read back as the same text.
TEST(FileRows, StartTimesAreLocalTime) {
    const char* old = std::getenv("TZ");
    // Copied before the loop calls setenv, which may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    // The first number is the wall-clock time read as UTC, then corrected by the zone: one hour
    // less for CET in winter, two less in July with daylight saving, five more for EST, which lies
    // behind UTC.
    const struct {
        const char* tz;
        uint8_t date[6];
        int64_t utc;  // the instant, seconds since 1970 UTC
    } cases[] = {
        {"UTC0", {26, 3, 1, 8, 0, 0}, 1772352000},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {26, 3, 1, 8, 0, 0}, 1772352000 - 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", {26, 7, 1, 8, 0, 0}, 1782892800 - 7200},
        {"EST5EDT,M3.2.0,M11.1.0", {26, 1, 15, 23, 59, 59}, 1768521599 + 5 * 3600},
    };
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        // The C library need not look at TZ again by itself; tzset makes the new zone count for
        // the conversions below.
        tzset();
        KXFileInfo e;
        std::memcpy(e.date, c.date, 6);
        e.totalFrames = 30;
        e.fps = 30;
        FileRowTable t;
        t.Build({&e});
        EXPECT_EQ(t.Rows()[0].start, c.utc) << c.tz;
        const QString text = MakeGroupLine(t, 0).start;
        EXPECT_EQ(text, QString::asprintf("20%02d/%02d/%02d %02d:%02d:%02d", c.date[0], c.date[1],
                                          c.date[2], c.date[3], c.date[4], c.date[5]))
            << c.tz;
    }
    // Other tests here work in local time too, so the changed zone must not outlast this one.
    setenv("TZ", saved.c_str(), 1);
    tzset();
}

TEST(FileRows, GroupLineTexts) {
    SetUiLangId(kLangEnglish);
    // Group 0 plain (3725 s), 1 locked, 2 damaged, 3 locked and damaged (the lock wins), 4 a
    // recording without frames, 5 of no length at all.
    const FileRowTable t = Build({{0, 3725 * 30},
                                  {4000, 300, 30, 0, 1, 0x08},
                                  {5000, 300, 30, 1},
                                  {6000, 300, 30, 1, 1, 0x02},
                                  {7000, 0},
                                  {8000, 15}});
    ASSERT_EQ(t.GroupCount(), 6);
    // The id is the group index plus one in three digits, and 3725 seconds read as 1 hour, 2
    // minutes and 5 seconds. The group without frames has a negative length, so its length and
    // size stay empty. 15 frames at 30 per second come to 0 whole seconds, which still shows as a
    // length, with 1 MB as the size.
    const struct {
        const char* id;
        int image;
        const char* length;
        const char* size;
    } want[] = {{"001", kImagePlainGroup, "01:02:05", "10 MB"},
                {"002 -Locked", kImageLockedGroup, "00:00:10", "10 MB"},
                {"003 -Damaged", kImageDamagedGroup, "00:00:10", "10 MB"},
                {"004 -Locked", kImageLockedGroup, "00:00:10", "10 MB"},
                {"005", kImagePlainGroup, "", ""},
                {"006", kImagePlainGroup, "00:00:00", "1 MB"}};
    for (int g = 0; g < 6; ++g) {
        const GroupLine line = MakeGroupLine(t, g);
        EXPECT_EQ(line.id, want[g].id) << g;
        EXPECT_EQ(line.image, want[g].image) << g;
        EXPECT_EQ(line.length, want[g].length) << g;
        EXPECT_EQ(line.size, want[g].size) << g;
        EXPECT_EQ(line.resolution, "VGA") << g;
    }
    EXPECT_EQ(MakeGroupLine(t, 0).start, "2026/03/01 08:00:00");
    EXPECT_EQ(MakeGroupLine(t, 6).id, "");

    // With code 0 the text comes from width and height, but height 0 or header kind 3 gives
    // UNKNOWN instead. Code 7 hands back the text passed in by the caller, here 012.
    FileGroup sized;
    sized.headerKind = 4;
    sized.width = 1920;
    sized.height = 1080;
    FileGroup noSize = sized;
    noSize.height = 0;
    FileGroup oldHeader = sized;
    oldHeader.headerKind = 3;
    const struct {
        uint8_t code;
        const FileGroup* group;
        const char* text;
    } resolutions[] = {
        {8, &sized, "Full HD"},   {9, &sized, "2CH"},      {1, &sized, "HD"},
        {2, &sized, "VGA"},       {3, &sized, "NTSC"},     {4, &sized, "PAL"},
        {5, &sized, "2CH"},       {6, &sized, "WVGA"},     {7, &sized, "012"},
        {0, &sized, "1920x1080"}, {0, &noSize, "UNKNOWN"}, {0, &oldHeader, "UNKNOWN"}};
    for (const auto& r : resolutions) {
        EXPECT_EQ(ResolutionText(r.code, *r.group, "012"), r.text) << int(r.code);
        FileRowInfo row;
        row.resolution = r.code;
        EXPECT_EQ(row.IsTwoChannel(), std::string(r.text) == "2CH") << int(r.code);
    }
}

TEST(FileRows, GridCellsAndGeometry) {
    SetUiLangId(kLangEnglish);
    DateGridColors colors;
    const FileRowTable t = Build({{0, 300},
                                  {10, 300},
                                  {100, 300, 30, 0, 1, 0x02},
                                  {110, 300, 30, 0, 1, 0x0A},
                                  {120, 300, 30, 0, 1, 0x08},
                                  {130, 300, 30, 1}});
    const struct {
        int pos, line;
        bool vertical;
        const char* text;
        kxp::ColorRef fg, bk;
        int image;
    } cells[] = {
        {0, 0, true, "ID", 0xFFFFFF, 0x808080, -1},
        {0, 1, true, "Date/Time", 0xFFFFFF, 0x808080, -1},
        {1, 0, true, "G1-1", 0x000000, 0xFFFFFF, -1},
        {2, 0, true, "G1-2", 0x000000, 0xFFFFFF, -1},
        {2, 1, true, "        2026/03/01  08:00:10 ", 0x000000, 0xFFFFFF, -1},
        {3, 0, true, "G2-1", 0x000000, 0xCCFFFF, -1},
        {3, 1, true, " 2026/03/01  08:01:40 ", 0x000000, 0xCCFFFF, kImageLockA},
        {4, 0, true, "G2-2", 0x000000, 0xCCFFFF, -1},
        {4, 1, true, " 2026/03/01  08:01:50 ", 0x000000, 0xCCFFFF, kImageLockBoth},
        {5, 1, true, " 2026/03/01  08:02:00 ", 0x000000, 0xCCFFFF, kImageLockB},
        {6, 0, true, "G3-1", 0x000000, 0xCCCCFF, -1},
        {6, 1, true, " 2026/03/01  08:02:10 ", 0x000000, 0xCCCCFF, kImageDamagedGroup},
        {7, 0, true, "", 0x000000, 0xFFFFFF, -1},
        {0, 0, false, "ID", 0xFFFFFF, 0x808080, -1},
        {0, 1, false, "", 0xFFFFFF, 0x808080, -1},
        {2, 0, false, "G1-2  2026/03/01", 0xFFFFFF, 0x808080, -1},
        {2, 1, false, " 08:00:10 ", 0x808080, 0xFFFFFF, -1},
        {3, 1, false, " 08:01:40 ", 0x000000, 0xCCFFFF, -1},
        {6, 1, false, " 08:02:10 ", 0x000000, 0xCCCCFF, -1},
    };
    for (const auto& c : cells) {
        const DateGridCell cell = MakeGridCell(t, c.pos, c.line, c.vertical, colors);
        const std::string at = std::to_string(c.pos) + "/" + std::to_string(c.line) +
                               (c.vertical ? " vertical" : " across");
        EXPECT_EQ(cell.text, c.text) << at;
        EXPECT_EQ(cell.fg, c.fg) << at;
        EXPECT_EQ(cell.bk, c.bk) << at;
        EXPECT_EQ(cell.image, c.image) << at;
    }

    // A height of 23 + 24 * 4 holds the heading and four rows, 5 positions. More recordings raise
    // that to rows + 1, so 5 give 6 and 40 give 41. A height of 10 still leaves the heading.
    const struct {
        int rows, height, positions;
    } sizes[] = {{0, 23 + 24 * 4, 5}, {3, 23 + 24 * 4, 5}, {4, 23 + 24 * 4, 5},
                 {5, 23 + 24 * 4, 6}, {0, 10, 1},          {40, 23 + 24 * 4, 41}};
    for (const auto& s : sizes)
        EXPECT_EQ(GridPositions(s.rows, s.height), s.positions) << s.rows << " " << s.height;
    // 800 divided by the number of recordings, but at least 80: 4 give 200, while 11 would give 72
    // and stay at 80. No recordings give 80 without a division by zero.
    const struct {
        int rows, width;
    } widths[] = {{0, 80}, {1, 800}, {4, 200}, {10, 80}, {11, 80}, {40, 80}};
    for (const auto& w : widths) EXPECT_EQ(GridAcrossColumnWidth(w.rows), w.width) << w.rows;
    // The layout width less 50 and less what is taken, 282 - 50 - 16 = 216, with 50 as the lower
    // limit for a narrow layout.
    const struct {
        int layoutWidth, taken, width;
    } dates[] = {{282, 0, 232}, {282, 16, 216}, {10, 0, 50}, {10, 16, 50}};
    for (const auto& d : dates)
        EXPECT_EQ(GridVerticalDateWidth(d.layoutWidth, d.taken), d.width) << d.layoutWidth;

    // After the last recording the position comes back to the first, also when the grid has
    // empty rows below the recordings.
    const struct {
        int pos, rows, wrapped;
    } wraps[] = {{1, 6, 1}, {6, 6, 6}, {7, 6, 1}, {8, 6, 2}, {3, 1, 1}, {1, 0, 0}, {0, 6, 1}};
    // For positions from 1 this works out as (pos - 1) % rows + 1, so 8 with 6 recordings is 2.
    // The heading at 0 moves on to 1, and no recordings give 0 rather than a division by zero.
    for (const auto& w : wraps) EXPECT_EQ(WrapGridPos(w.pos, w.rows), w.wrapped) << w.pos;
}

}  // namespace
