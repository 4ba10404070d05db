// The reader on recordings in this system's own layout: seconds of frames with one audio chunk
// each, "USR1" records behind the audio, seeks that line video up with whole seconds.
#include <gtest/gtest.h>

#include "storage/ReaderTestUtil.h"
#include "storage/stream/DiskFileIO.h"

using namespace readertest;

namespace {

constexpr uint64_t kUs30 = 1000000 / 30;

class LayoutTest : public ::testing::Test {
protected:
    // Opens the built bytes; the reader stays open for the test.
    AVIDec& Open(const std::vector<uint8_t>& bytes) {
        m_path = m_dir / ("f" + std::to_string(++m_files) + ".avi");
        WriteAll(m_path, bytes);
        EXPECT_EQ(m_dec.Open(m_path.c_str(), true), 0);
        return m_dec;
    }
    TempDir m_dir;
    std::filesystem::path m_path;
    int m_files = 0;
    DiskFileIO m_io;
    AVIDec m_dec{&m_io};
};

TEST_F(LayoutTest, SyncedSeekLandsOnTheStartOfTheSecond) {
    AviBuilder b({});
    b.Seconds(3);
    AVIDec& dec = Open(b.Build());
    ASSERT_EQ(dec.GetTotalFrames(), 90);

    EXPECT_EQ(dec.SeekVideoSynced(45), 30);
    AudioPacket* pkt = nullptr;
    ASSERT_TRUE(dec.ReadAudio(&pkt));
    EXPECT_EQ(pkt->llTimestamp, 1000000000);  // the second audio chunk
    EXPECT_EQ(pkt->pData[0], uint8_t(1 * 7));
    VideoPicture* pic = nullptr;
    ASSERT_TRUE(dec.ReadVideo(&pic, 0));
    EXPECT_EQ(pic->dwFrameNumber, 30u);
    EXPECT_EQ(pic->llTimestamp, int64_t(30 * kUs30 * 1000));  // no dummy frames

    EXPECT_EQ(dec.SeekVideoExact(45), 45);
    ASSERT_TRUE(dec.ReadVideo(&pic, 0));
    EXPECT_EQ(pic->dwFrameNumber, 45u);
    EXPECT_EQ(pic->pData[0], uint8_t(45 * 31));
    EXPECT_EQ(dec.GetCurrentTime(), 46 * kUs30 * 1000);

    EXPECT_EQ(dec.SeekVideoSynced(90), -1);
    EXPECT_EQ(dec.SeekVideoSynced(-1), -1);
    dec.FreeVideoFrame(pic);
    dec.FreeAudioFrame(pkt);
}

// The camera writes its 13-byte private records unpadded, so the movi list of three seconds has
// an odd length and the index follows it directly; a standard writer puts a pad byte between.
// Either way the index is found.
TEST_F(LayoutTest, AnOddMoviListKeepsItsIndexWhetherPaddedOrNot) {
    for (bool pad : {false, true}) {
        SCOPED_TRACE(pad ? "padded" : "unpadded");
        AviBuilder::Options o;
        o.usr1Length = 13;
        o.padMovi = pad;
        AviBuilder b(o);
        b.Seconds(3);
        b.Trailing(MakeFourcc("gps1"), std::vector<uint8_t>(32, 1));
        const std::vector<uint8_t> bytes = b.Build();
        const size_t moviType = b.MoviTypeOffset();
        const uint32_t moviLength = LoadLe32(&bytes[moviType - 4]);
        ASSERT_EQ(moviLength & 1, 1u);
        ASSERT_EQ(
            std::string(
                reinterpret_cast<const char*>(&bytes[moviType + moviLength + (pad ? 1 : 0)]), 4),
            "idx1");
        AVIDec& dec = Open(bytes);
        ASSERT_NE(dec.GetReadState(), nullptr);
        EXPECT_TRUE(dec.GetReadState()->hasIndexChunk);
        EXPECT_EQ(dec.GetReadState()->index.size(), 93u);
        ASSERT_EQ(dec.GetTotalFrames(), 90);

        // Frame 45 is in the second second: a synced seek goes back to its first frame.
        EXPECT_EQ(dec.SeekVideoSynced(45), 30);
        VideoPicture* pic = nullptr;
        ASSERT_TRUE(dec.ReadVideo(&pic, 0));
        EXPECT_EQ(pic->dwFrameNumber, 30u);
        EXPECT_EQ(pic->pData[0], uint8_t(30 * 31));
        EXPECT_EQ(pic->dwFlags, 0x12u);
        dec.FreeVideoFrame(pic);
        AudioPacket* pkt = nullptr;
        ASSERT_TRUE(dec.ReadAudio(&pkt));
        EXPECT_EQ(pkt->dwPrivateLength, 12u + 13);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(pkt->pPrivate) + 12, 13), "sec1.........");
        dec.FreeAudioFrame(pkt);

        // Reading by index, and the trailing chunk behind the index.
        AviChunk* chunk = nullptr;
        ASSERT_TRUE(dec.ReadChunkDataByIndex(&chunk, 92));
        EXPECT_EQ(chunk->fourcc, kFcc01wb);
        EXPECT_EQ(chunk->trailerLength, 6u + 13);
        dec.FreeChunk(chunk);
        uint32_t n = 0;
        uint8_t* gps = dec.FindTrailingChunk(MakeFourcc("gps1"), &n);
        EXPECT_EQ(n, 32u);
        std::free(gps);
        dec.Close();
    }
}

TEST_F(LayoutTest, AShortSecondAddsDummyFramesToTheVideoTime) {
    AviBuilder b({});
    for (int f = 0; f < 29; ++f) b.Video(100);
    b.Audio(320);
    b.Seconds(2);
    AVIDec& dec = Open(b.Build());
    EXPECT_EQ(dec.SeekVideoSynced(31), 29);
    VideoPicture* pic = nullptr;
    ASSERT_TRUE(dec.ReadVideo(&pic, 0));
    EXPECT_EQ(pic->dwFrameNumber, 29u);
    // Picture times count the dummy frame; the current time does not.
    EXPECT_EQ(pic->llTimestamp, int64_t(30 * kUs30 * 1000));
    EXPECT_EQ(dec.GetCurrentTime(), 30 * kUs30 * 1000);
    dec.FreeVideoFrame(pic);
}

TEST_F(LayoutTest, AudioCarriesItsUserRecord) {
    AviBuilder b({});
    b.Seconds(2);
    AVIDec& dec = Open(b.Build());
    AudioPacket* pkt = nullptr;
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(dec.ReadAudio(&pkt));
        ASSERT_EQ(pkt->dwDataLength, 320u);
        ASSERT_EQ(pkt->dwPrivateLength, 12u + 4);
        ASSERT_EQ(pkt->pPrivate, pkt->pData + 320);
        const uint32_t* head = reinterpret_cast<const uint32_t*>(pkt->pPrivate);
        EXPECT_EQ(head[0], uint32_t(s));
        EXPECT_EQ(head[1], 12u);
        EXPECT_EQ(head[2], 4u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(pkt->pPrivate) + 12, 4),
                  "sec" + std::to_string(s));
    }
    EXPECT_FALSE(dec.ReadAudio(&pkt));
    dec.FreeAudioFrame(pkt);
}

TEST_F(LayoutTest, AnAudioChunkWhoseHeadDisagreesIsSilence) {
    AviBuilder b({});
    b.Seconds(1);
    auto bytes = b.Build();
    const size_t movi = b.MoviTypeOffset();
    // The audio chunk follows 30 frames; its head length is made to disagree with the index.
    size_t at = movi + 4;
    for (int f = 0; f < 30; ++f) at += 8 + LoadLe32(&bytes[at + 4]);
    ASSERT_EQ(LoadLe32(&bytes[at]), kFcc01wb);
    StoreLe32(100, &bytes[at + 4]);
    AVIDec& dec = Open(bytes);
    AudioPacket* pkt = nullptr;
    ASSERT_TRUE(dec.ReadAudio(&pkt));
    EXPECT_EQ(pkt->dwDataLength, 320u);
    EXPECT_EQ(std::count(pkt->pData, pkt->pData + 320, 0), 320);
    dec.FreeAudioFrame(pkt);
}

TEST_F(LayoutTest, ChunkByIndexHasTheEntryLengthAndTheTrailer) {
    AviBuilder b({});
    b.Video(9);  // stored as 12 bytes with 3 of padding
    for (int f = 1; f < 30; ++f) b.Video(100);
    b.Audio(320);
    auto bytes = b.Build();
    // The index says 9: the data length, not the padded one of the chunk head.
    const size_t idx = bytes.size() - 31 * 16;
    ASSERT_EQ(LoadLe32(&bytes[idx + 12]), 12u);
    StoreLe32(9, &bytes[idx + 12]);
    AVIDec& dec = Open(bytes);
    AviChunk* chunk = nullptr;
    ASSERT_TRUE(dec.ReadChunkDataByIndex(&chunk, 0));
    EXPECT_EQ(chunk->fourcc, kFcc00db);
    EXPECT_EQ(chunk->length, 9u);
    ASSERT_TRUE(dec.ReadChunkDataByIndex(&chunk, 30));
    EXPECT_EQ(chunk->fourcc, kFcc01wb);
    EXPECT_EQ(chunk->length, 320u);
    EXPECT_EQ(chunk->trailerLength, 6u + 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk->buffer) + 320, 4), "USR1");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(chunk->buffer) + 326, 4), "sec0");
    EXPECT_FALSE(dec.ReadChunkDataByIndex(&chunk, 31));
    dec.FreeChunk(chunk);
}

TEST_F(LayoutTest, WithoutAnIndexTheWalkStepsOverUserRecords) {
    AviBuilder::Options o;
    o.index = false;
    AviBuilder b(o);
    b.Seconds(2, 201, 321);  // odd lengths, no padding behind the audio: the record follows
    AVIDec& dec = Open(b.Build());
    EXPECT_EQ(ReadAllVideo(dec).size(), 60u);
    AudioPacket* pkt = nullptr;
    ASSERT_TRUE(dec.ReadAudio(&pkt));
    ASSERT_TRUE(dec.ReadAudio(&pkt));
    EXPECT_EQ(pkt->dwDataLength, 321u);
    EXPECT_EQ(pkt->pData[0], uint8_t(7));
    EXPECT_FALSE(dec.ReadAudio(&pkt));
    dec.FreeAudioFrame(pkt);
    EXPECT_EQ(dec.SeekVideoSynced(3), -1);
}

TEST_F(LayoutTest, ReadIntoHonoursTheCallersCapacity) {
    AviBuilder b({});
    b.Video(100);
    b.Video(5000);  // too big for the caller's buffer
    b.Video(100);
    b.Audio(320);
    AVIDec& dec = Open(b.Build());
    VideoPicture* pic = NewVideoPicture(dec.GetVideoFormat(), 0);
    ASSERT_GE(pic->dwCapacity, 104u);
    pic->dwCapacity = 1000;  // the caller's buffer is bigger, but it says 1000
    ASSERT_TRUE(dec.ReadVideoInto(pic, 0));
    EXPECT_EQ(pic->dwFrameNumber, 0u);
    ASSERT_TRUE(dec.ReadVideoInto(pic, 0));
    EXPECT_EQ(pic->dwFrameNumber, 2u);  // frame 1 did not fit and was passed over
    EXPECT_FALSE(dec.ReadVideoInto(pic, 0));
    ReleasePicture(pic);

    // The allocating form grows the buffer instead.
    ASSERT_EQ(dec.SeekVideoExact(0), 0);
    VideoPicture* own = NewVideoPicture(dec.GetVideoFormat(), 0);
    own->dwCapacity = 1000;
    std::vector<uint32_t> lengths;
    while (dec.ReadVideo(&own, 0)) lengths.push_back(own->dwDataLength);
    EXPECT_EQ(lengths, (std::vector<uint32_t>{100, 5000, 100}));

    // A copy that points into someone else's store is never given another buffer.
    uint8_t store[200];
    VideoPicture copy = *own;
    copy.pData = store;
    copy.dwCapacity = sizeof store;
    copy.dwRefCount = 0;
    VideoPicture* shown = &copy;
    ASSERT_EQ(dec.SeekVideoExact(0), 0);
    ASSERT_EQ(dec.ReadVideo(&shown, 0), &copy);
    ASSERT_EQ(dec.ReadVideo(&shown, 0), &copy);
    EXPECT_EQ(copy.dwFrameNumber, 2u);
    EXPECT_EQ(copy.pData, store);
    ReleasePicture(own);

    ASSERT_EQ(dec.SeekVideoExact(0), 0);
    AudioPacket* small = NewAudioPacket(dec.GetAudioFormat(), 320);  // no room for the record
    EXPECT_FALSE(dec.ReadAudioInto(small));
    FreeAudioPacket(small);
}

}  // namespace
