// Recordings made by `kxfixture rec` read back through the product's reader and by outside tools.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "../tools/kxfixture/RecContent.h"
#include "storage/WriterTestUtil.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/PasswordList.h"

using writertest::Quote;
using writertest::RunCommand;

namespace {

// An unset KXFIXTURE gives an empty string, and each test tests for that first and skips, so a
// build without the fixture program does not fail here.
std::string Fixture() {
    const char* p = std::getenv("KXFIXTURE");
    return p ? p : "";
}

// One set of `kxfixture rec` options. The name becomes both the file name of the recording and, in
// the parameterised suite, part of the test name, so names have to differ from each other.
struct Variant {
    const char* name;
    std::vector<std::string> args;
};

// Small pictures and two seconds keep each run short under the sanitizers.
const Variant kVariants[] = {
    {"pcm", {"--audio", "pcm"}},
    {"adpcm", {"--audio", "adpcm"}},
    {"video-only", {"--audio", "none"}},
    {"audio-only", {"--no-video"}},
    {"qiff", {"--qiff"}},
    {"enciphered", {"--password", "road trip 7"}},
    {"no-gps", {"--no-gps", "--fps", "25"}},
};

// Puts the file first, then the shared length and picture size, then the variant's own options.
// The same list goes to the fixture program and to OptionsOf, which keeps the recording and the
// expected content in step.
std::vector<std::string> BaseArgs(const std::filesystem::path& file, const Variant& v) {
    std::vector<std::string> a = {file.string(), "--seconds", "2",  "--width",
                                  "320",         "--height",  "240"};
    a.insert(a.end(), v.args.begin(), v.args.end());
    return a;
}

// Quotes every argument for the shell and folds stderr into `out`, so a failing assertion can show
// what the program complained about. Only exit status 0 counts as success.
bool MakeRecording(const std::vector<std::string>& args, std::string* out) {
    std::string cmd = Quote(Fixture()) + " rec";
    for (const std::string& a : args) cmd += " " + Quote(a);
    int status = 0;
    *out = RunCommand(cmd + " 2>&1", &status);
    return status == 0;
}

// Runs the fixture's own parser over the same arguments inside the test process. The argv pointers
// borrow from `args`, so the strings must stay alive during the call. A parse error is recorded as
// a test failure, but the options are still returned.
RecOptions OptionsOf(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    RecOptions o;
    std::string error;
    EXPECT_TRUE(ParseRecOptions(int(argv.size()), argv.data(), &o, &error)) << error;
    return o;
}

// Takes a copy and extends it with zero bytes to the length the recorder stores. The reader
// returns frames at that padded length, so a bare encoded frame would not compare equal.
std::vector<uint8_t> Padded(std::vector<uint8_t> v) {
    v.resize(PaddedVideoLength(uint32_t(v.size())), 0);
    return v;
}

// Writes the digest as lower-case hex, high half of each byte first, so a byte 0xAF becomes "af".
// The 16 bytes of an MD5 give 32 characters, the form ffprobe prints.
std::string Md5(const uint8_t* data, size_t n) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data, n, d, &len, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned i = 0; i < len; ++i) {
        s += hex[d[i] >> 4];
        s += hex[d[i] & 15];
    }
    return s;
}

// Views the elements as raw memory so that whole tables can be compared with what came off the
// disk, byte for byte. An empty vector gives an empty result.
template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& v) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(v.data());
    return std::vector<uint8_t>(p, p + v.size() * sizeof(T));
}

// Copies a block returned by the codec and then hands it back through FreeData, so the caller must
// not touch the pointer afterwards. The length is in bytes, not elements. A null block gives an
// empty vector, which is how the test sees that a table was absent.
template <typename T>
std::vector<uint8_t> BlockBytes(KXAVICodec& codec, T* block, uint32_t length) {
    std::vector<uint8_t> out;
    if (block)
        out.assign(reinterpret_cast<uint8_t*>(block), reinterpret_cast<uint8_t*>(block) + length);
    codec.FreeData(block);
    return out;
}

}  // namespace

class RecRoundTrip : public ::testing::TestWithParam<Variant> {};

TEST_P(RecRoundTrip, ReaderGivesBackWhatWasWritten) {
    if (Fixture().empty()) GTEST_SKIP() << "KXFIXTURE is not set";
    kxtest::TempDir dir;
    const Variant& v = GetParam();
    const auto file = dir / (std::string(v.name) + ".avi");
    const std::vector<std::string> args = BaseArgs(file, v);
    std::string said;
    ASSERT_TRUE(MakeRecording(args, &said)) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    const RecOptions o = OptionsOf(args);
    RecContent content(o);
    if (!o.password.empty()) SetFilePassword(file.c_str(), o.password.c_str());

    KXAVICodec codec;
    ASSERT_EQ(codec.Open(file.c_str(), true), 0);
    EXPECT_EQ(codec.GetTotalFrames(), content.FrameCount());

    VideoPicture* pic = nullptr;
    std::vector<uint8_t> expect;
    int frames = 0;
    while (codec.ReadVideo(&pic, 0)) {
        ASSERT_LT(frames, content.FrameCount());
        ASSERT_TRUE(content.EncodeFrame(frames, &expect));
        ASSERT_EQ(std::vector<uint8_t>(pic->pData, pic->pData + pic->dwDataLength), Padded(expect))
            << "frame " << frames;
        ++frames;
    }
    codec.FreeVideoFrame(pic);
    EXPECT_EQ(frames, content.FrameCount());

    AudioPacket* pkt = nullptr;
    int seconds = 0;
    const int wantSeconds = o.audio == RecOptions::Audio::None ? 0 : o.seconds;
    if (!o.video) {
        // The audio reader plays along with video frames and hands out nothing without them;
        // the chunks themselves are read by index, with the "USR1" record behind each.
        AviChunk* chunk = nullptr;
        const AviReadState* st = codec.GetReadState();
        ASSERT_NE(st, nullptr);
        for (uint32_t e = 0; e < st->index.size(); ++e) {
            ASSERT_NE(codec.ReadChunkDataByIndex(&chunk, e), nullptr);
            ASSERT_EQ(chunk->fourcc, kFcc01wb);
            std::vector<uint8_t> want = content.AudioSecond(seconds);
            const std::vector<uint8_t> user = content.UserRecord(seconds);
            want.insert(want.end(), user.begin(), user.end());
            EXPECT_EQ(chunk->length, want.size() - user.size());
            EXPECT_EQ(std::vector<uint8_t>(chunk->buffer,
                                           chunk->buffer + chunk->length + chunk->trailerLength),
                      want);
            ++seconds;
        }
        codec.FreeChunk(chunk);
    }
    while (codec.ReadAudio(&pkt)) {
        ASSERT_LT(seconds, wantSeconds);
        EXPECT_EQ(std::vector<uint8_t>(pkt->pData, pkt->pData + pkt->dwDataLength),
                  content.AudioSecond(seconds))
            << "second " << seconds;
        const std::vector<uint8_t> user = content.UserRecord(seconds);
        ASSERT_EQ(pkt->dwPrivateLength, 12 + user.size() - 6);
        EXPECT_EQ(0, std::memcmp(pkt->pPrivate + 12, user.data() + 6, user.size() - 6));
        ++seconds;
    }
    codec.FreeAudioFrame(pkt);
    EXPECT_EQ(seconds, wantSeconds);

    uint32_t n = 0;
    GSensorHeader gsHead{};
    IqHeader iqHead{};
    GpsRecord* gpsBlock = codec.ReadGpsData(&n);
    std::vector<uint8_t> gps = BlockBytes(codec, gpsBlock, n);
    GSENSOR_VALENTRY* gsBlock = codec.ReadGSensorData(&n, &gsHead);
    std::vector<uint8_t> gs = BlockBytes(codec, gsBlock, n);
    pack_iq_info2* iqBlock = codec.ReadIqData(&n, &iqHead);
    std::vector<uint8_t> iq = BlockBytes(codec, iqBlock, n);
    KXAviHeader* header = codec.ReadHeader(&n);
    if (o.qiff) {
        // Private chunks of a "QIFF" file are not read through the PC-file codec.
        EXPECT_TRUE(gps.empty() && gs.empty() && iq.empty());
        EXPECT_EQ(header, nullptr);
    } else {
        EXPECT_EQ(gps, Bytes(content.Gps()));
        EXPECT_EQ(gs, Bytes(content.GSensor()));
        EXPECT_EQ(iq, Bytes(content.Iq()));
        const GSensorHeader wantGs = content.GSensorHead();
        const IqHeader wantIq = content.IqHead();
        EXPECT_EQ(0, std::memcmp(&gsHead, &wantGs, sizeof gsHead));
        EXPECT_EQ(0, std::memcmp(&iqHead, &wantIq, sizeof iqHead));
        ASSERT_NE(header, nullptr);
        EXPECT_EQ(n, sizeof(KXAviHeader));
        const KXAviHeader want = content.Header(header->sizeMiB);
        EXPECT_EQ(0, std::memcmp(header, &want, sizeof want));
    }
    codec.FreeData(header);
    codec.Close();
    ClearFilePasswords();
}

INSTANTIATE_TEST_SUITE_P(Variants, RecRoundTrip, ::testing::ValuesIn(kVariants),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so "video-only" becomes "video_only".
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

TEST(RecOutsideTools, FfprobeListsWhatWeWroteAndFfmpegDecodesEveryFrame) {
    if (Fixture().empty()) GTEST_SKIP() << "KXFIXTURE is not set";
    if (!writertest::HaveTool("ffprobe") || !writertest::HaveTool("ffmpeg")) {
        GTEST_SKIP() << "ffprobe or ffmpeg is not installed";
    }
    kxtest::TempDir dir;
    struct Case {
        Variant v;
        const char* audioCodec;  // null: no audio stream
        int fps;
    };
    const Case cases[] = {
        {{"pcm", {"--fps", "30"}}, "pcm_s16le", 30},
        {{"adpcm", {"--audio", "adpcm", "--fps", "15"}}, "adpcm_ima_wav", 15},
        {{"video", {"--audio", "none", "--fps", "25"}}, nullptr, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v.name);
        const auto file = dir / (std::string(c.v.name) + ".avi");
        std::string said;
        ASSERT_TRUE(MakeRecording(BaseArgs(file, c.v), &said)) << said;
        const int frames = 2 * c.fps;

        std::string streams = RunCommand(
            "ffprobe -v error -show_entries stream=codec_type,codec_name,r_frame_rate,nb_frames "
            "-of compact=p=0:nk=0 " +
            Quote(file) + " 2>&1");
        // The rate is 1000000 over the whole microseconds of a frame, as ffprobe reduces it.
        const int us = 1000000 / c.fps;
        const int g = std::gcd(1000000, us);
        std::ostringstream video;
        video << "codec_name=mjpeg|codec_type=video|r_frame_rate=" << 1000000 / g << "/" << us / g
              << "|nb_frames=" << frames;
        EXPECT_NE(streams.find(video.str()), std::string::npos) << streams;
        if (c.audioCodec) {
            EXPECT_NE(streams.find(std::string("codec_name=") + c.audioCodec), std::string::npos)
                << streams;
        } else {
            EXPECT_EQ(streams.find("codec_type=audio"), std::string::npos) << streams;
        }
        EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(file) + " -f null - 2>&1"), "");
        std::string decoded = RunCommand(
            "ffprobe -v error -count_frames -select_streams v "
            "-show_entries stream=nb_read_frames -of csv=p=0 " +
            Quote(file));
        EXPECT_EQ(decoded, std::to_string(frames) + "\n");

        // Frame by frame, the bytes ffmpeg demuxes are the bytes our reader returns.
        std::string hashes = RunCommand(
            "ffprobe -v error -select_streams v -show_packets "
            "-show_data_hash MD5 -show_entries packet=data_hash "
            "-of csv=p=0 " +
            Quote(file));
        KXAVICodec codec;
        ASSERT_EQ(codec.Open(file.c_str(), true), 0);
        std::string ours;
        VideoPicture* pic = nullptr;
        while (codec.ReadVideo(&pic, 0)) ours += "MD5:" + Md5(pic->pData, pic->dwDataLength) + "\n";
        codec.FreeVideoFrame(pic);
        EXPECT_EQ(ours, hashes);
        EXPECT_EQ(std::count(ours.begin(), ours.end(), '\n'), frames);

        if (c.audioCodec && std::string(c.audioCodec) == "adpcm_ima_wav") {
            // ffmpeg's decoding of our IMA-ADPCM blocks is the tone we encoded, within the
            // codec's noise.
            RunCommand("ffmpeg -v error -i " + Quote(file) + " -map 0:a -f s16le " +
                       Quote(dir / "adpcm.raw"));
            const std::vector<uint8_t> got = writertest::ReadAll(dir / "adpcm.raw");
            RecOptions pcm;
            pcm.audio = RecOptions::Audio::Pcm;
            RecContent tone(pcm);
            std::vector<uint8_t> want = tone.AudioSecond(0);
            const std::vector<uint8_t> more = tone.AudioSecond(1);
            want.insert(want.end(), more.begin(), more.end());
            ASSERT_EQ(got.size(), want.size());
            double signal = 0, noise = 0;
            for (size_t i = 0; i + 1 < got.size(); i += 2) {
                const double a = int16_t(got[i] | got[i + 1] << 8);
                const double b = int16_t(want[i] | want[i + 1] << 8);
                signal += b * b;
                noise += (a - b) * (a - b);
            }
            EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 25.0);
        }
    }
}

TEST(RecOptionsCheck, BadCommandLinesAreRefused) {
    if (Fixture().empty()) GTEST_SKIP() << "KXFIXTURE is not set";
    kxtest::TempDir dir;
    const std::string f = (dir / "x.avi").string();
    const std::vector<std::vector<std::string>> bad = {
        {},
        {f, "--seconds", "0"},
        {f, "--width", "320"},
        {f, "--audio", "mp3"},
        {f, "--qiff", "--password", "x"},
        {f, "--no-video", "--audio", "none"},
        {f, "--frobnicate"},
    };
    for (const auto& args : bad) {
        std::string out;
        EXPECT_FALSE(MakeRecording(args, &out)) << out;
    }
    EXPECT_FALSE(std::filesystem::exists(f));
}
