// The player's lists: recordings of a folder, of a list of paths and of a camera card image,
// with the header filter, the accept callback, the time order and the groups, and the walk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "engine/EventCallbacks.h"
#include "engine/PlaylistTestKit.h"
#include "engine/player/MediaPlayCtrl.h"
#include "platform/disk/DriveMap.h"
#include "storage/card/QDiskSystem.h"
#include "support/FixtureSuite.h"

using namespace pltest;

namespace {

// Reduces each path to its file name, so that expected lists need not contain the temporary
// folder.
std::vector<std::string> Names(const std::vector<KXFileInfo>& list) {
    std::vector<std::string> out;
    for (const KXFileInfo& e : list)
        out.push_back(std::filesystem::path(e.file.path).filename().string());
    return out;
}

// The day is fixed at 24-5-17 and the seconds at 0, so hour and minute alone decide the time
// order. The date is six plain bytes, with the hour in byte 3 and the minute in byte 4.
KXFileInfo Entry(int hour, int minute, uint16_t key, const char* name) {
    KXFileInfo e;
    const uint8_t d[6] = {24, 5, 17, static_cast<uint8_t>(hour), static_cast<uint8_t>(minute), 0};
    std::memcpy(e.date, d, 6);
    e.groupKey = key;
    e.file.path = name;
    return e;
}

TEST(PlayListOrder, SortedByTimeThenGatheredByGroupKey) {
    struct Case {
        std::vector<KXFileInfo> in;
        std::vector<std::string> out;
    };
    // In the first case time order gives a (10:00), b (10:05), c (10:10). Group 7 begins with a,
    // so c is pulled up behind it and b follows: groups stand in the order of their earliest
    // recording, not of their keys.
    const Case cases[] = {
        {{Entry(10, 5, 3, "b"), Entry(10, 10, 7, "c"), Entry(10, 0, 7, "a")}, {"a", "c", "b"}},
        // Equal times keep the order they were found in.
        {{Entry(9, 0, 0, "x"), Entry(8, 0, 0, "w"), Entry(9, 0, 0, "y")}, {"w", "x", "y"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // SortAndGroup works in place, so it gets a copy of the constant case.
        std::vector<KXFileInfo> list = c.in;
        MediaPlayCtrl::SortAndGroup(&list);
        EXPECT_EQ(Names(list), c.out);
    }
}

TEST(PlayListFilter, AcceptanceTable) {
    MediaPlayCtrl player(nullptr);
    struct Case {
        uint32_t container;
        int32_t kind;
        const char* version;
        uint32_t flags;
        FileAcceptSetting setting;
        uint32_t oem;
        bool pass;
    };
    const FileAcceptSetting none{};
    // These two settings differ in the last field alone. It decides for RIFF headers with flag 0
    // that are of kind 2 or version 0400: with 0 they are refused, with 1 accepted.
    const FileAcceptSetting code7{true, 7, 0};
    const FileAcceptSetting code7opt{true, 7, 1};
    // A QIFF file needs a configured code equal to its own, whatever its kind. A RIFF header of
    // kind 1 and version 0500 needs that match when its flag is set and passes without it when the
    // flag is clear. In kind 2 or version 0400 a set flag passes with nothing configured. The last
    // row shows that another container is not held to the code.
    const Case cases[] = {
        {kFccQIFF, 1, "0500", 1, none, 7, false},
        {kFccQIFF, 2, "0500", 1, code7, 7, true},
        {kFccQIFF, 1, "0500", 1, code7, 8, false},
        {kFccRIFF, 2, "0500", 1, none, 0, true},
        {kFccRIFF, 2, "0500", 0, code7, 7, false},
        {kFccRIFF, 2, "0500", 0, code7opt, 7, true},
        {kFccRIFF, 1, "0400", 1, none, 0, true},
        {kFccRIFF, 1, "0400", 0, code7, 7, false},
        {kFccRIFF, 1, "0400", 0, code7opt, 7, true},
        {kFccRIFF, 1, "0500", 0, none, 0, true},
        {kFccRIFF, 1, "0600", 0, code7, 9, true},
        {kFccRIFF, 1, "0500", 1, none, 0, false},
        {kFccRIFF, 1, "0500", 1, code7, 7, true},
        {kFccRIFF, 1, "0500", 1, code7, 6, false},
        {MakeFourcc("RIF\x01"), 1, "0500", 1, none, 0, true},
    };
    for (const Case& c : cases) {
        // Starts from a zeroed header and fills in the three fields the table varies, so a row's
        // result cannot depend on leftovers.
        KXAviHeader h{};
        std::memcpy(h.version, c.version, 4);
        h.flags = c.flags;
        h.oemCode = c.oem;
        MediaPlayCtrl::SetAcceptSetting(c.setting);
        EXPECT_EQ(player.AcceptFileHeader(h, c.container, c.kind), c.pass)
            << FourccText(c.container) << " kind " << c.kind << " " << c.version << " flags "
            << c.flags << " configured " << c.setting.configured << " oem " << c.oem;
    }
    // The setting is static and shared by all players; putting the default back keeps the table
    // from affecting tests that run later, whichever row comes last.
    MediaPlayCtrl::SetAcceptSetting({});
}

// Gives each test an empty folder and a player of its own. Registered callbacks outlive a test, so
// they are cleared before and after each one; a leftover callback could refuse files in the next
// test.
class FolderList : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Fixture()) GTEST_SKIP() << "KXFIXTURE is not set";
        ClearEventCallbacks();
    }
    void TearDown() override { ClearEventCallbacks(); }
    std::string P(const std::string& name) const { return dir / name; }
    // A recording started at 08:mm.
    void Rec(const std::string& name, int minute, const std::string& options = "--seconds 1") {
        // The recording is made first and its header then rewritten, so the time order comes from
        // the minute given here and not from when or in what order the files were made.
        ASSERT_TRUE(MakeRec(P(name), options));
        ASSERT_TRUE(EditHeader(P(name), [&](KXAviHeader& h) { SetDate(h, 8, minute); }));
    }
    // Declared before the player, so the folder is still there while the player is destroyed.
    TempDir dir;
    MediaPlayCtrl player{nullptr};
};

TEST_F(FolderList, RecordingsOfAnyCaseInTimeOrderWithoutStrangers) {
    Rec("b.AVI", 20);
    Rec("a.avi", 40);
    Rec("c.Avi", 10);
    Rec("old.avi", 30);
    ASSERT_TRUE(ShortenHeader(P("old.avi"), 36));
    {
        std::vector<uint8_t> b = Bytes(P("old.avi"));
        const size_t at = HeaderChunk(b);
        ASSERT_NE(at, 0u);
        std::memcpy(b.data() + at + 8, "0400", 4);
        PutBytes(P("old.avi"), b);
    }
    Rec("newer40.avi", 35);
    ASSERT_TRUE(ShortenHeader(P("newer40.avi"), 40));
    Rec("res5.avi", 25);
    ASSERT_TRUE(EditHeader(P("res5.avi"), [](KXAviHeader& h) { h.resolution = 5; }));
    Rec("qiff.avi", 5, "--seconds 1 --qiff");
    Rec("bound.avi", 6);
    ASSERT_TRUE(EditHeader(P("bound.avi"), [](KXAviHeader& h) { h.flags |= kKxFlagOemBound; }));
    Rec("cut.avi", 15);
    std::filesystem::resize_file(P("cut.avi"), std::filesystem::file_size(P("cut.avi")) / 2);
    PutBytes(P("notes.avi"), std::vector<uint8_t>(5000, 'x'));
    PutBytes(P("empty.avi"), {});
    Rec("clip.mp4", 1);
    std::filesystem::create_directory(P("dir.avi"));
    ::chmod(P("a.avi").c_str(), 0444);

    ASSERT_EQ(player.LoadFileList(dir.Path().c_str()), 4);
    const auto& list = player.GetFileInfoList();
    EXPECT_EQ(Names(list), (std::vector<std::string>{"c.Avi", "b.AVI", "old.avi", "a.avi"}));
    for (const KXFileInfo& e : list) {
        const uint64_t size = std::filesystem::file_size(e.file.path);
        EXPECT_EQ(e.file.fileSize, size);
        EXPECT_EQ(e.sizeMiB, size / 1048576);
        EXPECT_EQ(e.groupKey, 0);
        EXPECT_EQ(e.attributes, e.file.path == P("a.avi") ? kAttrReadOnly : 0) << e.file.path;
    }
    EXPECT_EQ(list[0].date[4], 10);
    EXPECT_EQ(list[0].totalFrames, 30u);
    EXPECT_EQ(list[2].totalFrames, 30u);  // the old header still ends with the frame count
    // The play list follows in the same order, at its first entry.
    EXPECT_EQ(player.GetFileCount(), 4u);
    EXPECT_EQ(player.GetListMode(), 2);
    EXPECT_EQ(player.GetListIndex(), 0u);
}

TEST_F(FolderList, SizesBeyondFourGibibytesKeepAllBits) {
    Rec("big.avi", 1);
    const std::string big = P("big.avi");
    // Two sparse JUNK chunks of 2.5 GiB (a chunk's length has 32 bits) in front of the trailing
    // header chunk carry the file past 4 GiB.
    std::vector<uint8_t> b = Bytes(big);
    const size_t at = HeaderChunk(b);
    ASSERT_NE(at, 0u);
    // Keeps everything from the header chunk on. The file is cut at that point, grown with the
    // filler and then given this tail back, so the header still comes last.
    const std::vector<uint8_t> tail(b.begin() + static_cast<long>(at), b.end());
    b.resize(at);
    PutBytes(big, b);
    uint64_t size = at;
    // 5 * 2^29 is 2,684,354,560 bytes or 2.5 GiB, which fits an unsigned 32-bit length. One chunk
    // could not pass 4 GiB, so two are used, 5 GiB together.
    const uint32_t junk = 5u << 29;
    for (int k = 0; k < 2; ++k) {
        const uint32_t head[2] = {kFccJUNK, junk};
        // The temporary stream closes at the end of the statement, so the 8 bytes are in the file
        // before it is resized. Growing it then supplies the chunk's content as zeros, which a
        // file system with sparse files need not store.
        std::ofstream(big, std::ios::binary | std::ios::app)
            .write(reinterpret_cast<const char*>(head), 8);
        size += 8 + junk;
        std::filesystem::resize_file(big, size);
    }
    std::ofstream(big, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(tail.data()),
               static_cast<std::streamsize>(tail.size()));
    size += tail.size();
    // Checks the test's own arithmetic first, so a mismatch further down points at the loader.
    ASSERT_EQ(std::filesystem::file_size(big), size);
    ASSERT_EQ(player.LoadFileList(std::vector<std::string>{big}, true), 1);
    EXPECT_EQ(player.GetFileInfoList()[0].file.fileSize, size);
    EXPECT_EQ(player.GetFileInfoList()[0].sizeMiB, size / 1048576);
}

TEST_F(FolderList, AcceptCallbackHasTheLastWordOnTheCompletedHeader) {
    Rec("a.avi", 1);
    Rec("b.avi", 2);
    static std::vector<KXAviHeader> seen;
    seen.clear();
    RegisterEventCallback(
        EVENTCB_ACCEPT_FILE,
        [](int32_t key, void* data, intptr_t user) -> intptr_t {
            EXPECT_EQ(key, EVENTCB_ACCEPT_FILE);
            EXPECT_EQ(user, 42);
            const auto* h = static_cast<const KXAviHeader*>(data);
            seen.push_back(*h);
            return h->date[4] == 2 ? 0 : 1;
        },
        42);
    ASSERT_EQ(player.LoadFileList(dir.Path().c_str()), 1);
    EXPECT_EQ(Names(player.GetFileInfoList()), std::vector<std::string>{"a.avi"});
    ASSERT_EQ(seen.size(), 2u);
    for (const KXAviHeader& h : seen) {
        EXPECT_EQ(std::string(h.version, 4), "0500");
        EXPECT_EQ(h.groupKey, 0);  // as the loader completed it
    }
}

TEST_F(FolderList, PathListKeepsPlainFilesInTheirOrderOrSortsThem) {
    Rec("late.avi", 50);
    Rec("early.avi", 10);
    std::filesystem::create_directory(P("sub"));
    Rec("sub/inner.avi", 30);
    const std::vector<std::string> paths = {P("late.avi"), P("missing.avi"), P("sub"),
                                            P("early.avi")};
    // Of the four paths, the missing file and the folder are passed over. With false the order
    // given stays, late before early; with true the recording time decides.
    ASSERT_EQ(player.LoadFileList(paths, false), 2);
    EXPECT_EQ(Names(player.GetFileInfoList()), (std::vector<std::string>{"late.avi", "early.avi"}));
    ASSERT_EQ(player.LoadFileList(paths, true), 2);
    EXPECT_EQ(Names(player.GetFileInfoList()), (std::vector<std::string>{"early.avi", "late.avi"}));
    EXPECT_EQ(player.GetFileCount(), 2u);

    // One path without an extension is a folder.
    ASSERT_EQ(player.LoadFileList(std::vector<std::string>{P("sub")}, true), 1);
    EXPECT_EQ(Names(player.GetFileInfoList()), std::vector<std::string>{"inner.avi"});

    // Nothing to load: the information list is emptied, the play list stays.
    EXPECT_EQ(player.LoadFileList(std::vector<std::string>{P("missing.avi"), P("x.avi")}, true), 0);
    EXPECT_TRUE(player.GetFileInfoList().empty());
    // The one entry left is inner.avi from the load before.
    EXPECT_EQ(player.GetFileCount(), 1u);
    EXPECT_EQ(player.LoadFileList(nullptr), 0);
    EXPECT_EQ(player.GetFileCount(), 1u);
}

TEST_F(FolderList, WalkWithTheCursor) {
    Rec("a.avi", 1);
    Rec("b.avi", 2);
    Rec("c.avi", 3);
    ASSERT_EQ(player.LoadFileList(dir.Path().c_str()), 3);
    int out = -1;
    const KXFileInfo* first = player.GetFirstFileInfo(&out);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(out, 0);
    const KXFileInfo* second = player.GetNextFileInfo(first);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(player.GetNextFileInfo(first), second);  // searched from the start
    const KXFileInfo* third = player.GetNextFileInfo(second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(player.GetNextFileInfo(third), nullptr);
    KXFileInfo stranger = *first;
    EXPECT_EQ(player.GetNextFileInfo(&stranger), nullptr);
    EXPECT_EQ(player.GetFileNames(),
              (std::vector<std::string>{P("a.avi"), P("b.avi"), P("c.avi")}));

    MediaPlayCtrl empty(nullptr);
    out = -1;
    EXPECT_EQ(empty.GetFirstFileInfo(&out), nullptr);
    EXPECT_EQ(out, -1);
    EXPECT_TRUE(empty.GetFileNames().empty());
}

// A camera card image made by kxfixture, reached through the drive map.
class CardList : public kxtest::FixtureSuite<CardList> {
protected:
    static constexpr int kSeconds = 2;
    static void SetUpTestSuite() {
        if (Need())
            Make("card", "card.img",
                 "--size-mib 2300 --recordings 5 --seconds 2 --width 320 --height 240"
                 " --locked 2 --damaged 5:index");
    }
    void SetUp() override {
        if (!Ready()) return;
        ClearEventCallbacks();
        disktest::MapDrive('F', File("card.img"));
        ASSERT_EQ(QDiskSystem::Instance().Init('F', 1), 0);
    }
    void TearDown() override {
        QDiskSystem::Instance().Close();
        kxp::DriveMap::Instance().SetEntries({});
        ClearEventCallbacks();
    }
};

TEST_F(CardList, RecordingsInGroupsWithTheirLockData) {
    MediaPlayCtrl player(nullptr);
    player.SetSourceKind(kSourceKindCard);
    ASSERT_EQ(player.LoadFileList(nullptr), 5);
    const auto& list = player.GetFileInfoList();
    const auto entries = QDiskSystem::Instance().GetFileEntries();
    std::map<std::string, DirFileEntry> byName;
    for (const DirFileEntry& d : entries) {
        char bytes[12] = {};
        std::memcpy(bytes, d.name, 8);
        std::memcpy(bytes + 8, d.ext, 3);
        byName[bytes] = d;
    }
    std::vector<uint16_t> keys;
    for (size_t i = 0; i < list.size(); ++i) {
        const KXFileInfo& e = list[i];
        keys.push_back(e.groupKey);
        ASSERT_TRUE(byName.count(e.file.path)) << e.file.path;
        const DirFileEntry& d = byName[e.file.path];
        EXPECT_EQ(e.file.fileSize, d.size);
        EXPECT_EQ(e.entryByte, d.ntReserved);
        EXPECT_EQ(e.attributes, d.attr);
        if (i == 0) continue;
        // Back-to-back within a group; a parked car's break before the next one.
        const time_t gap = KxDateToTime(e.date) - KxDateToTime(list[i - 1].date);
        if (e.groupKey == list[i - 1].groupKey)
            EXPECT_EQ(gap, kSeconds) << i;
        else
            EXPECT_GT(gap, 60) << i;
    }
    EXPECT_EQ(keys, (std::vector<uint16_t>{1, 1, 1, 2, 2}));
    EXPECT_NE(list[1].attributes, list[0].attributes);  // the second recording is locked
    EXPECT_EQ(player.GetFileCount(), 5u);

    // The card's names open through the card system.
    KXCodecInstance* info = player.GetInfoCodec(3);
    ASSERT_NE(info, nullptr);
    uint32_t n = 0;
    KXAviHeader* h = info->ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(n, 72u);
    EXPECT_EQ(std::memcmp(h->date, list[3].date, 6), 0);
    info->FreeData(h);
    player.CloseInfoCodec(info);
}

TEST_F(CardList, CallbackRefusalAndThePathFormOnACard) {
    MediaPlayCtrl player(nullptr);
    player.SetSourceKind(kSourceKindCard);
    RegisterEventCallback(
        EVENTCB_ACCEPT_FILE,
        [](int32_t, void* data, intptr_t) -> intptr_t {
            return static_cast<const KXAviHeader*>(data)->groupKey == 1;
        },
        0);
    ASSERT_EQ(player.LoadFileList(nullptr), 3);
    EXPECT_EQ(player.GetFileCount(), 3u);
    EXPECT_EQ(player.LoadFileList(std::vector<std::string>{"PICT0001.AVI"}, true), 0);
    EXPECT_TRUE(player.GetFileInfoList().empty());

    // One card file: listed, not opened for playing.
    EXPECT_EQ(player.LoadFile("PICT0001.AVI"), 1);
    EXPECT_FALSE(player.IsOpen());
}

TEST_F(CardList, PlayingACardRecordingLoadsItsTrack) {
    MediaPlayCtrl player(nullptr);
    player.SetSourceKind(kSourceKindCard);
    ASSERT_EQ(player.LoadFileList(nullptr), 5);
    ASSERT_EQ(player.PlayIndex(0), 0);
    EXPECT_EQ(player.GpsTrack().size(), static_cast<size_t>(kSeconds));
    ASSERT_NE(player.HeaderCopy(), nullptr);
    EXPECT_EQ(player.RecordingStartTime(), KxDateToTime(player.GetFileInfoList()[0].date));
    ASSERT_EQ(player.PlayIndex(3), 0);
    EXPECT_EQ(player.RecordingStartTime(), KxDateToTime(player.GetFileInfoList()[3].date));
}

}  // namespace
