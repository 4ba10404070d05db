// The concrete player: codec objects, file open and per-file data, and the three sinks.
#include "engine/player/MediaPlayCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

#include "engine/FrameStores.h"
#include "engine/KXCtrl.h"
#include "engine/output/CVideoCtx.h"
#include "platform/system/DebugLog.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

}  // namespace

// Codecs 0 and 1 of a kind form the decoder pair for playback, and codec 2 is the side codec for
// reading other files meanwhile. m_pInfo names the codec whose file the GPS, G-sensor and header
// reads use.
MediaPlayCtrl::MediaPlayCtrl(KXCtrl* owner) : m_pOwner(owner) {
    for (auto& c : m_pcCodec) c = std::make_unique<KXAVICodec>();
    for (auto& c : m_cardCodec) c = std::make_unique<KXCardAVICodec>();
    m_pInfo = m_pcCodec[0].get();
    SetDecoders(m_pcCodec[0].get(), m_pcCodec[1].get());
    m_pAudio = &CAudioRenderer::Instance();
    m_pAudio->Create(nullptr);
}

MediaPlayCtrl::~MediaPlayCtrl() {
    // The loops call the sinks: they stop before anything of this object goes.
    Shutdown();
    CloseDecoders();
    // Waits for a call that is just opening or closing a side codec on another thread.
    std::lock_guard<std::mutex> lock(m_sideMutex);
    m_pcCodec[2]->Close();
    m_cardCodec[2]->Close();
}

int MediaPlayCtrl::SetSourceKind(int32_t kind) {
    CloseDecoders();
    m_fileInfo.clear();
    m_nInfoCursor = 0;
    if (kind == kSourceKindCard) {
        m_nSourceKind = kSourceKindCard;
        m_pInfo = m_cardCodec[0].get();
        return SetDecoders(m_cardCodec[0].get(), m_cardCodec[1].get());
    }
    m_nSourceKind = kSourceKindFiles;
    m_pInfo = m_pcCodec[0].get();
    return SetDecoders(m_pcCodec[0].get(), m_pcCodec[1].get());
}

int MediaPlayCtrl::LoadFile(const char* path) {
    m_fileInfo.clear();
    m_nInfoCursor = 0;
    if (!path) return 0;
    SyncOemCode();
    if (m_nSourceKind == kSourceKindCard) {
        KXFileInfo e;
        if (ListCardFile(path, nullptr, &e)) m_fileInfo.push_back(std::move(e));
        return static_cast<int>(m_fileInfo.size());
    }
    // The same rule as the folder and path lists: only a regular file is opened at all (a named
    // pipe would block the open), and it is listed when ListPcFile accepts it.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        kxp::DebugPrint("MediaPlayCtrl::LoadFile - %s is not a regular file \n", path);
        return 0;
    }
    Candidate c;
    c.path = path;
    c.size = std::filesystem::file_size(path, ec);
    if (ec) c.size = 0;
    KXFileInfo e;
    const ListResult r = ListPcFile(c, "LoadFile", true, &e);
    if (r == ListResult::Unreadable) return 0;
    if (r == ListResult::Listed) m_fileInfo.push_back(std::move(e));
    OpenIndex(path);
    return static_cast<int>(m_fileInfo.size());
}

// --- side codec ---

AVIDec* MediaPlayCtrl::SideCodec() {
    if (m_nSourceKind == kSourceKindCard) return m_cardCodec[2].get();
    return m_pcCodec[2].get();
}

KXCodecInstance* MediaPlayCtrl::OpenSide(uint32_t index) {
    AVIDec* side = SideCodec();
    side->Close();
    if (index >= m_fileInfo.size()) return nullptr;
    if (side->Open(m_fileInfo[index].file.path.c_str(), true) != 0) return nullptr;
    if (m_nSourceKind == kSourceKindCard) return m_cardCodec[2].get();
    return m_pcCodec[2].get();
}

// The lock covers the opening only. The codec stays open after the return, until CloseInfoCodec or
// the next call that opens the side codec; that call reuses the same object for its own file.
KXCodecInstance* MediaPlayCtrl::GetInfoCodec(uint32_t index) {
    std::lock_guard<std::mutex> lock(m_sideMutex);
    return OpenSide(index);
}

void* MediaPlayCtrl::GetCodecForIndex(uint32_t index, MediaDecoderInstance** decoder,
                                      MediaEncoderInstance** encoder, KXCodecInstance** info) {
    std::lock_guard<std::mutex> lock(m_sideMutex);
    if (!OpenSide(index)) return nullptr;
    if (m_nSourceKind == kSourceKindCard) {
        KXCardAVICodec* c = m_cardCodec[2].get();
        if (decoder) *decoder = c;
        if (encoder) *encoder = c;
        if (info) *info = c;
        return c;
    }
    KXAVICodec* c = m_pcCodec[2].get();
    if (decoder) *decoder = c;
    if (encoder) *encoder = c;
    if (info) *info = c;
    return c;
}

void MediaPlayCtrl::CloseInfoCodec(KXCodecInstance* info) {
    std::lock_guard<std::mutex> lock(m_sideMutex);
    // Compared with the side codecs of both kinds, so a codec opened before a change of source
    // kind is still closed. Other pointers, null included, do nothing.
    if (info && info == static_cast<KXCodecInstance*>(m_pcCodec[2].get())) m_pcCodec[2]->Close();
    if (info && info == static_cast<KXCodecInstance*>(m_cardCodec[2].get()))
        m_cardCodec[2]->Close();
}

// --- GPS ---

void MediaPlayCtrl::LoadGpsTrack() {
    std::vector<_GpsValEntry> track;
    uint32_t length = 0;
    GpsRecord* block = m_pInfo ? m_pInfo->ReadGpsData(&length) : nullptr;
    if (block) {
        // length is in bytes; the division drops an incomplete record at the end. Convert copies
        // the values, so the block can go back to the codec that read it.
        track = GpsTrackCursor::Convert(block, length / sizeof(GpsRecord), true);
        m_pInfo->FreeData(block);
    }
    // Runs without a block too, so a recording with no GPS data gets an empty track rather than
    // the previous file's.
    m_gps.Reset(std::move(track));
}

std::vector<_GpsValEntry> MediaPlayCtrl::GetGPSData(uint32_t first, uint32_t count) {
    std::vector<_GpsValEntry> out;
    if (!m_pOwner) return out;
    // A codec object of this call's own: the side codec may be in a job's hands.
    std::unique_ptr<KXAVICodec> pc;
    std::unique_ptr<KXCardAVICodec> card;
    AVIDec* dec = nullptr;
    KXCodecInstance* info = nullptr;
    if (m_nSourceKind == kSourceKindCard) {
        card = std::make_unique<KXCardAVICodec>();
        dec = card.get();
        info = card.get();
    } else {
        pc = std::make_unique<KXAVICodec>();
        dec = pc.get();
        info = pc.get();
    }
    for (uint32_t k = 0; k < count; ++k) {
        const uint64_t index = static_cast<uint64_t>(first) + k;
        dec->Close();
        if (index >= m_fileInfo.size() || dec->Open(m_fileInfo[index].file.path.c_str(), true)) {
            kxp::DebugPrint("MediaPlayCtrl::GetGPSData - codec==NULL , index = %d \n",
                            static_cast<int>(k));
            continue;
        }
        uint32_t length = 0;
        GpsRecord* block = info->ReadGpsData(&length);
        if (!block) continue;
        std::vector<_GpsValEntry> part =
            GpsTrackCursor::Convert(block, length / sizeof(GpsRecord), false);
        info->FreeData(block);
        out.insert(out.end(), part.begin(), part.end());
    }
    dec->Close();
    return out;
}

// --- G-sensor ---

int16_t MediaPlayCtrl::ScaleGSensor(int16_t value, uint8_t gainStep) {
    // Gain step 0 is a factor of 1. Truncation goes toward zero, so 7.9 and -7.9 become 7 and -7.
    // The product stays a double until it is clamped, as a large one would not fit in 16 bits.
    const double scaled = std::trunc(value * (1.0 + kGainStep * gainStep));
    return static_cast<int16_t>(std::clamp(scaled, -double(kGSensorLimit), double(kGSensorLimit)));
}

int MediaPlayCtrl::SendGSensorData() {
    m_gsensor.clear();
    m_gsHeader = GSensorHeader{};
    if (!m_pOwner) return -1;
    uint32_t length = 0;
    GSensorHeader fileHeader{};
    GSENSOR_VALENTRY* samples = m_pInfo ? m_pInfo->ReadGSensorData(&length, &fileHeader) : nullptr;
    const size_t count = samples ? length / sizeof(GSENSOR_VALENTRY) : 0;
    if (count == 0) {
        if (samples) m_pInfo->FreeData(samples);
        // The header goes out with length 0, so that the owner learns there are no samples for
        // this file.
        m_pOwner->PostGSensorHeader(m_gsHeader);
        return 0;
    }
    // The length is computed from the whole samples counted, not taken from the file's header;
    // only the axis gains come from there.
    m_gsHeader.length = static_cast<uint32_t>(count * sizeof(GSENSOR_VALENTRY));
    std::memcpy(m_gsHeader.axis, fileHeader.axis, sizeof m_gsHeader.axis);
    try {
        m_gsensor.resize(count);
    } catch (const std::bad_alloc&) {
        // The codec's block is released on this path as well, and the header is reset so that it
        // does not announce samples that were never stored.
        m_pInfo->FreeData(samples);
        m_gsHeader = GSensorHeader{};
        m_pOwner->PostGSensorHeader(m_gsHeader);
        return -1;
    }
    for (size_t i = 0; i < count; ++i) {
        const GSENSOR_VALENTRY& s = samples[i];
        m_gsensor[i] = {s.frame, ScaleGSensor(s.x, m_gsHeader.axis[0]),
                        ScaleGSensor(s.y, m_gsHeader.axis[1]),
                        ScaleGSensor(s.z, m_gsHeader.axis[2])};
    }
    m_pInfo->FreeData(samples);
    // Both messages carry copies: the next file replaces the player's own at once.
    m_pOwner->PostGSensorHeader(m_gsHeader);
    m_pOwner->PostGSensorData(m_gsensor.data(), m_gsensor.size());
    return 0;
}

// --- file opened ---

void MediaPlayCtrl::ReadHeaderCopy() {
    m_pHeader.reset();
    m_llStartTime = 0;
    if (!m_pInfo) return;
    uint32_t length = 0;
    KXAviHeader* h = m_pInfo->ReadHeader(&length);
    // A block of another size is not kept. The start time then stays 0, and OnVideoFrame counts
    // its seconds from there.
    if (h && length == sizeof(KXAviHeader)) {
        m_pHeader = std::make_unique<KXAviHeader>(*h);
        m_llStartTime = static_cast<int64_t>(KxDateToTime(m_pHeader->date));
    }
    if (h) m_pInfo->FreeData(h);
}

void MediaPlayCtrl::ForgetOutput() {
    // Without a video output the owner's counters are not reset either.
    if (!m_pVideo) return;
    m_pVideo->ForgetLastFrame();
    if (m_pOwner) m_pOwner->ResetCounters();
}

void MediaPlayCtrl::EmptyFrameRecords() {
    // clear keeps each slot's memory for the next record. Equal indexes mean that the queue is
    // empty.
    for (FrameRecord& r : m_records) r.bytes.clear();
    m_nRecordWrite = m_nRecordRead = 0;
}

// The order matters: m_pInfo must first point at the codec that opened the file, because the GPS,
// G-sensor and header reads below go through it. The pointers are converted to the decoder
// interface before comparing, since a base may lie at another address than its object.
void MediaPlayCtrl::FileOpened(MediaDecoderInstance* decoder) {
    for (int i = 0; i < 2; ++i) {
        if (decoder == static_cast<MediaDecoderInstance*>(m_pcCodec[i].get()))
            m_pInfo = m_pcCodec[i].get();
        if (decoder == static_cast<MediaDecoderInstance*>(m_cardCodec[i].get()))
            m_pInfo = m_cardCodec[i].get();
    }
    ForgetOutput();
    // The stores are fetched once, when both have a block. Later files skip this and go on writing
    // from the current positions; until then the sinks have nowhere to copy frames.
    if (m_pOwner && (!m_pVStore || !m_pAStore)) {
        CVBuffer2* vs = m_pOwner->GetVideoStore(0);
        CABuffer2* as = m_pOwner->GetAudioStore(0);
        // Without both stores (outputs not made) nothing is copied or shown.
        if (vs && as && vs->GetData() && as->GetData()) {
            m_pVStore = vs;
            m_pAStore = as;
            m_pVWrite = vs->HandOutBlock();
            m_pAWrite = as->HandOutBlock();
        }
    }
    const AviWaveFormat* wave = decoder ? decoder->GetWaveFormat() : nullptr;
    // A format tag of 0 stands for no usable sound format, and the renderer keeps the one it had.
    if (wave && wave->formatTag != 0 && m_pAudio)
        m_pAudio->SetFormat(wave->formatTag, wave->channels, wave->samplesPerSec,
                            wave->bitsPerSample);
    if (m_pOwner) m_pVideo = m_pOwner->GetVideoCtx(0);
    LoadGpsTrack();
    SendGSensorData();
    ReadHeaderCopy();
    m_nLastFrame = 0;
    EmptyFrameRecords();
}

void MediaPlayCtrl::Post(uint32_t msg, kxp::LPARAM value) {
    if (m_pOwner) m_pOwner->PostMessage(msg, value);
}

int MediaPlayCtrl::OnEvent(int code, void* arg) {
    // arg is read as an integer only for these codes. For PLAYEVT_OPENED it is the decoder, and a
    // null arg counts as 0.
    const bool intArg = code == PLAYEVT_POSITION || code == PLAYEVT_TOTAL_FRAMES ||
                        code == PLAYEVT_LIST_INDEX || code == PLAYEVT_SPEED_CHANGED ||
                        code == PLAYEVT_OPEN_REFUSED;
    const int32_t value = intArg && arg ? *static_cast<const int32_t*>(arg) : 0;
    switch (code) {
        case PLAYEVT_OPENED:
            FileOpened(static_cast<MediaDecoderInstance*>(arg));
            break;
        case PLAYEVT_CLOSED:
            ForgetOutput();
            // Length 0 withdraws the samples sent for the closed file. Nothing is posted when that
            // file had none.
            if (!m_gsensor.empty() && m_pOwner) {
                m_gsHeader.length = 0;
                m_pOwner->PostGSensorHeader(m_gsHeader);
            }
            break;
        case PLAYEVT_PAUSED:
        case PLAYEVT_STOPPED:
            if (m_pAudio) m_pAudio->Flush();
            EmptyFrameRecords();
            break;
        case PLAYEVT_FINISHED:
            Post(UWM_PLAY_FINISHED, 0);
            if (m_pAudio) m_pAudio->Flush();
            EmptyFrameRecords();
            break;
        case PLAYEVT_POSITION: {
            const uint32_t f = static_cast<uint32_t>(value);
            // A report of the frame shown last changes nothing, so it neither moves the GPS cursor
            // nor cuts off queued sound.
            if (f == m_nLastFrame) break;
            // Places the cursor before the next picture arrives; ForPicture alone could not go
            // back after a seek to an earlier frame.
            m_gps.ForPosition(f, &m_vout);
            Post(UWM_PLAY_POSITION, value);
            if (m_pAudio) m_pAudio->Flush();
            break;
        }
        case PLAYEVT_TOTAL_FRAMES:
            Post(UWM_PLAY_LENGTH, value);
            Post(UWM_PLAY_REFRESH, 0);
            Post(UWM_PLAY_POSITION, 0);
            break;
        case PLAYEVT_LIST_INDEX:
            Post(UWM_PLAY_NEXT, value);
            break;
        case PLAYEVT_OPEN_REFUSED:
            Post(UWM_PLAY_REFUSED, value);
            break;
        case PLAYEVT_SPEED_CHANGED:
            // Only a change to another speed than normal drops the queued sound; the return to
            // normal leaves it.
            if (static_cast<uint32_t>(value) != kNormalSpeed && m_pAudio) m_pAudio->Flush();
            break;
        default:  // STARTED, QUERY_NEXT
            break;
    }
    return 0;
}

// --- sinks ---

int MediaPlayCtrl::OnVideoFrame(VideoPicture* pic) {
    if (!pic || !m_pVStore) return 0;
    // A picture larger than the room behind the write position is dropped, not copied.
    uint8_t* at = m_pVStore->PutFrame(&m_pVWrite, pic->pData, pic->dwDataLength);
    if (!at) return 0;
    const int64_t timeNs = pic->llTimestamp;
    m_vout.pData = at;
    m_vout.fsize = pic->dwDataLength;
    m_vout.ftype = pic->format.dwCode == VC_H264 ? kFrameCodecH264 : kFrameCodecMjpeg;
    m_vout.time = m_llStartTime + timeNs / kNsPerSecond;
    m_vout.frameNo = static_cast<int32_t>(pic->dwFrameNumber);
    m_vout.speed = m_pOwner ? m_pOwner->SpeedCode() : 1;
    m_vout.reserved[0] = m_vout.reserved[1] = 0;

    if (m_nRecordRead != m_nRecordWrite && timeNs >= m_records[m_nRecordRead].time) {
        FrameRecord& r = m_records[m_nRecordRead];
        if (m_pOwner) m_pOwner->PostFrameRecord(r.bytes.data(), r.bytes.size());
        r.bytes.clear();
        ++m_nRecordRead;
    }

    const uint32_t frame = pic->dwFrameNumber;
    m_gps.ForPicture(frame, &m_vout);
    // The output comes from the owner, which says how to show the frame.
    if (m_pVideo) m_pVideo->RenderFrame(m_vout, m_pOwner->FrameView());
    m_nLastFrame = frame;
    return 0;
}

int MediaPlayCtrl::OnAudioFrame(AudioPacket* pkt, int32_t* latencyMs) {
    if (!pkt) return 0;
    // Queued ahead of the sound checks, so a packet with private data but no sound still delivers
    // its record. The bytes are copied because the record outlives this call.
    if (pkt->dwPrivateLength > 0 && pkt->pPrivate) {
        FrameRecord& r = m_records[m_nRecordWrite];
        r.time = pkt->llTimestamp;
        r.bytes.assign(pkt->pPrivate, pkt->pPrivate + pkt->dwPrivateLength);
        ++m_nRecordWrite;
    }
    if (!pkt->pData) return 0;
    if (pkt->format.dwCode == 0) return -1;
    if (!m_pAStore) return 0;
    uint8_t* at = m_pAStore->PutFrame(&m_pAWrite, pkt->pData, pkt->dwDataLength);
    // Unlike a dropped picture, sound that does not fit is reported as -1.
    if (!at) return -1;
    m_aout.data = at;
    m_aout.fsize = pkt->dwDataLength;
    m_aout.ftype = ft_imaadpcm;
    m_aout.speed = static_cast<uint32_t>(m_pOwner ? m_pOwner->SpeedCode() : 1);
    // Nanoseconds from the packet as they are; the start time added for pictures is not added
    // here.
    m_aout.time = static_cast<uint64_t>(pkt->llTimestamp);
    if (!m_pAudio) return 0;
    uint32_t latency = 0;
    const int r = m_pAudio->Process(m_aout, &latency);
    // Written only after Process has run; the earlier returns leave the caller's value alone.
    if (latencyMs) *latencyMs = static_cast<int32_t>(latency);
    return r;
}

int MediaPlayCtrl::OnAudioQueued(int32_t* latencyMs) {
    if (latencyMs) *latencyMs = 0;
    uint32_t latency = 0;
    if (!m_pAudio || m_pAudio->Queued(&latency) != 0) return -1;
    if (latencyMs) *latencyMs = static_cast<int32_t>(latency);
    return 0;
}
