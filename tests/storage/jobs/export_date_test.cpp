// The date burnt into every line-doubled frame, whatever JPEG form the camera's recordings come
// in: a kxfixture card whose recordings are rewritten frame by frame by libjpeg's own cjpeg (4:4:4,
// 4:4:0, 4:1:1, grey and RGB pictures besides the camera's 4:2:2), one of them a copy of the first
// with its times, exported in one job as groups of one and of several recordings. Each output
// frame must show its own date text, as the overlay draws it, where the export puts it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>

extern "C" {
#include <libswscale/swscale.h>
}

#include "storage/ReaderTestUtil.h"
#include "storage/card/QDiskFileIO.h"
#include "storage/card/QDiskSystem.h"
#include "storage/codec/FFCodec.h"
#include "storage/jobs/ExportCardTest.h"
#include "storage/jobs/ExportJob.h"
#include "storage/overlay/COverlayController.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"

using namespace readertest;

namespace {

constexpr int kW = 720, kH = 240;
constexpr int kFrames = 60;  // two seconds of each recording
// Where the export puts the date of a 720-wide picture, in source pixels.
constexpr int kDateX = 420, kDateY = kH - 17;

// The text pixels of a date as the overlay draws them, and their outline.
class DateMask : public COverlayController {
public:
    explicit DateMask(const std::u16string& text) {
        SetPixelFormat(kPixelYuv422);
        SetText(text.data(), int32_t(text.size()), 0, 1);
        m_ok = Prepare(0);
    }
    bool Ok() const { return m_ok; }
    // 2 text, 1 outline (a background neighbour of a text pixel inside the mask), 0 neither.
    int Kind(int row, int column) const {
        if (IsText(row, column)) return 2;
        for (int r = std::max(row - 1, 0); r <= std::min(row + 1, MaskHeight() - 1); ++r)
            for (int c = std::max(column - 1, 0); c <= std::min(column + 1, MaskWidth() - 1); ++c)
                if (IsText(r, c)) return 1;
        return 0;
    }

private:
    bool m_ok = false;
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// The luma of a decoded picture, top-down, at its own size.
std::vector<uint8_t> LumaOf(const AVFrame* f) {
    std::vector<uint8_t> y(size_t(f->width) * f->height);
    for (int r = 0; r < f->height; ++r)
        std::memcpy(&y[size_t(r) * f->width], f->data[0] + r * f->linesize[0], f->width);
    return y;
}

// The picture as 8-bit RGB rows (a PPM body) for cjpeg.
std::string PpmOf(const AVFrame* f) {
    bool full = false;
    const AVPixelFormat format = PlainPixelFormat(AVPixelFormat(f->format), &full);
    SwsContext* sws = sws_getContext(f->width, f->height, format, f->width, f->height,
                                     AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    const int* cs = sws_getCoefficients(SWS_CS_DEFAULT);
    sws_setColorspaceDetails(sws, cs, full ? 1 : 0, cs, 1, 0, 1 << 16, 1 << 16);
    std::string ppm =
        "P6\n" + std::to_string(f->width) + " " + std::to_string(f->height) + "\n255\n";
    const size_t head = ppm.size();
    ppm.resize(head + size_t(f->width) * f->height * 3);
    uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(&ppm[head])};
    int ls[1] = {f->width * 3};
    sws_scale(sws, f->data, f->linesize, 0, f->height, dst, ls);
    sws_freeContext(sws);
    return ppm;
}

struct Form {
    const char* name;
    const char* options;  // cjpeg's
    AVPixelFormat decoded;
};

const Form kForms[] = {
    {"4:4:4", "-sample 1x1", AV_PIX_FMT_YUVJ444P},
    {"4:4:0", "-sample 1x2", AV_PIX_FMT_YUVJ440P},
    {"4:1:1", "-sample 4x1", AV_PIX_FMT_YUVJ411P},
    {"grey", "-grayscale", AV_PIX_FMT_GRAY8},
    {"RGB", "-rgb", AV_PIX_FMT_GBRP},
};

class ExportDate : public exporttest::CardSuite<ExportDate> {
protected:
    static void SetUpTestSuite() {
        const char* fixture = std::getenv("KXFIXTURE");
        if (!fixture) s_skip = "KXFIXTURE is not set";
        for (const char* tool : {"ffprobe", "cjpeg"})
            if (s_skip.empty() && !HaveTool(tool)) s_skip = std::string(tool) + " is not installed";
        DateMask probe(u"2015/03/01  10:00:00");
        if (s_skip.empty() && !probe.Ok()) s_skip = "no face for Arial";
        if (!s_skip.empty()) return;
        s_dir = new TempDir();
        s_card = (*s_dir / "card.img").string();
        RunCommand(std::string(fixture) + " card " + Quote(s_card) +
                       " --size-mib 2300 --seconds 2 --recordings 7 --width 720 --height 240"
                       " --channels 1 >/dev/null",
                   &s_status);
        if (s_status != 0) return;
        s_status = -1;
        Attach();
        // Recording 2 becomes recording 1 again, header, times and samples; then recordings 2 to
        // 6 are written anew in the other JPEG forms, 7 stays the camera's.
        if (!CopyRecording("PICT0001.AVI", "PICT0002.AVI")) return;
        for (int k = 0; k < 5; ++k)
            if (!Rewrite(exporttest::CardFileName(k + 2).c_str(), kForms[k])) return;
        s_status = 0;
    }
    void SetUp() override {
        CardSuite::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Attach();
        m_out = std::make_unique<TempDir>();
    }

    static void Attach() { exporttest::AttachCardImage(s_card); }
    static uint64_t AddressOf(const char* name) {
        QDiskFileIO file;
        if (!file.Open(name, "r")) return 0;
        return file.GetDeviceAddress();
    }
    static bool CopyRecording(const char* from, const char* to) {
        const uint64_t a = AddressOf(from), b = AddressOf(to);
        if (!a || !b) return false;
        std::vector<uint8_t> bytes(16u << 20);
        std::fstream card(s_card, std::ios::in | std::ios::out | std::ios::binary);
        card.seekg(std::streamoff(a));
        card.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        card.seekp(std::streamoff(b));
        card.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(card);
    }
    // Each frame of a card recording re-encoded by cjpeg in place, in its chunk's bytes (zeros
    // after the picture's end).
    static bool Rewrite(const char* name, const Form& form) {
        SCOPED_TRACE(name);
        KXCardAVICodec src;
        if (src.Open(name, true) != 0) return false;
        const uint64_t base = AddressOf(name);
        FFCodec codec;
        if (!codec.Decoder().Init(AV_CODEC_ID_MJPEG) || codec.Decoder().Open() != 0) return false;
        const std::string ppm = (*s_dir / "frame.ppm").string();
        const std::string jpg = (*s_dir / "frame.jpg").string();
        std::fstream card(s_card, std::ios::in | std::ios::out | std::ios::binary);
        const std::vector<AviIndexEntry> index = src.GetReadState()->index;
        AviChunk* chunk = nullptr;
        struct Free {
            KXCardAVICodec& src;
            AviChunk*& chunk;
            ~Free() { src.FreeChunk(chunk); }
        } freeChunk{src, chunk};
        for (uint32_t i = 0; i < index.size(); ++i) {
            if (!IsVideoChunkId(index[i].ckid)) continue;
            if (!src.ReadChunkDataByIndex(&chunk, i)) return false;
            AVFrame* f = codec.DecodeVideo(chunk->buffer, chunk->length);
            if (!f) return false;
            const std::string body = PpmOf(f);
            WriteAll(ppm, std::vector<uint8_t>(body.begin(), body.end()));
            std::vector<uint8_t> out;
            // The camera's pictures are small; the quality comes down until one fits its chunk.
            for (int quality : {90, 70, 50, 30, 20, 10, 5, 2, 1}) {
                int status = 0;
                RunCommand("cjpeg -baseline " + std::string(form.options) + " -quality " +
                               std::to_string(quality) + " -outfile " + Quote(jpg) + " " +
                               Quote(ppm),
                           &status);
                if (status != 0) return false;
                out = ReadAll(jpg);
                if (out.size() <= index[i].length) break;
            }
            if (out.empty() || out.size() > index[i].length) {
                ADD_FAILURE() << "frame " << i << ": " << out.size() << " bytes for "
                              << index[i].length;
                return false;
            }
            out.resize(index[i].length, 0);
            card.seekp(std::streamoff(base + index[i].offset + kCardMoviTypeOffset + 8));
            card.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
        }
        return bool(card);
    }

    static ExportGroup Group(std::initializer_list<int> numbers, const std::string& name) {
        return exporttest::CardGroup(numbers, name, 1, kW, kH);
    }
    std::string Out(const std::string& name) const { return (*m_out / name).string(); }

    static inline std::string s_card;
    std::unique_ptr<TempDir> m_out;
};

// Every frame of an output shows its date: the mask's text pixels bright and its outline dark
// in the doubled picture, where the plain doubling of the source frame shows neither.
void CheckDates(const std::string& path, const std::vector<std::string>& sources) {
    SCOPED_TRACE(path);
    KXAVICodec out;
    ASSERT_EQ(out.Open(path.c_str(), true), 0);
    uint32_t n = 0;
    KXAviHeader* h = out.ReadHeader(&n);
    ASSERT_NE(h, nullptr);
    const KXAviHeader header = *h;
    out.FreeData(h);

    std::vector<std::vector<uint8_t>> outFrames, srcFrames;
    VideoPicture* pic = nullptr;
    while (out.ReadVideo(&pic, 0))
        outFrames.emplace_back(pic->pData, pic->pData + pic->dwDataLength);
    out.FreeVideoFrame(pic);
    for (const std::string& s : sources) {
        KXCardAVICodec src;
        ASSERT_EQ(src.Open(s.c_str(), true), 0);
        pic = nullptr;
        while (src.ReadVideo(&pic, 0))
            srcFrames.emplace_back(pic->pData, pic->pData + pic->dwDataLength);
        src.FreeVideoFrame(pic);
    }
    ASSERT_EQ(outFrames.size(), srcFrames.size());
    ASSERT_EQ(outFrames.size(), kFrames * sources.size());

    FFCodec outCodec, srcCodec;
    ASSERT_NE(outCodec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(outCodec.Decoder().Open(), 0);
    ASSERT_NE(srcCodec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
    ASSERT_EQ(srcCodec.Decoder().Open(), 0);
    std::map<std::u16string, std::unique_ptr<DateMask>> masks;
    for (size_t i = 0; i < outFrames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        const std::u16string text = ExportDateText(header.date, uint32_t(i), header.fps);
        auto& mask = masks[text];
        if (!mask) mask = std::make_unique<DateMask>(text);
        ASSERT_TRUE(mask->Ok());

        AVFrame* o = outCodec.DecodeVideo(outFrames[i].data(), outFrames[i].size());
        ASSERT_NE(o, nullptr);
        ASSERT_EQ(o->width, kW);
        ASSERT_EQ(o->height, 2 * kH);
        const std::vector<uint8_t> got = LumaOf(o);
        // The source doubled without the text (luma only: the scaler's bicubic doubling).
        AVFrame* s = srcCodec.DecodeVideo(srcFrames[i].data(), srcFrames[i].size());
        ASSERT_NE(s, nullptr);
        FramePtr grey(av_frame_alloc());
        grey->format = AV_PIX_FMT_GRAY8;
        grey->width = kW;
        grey->height = 2 * kH;
        ASSERT_EQ(av_frame_get_buffer(grey.get(), 0), 0);
        const uint8_t* sy[1] = {s->data[0]};
        int sls[1] = {s->linesize[0]};
        bool full = false;
        PlainPixelFormat(AVPixelFormat(s->format), &full);
        if (s->format == AV_PIX_FMT_GBRP) {
            // RGB: its luma through the scaler's own conversion.
            SwsContext* toY = sws_getContext(kW, kH, AV_PIX_FMT_GBRP, kW, 2 * kH, AV_PIX_FMT_GRAY8,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_scale(toY, s->data, s->linesize, 0, kH, grey->data, grey->linesize);
            sws_freeContext(toY);
        } else {
            SwsContext* dbl = sws_getContext(kW, kH, AV_PIX_FMT_GRAY8, kW, 2 * kH, AV_PIX_FMT_GRAY8,
                                             SWS_BICUBIC, nullptr, nullptr, nullptr);
            sws_scale(dbl, sy, sls, 0, kH, grey->data, grey->linesize);
            sws_freeContext(dbl);
        }
        const std::vector<uint8_t> plain = LumaOf(grey.get());

        // Mean luma over the mask's text pixels and over its outline, in both doubled rows.
        auto contrast = [&](const std::vector<uint8_t>& y) {
            double text = 0, rim = 0;
            int nt = 0, nr = 0;
            for (int r = 0; r < mask->MaskHeight() && kDateY + r < kH; ++r)
                for (int c = 0; c < mask->MaskWidth() && kDateX + c < kW; ++c) {
                    const int kind = mask->Kind(r, c);
                    if (!kind) continue;
                    for (int d : {0, 1}) {
                        const double v = y[size_t(2 * (kDateY + r) + d) * kW + kDateX + c];
                        (kind == 2 ? text : rim) += v;
                        (kind == 2 ? nt : nr)++;
                    }
                }
            return nt && nr ? text / nt - rim / nr : 0.0;
        };
        EXPECT_GT(contrast(got), 120.0);
        EXPECT_LT(std::abs(contrast(plain)), 40.0);
        // Away from the date the frame is the source's doubling.
        double outside = 0;
        int count = 0;
        for (int y = 0; y < 2 * kDateY - 8; y += 3)
            for (int x = 0; x < kW; x += 3) {
                outside += std::abs(int(got[size_t(y) * kW + x]) - plain[size_t(y) * kW + x]);
                ++count;
            }
        EXPECT_LT(outside / count, 3.0);
    }
}

TEST_F(ExportDate, EveryRecordingOfAJobCarriesItsDateInEveryJpegForm) {
    // The decoder really gives the forms the card now holds.
    {
        FFCodec codec;
        ASSERT_NE(codec.Decoder().Init(AV_CODEC_ID_MJPEG), nullptr);
        ASSERT_EQ(codec.Decoder().Open(), 0);
        for (int k = 0; k < 5; ++k) {
            KXCardAVICodec src;
            ASSERT_EQ(src.Open(exporttest::CardFileName(k + 2).c_str(), true), 0);
            VideoPicture* pic = nullptr;
            ASSERT_TRUE(src.ReadVideo(&pic, 0));
            AVFrame* f = codec.DecodeVideo(pic->pData, pic->dwDataLength);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->format, kForms[k].decoded) << kForms[k].name;
            src.FreeVideoFrame(pic);
        }
    }
    // Recordings 1 and 2 have the same header: their times repeat. One job: each recording as a
    // group of its own, then groups of several.
    std::vector<ExportGroup> job;
    for (int k = 1; k <= 7; ++k) job.push_back(Group({k}, Out("S" + std::to_string(k))));
    job.push_back(Group({1, 2}, Out("P12")));
    job.push_back(Group({3, 4, 5, 6, 7}, Out("P3")));
    std::vector<std::string> outputs;
    ExportOptions o;
    o.outputs = &outputs;
    ASSERT_EQ(ExportGroups(job, o), ExportResult::Done);
    ASSERT_EQ(outputs.size(), job.size());
    for (int k = 1; k <= 7; ++k)
        CheckDates(Out("S" + std::to_string(k) + ".avi"), {exporttest::CardFileName(k)});
    CheckDates(Out("P12.avi"), {"PICT0001.AVI", "PICT0002.AVI"});
    CheckDates(Out("P3.avi"),
               {"PICT0003.AVI", "PICT0004.AVI", "PICT0005.AVI", "PICT0006.AVI", "PICT0007.AVI"});
    // Times that repeat give the same texts: the first recording's output and its copy's.
    KXAVICodec a, b;
    ASSERT_EQ(a.Open(Out("S1.avi").c_str(), true), 0);
    ASSERT_EQ(b.Open(Out("S2.avi").c_str(), true), 0);
    uint32_t n = 0;
    KXAviHeader* ha = a.ReadHeader(&n);
    KXAviHeader* hb = b.ReadHeader(&n);
    ASSERT_TRUE(ha && hb);
    EXPECT_EQ(std::memcmp(ha->date, hb->date, 6), 0);
    a.FreeData(ha);
    b.FreeData(hb);
}

}  // namespace
