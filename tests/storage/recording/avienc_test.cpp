#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "storage/WriterTestUtil.h"
#include "storage/codec/FFCodec.h"
#include "storage/recording/AVIDec.h"
#include "storage/recording/AVIEnc.h"
#include "storage/stream/DiskFileIO.h"
#include "storage/stream/LittleEndian.h"
#include "storage/stream/RC5.h"

using writertest::Quote;
using writertest::RunCommand;

namespace {

const AviCodecInfo kMjpg{MakeFourcc("MJPG"), MakeFourcc("MJPG"), 3};

// Reads a little-endian 32-bit field. A field that would end past the file gives 0xDEADBEEF, so a
// file that came out too short fails the comparison instead of being read out of bounds.
uint32_t At32(const std::vector<uint8_t>& f, size_t o) {
    return o + 4 <= f.size() ? LoadLe32(f.data() + o) : 0xDEADBEEF;
}
// Same bound as At32, with an empty string as the out-of-range answer, which no four-character
// code equals.
std::string Fcc(const std::vector<uint8_t>& f, size_t o) {
    return o + 4 <= f.size() ? std::string(reinterpret_cast<const char*>(f.data() + o), 4) : "";
}

// A stream that fails every write once armed, as a full disk does.
class FailingFileIO : public DiskFileIO {
public:
    // Fails before the base class sees the data, so nothing reaches the file and its position
    // stays put.
    int64_t Write(const void* buffer, uint32_t count) override {
        if (failWrites) return -1;
        return DiskFileIO::Write(buffer, count);
    }
    bool failWrites = false;
};

// A false flag makes OpenWriter pass null for that stream's format, which leaves the stream out of
// the file.
struct Streams {
    bool video;
    bool audio;
};

// Opens a writer for 640x480 MJPEG at 30 fps and/or 16160 Hz 16-bit mono PCM.
int OpenWriter(AVIEnc& enc, const std::filesystem::path& p, Streams s,
               const AviCryptInfo* crypt = nullptr) {
    VideoFormatInfo v{VC_MJPEG, 640, 480, 0};
    // 16160 samples of 2 bytes make 32320 bytes a second, the size of the larger audio writes
    // below.
    AudioFormatInfo a{AC_S16_MONO, 16160};
    return enc.Open(p.c_str(), 0, s.video ? &v : nullptr, &kMjpg, 30, s.audio ? &a : nullptr, 0,
                    crypt);
}

// A real 640x480 JPEG, so that the outside decoder has something to decode.
std::vector<uint8_t> TinyJpeg() {
    AVFrame* f = av_frame_alloc();
    // av_frame_get_buffer sizes its planes from format, width and height, so these three come
    // first.
    f->format = AV_PIX_FMT_YUVJ422P;
    f->width = 640;
    f->height = 480;
    std::vector<uint8_t> out;
    FFCodec codec;
    if (av_frame_get_buffer(f, 0) == 0 && codec.Encoder().Init(AV_CODEC_ID_MJPEG)) {
        // Chroma in 4:2:2 is halved in width but not in height, so all three planes have 480 rows.
        // Filling by linesize also covers the alignment bytes at the end of each row.
        for (int p = 0; p < 3; ++p) std::memset(f->data[p], 128, f->linesize[p] * 480);
        codec.Encoder().SetJpegSettings(640, 480, 3);
        // Two bytes a pixel is the size of the raw 4:2:2 picture, 614400 bytes, ample for a flat
        // grey JPEG.
        out.resize(640 * 480 * 2);
        int n = codec.Encoder().Open() == 0
                    ? codec.EncodeVideo(f, out.data(), static_cast<int>(out.size()))
                    : -1;
        // Cuts the buffer to the encoded length. A failed encode leaves it empty, which the caller
        // asserts against.
        out.resize(n > 0 ? size_t(n) : 0);
    }
    av_frame_free(&f);
    return out;
}

}  // namespace

TEST(AVIEnc, HeaderLayoutForEachStreamSet) {
    kxtest::TempDir dir;
    struct Case {
        Streams streams;
        uint32_t headerBytes;  // movi list head offset
        uint32_t streamCount;
    };
    const Case cases[] = {{{true, true}, 320, 2}, {{true, false}, 228, 1}, {{false, true}, 180, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerBytes);
        DiskFileIO io;
        AVIEnc enc(&io);
        auto p = dir / "h.avi";
        ASSERT_EQ(OpenWriter(enc, p, c.streams), 0);
        EXPECT_EQ(enc.GetHeaderBytes(), c.headerBytes);
        const uint8_t five[5] = {1, 2, 3, 4, 5};
        if (c.streams.video) {
            ASSERT_EQ(enc.WriteVideoData(five, 5), 0);
        }
        if (c.streams.audio) {
            ASSERT_EQ(enc.WriteAudioData(five, 5, nullptr, 0), 0);
        }
        ASSERT_EQ(enc.FlushIndex(), 0);
        ASSERT_EQ(enc.Close(), 0);
        auto f = writertest::ReadAll(p);
        EXPECT_EQ(Fcc(f, 0), "RIFF");
        EXPECT_EQ(Fcc(f, 8), "AVI ");
        EXPECT_EQ(At32(f, 16), c.headerBytes - 20);  // hdrl list size
        EXPECT_EQ(At32(f, 32 + 24), c.streamCount);
        EXPECT_EQ(At32(f, 32 + 12), kAvifHasIndex);
        EXPECT_EQ(Fcc(f, c.headerBytes), "LIST");
        EXPECT_EQ(Fcc(f, c.headerBytes + 8), "movi");
        if (c.streams.video) {
            EXPECT_EQ(Fcc(f, 88), "LIST");
            EXPECT_EQ(At32(f, 92), 108u);
            EXPECT_EQ(Fcc(f, 100), "strh");
            EXPECT_EQ(At32(f, 104), 48u);
            EXPECT_EQ(At32(f, 108 + 20), 33333u);  // scale: microseconds per frame
            EXPECT_EQ(Fcc(f, c.headerBytes - 24 + 8), "odml");
        } else {
            EXPECT_EQ(Fcc(f, 88 + 20), "auds");
        }
        // RIFF size runs to the end of the index, which is the end of this file.
        EXPECT_EQ(At32(f, 4) + 8, f.size());
    }
}

TEST(AVIEnc, ChunksAndIndexEntriesAsWritten) {
    kxtest::TempDir dir;
    DiskFileIO io;
    AVIEnc enc(&io);
    auto p = dir / "c.avi";
    ASSERT_EQ(OpenWriter(enc, p, {true, true}), 0);
    const uint32_t hb = enc.GetHeaderBytes();
    EXPECT_EQ(enc.WriteDummyVideo(), -1) << "nothing to repeat yet";
    const uint8_t five[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(enc.WriteVideoData(five, 5), 0);
    EXPECT_EQ(enc.GetWritePosition(), int64_t(hb) + 12 + 16);
    std::vector<uint8_t> audio(32320, 0x11);
    std::vector<uint8_t> usr1 = {'U', 'S', 'R', '1', 14, 0};
    usr1.resize(20, 0x22);
    const int64_t before = enc.GetWritePosition();
    ASSERT_EQ(enc.WriteAudioData(audio.data(), 32320, usr1.data(), 20), 0);
    EXPECT_EQ(enc.GetWritePosition() - before, 32348);
    ASSERT_EQ(enc.WriteDummyVideo(), 0);
    ASSERT_EQ(enc.FlushIndex(), 0);
    ASSERT_EQ(enc.Close(), 0);

    auto f = writertest::ReadAll(p);
    const size_t movi = hb + 8;  // the "movi" type field, where index offsets count from
    EXPECT_EQ(Fcc(f, movi + 4), "00db");
    EXPECT_EQ(At32(f, movi + 8), 8u);
    EXPECT_EQ(0, std::memcmp(f.data() + movi + 12, five, 5));
    EXPECT_EQ(f[movi + 17] | f[movi + 18] | f[movi + 19], 0) << "padding";
    EXPECT_EQ(Fcc(f, movi + 20), "01wb");
    EXPECT_EQ(At32(f, movi + 24), 32320u);
    EXPECT_EQ(Fcc(f, movi + 28 + 32320), "USR1");
    const uint32_t moviLength = 4 + 16 + 32348;
    EXPECT_EQ(At32(f, hb + 4), moviLength);
    const size_t idx = movi + moviLength;
    ASSERT_EQ(Fcc(f, idx), "idx1");
    ASSERT_EQ(At32(f, idx + 4), 3u * 16);
    const uint32_t entries[3][4] = {{MakeFourcc("00db"), 0x12, 4, 8},
                                    {MakeFourcc("01wb"), 0, 20, 32320},
                                    {MakeFourcc("00db"), 0x12, 4, 8}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) EXPECT_EQ(At32(f, idx + 8 + 16 * i + 4 * k), entries[i][k]);
    }
    EXPECT_EQ(At32(f, 4), hb + moviLength + 8 + 48);
    EXPECT_EQ(At32(f, 48), 2u) << "total frames count the repeated one";
    EXPECT_EQ(At32(f, 108 + 32), 2u) << "video stream length";
    EXPECT_EQ(At32(f, 204 + 20 + 32), 32320u / 2) << "audio stream length in blocks";
}

TEST(AVIEnc, OutsideToolsReadTheFile) {
    if (!writertest::HaveTool("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
    kxtest::TempDir dir;
    DiskFileIO io;
    AVIEnc enc(&io);
    auto p = dir / "o.avi";
    ASSERT_EQ(OpenWriter(enc, p, {true, true}), 0);
    std::vector<uint8_t> frame = TinyJpeg();
    ASSERT_FALSE(frame.empty());
    std::vector<uint8_t> pcm(32320);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = uint8_t(i * 7);
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(enc.WriteVideoData(frame.data(), uint32_t(frame.size())), 0);
        }
        ASSERT_EQ(enc.WriteAudioData(pcm.data(), 32320, nullptr, 0), 0);
    }
    ASSERT_EQ(enc.FlushIndex(), 0);
    ASSERT_EQ(enc.Close(), 0);
    std::string out = RunCommand(
        "ffprobe -v error -count_packets -show_entries "
        "stream=codec_name,codec_tag_string,nb_read_packets,r_frame_rate,sample_rate "
        "-of default=nw=1 " +
        Quote(p) + " 2>&1");
    EXPECT_NE(out.find("codec_name=mjpeg"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_tag_string=MJPG"), std::string::npos) << out;
    EXPECT_NE(out.find("r_frame_rate=1000000/33333"), std::string::npos) << out;
    EXPECT_NE(out.find("nb_read_packets=60"), std::string::npos) << out;
    EXPECT_NE(out.find("codec_name=pcm_s16le"), std::string::npos) << out;
    EXPECT_NE(out.find("sample_rate=16160"), std::string::npos) << out;
    // The audio comes back byte for byte.
    RunCommand("ffmpeg -v error -i " + Quote(p) + " -map 0:a -f s16le " + Quote(dir / "a.raw"));
    std::vector<uint8_t> both(pcm);
    writertest::AppendBytes(both, pcm);
    EXPECT_EQ(writertest::ReadAll(dir / "a.raw"), both);
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(p) + " -f null - 2>&1"), "");
}

TEST(AVIEnc, EncipheredFileShiftsTheMarkAndCarriesTheTrailerLast) {
    kxtest::TempDir dir;
    AviCryptInfo crypt{};
    crypt.nType = 1;
    std::strcpy(crypt.szKey, "secret7");
    const std::u16string hint = u"the usual";
    std::copy(hint.begin(), hint.end(), crypt.szHint);

    auto write = [&](const std::filesystem::path& p, const AviCryptInfo* c, bool chunks) {
        DiskFileIO io;
        AVIEnc enc(&io);
        ASSERT_EQ(OpenWriter(enc, p, {true, true}, c), 0);
        const uint8_t data[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        if (chunks) {
            ASSERT_EQ(enc.WriteVideoData(data, 9), 0);
            ASSERT_EQ(enc.WriteAudioData(data, 9, nullptr, 0), 0);
        }
        ASSERT_EQ(enc.FlushIndex(), 0);
        // The owner's private chunks come before the trailer.
        const uint8_t gps[8] = {'g', 'p', 's', '1', 0, 0, 0, 0};
        ASSERT_EQ(io.Write(gps, 8), 8);
        ASSERT_EQ(enc.Close(), 0);
    };
    write(dir / "plain.avi", nullptr, true);
    write(dir / "crypt.avi", &crypt, true);
    write(dir / "empty.avi", &crypt, false);

    auto plain = writertest::ReadAll(dir / "plain.avi");
    auto enc = writertest::ReadAll(dir / "crypt.avi");
    ASSERT_EQ(enc.size(), plain.size() + 284);
    const uint8_t mark[4] = {0x67, 0x5E, 0x5B, 0x5B};
    EXPECT_EQ(0, std::memcmp(enc.data(), mark, 4));
    EXPECT_EQ(At32(enc, 4), At32(plain, 4));
    EXPECT_NE(0, std::memcmp(enc.data() + 8, plain.data() + 8, 320));
    EXPECT_EQ(0, std::memcmp(enc.data() + 328, plain.data() + 328, plain.size() - 328));
    RC5 rc5;
    ASSERT_TRUE(rc5.SetKey("secret7"));
    std::vector<uint8_t> window(enc.begin() + 8, enc.begin() + 328);
    ASSERT_EQ(rc5.Decrypt(window.data(), 320, window.data()), 320u);
    EXPECT_EQ(0, std::memcmp(window.data(), plain.data() + 8, 320));
    EXPECT_EQ(0, std::memcmp(window.data(), "AVI LIST", 8));

    const size_t t = enc.size() - 284;
    EXPECT_EQ(Fcc(enc, t), "cryp");
    EXPECT_EQ(At32(enc, t + 4), 276u);
    uint8_t check[16];
    std::memcpy(check, enc.data() + t + 8, 16);
    rc5.ReKey();
    rc5.Decrypt(check, 16, check);
    for (int i = 0; i < 8; ++i) {
        EXPECT_LT(check[i], 128);
        EXPECT_EQ(check[8 + i], uint8_t(check[i] + i));
    }
    EXPECT_EQ(At32(enc, t + 24), 1u);
    EXPECT_EQ(0, std::memcmp(enc.data() + t + 28, hint.data(), hint.size() * 2));

    // Closed without a chunk: plain, no trailer.
    auto empty = writertest::ReadAll(dir / "empty.avi");
    EXPECT_EQ(Fcc(empty, 0), "RIFF");
    EXPECT_NE(Fcc(empty, empty.size() - 284), "cryp");
}

TEST(AVIEnc, ExtensionFormKeepsTheFirstFormsIndex) {
    kxtest::TempDir dir;
    DiskFileIO io;
    AVIEnc enc(&io);
    enc.SetExtensionThreshold(100);
    auto p = dir / "x.avi";
    ASSERT_EQ(OpenWriter(enc, p, {true, true}), 0);
    const uint32_t hb = enc.GetHeaderBytes();
    std::vector<uint8_t> frame(40, 0xAB);  // 48 bytes a chunk
    const uint8_t pcm[10] = {};
    ASSERT_EQ(enc.WriteVideoData(frame.data(), 40), 0);
    ASSERT_EQ(enc.WriteAudioData(pcm, 10, nullptr, 0), 0);  // 4 + 48 + 18 = 70
    ASSERT_EQ(enc.WriteVideoData(frame.data(), 40), 0);     // 118 > 100: next chunks in AVIX
    ASSERT_EQ(enc.WriteVideoData(frame.data(), 40), 0);
    ASSERT_EQ(enc.WriteAudioData(pcm, 10, nullptr, 0), 0);
    EXPECT_EQ(enc.WriteDummyVideo(), -1) << "an extension form has no index to repeat in";
    ASSERT_EQ(enc.FlushIndex(), 0);
    ASSERT_EQ(enc.Close(), 0);

    auto f = writertest::ReadAll(p);
    const uint32_t moviLength = 118;
    EXPECT_EQ(At32(f, hb + 4), moviLength);
    const size_t idx = hb + 8 + moviLength;
    ASSERT_EQ(Fcc(f, idx), "idx1");
    EXPECT_EQ(At32(f, idx + 4), 3u * 16) << "the chunks of the first form";
    EXPECT_EQ(At32(f, 32 + 12), kAvifHasIndex);
    EXPECT_EQ(At32(f, 4), hb + moviLength + 8 + 48);
    EXPECT_EQ(At32(f, 48), 2u) << "first form frames";
    EXPECT_EQ(At32(f, hb - 4), 3u) << "odml: frames of all forms";
    const size_t x = 8 + At32(f, 4);
    ASSERT_EQ(Fcc(f, x), "RIFF");
    EXPECT_EQ(Fcc(f, x + 8), "AVIX");
    EXPECT_EQ(Fcc(f, x + 20), "movi");
    const uint32_t data = 48 + 18;
    EXPECT_EQ(At32(f, x + 4), data + 16);
    EXPECT_EQ(At32(f, x + 16), data + 4);
    EXPECT_EQ(f.size(), x + 24 + data) << "no index after the extension form";
}

TEST(AVIEnc, WriteFailuresAreReportedAtEveryStep) {
    kxtest::TempDir dir;
    enum Step { kChunk, kFlush, kClose };
    for (Step step : {kChunk, kFlush, kClose}) {
        SCOPED_TRACE(int(step));
        FailingFileIO io;
        AVIEnc enc(&io);
        ASSERT_EQ(OpenWriter(enc, dir / "f.avi", {true, true}), 0);
        const uint8_t data[8] = {};
        ASSERT_EQ(enc.WriteVideoData(data, 8), 0);
        const int64_t pos = enc.GetWritePosition();
        io.failWrites = step == kChunk;
        if (step == kChunk) {
            EXPECT_EQ(enc.WriteVideoData(data, 8), -1);
            EXPECT_EQ(enc.WriteAudioData(data, 8, nullptr, 0), -1);
            EXPECT_EQ(enc.GetWritePosition(), pos) << "a failed chunk is not counted";
            io.failWrites = false;
        }
        io.failWrites = step == kFlush;
        EXPECT_EQ(enc.FlushIndex(), step == kFlush ? -1 : 0);
        io.failWrites = step >= kFlush;
        EXPECT_EQ(enc.Close(), step >= kFlush ? -1 : 0);
        EXPECT_FALSE(enc.IsOpen());
    }
    // Records whose length runs past their buffer are refused before anything is written.
    {
        DiskFileIO io;
        AVIEnc enc(&io);
        ASSERT_EQ(OpenWriter(enc, dir / "r.avi", {true, true}), 0);
        const VideoFormatInfo v{VC_MJPEG, 640, 480, 0};
        VideoPicture* pic = NewVideoPicture(&v, 16);
        ASSERT_NE(pic, nullptr);
        pic->dwDataLength = pic->dwCapacity + 1;
        EXPECT_EQ(enc.WriteVideo(pic), -1);
        pic->dwDataLength = 16;
        EXPECT_EQ(enc.WriteVideo(pic), 0);
        FreeVideoPicture(pic);
        const AudioFormatInfo a{AC_S16_MONO, 16160};
        AudioPacket* pkt = NewAudioPacket(&a, 64);
        ASSERT_NE(pkt, nullptr);
        pkt->dwDataLength = pkt->dwCapacity + 1;
        EXPECT_EQ(enc.WriteAudio(pkt), -1);
        pkt->dwDataLength = 64;
        EXPECT_EQ(enc.WriteAudio(pkt), 0);
        FreeAudioPacket(pkt);
        EXPECT_EQ(enc.GetWritePosition(), int64_t(enc.GetHeaderBytes()) + 12 + 24 + 72);
        EXPECT_EQ(enc.Close(), 0);
    }
    // Nothing to open: no path, no frame rate, or a folder that is not there.
    DiskFileIO io;
    AVIEnc enc(&io);
    VideoFormatInfo v{VC_MJPEG, 640, 480, 0};
    EXPECT_EQ(enc.Open(nullptr, 0, &v, &kMjpg, 30, nullptr, 0, nullptr), 1);
    EXPECT_EQ(enc.Open((dir / "a.avi").c_str(), 0, &v, &kMjpg, 0, nullptr, 0, nullptr), 1);
    EXPECT_EQ(enc.Open((dir / "no/a.avi").c_str(), 0, &v, &kMjpg, 30, nullptr, 0, nullptr), 1);
    EXPECT_FALSE(enc.IsOpen());
}

TEST(AVIEnc, FileThatGrewExtensionFormsReadsWholeThroughTheReader) {
    // Private records of 2 bytes keep every form even; records of 3 bytes make them odd, and the
    // writer pads each odd movi list as standard RIFF does: the reader finds every form.
    for (const uint8_t recordBytes : {uint8_t(2), uint8_t(3)}) {
        SCOPED_TRACE(int(recordBytes));
        kxtest::TempDir dir;
        auto p = dir / "big.avi";
        std::vector<std::vector<uint8_t>> frames;
        std::vector<std::vector<uint8_t>> blocks;
        {
            DiskFileIO io;
            AVIEnc enc(&io);
            enc.SetExtensionThreshold(3000);  // a few chunks a form
            ASSERT_EQ(OpenWriter(enc, p, {true, true}), 0);
            std::vector<uint8_t> usr1 = {'U', 'S', 'R', '1', recordBytes, 0, 0xAA, 0xBB, 0xCC};
            usr1.resize(6 + recordBytes);
            for (int s = 0; s < 6; ++s) {
                for (int i = 0; i < 30; ++i) {
                    std::vector<uint8_t> f(41 + (s * 30 + i) % 7, uint8_t(s * 30 + i));
                    ASSERT_EQ(enc.WriteVideoData(f.data(), uint32_t(f.size())), 0);
                    frames.push_back(f);
                }
                // Even block sizes, as PCM blocks are.
                std::vector<uint8_t> a(320 + 2 * s, uint8_t(0x40 + s));
                ASSERT_EQ(enc.WriteAudioData(a.data(), uint32_t(a.size()), usr1.data(),
                                             uint32_t(usr1.size())),
                          0);
                blocks.push_back(a);
            }
            ASSERT_EQ(enc.FlushIndex(), 0);
            ASSERT_EQ(enc.Close(), 0);
        }
        DiskFileIO io;
        AVIDec reader(&io);
        ASSERT_EQ(reader.Open(p.c_str(), true), 0);
        EXPECT_EQ(reader.GetTotalFrames(), 180);
        VideoPicture* pic = nullptr;
        size_t n = 0;
        while (reader.ReadVideo(&pic, 0)) {
            ASSERT_LT(n, frames.size());
            std::vector<uint8_t> want = frames[n];
            want.resize(PaddedVideoLength(uint32_t(want.size())), 0);
            EXPECT_EQ(std::vector<uint8_t>(pic->pData, pic->pData + pic->dwDataLength), want) << n;
            ++n;
        }
        reader.FreeVideoFrame(pic);
        EXPECT_EQ(n, frames.size());
        AudioPacket* pkt = nullptr;
        size_t b = 0;
        while (reader.ReadAudio(&pkt)) {
            ASSERT_LT(b, blocks.size());
            EXPECT_EQ(std::vector<uint8_t>(pkt->pData, pkt->pData + pkt->dwDataLength), blocks[b]);
            EXPECT_EQ(pkt->dwPrivateLength, 12u + recordBytes);
            ++b;
        }
        reader.FreeAudioFrame(pkt);
        EXPECT_EQ(b, blocks.size());
    }
}
