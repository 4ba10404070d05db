// Exports of PC recordings whose private records make the movi list odd, and of recordings whose
// header is kept under an OEM code's own chunk id.
#include <gtest/gtest.h>

#include <cstdlib>

#include "storage/ReaderTestUtil.h"
#include "storage/jobs/ExportJob.h"
#include "storage/recording/KXAVICodec.h"

using namespace readertest;

namespace {

// Three seconds of 64 x 48 pictures and PCM sound, each second's sound followed by a 13-byte
// private record: together an odd number of bytes.
std::string OddRecordSource(const TempDir& dir) {
    AviBuilder::Options o;
    o.usr1Length = 13;
    AviBuilder b(o);
    b.Seconds(3);
    const std::string path = (dir / "odd.avi").string();
    WriteAll(path, b.Build());
    return path;
}

ExportGroup OneFile(const std::string& path, const std::string& out) {
    ExportGroup g;
    g.files.push_back(ExportSource{path, false, 16, 1, 64, 48});
    g.outputName = out;
    return g;
}

TEST(ExportRecords, AnOddMoviListReopensWithItsIndexAndReadsFrameForFrameInFfprobe) {
    TempDir dir;
    const std::string src = OddRecordSource(dir);
    ExportOptions o;
    ASSERT_EQ(ExportGroups({OneFile(src, (dir / "out").string())}, o), ExportResult::Done);
    const std::string out = (dir / "out.avi").string();

    DiskFileIO io;
    AVIDec dec(&io);
    ASSERT_EQ(dec.Open(out.c_str(), true), 0);
    const AviReadState* st = dec.GetReadState();
    ASSERT_NE(st, nullptr);
    ASSERT_FALSE(st->movi.empty());
    EXPECT_EQ(st->movi[0].length & 1, 1u) << "the records no longer make the list odd";
    EXPECT_TRUE(st->hasIndexChunk);
    EXPECT_EQ(st->index.size(), 93u);
    EXPECT_EQ(dec.SeekVideoSynced(45), 30);
    AudioPacket* pkt = nullptr;
    ASSERT_TRUE(dec.ReadAudio(&pkt));
    EXPECT_EQ(pkt->dwPrivateLength, 12u + 13);
    dec.FreeAudioFrame(pkt);
    ASSERT_EQ(dec.SeekVideoExact(0), 0);
    const std::vector<std::string> ours = ReadAllVideo(dec);
    EXPECT_EQ(ours.size(), 90u);
    dec.Close();

    if (!HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(ProbePackets(out, "v"), ours);
    ASSERT_EQ(dec.Open(out.c_str(), true), 0);
    EXPECT_EQ(ProbePackets(out, "a"), ReadAllAudio(dec));
}

// A recording made for one OEM keeps its header under that code's chunk id. The export reads it
// when the configured code is passed, and its output carries the header with the code and the
// binding; the default code of 0 reads only "kxh1" headers, as before.
TEST(ExportRecords, AConfiguredOemCodeFindsTheHeaderAndTheOutputKeepsIt) {
    const char* fixture = std::getenv("KXFIXTURE");
    if (!fixture) GTEST_SKIP() << "KXFIXTURE is not set";
    TempDir dir;
    const std::string src = (dir / "oem.avi").string();
    constexpr uint16_t kCode = 0x0102;
    ASSERT_EQ(std::system((std::string(fixture) + " rec " + Quote(src) +
                           " --seconds 1 --width 64 --height 48 --oem 258 >/dev/null")
                              .c_str()),
              0);
    struct Case {
        uint16_t configured;
        bool headerFound;
    };
    for (const Case c : {Case{kCode, true}, Case{0, false}}) {
        SCOPED_TRACE(c.configured);
        const std::string name = (dir / ("out" + std::to_string(c.configured))).string();
        ExportOptions o;
        o.oemCode = c.configured;
        ASSERT_EQ(ExportGroups({OneFile(src, name)}, o), ExportResult::Done);

        KXAVICodec out;
        ASSERT_EQ(out.Open((name + ".avi").c_str(), true), 0);
        uint32_t n = 0;
        KXAviHeader* h = out.ReadHeader(&n);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->oemCode, c.headerFound ? kCode : 0u);
        EXPECT_EQ(h->flags & kKxFlagOemBound, c.headerFound ? kKxFlagOemBound : 0u);
        EXPECT_EQ(h->totalFrames, 30u);
        out.FreeData(h);
    }
}

}  // namespace
