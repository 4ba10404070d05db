#include "storage/jobs/ExportJob.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "platform/DebugLog.h"
#include "platform/MessageBox.h"
#include "platform/TextConv.h"
#include "platform/UiText.h"
#include "storage/codec/FFCodec.h"
#include "storage/codec/ImaAdpcm.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/overlay/COverlayController.h"
#include "storage/overlay/PixelWriters.h"
#include "storage/overlay/TextOverlay.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"
#include "storage/stream/LittleEndian.h"

namespace {

constexpr int kFilesPerOutput = 14;
// Samples carry 16-bit frame numbers: an output holds frames 0 .. 65534 at most, so that every
// frame number, and the count, stays below 65,536.
constexpr uint32_t kMaxOutputFrames = 65535;
// What the encoder is offered for one frame (the job's work buffer).
constexpr size_t kWorkBufferBytes = 2359288;
constexpr uint32_t kDefaultFps = 30;
constexpr int kLineDoubleQuantiser = 3;
constexpr int kHalfFrameQuantiser = 1;
constexpr int kHalfWidth = 640;
// The encoder works on a picture whose rows are laid out as its own (64-byte multiples) in
// place; one laid out otherwise it copies first.
constexpr int kScaledRowAlign = 64;

enum class Pipeline { Copy, LineDouble, HalfFrame };

// The sound of a source as the output carries it.
struct SoundForm {
    bool present = false;
    bool adpcm = false;  // converted to 16-bit mono PCM
    uint16_t blockAlign = 0;
    uint32_t code = AC_NONE;  // output audio code
    uint32_t rate = 0;        // output sample rate
    bool operator==(const SoundForm& o) const {
        return present == o.present && adpcm == o.adpcm && blockAlign == o.blockAlign &&
               code == o.code && rate == o.rate;
    }
};

// A source recording opened in the codec object of its kind.
constexpr uint32_t kSourceReadAhead = 1u << 20;

struct OpenedSource {
    std::unique_ptr<KXCardAVICodec> card;
    std::unique_ptr<KXAVICodec> pc;
    AVIDec* dec = nullptr;
    KXCodecInstance* priv = nullptr;

    bool Open(const ExportSource& s, uint16_t oemCode) {
        if (s.onCard) {
            card = std::make_unique<KXCardAVICodec>();
            // The export reads each recording from end to end: large reads cost a card far
            // less than one request per chunk.
            card->SetReadAhead(kSourceReadAhead);
            dec = card.get();
            priv = card.get();
        } else {
            pc = std::make_unique<KXAVICodec>();
            pc->SetOemCode(oemCode);
            dec = pc.get();
            priv = pc.get();
        }
        return dec->Open(s.path.c_str(), true) == 0;
    }
};

// What the export needs to know of a file before it decides where the file goes.
struct FilePlan {
    size_t file = 0;
    uint32_t width = 0, height = 0;
    uint32_t frames = 0;  // video entries of the index
    int frameRate = 0;
    Pipeline pipeline = Pipeline::Copy;
    SoundForm sound;
};

Pipeline PipelineFor(uint32_t w, uint32_t h, int choice) {
    if ((w == 720 || w == 1440) && (h == 240 || h == 288)) return Pipeline::LineDouble;
    if (w == 1280 && h == 480 && (choice == 1 || choice == 2)) return Pipeline::HalfFrame;
    return Pipeline::Copy;
}

SoundForm SoundOf(const AviWaveFormat* w) {
    SoundForm s;
    if (!w || w->formatTag == 0) return s;
    if (w->formatTag == kWaveFormatImaAdpcm && w->channels == 1 && w->blockAlign >= 5) {
        // The camera declares a nominal rate; a second of its sound is a whole number of blocks,
        // and the samples those blocks hold make the true rate (16160 for 16000, 8080 for 8000).
        const uint32_t perBlock = 2u * w->blockAlign - 7;
        const uint32_t blocks = std::max<uint32_t>(1, (w->samplesPerSec + perBlock / 2) / perBlock);
        s.present = true;
        s.adpcm = true;
        s.blockAlign = w->blockAlign;
        s.code = AC_S16_MONO;
        s.rate = blocks * perBlock;
        return s;
    }
    const uint32_t code = AudioCodeFromWave(w->formatTag, w->bitsPerSample, w->channels);
    if (w->formatTag == kWaveFormatPcm && AudioBits(code) != 0) {
        s.present = true;
        s.code = code;
        s.rate = w->samplesPerSec;
    }
    return s;
}

bool PlanFile(const ExportSource& src, size_t file, int choice, uint16_t oemCode, FilePlan* plan) {
    OpenedSource o;
    if (!o.Open(src, oemCode)) {
        kxp::DebugPrint("CSourceBoxCtx:: media_codec %zu == NULL\n", file);
        return false;
    }
    const AviReadState* st = o.dec->GetReadState();
    const VideoFormatInfo* vf = o.dec->GetVideoFormat();
    if (!st || st->index.empty()) {
        kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - Index Table Error \n");
        return false;
    }
    if (!vf || (vf->dwCode != VC_MJPEG && vf->dwCode != VC_JPEG)) {
        kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - %s is not MJPEG \n", src.path.c_str());
        return false;
    }
    plan->file = file;
    plan->width = vf->dwWidth;
    plan->height = vf->dwHeight;
    plan->frames = 0;
    for (const AviIndexEntry& e : st->index)
        if (IsVideoChunkId(e.ckid)) plan->frames++;
    plan->frameRate = o.dec->GetFrameRate();
    plan->pipeline = PipelineFor(plan->width, plan->height, choice);
    plan->sound = SoundOf(o.dec->GetWaveFormat());
    return true;
}

// Whether a file may join an output that holds these files already.
bool FitsOutput(const std::vector<FilePlan>& out, uint32_t frames, const FilePlan& next) {
    if (out.empty()) return true;
    const FilePlan& first = out.front();
    return out.size() < size_t(kFilesPerOutput) && first.width == next.width &&
           first.height == next.height && first.pipeline == next.pipeline &&
           first.sound == next.sound && uint64_t(frames) + next.frames <= kMaxOutputFrames;
}

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// The format the scaler reads a decoded picture as, and whether its samples are full range: the
// JPEG forms, and grey pictures, which JPEG (and the scaler, left to itself) takes as full range
// whatever the decoder marks.
AVPixelFormat ScalerSourceOf(const AVFrame* f, bool* fullRange) {
    const AVPixelFormat plain = PlainPixelFormat(AVPixelFormat(f->format), fullRange);
    if (plain == AV_PIX_FMT_GRAY8 || f->color_range == AVCOL_RANGE_JPEG) *fullRange = true;
    return plain;
}

// The fixed JFIF APP0 that the first half frame of an output carries.
constexpr uint8_t kJfifHead[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                   0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

// Puts SOI and the JFIF APP0 in place of SOI and the encoder's first APPn or comment segment.
std::vector<uint8_t> WithJfifHead(const uint8_t* data, size_t n) {
    size_t rest = 2;
    if (n >= 6 && data[2] == 0xFF && ((data[3] & 0xF0) == 0xE0 || data[3] == 0xFE)) {
        const size_t seg = 2 + ((size_t(data[4]) << 8) | data[5]);
        if (2 + seg <= n) rest = 2 + seg;
    }
    std::vector<uint8_t> out(kJfifHead, kJfifHead + sizeof kJfifHead);
    if (n > rest) out.insert(out.end(), data + rest, data + n);
    return out;
}

bool RemoveOutput(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - remove %s failed: %s \n", path.c_str(),
                    std::strerror(errno));
    return false;
}

// One output file being written.
class OutputWriter {
public:
    OutputWriter(const ExportGroup& group, const std::vector<FilePlan>& files, std::string path,
                 ExportOptions& options)
        : m_group(group), m_files(files), m_path(std::move(path)), m_options(options) {}
    ~OutputWriter() { Fail(ExportResult::Stopped); }

    ExportResult Run();

private:
    bool Running() const { return !m_options.running || m_options.running(); }
    ExportResult Open(OpenedSource& first);
    ExportResult SetUpCodec();
    ExportResult WriteFile(const FilePlan& plan, OpenedSource& src);
    ExportResult Finalise();
    ExportResult Fail(ExportResult r);
    bool WriteAudio(const AviChunk& c, const AviIndexEntry& e);
    // The frame of one video chunk: the chunk's own bytes when they are copied, else the
    // encoded frame in the work buffer (or m_jfifFrame); false when it does not decode.
    bool BuildFrame(const uint8_t* data, uint32_t n, const uint8_t** frame, uint32_t* length);
    bool WriteFrame(const uint8_t* frame, uint32_t length);
    bool DrawDate(AVFrame* f);
    bool ToEncoderFormat(AVFrame* f, int width, int height, AVFrame** out);
    bool ToDrawable(AVFrame* f, AVFrame** out);
    bool ScaledWritable();
    // The picture before, in place of one that cannot be read or decoded.
    bool RepeatPicture();
    void AppendSamples(OpenedSource& src, const std::vector<uint32_t>& map, bool first);

    const ExportGroup& m_group;
    const std::vector<FilePlan>& m_files;
    std::string m_path;
    ExportOptions& m_options;

    KXAVICodec m_out;
    KXAviHeader m_header{};
    uint16_t m_oemCode = 0;
    Pipeline m_pipeline = Pipeline::Copy;
    SoundForm m_sound;
    uint32_t m_width = 0, m_height = 0, m_outWidth = 0, m_outHeight = 0;
    uint32_t m_fps = kDefaultFps;
    uint32_t m_frames = 0;  // j: frames written into this output
    bool m_anyVideo = false;
    bool m_created = false;  // this run made the file at m_path
    // The frame written last, kept only where the writer cannot repeat it by its index.
    std::vector<uint8_t> m_lastFrame;
    std::vector<uint8_t> m_jfifFrame;
    // The date's masks, kept while the text and the picture size stay the same.
    std::vector<std::unique_ptr<COverlayController>> m_dateOverlays;
    std::u16string m_dateText;
    int m_dateWidth = 0, m_dateHeight = 0;

    FFCodec m_codec;
    FramePtr m_scaled;  // the line-doubled or converted picture
    std::unique_ptr<SwsContext, SwsDeleter> m_sws;
    FramePtr m_drawable;  // a picture of another format, at its own size, to draw the date on
    std::unique_ptr<SwsContext, SwsDeleter> m_drawableSws;
    bool m_swsFullRange = false;
    std::vector<uint8_t> m_work;
    std::vector<uint8_t> m_pcm;

    std::vector<uint8_t> m_gps, m_gsensor, m_iq;
    GSensorHeader m_gsensorHeader{};
};

// A half-written output is not left behind looking like a finished one.
ExportResult OutputWriter::Fail(ExportResult r) {
    if (m_out.AVIEnc::IsOpen()) m_out.AVIEnc::Close();
    if (m_created && !RemoveOutput(m_path)) r = ExportResult::WriteFailed;
    m_created = false;
    return r;
}

ExportResult OutputWriter::SetUpCodec() {
    if (m_pipeline == Pipeline::Copy) return ExportResult::Done;
    if (!m_codec.Decoder().Init(AV_CODEC_ID_MJPEG)) {
        kxp::DebugPrint("CSourceBoxCtx: Init FFDecoder Failed \n");
        return ExportResult::CodecFailed;
    }
    if (m_codec.Decoder().Open() != 0) {
        kxp::DebugPrint("CSourceBoxCtx: Open FFDecoder Failed \n");
        return ExportResult::CodecFailed;
    }
    if (!m_codec.Encoder().Init(AV_CODEC_ID_MJPEG)) {
        kxp::DebugPrint("CSourceBoxCtx: Init FFEncoder Failed \n");
        return ExportResult::CodecFailed;
    }
    m_codec.Encoder().SetJpegSettings(
        int(m_outWidth), int(m_outHeight),
        m_pipeline == Pipeline::LineDouble ? kLineDoubleQuantiser : kHalfFrameQuantiser);
    if (m_codec.Encoder().Open() != 0) {
        kxp::DebugPrint("CSourceBoxCtx: Open FFEncoder Failed \n");
        return ExportResult::CodecFailed;
    }
    m_scaled.reset(av_frame_alloc());
    if (m_scaled) {
        m_scaled->format = AV_PIX_FMT_YUVJ422P;
        m_scaled->width = int(m_outWidth);
        m_scaled->height = int(m_outHeight);
    }
    if (!m_scaled || av_frame_get_buffer(m_scaled.get(), kScaledRowAlign) != 0) {
        kxp::DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return ExportResult::CodecFailed;
    }
    return ExportResult::Done;
}

ExportResult OutputWriter::Open(OpenedSource& first) {
    const FilePlan& p = m_files.front();
    m_width = p.width;
    m_height = p.height;
    m_pipeline = p.pipeline;
    m_sound = p.sound;
    m_outWidth = m_width;
    m_outHeight = m_height;
    if (m_pipeline == Pipeline::LineDouble) m_outHeight = 2 * m_height;
    if (m_pipeline == Pipeline::HalfFrame) m_outWidth = kHalfWidth;
    m_work.resize(kWorkBufferBytes);
    if (ExportResult r = SetUpCodec(); r != ExportResult::Done) return r;

    // The source's header, with what belongs to the card entry taken out.
    std::memcpy(m_header.version, kKxHeaderVersion, sizeof m_header.version);
    uint32_t n = 0;
    if (KXAviHeader* h = first.priv->ReadHeader(&n)) {
        auto* dst = reinterpret_cast<uint8_t*>(&m_header);
        std::memcpy(dst + 4, reinterpret_cast<const uint8_t*>(h) + 4, 32);
        dst[16] = 0;
        m_header.oemCode = h->oemCode;
        m_header.flags = h->flags;
        const AviReadState* st = first.dec->GetReadState();
        if (st && st->topId == kFccQIFF) m_oemCode = uint16_t(h->oemCode);
        first.priv->FreeData(h);
    }
    m_fps = m_header.fps ? m_header.fps : p.frameRate > 0 ? uint32_t(p.frameRate) : kDefaultFps;
    m_header.fps = uint8_t(std::min<uint32_t>(m_fps, 255));
    // The list refuses PC files of the two-channel code, and a re-encoded output has another
    // size than its source: the code follows the output, and a size without a code of its own
    // goes into the header's size words.
    const uint8_t code = ResolutionCode(m_outWidth, m_outHeight);
    if (code != 0 && code != 5) {
        m_header.resolution = code;
        m_header.zero4 = 0;
    } else {
        m_header.resolution = 0;
        m_header.zero4 = 4;
        StoreLe16(uint16_t(m_outWidth), m_header.reserved5);
        StoreLe16(uint16_t(m_outHeight), m_header.reserved5 + 2);
    }
    m_header.attributes = 0;
    m_header.broken = 0;

    const VideoFormatInfo video{VC_MJPEG, m_outWidth, m_outHeight, 0};
    const AviCodecInfo codec{kFccMJPG, kFccMJPG, 3};
    const AudioFormatInfo audio{m_sound.code, m_sound.rate};
    const AviCryptInfo* crypt = m_options.crypt && m_options.crypt->nType == int32_t(kCipherRc5)
                                    ? m_options.crypt
                                    : nullptr;
    const int rate = p.frameRate > 0 ? p.frameRate : int(m_fps);
    // A failed write anywhere gives up the whole output, so the writes need not reach the file
    // one by one (a failure shows at the latest when the output is closed).
    m_out.SetWriteBehind(true);
    if (m_options.extensionThreshold != 0)
        m_out.SetExtensionThreshold(m_options.extensionThreshold);
    if (m_out.AVIEnc::Open(m_path.c_str(), 0, &video, &codec, rate,
                           m_sound.present ? &audio : nullptr, 0, crypt) != 0) {
        kxp::DebugPrint("CSourceBoxCtx: AVIFileOpen %s Failed \n", m_path.c_str());
        return ExportResult::OpenFailed;
    }
    m_created = true;
    return ExportResult::Done;
}

bool OutputWriter::DrawDate(AVFrame* f) {
    const std::u16string text = ExportDateText(m_header.date, m_frames, m_fps);
    // The date changes once a second: its masks are drawn again only when the text or the
    // picture changes, and burnt into every frame.
    if (text != m_dateText || f->width != m_dateWidth || f->height != m_dateHeight ||
        m_dateOverlays.empty()) {
        static constexpr uint8_t kWhite[3] = {255, 128, 128};
        static constexpr uint8_t kBlack[3] = {0, 128, 128};
        const int y = f->height - 17;
        std::vector<int> xs;
        if (f->width == 1440) {
            xs = {1140, 420};  // two channels side by side, each with its own date
        } else {
            xs = {f->width == 720 ? 420 : f->width - 300};
        }
        m_dateOverlays.clear();
        m_dateText.clear();
        for (int x : xs) {
            COverlayController* ov = nullptr;
            if (!OverlayCreate(&ov)) return false;
            m_dateOverlays.emplace_back(ov);
            OverlaySetFormat(ov, f->width, f->height, 16, kPixelYuv422);
            OverlaySetText(ov, text, kWhite, x, y, 1, kBlack, 0);
            if (!ov->Prepare(0)) {
                m_dateOverlays.clear();
                return false;
            }
        }
        m_dateText = text;
        m_dateWidth = f->width;
        m_dateHeight = f->height;
    }
    bool drawn = true;
    for (const auto& ov : m_dateOverlays) drawn = ov->ProcessPlanar(OverlayFrameOf(f)) && drawn;
    return drawn;
}

bool OutputWriter::ScaledWritable() {
    AVFrame* f = m_scaled.get();
    if (av_frame_is_writable(f)) return true;
    // The encoder still holds the picture before: the scaler fills every byte of a fresh one,
    // so nothing is copied into it.
    const int format = f->format, width = f->width, height = f->height;
    av_frame_unref(f);
    f->format = format;
    f->width = width;
    f->height = height;
    return av_frame_get_buffer(f, kScaledRowAlign) == 0;
}

bool OutputWriter::ToEncoderFormat(AVFrame* f, int width, int height, AVFrame** out) {
    // The scaler takes the full-range JPEG formats as their plain forms with full range set.
    bool fullRange = false;
    const AVPixelFormat src = ScalerSourceOf(f, &fullRange);
    SwsContext* before = m_sws.get();
    m_sws.release();
    m_sws.reset(sws_getCachedContext(before, width, height, src, int(m_outWidth), int(m_outHeight),
                                     AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!m_sws || !ScaledWritable()) return false;
    if (m_sws.get() != before || fullRange != m_swsFullRange) {
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m_sws.get(), coefficients, fullRange ? 1 : 0, coefficients, 1, 0,
                                 1 << 16, 1 << 16);
        m_swsFullRange = fullRange;
    }
    if (sws_scale(m_sws.get(), f->data, f->linesize, 0, height, m_scaled->data,
                  m_scaled->linesize) != int(m_outHeight))
        return false;
    *out = m_scaled.get();
    return true;
}

bool OutputWriter::ToDrawable(AVFrame* f, AVFrame** out) {
    bool fullRange = false;
    const AVPixelFormat src = ScalerSourceOf(f, &fullRange);
    SwsContext* before = m_drawableSws.get();
    m_drawableSws.release();
    m_drawableSws.reset(sws_getCachedContext(before, f->width, f->height, src, f->width, f->height,
                                             AV_PIX_FMT_YUV422P, SWS_BICUBIC, nullptr, nullptr,
                                             nullptr));
    if (!m_drawableSws) return false;
    if (m_drawableSws.get() != before) {
        // RGB pictures take the same matrix as YUV ones would: full-range output, as JPEG's.
        const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
        sws_setColorspaceDetails(m_drawableSws.get(), coefficients, fullRange ? 1 : 0, coefficients,
                                 1, 0, 1 << 16, 1 << 16);
    }
    if (!m_drawable || m_drawable->width != f->width || m_drawable->height != f->height) {
        m_drawable.reset(av_frame_alloc());
        if (!m_drawable) return false;
        m_drawable->format = AV_PIX_FMT_YUVJ422P;
        m_drawable->width = f->width;
        m_drawable->height = f->height;
        if (av_frame_get_buffer(m_drawable.get(), kScaledRowAlign) != 0) return false;
    }
    if (sws_scale(m_drawableSws.get(), f->data, f->linesize, 0, f->height, m_drawable->data,
                  m_drawable->linesize) != f->height)
        return false;
    *out = m_drawable.get();
    return true;
}

bool OutputWriter::BuildFrame(const uint8_t* data, uint32_t n, const uint8_t** frame,
                              uint32_t* length) {
    if (m_pipeline == Pipeline::Copy) {
        *frame = data;
        *length = n;
        return true;
    }
    AVFrame* f = m_codec.DecodeVideo(data, n);
    if (!f || uint32_t(f->width) != m_width || uint32_t(f->height) != m_height) {
        kxp::DebugPrint("FATSaveByGroup - ffcodec.DecodeVideo failed \n");
        return false;
    }
    AVFrame* pic = nullptr;
    if (m_pipeline == Pipeline::LineDouble) {
        // A picture the overlay cannot draw into (RGB or deeper samples, as some JPEG writers
        // give) first becomes 4:2:2 at its own size: every doubled frame carries the date.
        if (!OverlayFrameOf(f).data[0] && !ToDrawable(f, &f)) return false;
        DrawDate(f);
        if (!ToEncoderFormat(f, f->width, f->height, &pic)) return false;
    } else {
        const int left = m_options.channelChoice == 2 ? kHalfWidth : 0;
        AVFrame* crop = m_codec.CropPicture(f, 0, left);
        if (!crop) return false;
        crop->width = kHalfWidth;
        crop->height = f->height;
        if (crop->format == AV_PIX_FMT_YUVJ422P) {
            pic = crop;
        } else if (!ToEncoderFormat(crop, kHalfWidth, f->height, &pic)) {
            return false;
        }
        pic->pict_type = AV_PICTURE_TYPE_I;
        pic->pts = m_frames;
    }
    const int len = m_codec.Encoder().EncodeVideo(pic, m_work.data(), int(m_work.size()));
    if (len <= 0) return false;
    if (m_pipeline == Pipeline::HalfFrame && m_frames == 0) {
        m_jfifFrame = WithJfifHead(m_work.data(), size_t(len));
        *frame = m_jfifFrame.data();
        *length = uint32_t(m_jfifFrame.size());
    } else {
        *frame = m_work.data();
        *length = uint32_t(len);
    }
    return true;
}

bool OutputWriter::WriteFrame(const uint8_t* frame, uint32_t length) {
    if (m_out.WriteVideoData(frame, length) != 0) return false;
    // Inside the first form a lost picture is repeated by its index entry; past it the bytes
    // have to go again.
    if (m_out.InExtensionForm()) m_lastFrame.assign(frame, frame + length);
    return true;
}

bool OutputWriter::RepeatPicture() {
    // Past the first RIFF form there is no index entry to repeat: the frame goes again.
    if (m_anyVideo)
        return m_out.WriteDummyVideo() == 0 ||
               m_out.WriteVideoData(m_lastFrame.data(), uint32_t(m_lastFrame.size())) == 0;
    // Nothing to repeat yet: a black picture of the output's size.
    FFEncoder enc;
    if (!enc.Init(AV_CODEC_ID_MJPEG)) return false;
    enc.SetJpegSettings(int(m_outWidth), int(m_outHeight), kLineDoubleQuantiser);
    FramePtr black(av_frame_alloc());
    if (!black || enc.Open() != 0) return false;
    black->format = AV_PIX_FMT_YUVJ422P;
    black->width = int(m_outWidth);
    black->height = int(m_outHeight);
    if (av_frame_get_buffer(black.get(), 0) != 0) return false;
    for (int p = 0; p < 3; ++p) {
        const int rows = black->height;
        std::memset(black->data[p], p == 0 ? 0 : 128, size_t(black->linesize[p]) * rows);
    }
    std::vector<uint8_t> buf(size_t(m_outWidth) * m_outHeight * 3 + 4096);
    const int len = enc.EncodeVideo(black.get(), buf.data(), int(buf.size()));
    if (len <= 0) return false;
    m_lastFrame.assign(buf.begin(), buf.begin() + len);
    return m_out.WriteVideoData(m_lastFrame.data(), uint32_t(len)) == 0;
}

bool OutputWriter::WriteAudio(const AviChunk& c, const AviIndexEntry&) {
    const uint8_t* priv = c.trailerLength ? c.buffer + c.length : nullptr;
    if (!m_sound.adpcm) return m_out.WriteAudioData(c.buffer, c.length, priv, c.trailerLength) == 0;
    const uint32_t blocks = c.length / m_sound.blockAlign;
    const uint32_t bytes = blocks * (2u * m_sound.blockAlign - 7) * 2;
    if (m_pcm.size() < bytes) m_pcm.resize(bytes);
    const int n = ImaAdpcmConvert(c.buffer, m_pcm.data(), IMA_OP_DECODE_MONO, c.length,
                                  m_sound.blockAlign, true, false, nullptr, bytes);
    if (uint32_t(n) != bytes) {
        // What did not convert is silence.
        const uint32_t done = n > 0 ? std::min(uint32_t(n), bytes) : 0;
        std::memset(m_pcm.data() + done, 0, bytes - done);
        kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 -audio size != %u  at frame index %u \n",
                        bytes, m_frames);
    }
    return m_out.WriteAudioData(m_pcm.data(), bytes, priv, c.trailerLength) == 0;
}

void OutputWriter::AppendSamples(OpenedSource& src, const std::vector<uint32_t>& map, bool first) {
    // Samples keep the picture they belong to: a source frame number turns into the output's
    // number of that same picture, and a sample past the file's frames is dropped rather than
    // put on the next file's pictures.
    auto renumber = [&](const uint8_t* data, uint32_t n, uint32_t size, bool endsAtZero,
                        std::vector<uint8_t>* out) {
        for (uint32_t i = 0; data && i + size <= n; i += size) {
            const uint16_t frame = LoadLe16(data + i);
            if (endsAtZero && i > 0 && frame == 0) break;
            if (frame >= map.size()) continue;
            const size_t at = out->size();
            out->insert(out->end(), data + i, data + i + size);
            StoreLe16(uint16_t(map[frame]), out->data() + at);
        }
    };
    uint32_t n = 0;
    GpsRecord* gps = src.priv->ReadGpsData(&n);
    renumber(reinterpret_cast<const uint8_t*>(gps), n, sizeof(GpsRecord), false, &m_gps);
    src.priv->FreeData(gps);
    GSensorHeader gh{};
    GSENSOR_VALENTRY* gs = src.priv->ReadGSensorData(&n, &gh);
    renumber(reinterpret_cast<const uint8_t*>(gs), n, sizeof(GSENSOR_VALENTRY), false, &m_gsensor);
    src.priv->FreeData(gs);
    // The player scales the axis values by these gain steps.
    if (first) std::memcpy(m_gsensorHeader.axis, gh.axis, sizeof gh.axis);
    IqHeader ih{};
    pack_iq_info2* iq = src.priv->ReadIqData(&n, &ih);
    renumber(reinterpret_cast<const uint8_t*>(iq), n, sizeof(pack_iq_info2), true, &m_iq);
    src.priv->FreeData(iq);
}

ExportResult OutputWriter::WriteFile(const FilePlan& plan, OpenedSource& src) {
    kxp::DebugPrint("FATSaveByGroup - Check AVI ... \n");
    const AviReadState* st = src.dec->GetReadState();
    const std::vector<AviIndexEntry>& index = st->index;
    std::vector<uint32_t> map;  // source frame -> output frame
    map.reserve(plan.frames);
    AviChunk* chunk = nullptr;
    ExportResult result = ExportResult::Done;
    for (uint32_t i = 0; i < index.size() && result == ExportResult::Done; ++i) {
        if (!Running()) {
            kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2  Stop...\n");
            result = ExportResult::Stopped;
            break;
        }
        const AviIndexEntry& e = index[i];
        const bool video = IsVideoChunkId(e.ckid);
        bool ok = true;
        // A single file longer than an output can number: its tail is left out.
        if (video && m_frames >= kMaxOutputFrames) continue;
        if (video && i > 0 && e.offset == index[i - 1].offset) {
            ok = RepeatPicture();
            kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - WriteDummyVideo at frame index %u\n",
                            m_frames);
        } else if (!src.dec->ReadChunkDataByIndex(&chunk, i)) {
            kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - ReadChunkDataByIndex == NULL \n");
            // A picture that cannot be read keeps its place, so the samples after it stay on
            // their pictures.
            if (video) ok = RepeatPicture();
            if (!video && e.ckid == kFcc01wb && m_sound.present) {
                AviChunk silent{kFcc01wb, 0, nullptr, 0, 0};
                std::vector<uint8_t> zeros(e.length < (1u << 20) ? e.length : 0, 0);
                if (!m_sound.adpcm) {
                    silent.buffer = zeros.data();
                    silent.length = uint32_t(zeros.size());
                    ok = WriteAudio(silent, e);
                } else {
                    const uint32_t blocks = uint32_t(zeros.size()) / m_sound.blockAlign;
                    std::vector<uint8_t> pcm(blocks * (2u * m_sound.blockAlign - 7) * 2, 0);
                    ok = m_out.WriteAudioData(pcm.data(), uint32_t(pcm.size()), nullptr, 0) == 0;
                }
                if (ok && m_options.progress) m_options.progress();
            }
        } else if (chunk->fourcc == kFcc01wb) {
            if (m_sound.present) {
                ok = WriteAudio(*chunk, e);
                if (ok && m_options.progress) m_options.progress();
            }
        } else if (IsVideoChunkId(chunk->fourcc)) {
            const uint8_t* frame = nullptr;
            uint32_t length = 0;
            if (BuildFrame(chunk->buffer, chunk->length, &frame, &length)) {
                ok = WriteFrame(frame, length);
            } else {
                // Interrupted recordings end in a cut frame: the picture before stands in.
                ok = RepeatPicture();
            }
        } else {
            kxp::DebugPrint("FATSaveByGroup -data error index %u \n", m_frames);
            continue;
        }
        if (!ok) {
            kxp::DebugPrint("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
            result = ExportResult::WriteFailed;
            break;
        }
        if (video) {
            m_anyVideo = true;
            map.push_back(m_frames++);
        }
    }
    src.dec->FreeChunk(chunk);
    if (result == ExportResult::Done) AppendSamples(src, map, &plan == &m_files.front());
    return result;
}

ExportResult OutputWriter::Finalise() {
    bool ok = m_out.FlushIndex() == 0;
    if (ok && !m_gps.empty()) ok = m_out.WriteGpsData(m_gps.data(), uint32_t(m_gps.size())) == 0;
    if (ok && !m_gsensor.empty()) {
        m_gsensorHeader.length = uint32_t(m_gsensor.size());
        ok = m_out.WriteGSensorData(m_gsensor.data(), uint32_t(m_gsensor.size()),
                                    &m_gsensorHeader) == 0;
    }
    if (ok && !m_iq.empty()) {
        const IqHeader zero{};
        ok = m_out.WriteIqData(m_iq.data(), uint32_t(m_iq.size()), &zero) == 0;
    }
    m_header.totalFrames = m_frames;
    if (ok) ok = m_out.WriteHeader(m_header, m_oemCode) == 0;
    const bool closed = m_out.AVIEnc::Close() == 0;
    if (!ok || !closed) {
        kxp::DebugPrint("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
        return Fail(ExportResult::WriteFailed);
    }
    m_created = false;  // finished: it stays
    return ExportResult::Done;
}

ExportResult OutputWriter::Run() {
    bool opened = false;
    for (const FilePlan& plan : m_files) {
        if (!Running()) {
            kxp::DebugPrint("FATSaveByGroup - !m_running 1\n");
            return Fail(ExportResult::Stopped);
        }
        OpenedSource src;
        if (!src.Open(m_group.files[plan.file], m_options.oemCode)) {
            // It opened when the job was planned: the card went away.
            kxp::DebugPrint("CSourceBoxCtx:: media_codec %zu == NULL\n", plan.file);
            return Fail(ExportResult::OpenFailed);
        }
        if (!opened) {
            if (ExportResult r = Open(src); r != ExportResult::Done) return Fail(r);
            opened = true;
        }
        if (ExportResult r = WriteFile(plan, src); r != ExportResult::Done) return Fail(r);
    }
    if (!Running()) {
        kxp::DebugPrint("FATSaveByGroup - !m_running 2\n");
        return Fail(ExportResult::Stopped);
    }
    return Finalise();
}

}  // namespace

std::string ExportOutputPath(const std::string& name, int outputs, int counter) {
    if (outputs <= 1) return name + ".avi";
    return name + "-" + std::to_string(counter) + ".avi";
}

std::u16string ExportDateText(const uint8_t startDate[6], uint32_t frame, uint32_t fps) {
    if (fps == 0) fps = kDefaultFps;
    const time_t t = KxDateToTime(startDate) + time_t(frame / fps);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    char text[64] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d  %H:%M:%S", &tmv);
    return std::u16string(text, text + std::strlen(text));
}

ExportResult ExportGroups(const std::vector<ExportGroup>& groups, ExportOptions& options) {
    ExportResult result = ExportResult::Done;
    auto running = [&] { return !options.running || options.running(); };
    for (const ExportGroup& group : groups) {
        // Which files go into which output, decided before anything is written, so that the
        // names say how many outputs the group has.
        std::vector<std::vector<FilePlan>> outputs;
        uint32_t frames = 0;
        for (size_t f = 0; f < group.files.size() && running(); ++f) {
            FilePlan plan;
            if (!PlanFile(group.files[f], f, options.channelChoice, options.oemCode, &plan))
                continue;
            if (outputs.empty() || !FitsOutput(outputs.back(), frames, plan)) {
                outputs.emplace_back();
                frames = 0;
            }
            frames += plan.frames;
            outputs.back().push_back(plan);
        }
        for (size_t c = 0; c < outputs.size() && result == ExportResult::Done; ++c) {
            const std::string path =
                ExportOutputPath(group.outputName, int(outputs.size()), int(c));
            OutputWriter writer(group, outputs[c], path, options);
            result = writer.Run();
            if (result == ExportResult::Done && options.outputs) options.outputs->push_back(path);
        }
        if (result == ExportResult::Done && !running()) {
            kxp::DebugPrint("FATSaveByGroup - !m_running 5\n");
            result = ExportResult::Stopped;
        }
        if (result != ExportResult::Done) break;
    }
    // The password is needed only while the outputs are written.
    if (options.crypt) WipeAviCryptInfo(options.crypt);
    return result;
}

namespace {
constexpr uint32_t kDiskFullText = 353;  // "Make sure the disk capacity is adequate !!"
}

bool CSourceBoxCtx::FATSaveByGroup2(const GroupJobInfo* jobs, uint32_t count) {
    // The body can begin before the start has marked the thread active.
    while (!IsActive() && IsRunFlagSet()) {
        kxp::DebugPrint("FATSaveByGroup Thread is not IsActive\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Post(kJobMsgMapRepaint, 0);
    const std::vector<JobFileInfo> files = m_pOwner->GetJobFiles();
    const bool card = m_pOwner->GetSourceKind() == kSourceKindCard;

    std::vector<ExportGroup> groups;
    for (uint32_t g = 0; jobs && g < count; ++g) {
        const GroupJobInfo& job = jobs[g];
        ExportGroup group;
        const size_t n = std::char_traits<char16_t>::length(job.szName);
        group.outputName = kxp::Utf16ToUtf8(
            std::u16string_view(job.szName, std::min(n, std::size(job.szName) - 1)));
        for (uint64_t i = job.nFirst; i < uint64_t(job.nFirst) + job.nCount; ++i) {
            if (i >= files.size()) {
                kxp::DebugPrint("CSourceBoxCtx:: media_codec %llu == NULL\n",
                                static_cast<unsigned long long>(i));
                continue;
            }
            ExportSource src;
            src.path = files[i].path;
            src.onCard = card;
            group.files.push_back(std::move(src));
        }
        groups.push_back(std::move(group));
    }

    ExportOptions options;
    options.channelChoice = m_pOwner->ExportChoice();
    options.oemCode = m_pOwner->OemCode();
    options.crypt = &ExportCryptInfo();
    options.progress = [this] { Post(kJobMsgProgress, 0); };
    options.running = [this] { return IsRunFlagSet(); };
    const ExportResult result = ExportGroups(groups, options);
    switch (result) {
        case ExportResult::Done:
        case ExportResult::Stopped:
            Post(kJobMsgDone, 0);
            return true;
        case ExportResult::WriteFailed:
            Post(kJobMsgDone, 0);
            kxp::AppMessageBox(kxp::LoadUiText(kDiskFullText), kxp::MB_ICONINFORMATION);
            return false;
        default:
            return false;
    }
}
