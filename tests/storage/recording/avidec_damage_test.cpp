// Damaged recordings: cut short, zeroed, bit-flipped or with lengths that point anywhere. Each
// opens with fewer (never other) frames, or is refused; nothing reads outside its buffers.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "storage/PrivateDataDrain.h"
#include "storage/ReaderTestUtil.h"
#include "storage/recording/KXAVICodec.h"

using namespace readertest;

namespace {

using Bytes = std::vector<uint8_t>;

// A good file of the system's own form: 3 seconds of 30 frames and one audio chunk, trailing
// private chunks behind the RIFF body.
struct Good {
    Bytes bytes;
    size_t movi;      // "movi" type field
    size_t idx1;      // "idx1" chunk head
    size_t trailing;  // first trailing chunk
};

// Built once and shared by the tests, so damage must be applied to a copy of the bytes.
const Good& GoodFile() {
    static const Good good = [] {
        AviBuilder b({});
        b.Seconds(3);
        b.Trailing(kFccgps1, Bytes(64, 0x41));
        b.Trailing(kFcckxh1, Bytes(72, 0x30));
        Good g;
        g.bytes = b.Build();
        g.movi = b.MoviTypeOffset();
        // Counted back from the end: each trailing chunk is an 8-byte head plus its data, so the
        // first starts 72 + 80 = 152 bytes before the end.
        g.trailing = g.bytes.size() - (8 + 64) - (8 + 72);
        // The index has one 16-byte entry per chunk: 90 frames and 3 audio chunks make 93 * 16 =
        // 1488 bytes, and its 8-byte head puts idx1 1496 bytes before the trailing chunks. SetUp
        // checks the tags at these offsets.
        g.idx1 = g.trailing - 8 - (b.Frames() + 3) * 16;
        return g;
    }();
    return good;
}

// The defaults describe a refused file, and Drain returns them unchanged when the open fails.
struct Outcome {
    bool opened = false;
    uint32_t videoCode = 0;
    std::vector<std::string> video;
    size_t audio = 0;
};

// Opens the bytes and uses every read operation on them.
Outcome Drain(const std::filesystem::path& path) {
    KXAVICodec dec;
    Outcome out;
    if (dec.Open(path.c_str(), true) != 0) return out;
    out.opened = true;
    out.videoCode = dec.GetVideoFormat()->dwCode;
    dec.GetTotalFrames();
    dec.GetFrameRate();
    out.video = ReadAllVideo(dec);
    out.audio = ReadAllAudio(dec).size();
    AviChunk* chunk = nullptr;
    // The good file has 93 chunks. The limit keeps the loop finite even if damage makes the reader
    // hand out chunks without end.
    for (int i = 0; i < 1000 && dec.ReadNextChunk(&chunk); ++i) {
    }
    // Results are ignored since a damaged entry may well be refused. The same chunk is passed to
    // each call and freed once after the loop.
    for (uint32_t i = 0; i < dec.GetReadState()->index.size(); ++i)
        dec.ReadChunkDataByIndex(&chunk, i);
    dec.FreeChunk(chunk);
    // First frames, the last of the first second, the middle of the next and the last of all 90. A
    // damaged file may hold fewer, so seeks may fail, and the reads after them are made
    // regardless.
    for (int frame : {0, 1, 29, 45, 89}) {
        dec.SeekVideoSynced(frame);
        VideoPicture* pic = nullptr;
        dec.ReadVideo(&pic, 2);
        dec.FreeVideoFrame(pic);
        AudioPacket* pkt = nullptr;
        dec.ReadAudio(&pkt);
        dec.FreeAudioFrame(pkt);
    }
    ReadEveryPrivateRecord(dec);
    UserRecordEntry* table;
    uint8_t* data;
    uint32_t tb, db;
    // On success the caller owns both buffers and releases them with free.
    if (dec.ReadUserRecords(&table, &tb, &data, &db) == 0) {
        std::free(table);
        std::free(data);
    }
    return out;
}

class DamagedAvi : public ::testing::Test {
protected:
    // Checks the computed offsets before a test damages anything at them, then drains the
    // undamaged file as the measure for the others: 90 frames and 3 audio chunks.
    void SetUp() override {
        auto path = m_dir / "good.avi";
        const Good& g = GoodFile();
        ASSERT_EQ(LoadLe32(&g.bytes[g.movi]), kFccmovi);
        ASSERT_EQ(LoadLe32(&g.bytes[g.idx1]), kFccidx1);
        ASSERT_EQ(LoadLe32(&g.bytes[g.trailing]), kFccgps1);
        WriteAll(path, g.bytes);
        m_good = Drain(path);
        ASSERT_TRUE(m_good.opened);
        ASSERT_EQ(m_good.video.size(), 90u);
        ASSERT_EQ(m_good.audio, 3u);
    }
    Outcome Try(const Bytes& bytes) {
        auto path = m_dir / "bad.avi";
        WriteAll(path, bytes);
        return Drain(path);
    }
    // Frames of a damaged file are frames of the good one, in order, never more of them.
    void ExpectSubsequence(const Outcome& bad, const std::string& what) {
        EXPECT_LE(bad.video.size(), m_good.video.size()) << what;
        if (bad.videoCode != VC_MJPEG) return;  // pictures without data: only their number counts
        // j only moves forward, which is what enforces the order: against good frames A B C D, the
        // rows A C match, while C A fails because A is looked for behind C.
        size_t j = 0;
        for (const auto& row : bad.video) {
            while (j < m_good.video.size() && m_good.video[j] != row) ++j;
            EXPECT_LT(j, m_good.video.size()) << what << ": a frame the file does not hold";
            ++j;
        }
    }
    TempDir m_dir;
    Outcome m_good;
};

TEST_F(DamagedAvi, ACutFileGivesTheFramesBeforeTheCut) {
    const Good& g = GoodFile();
    // The cuts fall around the borders of the structure: inside the RIFF head, the header lists,
    // the movi head, the first chunk head, the frames, the index and the trailing chunks.
    const size_t cuts[] = {0,
                           7,
                           11,
                           12,
                           40,
                           100,
                           g.movi - 2,
                           g.movi + 6,
                           g.movi + 1000,
                           (g.movi + g.idx1) / 2,
                           g.idx1 - 3,
                           g.idx1 + 4,
                           g.idx1 + 777,
                           g.trailing + 5,
                           g.bytes.size() - 1};
    for (size_t cut : cuts) {
        Bytes bytes(g.bytes.begin(), g.bytes.begin() + cut);
        Outcome bad = Try(bytes);
        // Without the movi type field there is nothing to play. The shortest cut that must open,
        // movi + 6, ends inside the head of the first chunk and may give no frames.
        if (cut < g.movi) {
            EXPECT_FALSE(bad.opened) << "cut at " << cut;
            continue;
        }
        ASSERT_TRUE(bad.opened) << "cut at " << cut;
        EXPECT_LE(bad.video.size(), m_good.video.size());
        // Stricter than ExpectSubsequence: the comparison starts at the first good frame, so
        // frames may be missing only at the end.
        EXPECT_TRUE(std::equal(bad.video.begin(), bad.video.end(), m_good.video.begin()))
            << "cut at " << cut << ": not the first frames";
        // From here on the whole index is present, so losing trailing chunks must not cost a
        // frame.
        if (cut >= g.trailing) {
            EXPECT_EQ(bad.video, m_good.video);
        }
    }
}

TEST_F(DamagedAvi, DamagedFieldsGiveFewerFramesOrARefusal) {
    const Good& g = GoodFile();
    // Steps over the 4-byte movi type and over the 8-byte head of the index.
    const size_t firstChunk = g.movi + 4, firstEntry = g.idx1 + 8;
    struct Damage {
        const char* what;
        std::function<void(Bytes&)> apply;
    };
    // The returned function holds copies of the offset and the value, because it runs long after
    // put has returned.
    auto put = [](size_t at, uint32_t v) { return [=](Bytes& b) { StoreLe32(v, &b[at]); }; };
    auto zero = [](size_t from, size_t to) {
        return [=](Bytes& b) { std::fill(b.begin() + from, b.begin() + to, 0); };
    };
    // Damages the same field in all index entries. Within the 16 bytes of an entry, the offset is
    // at 8 and the length at 12.
    auto everyEntry = [&](size_t field, uint32_t v) {
        return [=](Bytes& b) {
            for (size_t e = firstEntry; e < g.trailing; e += 16) StoreLe32(v, &b[e + field]);
        };
    };
    // Literal offsets count from the start of the file and depend on the header AviBuilder writes.
    // The stream header chunk starts at 100, for instance, so its scale and rate lie at 100 + 8 +
    // 20 = 128 up to 136. A change to that header means recounting them.
    const Damage damages[] = {
        {"riff size huge", put(4, 0xFFFFFFFF)},
        {"riff size zero", put(4, 0)},
        {"hdrl length huge", put(16, 0xFFFFFFF0)},
        {"hdrl length zero", put(16, 0)},
        {"avih length huge", put(28, 0xFFFFFFF0)},
        {"avih zeroed", zero(32, 88)},
        {"stream list length 3", put(92, 3)},
        {"video scale and rate zero", zero(100 + 8 + 20, 100 + 8 + 28)},
        {"rates and frame time zero",
         [&](Bytes& b) {
             // The case before this one leaves the frame time in the main header intact; clearing
             // both takes away that second source for the rate.
             zero(100 + 8 + 20, 100 + 8 + 28)(b);
             StoreLe32(0, &b[32]);
         }},
        {"bitmap height huge", put(164 + 8 + 8, 0xFFFFFFFF)},
        {"movi length huge", put(g.movi - 4, 0xFFFFFFF0)},
        {"movi length small", put(g.movi - 4, 100)},
        {"first chunk length huge", put(firstChunk + 4, 0xFFFFFFFF)},
        {"first chunk id zero", put(firstChunk, 0)},
        {"idx1 length huge", put(g.idx1 + 4, 0xFFFFFFF0)},
        {"idx1 length odd", put(g.idx1 + 4, 17)},
        {"index zeroed", zero(firstEntry, g.trailing)},
        {"entry offsets huge", everyEntry(8, 0xFFFFFFF0)},
        {"entry lengths huge", everyEntry(12, 0xFFFFFFF0)},
        {"entry offsets zero", everyEntry(8, 0)},
        {"entry 5 past the movi", put(firstEntry + 5 * 16 + 8, 0x7FFFFFFF)},
        {"usr1 length huge",
         [&](Bytes& b) {
             auto it = std::search(b.begin(), b.end(), "USR1", "USR1" + 4);
             StoreLe16(0xFFFF, &*(it + 4));
         }},
        {"trailing length huge", put(g.trailing + 4, 0xFFFFFFF0)},
        {"trailing length zero", put(g.trailing + 4, 0)},
        {"first 512 bytes zeroed", zero(0, 512)},
    };
    for (const Damage& d : damages) {
        Bytes bytes = g.bytes;
        d.apply(bytes);
        Outcome bad = Try(bytes);
        // A refusal is as good as an open here; only frames that are foreign, out of order or too
        // many fail.
        if (bad.opened) {
            ExpectSubsequence(bad, d.what);
        }
    }
}

TEST_F(DamagedAvi, RandomBitFlipsNeverCrash) {
    const Good& g = GoodFile();
    // The fixed seed gives the same flips on every run, so a reported variant number can be
    // reproduced.
    std::mt19937 rng(20261221);
    for (int variant = 0; variant < 120; ++variant) {
        Bytes bytes = g.bytes;
        // Half the variants hit the header and index, where a flip changes what is read.
        for (int flip = 0; flip < 6; ++flip) {
            // Odd variants flip within the first 600 bytes, even ones anywhere from the index head
            // to the end of the file.
            size_t at = (variant % 2) ? rng() % 600 : g.idx1 + rng() % (g.bytes.size() - g.idx1);
            bytes[at] ^= uint8_t(1u << (rng() % 8));
        }
        Outcome bad = Try(bytes);
        EXPECT_LE(bad.video.size(), m_good.video.size()) << "variant " << variant;
    }
}

TEST_F(DamagedAvi, DeeplyNestedListsAreRefusedWithoutExhaustingTheStack) {
    Bytes bytes;
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) {
        AviBuilder::Put32(bytes, i == 0 ? kFccRIFF : kFccLIST);
        // Each length is true for its level: the outermost list says 100000 * 12 - 8 = 1199992,
        // the innermost 4, just its type field. Depth alone is the damage, and a parser recursing
        // without a limit would go 100000 calls deep.
        AviBuilder::Put32(bytes, uint32_t((depth - i) * 12 - 8));
        AviBuilder::Put32(bytes, i == 0 ? kFccAVI : kFcchdrl);
    }
    EXPECT_FALSE(Try(bytes).opened);
}

TEST_F(DamagedAvi, AFileThatIsNotARecordingIsRefused) {
    // The last text is split in two because a hex escape takes in all hex digits that follow, and
    // the A of "AVI" would count as one.
    for (const char* text : {"", "RIFF", "RIFF\x10\0\0\0WAVEfmt ", "GIF89a............",
                             "RIFF\xff\xff\xff\xff"
                             "AVI LIST\0\0\0\0"}) {
        Bytes bytes(text, text + std::strlen(text));
        EXPECT_FALSE(Try(bytes).opened) << text;
    }
}

}  // namespace
