#include "storage/jobs/ExportJob.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "platform/messages/MessageBox.h"
#include "platform/system/DebugLog.h"
#include "platform/text/TextConv.h"
#include "platform/text/UiText.h"
#include "storage/codec/FFCodec.h"
#include "storage/codec/ImaAdpcm.h"
#include "storage/jobs/CSourceBoxCtx.h"
#include "storage/jobs/ExportFrameCoder.h"
#include "storage/jobs/ExportWorkers.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"
#include "storage/stream/LittleEndian.h"

namespace {

constexpr int kFilesPerOutput = 14;
// Samples carry 16-bit frame numbers: an output holds frames 0 .. 65534 at most, so that every
// frame number, and the count, stays below 65,536.
constexpr uint32_t kMaxOutputFrames = 65535;
constexpr uint32_t kDefaultFps = 30;
constexpr int kBlackQuantiser = 3;
constexpr uint32_t kHalfWidth = 640;
// Frames a worker may have queued besides the one it codes: enough that none waits while the
// job thread writes, few enough that frames in flight stay a handful per worker.
constexpr int kFramesPerWorker = 3;

using Pipeline = ExportPipeline;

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

bool RemoveOutput(const std::string& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - remove %s failed: %s \n", path.c_str(),
                    std::strerror(errno));
    return false;
}

// One output file being written.
//
// Frames that are re-encoded go to the workers (or are coded here when there are none); every
// chunk is written in index order all the same: a chunk whose frame is not coded yet waits in
// m_pending with everything after it, and the writing goes on from the oldest as frames come back.
class OutputWriter {
public:
    OutputWriter(const ExportGroup& group, const std::vector<FilePlan>& files, std::string path,
                 ExportOptions& options, ExportWorkers* workers)
        : m_group(group),
          m_files(files),
          m_path(std::move(path)),
          m_options(options),
          m_workers(workers && workers->Count() > 0 ? workers : nullptr),
          m_inFlightLimit(m_workers ? kFramesPerWorker * m_workers->Count() : 0) {}
    ~OutputWriter() { Fail(ExportResult::Stopped); }

    ExportResult Run();

private:
    // One chunk waiting for its turn to be written.
    struct Pending {
        enum class Kind { Frame, Repeat, Audio } kind = Kind::Frame;
        std::shared_ptr<ExportFrameTask> task;  // Frame
        std::vector<uint8_t> data, priv;        // Audio: the output's sound and "USR1" record
    };

    bool Running() const { return !m_options.running || m_options.running(); }
    ExportResult Open(OpenedSource& first);
    ExportResult WriteFile(const FilePlan& plan, OpenedSource& src);
    ExportResult Finalise();
    ExportResult Fail(ExportResult r);
    // The sound of a chunk as the output carries it: the chunk's own bytes, or its ADPCM
    // converted into m_pcm.
    void ConvertAudio(const AviChunk& c, const uint8_t** data, uint32_t* length);
    // Each writes now when nothing waits before it, else queues; false when a write failed.
    bool PutAudio(const uint8_t* data, uint32_t length, const uint8_t* priv, uint32_t privLength);
    bool PutRepeat();
    bool PutFrame(const uint8_t* data, uint32_t n);
    // Writes what is ready from the oldest on; with `all`, waits for every frame. False when a
    // write failed (*stopped: the running flag cleared while it waited).
    bool Drain(bool all, bool* stopped);
    bool WriteOne(Pending& p);
    bool WriteCoded(const ExportFrameTask& task);
    bool WriteAudioNow(const uint8_t* data, uint32_t length, const uint8_t* priv,
                       uint32_t privLength);
    bool WriteFrame(const uint8_t* frame, uint32_t length);
    // The picture before, in place of one that cannot be read or decoded.
    bool RepeatPicture();
    bool WriteRepeat();
    void AppendSamples(OpenedSource& src, const std::vector<uint32_t>& map, bool first);

    const ExportGroup& m_group;
    const std::vector<FilePlan>& m_files;
    std::string m_path;
    ExportOptions& m_options;
    ExportWorkers* m_workers;  // null: frames are coded on this thread
    const size_t m_inFlightLimit;

    KXAVICodec m_out;
    KXAviHeader m_header{};
    uint16_t m_oemCode = 0;
    Pipeline m_pipeline = Pipeline::Copy;
    SoundForm m_sound;
    uint32_t m_width = 0, m_height = 0, m_outWidth = 0, m_outHeight = 0;
    uint32_t m_fps = kDefaultFps;
    uint32_t m_frames = 0;     // j: frames written into this output
    uint32_t m_submitted = 0;  // frames given their place in this output, written or not
    bool m_anyVideo = false;
    bool m_created = false;  // this run made the file at m_path
    // The frame written last, kept only where the writer cannot repeat it by its index.
    std::vector<uint8_t> m_lastFrame;

    std::shared_ptr<const ExportFrameCoding> m_coding;
    ExportFrameCoder m_coder;  // this thread's own
    std::vector<uint8_t> m_coded;
    std::deque<Pending> m_pending;
    size_t m_inFlight = 0;  // frames of m_pending not yet written
    std::vector<uint8_t> m_pcm;

    std::vector<uint8_t> m_gps, m_gsensor, m_iq;
    GSensorHeader m_gsensorHeader{};
};

// A half-written output is not left behind looking like a finished one.
ExportResult OutputWriter::Fail(ExportResult r) {
    // Frames still with the workers are theirs to finish; nothing of them is written.
    m_pending.clear();
    m_inFlight = 0;
    if (m_out.AVIEnc::IsOpen()) m_out.AVIEnc::Close();
    if (m_created && !RemoveOutput(m_path)) r = ExportResult::WriteFailed;
    m_created = false;
    return r;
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

    auto coding = std::make_shared<ExportFrameCoding>();
    coding->pipeline = m_pipeline;
    coding->width = m_width;
    coding->height = m_height;
    coding->outWidth = m_outWidth;
    coding->outHeight = m_outHeight;
    coding->channelChoice = m_options.channelChoice;
    std::memcpy(coding->startDate, m_header.date, sizeof coding->startDate);
    coding->fps = m_fps;
    m_coding = coding;
    // The codecs are made here once whoever codes the frames: a failure ends the job before
    // the output is created.
    if (!m_coder.SetUp(*m_coding)) return ExportResult::CodecFailed;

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

bool OutputWriter::WriteFrame(const uint8_t* frame, uint32_t length) {
    if (m_out.WriteVideoData(frame, length) != 0) return false;
    m_anyVideo = true;
    ++m_frames;
    // Inside the first form a lost picture is repeated by its index entry; past it the bytes
    // have to go again.
    if (m_out.InExtensionForm()) m_lastFrame.assign(frame, frame + length);
    return true;
}

bool OutputWriter::RepeatPicture() {
    if (!WriteRepeat()) return false;
    m_anyVideo = true;
    ++m_frames;
    return true;
}

bool OutputWriter::WriteRepeat() {
    // Past the first RIFF form there is no index entry to repeat: the frame goes again.
    if (m_anyVideo)
        return m_out.WriteDummyVideo() == 0 ||
               m_out.WriteVideoData(m_lastFrame.data(), uint32_t(m_lastFrame.size())) == 0;
    // Nothing to repeat yet: a black picture of the output's size.
    FFEncoder enc;
    if (!enc.Init(AV_CODEC_ID_MJPEG)) return false;
    enc.SetJpegSettings(int(m_outWidth), int(m_outHeight), kBlackQuantiser);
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

void OutputWriter::ConvertAudio(const AviChunk& c, const uint8_t** data, uint32_t* length) {
    if (!m_sound.adpcm) {
        *data = c.buffer;
        *length = c.length;
        return;
    }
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
                        bytes, m_submitted);
    }
    *data = m_pcm.data();
    *length = bytes;
}

bool OutputWriter::WriteAudioNow(const uint8_t* data, uint32_t length, const uint8_t* priv,
                                 uint32_t privLength) {
    if (m_out.WriteAudioData(data, length, priv, privLength) != 0) return false;
    if (m_options.progress) m_options.progress();
    return true;
}

bool OutputWriter::PutAudio(const uint8_t* data, uint32_t length, const uint8_t* priv,
                            uint32_t privLength) {
    if (m_pending.empty()) return WriteAudioNow(data, length, priv, privLength);
    Pending p;
    p.kind = Pending::Kind::Audio;
    p.data.assign(data, data + length);
    if (priv) p.priv.assign(priv, priv + privLength);
    m_pending.push_back(std::move(p));
    return true;
}

bool OutputWriter::PutRepeat() {
    if (m_pending.empty()) return RepeatPicture();
    Pending p;
    p.kind = Pending::Kind::Repeat;
    m_pending.push_back(std::move(p));
    return true;
}

bool OutputWriter::WriteCoded(const ExportFrameTask& task) {
    if (task.status == ExportFrameCoder::Status::Ok)
        return WriteFrame(task.output.data(), uint32_t(task.output.size()));
    // Interrupted recordings end in a cut frame: the picture before stands in.
    return RepeatPicture();
}

bool OutputWriter::PutFrame(const uint8_t* data, uint32_t n) {
    // An output that copies its frames, or has no workers, never queues anything: each chunk is
    // written as it is read.
    if (m_pipeline == Pipeline::Copy) return WriteFrame(data, n);
    if (!m_workers) {
        ExportFrameTask task;
        task.status = m_coder.Code(*m_coding, m_submitted, data, n, &task.output);
        return WriteCoded(task);
    }
    auto task = std::make_shared<ExportFrameTask>();
    task->coding = m_coding;
    task->frame = m_submitted;
    task->input.assign(data, data + n);
    m_workers->Submit(task);
    Pending p;
    p.kind = Pending::Kind::Frame;
    p.task = std::move(task);
    m_pending.push_back(std::move(p));
    ++m_inFlight;
    return true;
}

bool OutputWriter::WriteOne(Pending& p) {
    switch (p.kind) {
        case Pending::Kind::Frame:
            --m_inFlight;
            return WriteCoded(*p.task);
        case Pending::Kind::Repeat:
            return RepeatPicture();
        case Pending::Kind::Audio:
            return WriteAudioNow(p.data.data(), uint32_t(p.data.size()),
                                 p.priv.empty() ? nullptr : p.priv.data(), uint32_t(p.priv.size()));
    }
    return false;
}

bool OutputWriter::Drain(bool all, bool* stopped) {
    *stopped = false;
    while (!m_pending.empty()) {
        Pending& head = m_pending.front();
        if (head.kind == Pending::Kind::Frame && !m_workers->IsDone(*head.task)) {
            // Waited for only when it is all that is left to do, or the workers are full.
            if (!all && m_inFlight < m_inFlightLimit) return true;
            if (!m_workers->WaitFor(*head.task, m_options.running)) {
                *stopped = true;
                return true;
            }
        }
        // A stop comes between two chunks, here as in the reading.
        if (!Running()) {
            *stopped = true;
            return true;
        }
        Pending p = std::move(head);
        m_pending.pop_front();
        if (!WriteOne(p)) return false;
    }
    return true;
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
        if (video && m_submitted >= kMaxOutputFrames) continue;
        if (video && i > 0 && e.offset == index[i - 1].offset) {
            ok = PutRepeat();
            kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - WriteDummyVideo at frame index %u\n",
                            m_submitted);
        } else if (!src.dec->ReadChunkDataByIndex(&chunk, i)) {
            kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2 - ReadChunkDataByIndex == NULL \n");
            // A picture that cannot be read keeps its place, so the samples after it stay on
            // their pictures.
            if (video) ok = PutRepeat();
            if (!video && e.ckid == kFcc01wb && m_sound.present) {
                // As long as the chunk, in the output's own form: silence.
                const uint32_t raw = e.length < (1u << 20) ? e.length : 0;
                const uint32_t bytes =
                    m_sound.adpcm ? raw / m_sound.blockAlign * (2u * m_sound.blockAlign - 7) * 2
                                  : raw;
                const std::vector<uint8_t> zeros(bytes, 0);
                ok = PutAudio(zeros.data(), bytes, nullptr, 0);
            }
        } else if (chunk->fourcc == kFcc01wb) {
            if (m_sound.present) {
                const uint8_t* data = nullptr;
                uint32_t length = 0;
                ConvertAudio(*chunk, &data, &length);
                const uint8_t* priv =
                    chunk->trailerLength ? chunk->buffer + chunk->length : nullptr;
                ok = PutAudio(data, length, priv, chunk->trailerLength);
            }
        } else if (IsVideoChunkId(chunk->fourcc)) {
            ok = PutFrame(chunk->buffer, chunk->length);
        } else {
            kxp::DebugPrint("FATSaveByGroup -data error index %u \n", m_submitted);
            continue;
        }
        bool stopped = false;
        if (ok && !m_pending.empty()) ok = Drain(false, &stopped);
        if (stopped) {
            kxp::DebugPrint("CSourceBoxCtx::FATSaveByGroup2  Stop...\n");
            result = ExportResult::Stopped;
            break;
        }
        if (!ok) {
            kxp::DebugPrint("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
            result = ExportResult::WriteFailed;
            break;
        }
        if (video) map.push_back(m_submitted++);
    }
    src.dec->FreeChunk(chunk);
    if (result == ExportResult::Done) AppendSamples(src, map, &plan == &m_files.front());
    return result;
}

ExportResult OutputWriter::Finalise() {
    bool stopped = false;
    if (!Drain(true, &stopped)) {
        kxp::DebugPrint("FATSaveByGroup - AVI Write file Fail, Please check your disk !! \n");
        return Fail(ExportResult::WriteFailed);
    }
    if (stopped) {
        kxp::DebugPrint("FATSaveByGroup - !m_running 2\n");
        return Fail(ExportResult::Stopped);
    }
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

ExportResult ExportGroups(const std::vector<ExportGroup>& groups, ExportOptions& options) {
    ExportResult result = ExportResult::Done;
    auto running = [&] { return !options.running || options.running(); };
    std::unique_ptr<ExportWorkers> workers;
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
            // The workers start with the first output that re-encodes, and serve the job's
            // other outputs too.
            if (!workers && options.workers >= 0 && outputs[c].front().pipeline != Pipeline::Copy)
                workers = std::make_unique<ExportWorkers>(ExportWorkers::CountFor(options.workers));
            OutputWriter writer(group, outputs[c], path, options, workers.get());
            result = writer.Run();
            if (result == ExportResult::Done && options.outputs) options.outputs->push_back(path);
        }
        if (result == ExportResult::Done && !running()) {
            kxp::DebugPrint("FATSaveByGroup - !m_running 5\n");
            result = ExportResult::Stopped;
        }
        if (result != ExportResult::Done) break;
    }
    // Every worker ends (after the frame it codes) before the job reports its end.
    workers.reset();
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
    Post(UWM_MAP_REPAINT, 0);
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
    options.progress = [this] { Post(UWM_JOB_PROGRESS, 0); };
    options.running = [this] { return IsRunFlagSet(); };
    const ExportResult result = ExportGroups(groups, options);
    switch (result) {
        case ExportResult::Done:
        case ExportResult::Stopped:
            Post(UWM_JOB_DONE, 0);
            return true;
        case ExportResult::WriteFailed:
            Post(UWM_JOB_DONE, 0);
            kxp::AppMessageBox(kxp::LoadUiText(kDiskFullText), kxp::MB_ICONINFORMATION);
            return false;
        default:
            return false;
    }
}
