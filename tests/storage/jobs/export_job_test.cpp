// Exports of kxfixture card images: the outputs as ffprobe and ffmpeg read them, reopened by our
// own reader with their samples on the pictures they belong to (told by the frame number the
// fixture draws into each picture), the burnt-in date, the half frames of two-channel
// recordings, the enciphered form, and the stops and failures that must not leave a finished-
// looking output behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

#include "platform/disk/DriveMap.h"
#include "platform/text/TextConv.h"
#include "storage/ReaderTestUtil.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"
#include "storage/codec/FFCodec.h"
#include "storage/codec/ImaAdpcm.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/jobs/ExportCardTest.h"
#include "storage/jobs/ExportJob.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"
#include "storage/recording/PasswordList.h"

using namespace readertest;

namespace {

constexpr int kSeconds = 2;
// 60 frames for each recording; it is also the step by which sample frame numbers are moved when
// recordings are joined.
constexpr int kFrames = 30 * kSeconds;  // per recording

// The fixture's 5 x 7 block digits, bit 4 = leftmost column.
constexpr uint8_t kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// A decoded picture's luma, top-down.
struct Luma {
    // Rows are packed without padding, so row yy starts at yy * width. At does no range check;
    // callers clamp or stay inside the picture.
    int width = 0, height = 0;
    std::vector<uint8_t> y;
    int At(int x, int yy) const { return y[size_t(yy) * width + x]; }
};

Luma LumaOf(const AVFrame* f) {
    Luma l;
    l.width = f->width;
    l.height = f->height;
    l.y.resize(size_t(l.width) * l.height);
    // Copied row by row because a decoder's linesize may be larger than the width.
    for (int r = 0; r < l.height; ++r)
        std::memcpy(&l.y[size_t(r) * l.width], f->data[0] + r * f->linesize[0], l.width);
    return l;
}

bool Decode(FFCodec& codec, const std::vector<uint8_t>& jpeg, Luma* out) {
    AVFrame* f = codec.DecodeVideo(jpeg.data(), jpeg.size());
    if (!f) return false;
    *out = LumaOf(f);
    return true;
}

// Half-open on both axes: x1 and y1 lie outside. The default is empty, so Has is false for every
// point and nothing is hidden.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Has(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A number the fixture drew in block digits of cell pixels from (x, y) of its picture, read back
// from a picture whose rows may be stretched by sy; -1 when none can be read. Cells inside
// `hidden` (drawn over by something else) are not looked at.
int ReadDigits(const Luma& l, int x, int y, int cell, double sy, Rect hidden = {}) {
    // Only the rows are stretched: with sy 2, row 42 of the source is read at row 84. Clamping
    // keeps a number that would run over the edge from reading outside the picture.
    auto luma = [&](int px, int py) {
        return l.At(std::min(px, l.width - 1), std::min(int(py * sy), l.height - 1));
    };
    int number = 0, digits = 0;
    for (int i = 0; i < 6; ++i) {
        // A digit takes five cells and the gap one, so digits stand six cells apart: with cell 17
        // and x 34 the second one starts at 136.
        const int dx = x + i * 6 * cell;
        // Inside the number's black box the column between two digits is dark.
        bool gap = true;
        for (int row = 0; row < 7; ++row)
            gap = gap && luma(dx + 5 * cell + cell / 2, y + row * cell + cell / 2) < 50;
        if (!gap) break;
        int found = -1;
        // The lowest digit that fits wins. Hidden cells are skipped and so fit everything, which
        // means that digits differing only there cannot be told apart.
        for (int d = 0; d < 10 && found < 0; ++d) {
            bool match = true;
            for (int row = 0; row < 7 && match; ++row) {
                for (int col = 0; col < 5 && match; ++col) {
                    // Each cell is sampled at its centre, where blur from compression and scaling
                    // at the cell edges matters least.
                    const int px = dx + col * cell + cell / 2, py = y + row * cell + cell / 2;
                    if (hidden.Has(px, py)) continue;
                    // Bit 0x10 >> col belongs to column col: the row 0x0E is 01110, so columns 1
                    // to 3 must be bright and 0 and 4 dark.
                    match = (luma(px, py) > 128) == bool(kDigits[d][row] & (0x10 >> col));
                }
            }
            if (match) found = d;
        }
        if (found < 0) break;
        number = number * 10 + found;
        ++digits;
    }
    // The -1 keeps "nothing readable" apart from a number 0, which is a valid frame number.
    return digits ? number : -1;
}

// The frame number and the channel number of the channel at the picture's left edge. In a low
// picture the channel number's box covers part of the frame number's first digit.
int FrameNumberShown(const Luma& l, int channelWidth, int height, double sy) {
    // The digit size follows from the channel's own size, not the output's: 720 x 240 gives
    // min(24, 17) = 17, and 640 x 480 gives min(21, 34) = 21.
    const int cell = std::max(2, std::min(channelWidth / 30, height / 14));
    const int small = std::max(1, cell / 2);
    // For 720 x 240 the box spans x 26 to 82 and y 79 to 151, which hides the three left columns
    // of the first digit's rows 3 to 6. For 640 x 480 it starts at y 281, well below the frame
    // number's end at 189, and hides nothing.
    const Rect channelBox{2 * cell - small, height - 9 * cell - small, 2 * cell + 6 * small,
                          height - 9 * cell + 8 * small};
    return ReadDigits(l, 2 * cell, 2 * cell, cell, sy, channelBox);
}
int ChannelShown(const Luma& l, int channelWidth, int height, double sy) {
    // This must give the same cell as in FrameNumberShown; the channel number is drawn at half
    // that size, nine full cells above the bottom edge.
    const int cell = std::max(2, std::min(channelWidth / 30, height / 14));
    return ReadDigits(l, 2 * cell, height - 9 * cell, std::max(1, cell / 2), sy);
}

std::string Probe(const std::string& file, const std::string& entries, const char* stream) {
    // The csv=p=0 form prints bare values without section names, one line for each stream or
    // packet, so callers can compare the text directly. Without -count_packets nb_read_packets
    // would not be filled in.
    return RunCommand("ffprobe -v error -count_packets -select_streams " + std::string(stream) +
                      " -show_entries " + entries + " -of csv=p=0 " + Quote(file));
}

std::vector<std::vector<uint8_t>> AllFrames(AVIDec& dec) {
    // Reads from the codec's present position to the end. One packet serves the whole loop and is
    // released after it, so the bytes of each frame are copied out.
    std::vector<std::vector<uint8_t>> frames;
    VideoPicture* pic = nullptr;
    while (dec.ReadVideo(&pic, 0)) frames.emplace_back(pic->pData, pic->pData + pic->dwDataLength);
    dec.FreeVideoFrame(pic);
    return frames;
}

template <typename T>
std::vector<T> Records(const void* data, uint32_t n) {
    // n is a byte count, not a record count; an incomplete record at the end is dropped. With no
    // whole record the copy is skipped, so data may then be null.
    std::vector<T> v(n / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), data, v.size() * sizeof(T));
    return v;
}

// Copies of a recording's GPS and G-sensor records with the G-sensor header, independent of the
// codec they came from.
struct Samples {
    std::vector<GpsRecord> gps;
    std::vector<GSENSOR_VALENTRY> gsensor;
    GSensorHeader gsensorHeader{};
};

Samples SamplesOf(KXCodecInstance& c) {
    Samples s;
    // n receives the size of each block in turn, so the GPS records must be copied before the
    // G-sensor call overwrites it. Each buffer goes back through FreeData of the same codec that
    // gave it.
    uint32_t n = 0;
    GpsRecord* g = c.ReadGpsData(&n);
    s.gps = Records<GpsRecord>(g, n);
    c.FreeData(g);
    GSENSOR_VALENTRY* r = c.ReadGSensorData(&n, &s.gsensorHeader);
    s.gsensor = Records<GSENSOR_VALENTRY>(r, n);
    c.FreeData(r);
    return s;
}

class ExportCard : public exporttest::CardSuite<ExportCard> {
protected:
    static void SetUpTestSuite() {
        if (!Need({"ffprobe", "ffmpeg"})) return;
        const std::string common =
            "--size-mib 2300 --seconds " + std::to_string(kSeconds) + " --recordings 4";
        // One channel of 720 x 240 (line doubled), two channels of 640 x 480 side by side.
        Make("card", "one.img", common + " --width 720 --height 240 --channels 1");
        Make("card", "two.img", common + " --width 640 --height 480 --channels 2");
    }
    void SetUp() override {
        if (!Ready()) return;
        m_out = std::make_unique<TempDir>();
    }
    void Attach(const char* image) { AttachPath(File(image)); }
    void AttachPath(const std::string& path) { ASSERT_TRUE(exporttest::AttachCardImage(path)); }
    static ExportGroup Group(std::initializer_list<int> numbers, const std::string& name,
                             int channels, uint32_t w, uint32_t h) {
        return exporttest::CardGroup(numbers, name, channels, w, h);
    }
    std::string Out(const std::string& name) const { return (*m_out / name).string(); }

    std::unique_ptr<TempDir> m_out;
};

// Checks one output against its card sources, which it holds in order.
void CheckOutput(const std::string& path, const std::vector<std::string>& sources, int outWidth,
                 int outHeight, int channelWidth, int sourceHeight, int channel = 1) {
    SCOPED_TRACE(path);
    // Every recording has the same length, so the second source starts at output frame 60 and the
    // third at 120.
    const int frames = kFrames * int(sources.size());
    EXPECT_EQ(Probe(path, "stream=codec_name,width,height,nb_read_packets", "v"),
              "mjpeg," + std::to_string(outWidth) + "," + std::to_string(outHeight) + "," +
                  std::to_string(frames) + "\n");
    // All of the source's sound: 16160 samples for each second.
    EXPECT_EQ(Probe(path, "stream=codec_name,sample_rate,channels", "a"), "pcm_s16le,16160,1\n");
    std::istringstream sizes(Probe(path, "packet=size", "a"));
    size_t bytes = 0;
    for (std::string line; std::getline(sizes, line);) bytes += std::stoul(line);
    // Two bytes for each sample: 16160 * 2 * 2 = 64640 bytes for each recording. Packet sizes are
    // added up so that the way the sound is cut into chunks does not matter.
    EXPECT_EQ(bytes, 16160u * 2 * kSeconds * sources.size());
    EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(path) + " -f null - 2>&1"), "");

    KXAVICodec out;
    ASSERT_EQ(out.Open(path.c_str(), true), 0);
    uint32_t n = 0;
    KXAviHeader* h = out.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->totalFrames, uint32_t(frames));
    // Listed again when the folder is opened: never the two-channel code.
    EXPECT_NE(h->resolution, 5);
    // Code 0 stands for a size without a code of its own; width and height are then in reserved5
    // as two little-endian 16-bit values.
    if (h->resolution == 0) {
        EXPECT_EQ(h->zero4, 4);
        EXPECT_EQ(LoadLe16(h->reserved5), outWidth);
        EXPECT_EQ(LoadLe16(h->reserved5 + 2), outHeight);
    } else {
        EXPECT_EQ(h->resolution, ResolutionCode(outWidth, outHeight));
    }
    out.FreeData(h);

    // What the sources carry, renumbered onto the output's frames.
    Samples expected;
    for (size_t k = 0; k < sources.size(); ++k) {
        KXCardAVICodec src;
        ASSERT_EQ(src.Open(sources[k].c_str(), true), 0);
        Samples s = SamplesOf(src);
        ASSERT_FALSE(s.gps.empty());
        ASSERT_FALSE(s.gsensor.empty());
        if (k == 0) expected.gsensorHeader = s.gsensorHeader;
        for (GpsRecord r : s.gps) {
            // In the second source (k = 1) a sample on frame 30 must come out on frame 90. The sum
            // is an int and is cast back to the 16-bit field.
            r.frame = uint16_t(r.frame + k * kFrames);
            expected.gps.push_back(r);
        }
        for (GSENSOR_VALENTRY r : s.gsensor) {
            r.frame = uint16_t(r.frame + k * kFrames);
            expected.gsensor.push_back(r);
        }
    }
    const Samples got = SamplesOf(out);
    // The counts are asserted first, since the memcmp below would otherwise read past the shorter
    // list. It compares whole records, so a change in any field shows up, not just in the frame
    // number.
    ASSERT_EQ(got.gps.size(), expected.gps.size());
    EXPECT_EQ(std::memcmp(got.gps.data(), expected.gps.data(), got.gps.size() * 32), 0);
    ASSERT_EQ(got.gsensor.size(), expected.gsensor.size());
    EXPECT_EQ(std::memcmp(got.gsensor.data(), expected.gsensor.data(), got.gsensor.size() * 8), 0);
    // The gain steps the player scales the axis values by.
    EXPECT_EQ(std::memcmp(got.gsensorHeader.axis, expected.gsensorHeader.axis, 3), 0);
    EXPECT_EQ(got.gsensorHeader.length, got.gsensor.size() * 8);

    // Each sample's picture shows the source frame the sample was taken on.
    const auto pictures = AllFrames(out);
    ASSERT_EQ(pictures.size(), size_t(frames));
    FFCodec codec;
    ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    // The decoder is opened once and serves all the pictures checked below.
    ASSERT_EQ(codec.Decoder().Open(), 0);
    // Line doubling stretches the rows; the digits keep their columns.
    const double sy = double(outHeight) / sourceHeight;
    auto check = [&](uint32_t frame, uint32_t sourceFrame) {
        Luma l;
        ASSERT_TRUE(Decode(codec, pictures.at(frame), &l));
        // The fixture numbers the frames of each recording from 0, so output frame 90 must show
        // 30. This catches samples and pictures that are shifted against each other even when both
        // lists are complete.
        EXPECT_EQ(FrameNumberShown(l, channelWidth, sourceHeight, sy), int(sourceFrame % kFrames))
            << "output frame " << frame;
    };
    {
        Luma l;
        ASSERT_TRUE(Decode(codec, pictures.at(0), &l));
        // In a whole two-channel picture this reads the left half, so the expected channel is 1
        // there; for an exported half it is the chosen one.
        EXPECT_EQ(ChannelShown(l, channelWidth, sourceHeight, sy), channel);
    }
    for (const GpsRecord& r : got.gps) check(r.frame, r.frame);
    // Decodes only every seventh entry's picture; the records themselves have all been compared
    // above.
    for (size_t i = 0; i < got.gsensor.size(); i += 7)
        check(got.gsensor[i].frame, got.gsensor[i].frame);
}

// Joins three recordings in one output and puts the fourth in another, so both the renumbering
// across files and the split between groups are covered.
TEST_F(ExportCard, TwoGroupsOfOneChannelRecordingsAreLineDoubledWithAllTheirData) {
    Attach("one.img");
    std::vector<ExportGroup> job = {Group({1, 2, 3}, Out("G1"), 1, 720, 240),
                                    Group({4}, Out("G2"), 1, 720, 240)};
    std::vector<std::string> outputs;
    int progress = 0;
    ExportOptions o;
    o.progress = [&] { ++progress; };
    o.outputs = &outputs;
    ASSERT_EQ(ExportGroups(job, o), ExportResult::Done);
    EXPECT_EQ(outputs, (std::vector<std::string>{Out("G1.avi"), Out("G2.avi")}));
    // Each of the four recordings has one audio chunk for each of its two seconds, which makes 8
    // calls over both groups.
    EXPECT_EQ(progress, 4 * kSeconds);  // one per audio chunk
    CheckOutput(Out("G1.avi"), {"PICT0001.AVI", "PICT0002.AVI", "PICT0003.AVI"}, 720, 480, 720,
                240);
    CheckOutput(Out("G2.avi"), {"PICT0004.AVI"}, 720, 480, 720, 240);
}

TEST_F(ExportCard, TheDateChangesTheLineDoubledPictureOnlyInsideItsRectangle) {
    // The bytes are year from 2000, month, day, hour, minute and second, and the frame number is
    // added as time: 45 / 30 is one whole second, so 10:00:00 becomes 10:00:01.
    EXPECT_EQ(ExportDateText(reinterpret_cast<const uint8_t*>("\x0f\x03\x01\x0a\x00\x00"), 45, 30),
              u"2015/03/01  10:00:01");
    EXPECT_EQ(ExportDateText(reinterpret_cast<const uint8_t*>("\x0f\x03\x01\x0a\x00\x00"), 45, 0),
              u"2015/03/01  10:00:01");  // an unknown rate counts as 30

    Attach("one.img");
    std::vector<ExportGroup> job = {Group({2}, Out("D"), 1, 720, 240)};
    ExportOptions o;
    ASSERT_EQ(ExportGroups(job, o), ExportResult::Done);
    KXAVICodec out;
    ASSERT_EQ(out.Open(Out("D.avi").c_str(), true), 0);
    KXCardAVICodec src;
    ASSERT_EQ(src.Open("PICT0002.AVI", true), 0);
    const auto outFrames = AllFrames(out);
    const auto srcFrames = AllFrames(src);
    ASSERT_EQ(outFrames.size(), srcFrames.size());

    FFCodec codec;
    ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(codec.Decoder().Open(), 0);
    // The source stretched the way the export stretches it, without the text.
    AVFrame* s = codec.DecodeVideo(srcFrames[45].data(), srcFrames[45].size());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->format, AV_PIX_FMT_YUVJ422P);
    SwsContext* sws = sws_getContext(720, 240, AV_PIX_FMT_YUV422P, 720, 480, AV_PIX_FMT_YUV422P,
                                     SWS_BICUBIC, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const int* cs = sws_getCoefficients(SWS_CS_DEFAULT);
    // Full range is set on both sides, with neutral brightness, contrast and saturation. The plain
    // YUV422P formats given above would otherwise count as limited range and not match the
    // full-range JPEG data.
    sws_setColorspaceDetails(sws, cs, 1, cs, 1, 0, 1 << 16, 1 << 16);
    AVFrame* scaled = av_frame_alloc();
    scaled->format = AV_PIX_FMT_YUVJ422P;
    scaled->width = 720;
    scaled->height = 480;
    ASSERT_EQ(av_frame_get_buffer(scaled, 0), 0);
    sws_scale(sws, s->data, s->linesize, 0, 240, scaled->data, scaled->linesize);
    // Copies the pixels, so the scaled frame can be freed before the comparison.
    const Luma expected = LumaOf(scaled);
    sws_freeContext(sws);
    av_frame_free(&scaled);
    Luma got;
    ASSERT_TRUE(Decode(codec, outFrames[45], &got));

    // The text's box: from x 420, y 240 - 17 of the source, stretched to twice the height.
    const int top = 2 * (240 - 17) - 4, left = 420 - 3;
    double outsideSum = 0;
    int outsideCount = 0, outsideMax = 0, insideChanged = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 720; ++x) {
            const int d = std::abs(got.At(x, y) - expected.At(x, y));
            if (y >= top && x >= left) {
                insideChanged += d > 60;
            } else {
                outsideSum += d;
                ++outsideCount;
                outsideMax = std::max(outsideMax, d);
            }
        }
    }
    EXPECT_LT(outsideSum / outsideCount, 2.0);
    // The limit leaves room for JPEG loss: the text's first 8 x 8 block begins at row 440 and
    // column 416, slightly outside the box, so its ringing can reach pixels that count as outside.
    EXPECT_LT(outsideMax, 48);
    EXPECT_GT(insideChanged, 200);  // the white digits on their black outline
}

TEST_F(ExportCard, TwoChannelRecordingsGiveTheChosenHalfOrTheWholePicture) {
    Attach("two.img");
    std::vector<std::string> outputs;
    ExportOptions right;
    // Choice 2 takes the right half. The group still gives the size of the whole source picture,
    // 1280 x 480, while the output is expected at 640 x 480.
    right.channelChoice = 2;
    right.outputs = &outputs;
    ASSERT_EQ(ExportGroups({Group({1, 2}, Out("R"), 2, 1280, 480)}, right), ExportResult::Done);
    CheckOutput(Out("R.avi"), {"PICT0001.AVI", "PICT0002.AVI"}, 640, 480, 640, 480, 2);
    // The first half frame carries the JFIF head in place of the encoder's comment.
    const std::vector<uint8_t> bytes = ReadAll(Out("R.avi"));
    const uint8_t jfif[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), jfif, jfif + sizeof jfif), bytes.end());

    ExportOptions whole;
    ASSERT_EQ(ExportGroups({Group({3}, Out("W"), 2, 1280, 480)}, whole), ExportResult::Done);
    // The output is 1280 wide, but the digits were laid out for a channel of 640, so the two
    // widths differ here.
    CheckOutput(Out("W.avi"), {"PICT0003.AVI"}, 1280, 480, 640, 480);
    // The whole picture is copied frame for frame (the writer pads frames to 4 bytes).
    KXAVICodec out;
    KXCardAVICodec src;
    ASSERT_EQ(out.Open(Out("W.avi").c_str(), true), 0);
    ASSERT_EQ(src.Open("PICT0003.AVI", true), 0);
    const auto copied = AllFrames(out);
    const auto original = AllFrames(src);
    ASSERT_EQ(copied.size(), original.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        // The padded size is compared on its own, and the bytes only up to the source frame's
        // length; the content of the padding is left open.
        ASSERT_EQ(copied[i].size(), PaddedVideoLength(uint32_t(original[i].size()))) << i;
        EXPECT_TRUE(std::equal(original[i].begin(), original[i].end(), copied[i].begin())) << i;
    }
}

TEST_F(ExportCard, AnEncipheredExportOpensOnlyWithItsPasswordAndIsOtherwiseThePlainOne) {
    Attach("one.img");
    ExportOptions plain;
    ASSERT_EQ(ExportGroups({Group({1}, Out("P"), 1, 720, 240)}, plain), ExportResult::Done);
    // Zeroed first, so that the unused parts of the fields start out as zero as well.
    AviCryptInfo crypt{};
    crypt.nType = 1;
    std::strcpy(crypt.szKey, "road-trip");
    crypt.szHint[0] = u'r';
    ExportOptions ciphered;
    ciphered.crypt = &crypt;
    ASSERT_EQ(ExportGroups({Group({1}, Out("C"), 1, 720, 240)}, ciphered), ExportResult::Done);
    // Nothing of the password outlives the export.
    const AviCryptInfo zero{};
    // The export clears the caller's own structure, so a caller that wants a second enciphered
    // export has to fill it in again.
    EXPECT_EQ(std::memcmp(&crypt, &zero, sizeof crypt), 0);

    const std::vector<uint8_t> p = ReadAll(Out("P.avi"));
    const std::vector<uint8_t> c = ReadAll(Out("C.avi"));
    // The enciphered file is longer by one chunk: an 8-byte chunk head and the trailer.
    const size_t trailer = 8 + sizeof(CrypTrailer);
    ASSERT_EQ(c.size(), p.size() + trailer);
    // Only the 320 bytes from 8 to 327 are changed. The RIFF size at 4 to 7 is the same in both
    // files, so it does not count the added trailer, and everything from 328 on is equal too.
    EXPECT_NE(std::memcmp(c.data() + 8, p.data() + 8, 320), 0);
    EXPECT_TRUE(std::equal(p.begin() + 4, p.begin() + 8, c.begin() + 4));
    EXPECT_TRUE(std::equal(p.begin() + 328, p.end(), c.begin() + 328));

    // The password list is shared by the whole process: it is emptied here so that the first open
    // has no password, and again at the end so that none is left for later tests.
    ClearFilePasswords();
    EXPECT_NE(KXAVICodec().Open(Out("C.avi").c_str(), true), 0);
    SetFilePassword(Out("C.avi").c_str(), "wrong");
    EXPECT_NE(KXAVICodec().Open(Out("C.avi").c_str(), true), 0);
    SetFilePassword(Out("C.avi").c_str(), "road-trip");
    KXAVICodec opened;
    ASSERT_EQ(opened.Open(Out("C.avi").c_str(), true), 0);
    EXPECT_EQ(opened.GetTotalFrames(), kFrames);
    ClearFilePasswords();
}

TEST_F(ExportCard, AStoppedOrFailedExportLeavesNoOutputThatLooksFinished) {
    Attach("one.img");
    // Stopped in the middle of the second file: the group's output is removed; the finished
    // group before it stays.
    std::atomic<bool> running{true};
    std::vector<std::string> outputs;
    int chunks = 0;
    ExportOptions o;
    o.running = [&] { return running.load(); };
    o.outputs = &outputs;
    o.progress = [&] {
        // Group A uses chunks 1 and 2, the first file of B chunks 3 and 4, so chunk 5 is the first
        // one of B's second file.
        if (++chunks == kSeconds + 3) running = false;
    };
    ASSERT_EQ(ExportGroups(
                  {Group({4}, Out("A"), 1, 720, 240), Group({1, 2, 3}, Out("B"), 1, 720, 240)}, o),
              ExportResult::Stopped);
    EXPECT_EQ(outputs, std::vector<std::string>{Out("A.avi")});
    EXPECT_TRUE(std::filesystem::exists(Out("A.avi")));
    EXPECT_FALSE(std::filesystem::exists(Out("B.avi")));

    // A disk that fills up in the middle of the output: writes past the file size limit fail.
    ExportOptions full;
    // The list still holds A.avi from the export before; it is emptied so that the check below
    // sees only this one's outputs.
    outputs.clear();
    full.outputs = &outputs;
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write fails with an error that the export can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked only after limit and handler are restored, because both hold
    // for the whole process and would disturb whatever is written next.
    const ExportResult r = ExportGroups({Group({1}, Out("F"), 1, 720, 240)}, full);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, ExportResult::WriteFailed);
    EXPECT_TRUE(outputs.empty());
    EXPECT_FALSE(std::filesystem::exists(Out("F.avi")));

    // A folder that is not there.
    ExportOptions nowhere;
    EXPECT_EQ(ExportGroups({Group({1}, Out("missing/X"), 1, 720, 240)}, nowhere),
              ExportResult::OpenFailed);
    // Files that cannot be opened are left out; nothing else is written for them.
    ExportOptions none;
    outputs.clear();
    none.outputs = &outputs;
    // A group with no file that opens still counts as Done, so a caller must look at the output
    // list to see whether anything was written.
    EXPECT_EQ(ExportGroups({Group({99}, Out("N"), 1, 720, 240)}, none), ExportResult::Done);
    EXPECT_TRUE(outputs.empty());
}

TEST_F(ExportCard, AFrameThatDoesNotDecodeIsShownAsThePictureBefore) {
    // A copy of the card with one frame's data wiped.
    const std::string bad = (*m_out / "bad.img").string();
    int status = 0;
    RunCommand("cp --sparse=always " + Quote(File("one.img")) + " " + Quote(bad), &status);
    ASSERT_EQ(status, 0);
    AttachPath(bad);
    uint64_t at = 0;
    uint32_t length = 0;
    {
        KXCardAVICodec src;
        ASSERT_EQ(src.Open("PICT0001.AVI", true), 0);
        QDiskFileIO file;
        ASSERT_NE(file.Open("PICT0001.AVI", "r"), nullptr);
        at = file.GetDeviceAddress() + src.GetReadState()->index[12].offset + kCardMoviTypeOffset +
             8;
        length = src.GetReadState()->index[12].length;
    }
    const int fd = ::open(bad.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> zeros(length, 0);
    ASSERT_EQ(::pwrite(fd, zeros.data(), zeros.size(), off_t(at)), ssize_t(zeros.size()));
    ::close(fd);

    // Inside the first form the picture is repeated by its index entry; past it (extension
    // forms every few frames) its bytes go again.
    for (const uint64_t threshold : {uint64_t(0), uint64_t(100000)}) {
        SCOPED_TRACE(threshold);
        ExportOptions o;
        o.extensionThreshold = threshold;
        const std::string name = "B" + std::to_string(threshold);
        ASSERT_EQ(ExportGroups({Group({1, 2}, Out(name), 1, 720, 240)}, o), ExportResult::Done);
        const std::string path = Out(name + ".avi");
        EXPECT_EQ(RunCommand("ffmpeg -v error -i " + Quote(path) + " -f null - 2>&1"), "");
        // ffmpeg counts a frame repeated by its index entry once, as it shares the chunk.
        const int probed = 2 * kFrames - (threshold == 0 ? 1 : 0);
        EXPECT_EQ(Probe(path, "stream=nb_read_packets", "v"), std::to_string(probed) + "\n");
        std::ifstream file(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(file), {}};
        EXPECT_EQ(bytes.find("AVIX") != std::string::npos, threshold != 0);
        KXAVICodec out;
        ASSERT_EQ(out.Open(path.c_str(), true), 0);
        const auto frames = AllFrames(out);
        ASSERT_EQ(frames.size(), size_t(2 * kFrames));
        EXPECT_EQ(frames[12], frames[11]);
        EXPECT_NE(frames[13], frames[12]);
        // The samples after it are still on their own pictures.
        const Samples got = SamplesOf(out);
        ASSERT_FALSE(got.gps.empty());
        EXPECT_EQ(got.gps.back().frame, kFrames + 30);
    }
}

TEST_F(ExportCard, FifteenFilesGiveANumberedOutputOfFourteenAndOneOfOne) {
    const std::string image = (*m_out / "many.img").string();
    int status = 0;
    RunCommand(std::string(std::getenv("KXFIXTURE")) + " card " + Quote(image) +
                   " --size-mib 2300 --seconds 1 --recordings 15 --width 160 --height 120"
                   " >/dev/null",
               &status);
    ASSERT_EQ(status, 0);
    AttachPath(image);
    ExportGroup g;
    // Group is used only to build the source entry for each number; its empty output name is
    // thrown away with it.
    for (int k = 1; k <= 15; ++k) g.files.push_back(Group({k}, "", 1, 160, 120).files.front());
    g.outputName = Out("N");
    std::vector<std::string> outputs;
    ExportOptions o;
    o.outputs = &outputs;
    ASSERT_EQ(ExportGroups({g}, o), ExportResult::Done);
    // The outputs are cut at 14 files, and since there are two of them both names are numbered,
    // starting at 0.
    ASSERT_EQ(outputs, (std::vector<std::string>{Out("N-0.avi"), Out("N-1.avi")}));
    for (const auto& [path, files] :
         {std::pair{Out("N-0.avi"), 14}, std::pair{Out("N-1.avi"), 1}}) {
        KXAVICodec out;
        ASSERT_EQ(out.Open(path.c_str(), true), 0);
        EXPECT_EQ(out.GetTotalFrames(), 30 * files) << path;
        // Each file's GPS sample of its first second sits on that file's first frame.
        const Samples s = SamplesOf(out);
        ASSERT_EQ(s.gps.size(), size_t(files));
        // Recordings are one second long here, so file k starts at frame 30 * k; in the first
        // output the last sample is on frame 13 * 30 = 390.
        for (int k = 0; k < files; ++k) EXPECT_EQ(s.gps[k].frame, 30 * k);
    }
}

// A PC recording with IMA-ADPCM sound at the camera's low rate (16 blocks a second) and a short
// last second: the export keeps every sample of it.
TEST(ExportSound, LowRateSoundAndAShortLastSecondAreKeptSampleForSample) {
    TempDir dir;
    const std::string src = (dir / "low.avi").string();
    FFEncoder enc;
    ASSERT_NE(enc.Init(AV_CODEC_ID_MJPEG), nullptr);
    enc.SetJpegSettings(64, 48, 3);
    ASSERT_EQ(enc.Open(), 0);
    AVFrame* pic = av_frame_alloc();
    pic->format = AV_PIX_FMT_YUVJ422P;
    pic->width = 64;
    pic->height = 48;
    ASSERT_EQ(av_frame_get_buffer(pic, 0), 0);
    // All three planes are 48 rows high in 4:2:2, so one memset covers each plane with its
    // padding.
    for (int p = 0; p < 3; ++p) std::memset(pic->data[p], 100, size_t(pic->linesize[p]) * 48);
    std::vector<uint8_t> jpeg(64 * 48 * 3 + 4096);
    const int n = enc.EncodeVideo(pic, jpeg.data(), int(jpeg.size()));
    av_frame_free(&pic);
    ASSERT_GT(n, 0);
    jpeg.resize(size_t(n));

    // Blocks of 256 bytes: head (first sample, step index 0), then nibbles.
    auto seconds = std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(16 * 256),
                                                     std::vector<uint8_t>(16 * 256),
                                                     std::vector<uint8_t>(5 * 256)};
    for (auto& sec : seconds)
        for (size_t i = 0; i < sec.size(); ++i) sec[i] = i % 256 < 4 ? 0 : uint8_t(i * 37 + 11);
    {
        KXAVICodec w;
        // A mono block of 256 bytes holds one sample in its head and two in each of the other 252
        // bytes: 505 in all. 8000 * 256 / 505 gives the 4055 bytes a second.
        const AviWaveFormat wave{kWaveFormatImaAdpcm, 1, 8000, 4055, 256, 4};
        // The wave format is set before Open, which is told only of 16-bit mono sound at 8000.
        w.SetWaveFormat(&wave);
        const VideoFormatInfo v{VC_MJPEG, 64, 48, 0};
        const AviCodecInfo c{kFccMJPG, kFccMJPG, 3};
        const AudioFormatInfo a{AC_S16_MONO, 8000};
        // The AVIEnc:: prefix picks the writer's Open; the same class also has the reader's Open
        // used further down.
        ASSERT_EQ(w.AVIEnc::Open(src.c_str(), 0, &v, &c, 30, &a, 0, nullptr), 0);
        for (const auto& sec : seconds) {
            // Each second is written as 30 frames followed by one audio chunk, also for the short
            // last one.
            for (int f = 0; f < 30; ++f) ASSERT_EQ(w.WriteVideoData(jpeg.data(), uint32_t(n)), 0);
            ASSERT_EQ(w.WriteAudioData(sec.data(), uint32_t(sec.size()), nullptr, 0), 0);
        }
        ASSERT_EQ(w.FlushIndex(), 0);
        ASSERT_EQ(w.AVIEnc::Close(), 0);
    }

    ExportGroup g;
    g.files.push_back(ExportSource{src, false, 16, 1, 64, 48});
    g.outputName = (dir / "out").string();
    ExportOptions o;
    ASSERT_EQ(ExportGroups({g}, o), ExportResult::Done);
    KXAVICodec out;
    ASSERT_EQ(out.Open((dir / "out.avi").c_str(), true), 0);
    ASSERT_NE(out.GetWaveFormat(), nullptr);
    EXPECT_EQ(out.GetWaveFormat()->formatTag, kWaveFormatPcm);
    // Sixteen blocks make one second, and 16 * 505 = 8080, so the output's rate is 8080 and not
    // the 8000 of the source's header.
    EXPECT_EQ(out.GetWaveFormat()->samplesPerSec, 8080u);
    std::vector<uint8_t> expected, got;
    for (const auto& sec : seconds) {
        // Each block decodes to 505 samples of two bytes, so a full second gives 16160 bytes and
        // the last one 5050. The converter must return exactly that size.
        std::vector<uint8_t> pcm(sec.size() / 256 * 505 * 2);
        ASSERT_EQ(ImaAdpcmConvert(sec.data(), pcm.data(), IMA_OP_DECODE_MONO, uint32_t(sec.size()),
                                  256, true, false, nullptr, uint32_t(pcm.size())),
                  int(pcm.size()));
        expected.insert(expected.end(), pcm.begin(), pcm.end());
    }
    AudioPacket* pkt = nullptr;
    while (out.ReadAudio(&pkt)) got.insert(got.end(), pkt->pData, pkt->pData + pkt->dwDataLength);
    out.FreeAudioFrame(pkt);
    // The sizes are compared on their own first, so a difference shows as two numbers; the
    // contents are compared as a bool to keep thousands of bytes out of the message.
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(out.GetTotalFrames(), 90);
}

TEST(ExportNames, OneOutputKeepsTheNameSeveralAreNumbered) {
    // The second argument is the number of outputs, the third the index of this one, counted from
    // 0.
    EXPECT_EQ(ExportOutputPath("/x/G", 1, 0), "/x/G.avi");
    EXPECT_EQ(ExportOutputPath("/x/G", 2, 0), "/x/G-0.avi");
    EXPECT_EQ(ExportOutputPath("/x/G", 2, 1), "/x/G-1.avi");
}

// The export as the job object runs it for a controller: its file list, channel choice and
// messages.
class FakeHost : public CSourceHost {
public:
    std::vector<JobFileInfo> files;
    // Guards posted, which the job may fill from its own thread while the test waits.
    std::mutex lock;
    std::vector<uint32_t> posted;
    bool HasPlayer() override { return true; }
    int GetSourceKind() override { return kSourceKindCard; }
    std::vector<JobFileInfo> GetJobFiles() override { return files; }
    void ClosePlayerFile() override {}
    KXCodecInstance* GetInfoCodec(uint32_t) override { return nullptr; }
    void* GetCodecForIndex(uint32_t, MediaDecoderInstance**, MediaEncoderInstance**,
                           KXCodecInstance**) override {
        return nullptr;
    }
    void CloseInfoCodec(KXCodecInstance*) override {}
    // Choice 1 is the first channel, so the job's output is checked as a 640 x 480 picture showing
    // channel 1.
    int32_t ExportChoice() override { return 1; }
    std::vector<GPSLOG_LIST> GpsLogList() override { return {}; }
    bool PostJobMessage(uint32_t id, intptr_t) override {
        std::lock_guard<std::mutex> g(lock);
        posted.push_back(id);
        return true;
    }
};

TEST_F(ExportCard, TheJobObjectExportsItsGroupRecordsAndReportsTheEnd) {
    Attach("two.img");
    FakeHost host;
    for (int k = 1; k <= 4; ++k) {
        JobFileInfo f;
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04d.AVI", k);
        f.path = name;
        host.files.push_back(f);
    }
    GroupJobInfo job{};
    job.nFirst = 2;
    job.nCount = 3;  // the last one is past the list: left out
    const std::u16string name = kxp::Utf8ToUtf16(Out("J"));
    std::copy(name.begin(), name.end(), job.szName);
    // A key text left behind with no cipher chosen goes as well.
    std::strcpy(CSourceBoxCtx::ExportCryptInfo().szKey, "k");
    {
        CSourceBoxCtx ctx(&host);
        ASSERT_TRUE(ctx.SetGroupJob(&job, 1, AVI_EVENT_RECORD_BY_GROUP));
        ASSERT_TRUE(ctx.Start());
        for (int i = 0; i < 600 && !ctx.IsFinished(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ctx.Close();
    }
    EXPECT_EQ(CSourceBoxCtx::ExportCryptInfo().nType, 0);
    EXPECT_EQ(CSourceBoxCtx::ExportCryptInfo().szKey[0], 0);
    std::lock_guard<std::mutex> g(host.lock);
    ASSERT_FALSE(host.posted.empty());
    EXPECT_EQ(host.posted.front(), UWM_MAP_REPAINT);
    EXPECT_EQ(host.posted.back(), UWM_JOB_DONE);
    EXPECT_EQ(std::count(host.posted.begin(), host.posted.end(), UWM_JOB_PROGRESS), 2 * kSeconds);
    EXPECT_EQ(std::count(host.posted.begin(), host.posted.end(), UWM_JOB_ERROR), 0);
    CheckOutput(Out("J.avi"), {"PICT0003.AVI", "PICT0004.AVI"}, 640, 480, 640, 480, 1);
}

}  // namespace
