#include "storage/recording/AVIEnc.h"

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/system/DebugLog.h"
#include "storage/stream/LittleEndian.h"

// Exists only while a file is open, so a null m_state is how the methods tell that there is none.
struct AviWriteState {
    std::string path;
    VideoFormatInfo video{};
    AudioFormatInfo audio{};
    bool hasVideo = false;
    bool hasAudio = false;

    // Header images, patched with the counts each time the headers are written.
    AviMainHeader main{};
    AviStreamHeader videoHeader{};
    AviBitmapHeader bitmap{};
    AviStreamHeader audioHeader{};
    AviWaveFormat wave{};
    uint32_t headerBytes = 0;  // RIFF head up to the movi list head

    // The first RIFF form.
    uint32_t firstVideoChunks = 0;
    // Sound data only, without chunk heads and private records, because the audio header's length
    // is derived from it.
    uint64_t firstAudioBytes = 0;
    uint64_t moviLength = 4;  // the "movi" type field

    // Extension forms.
    int form = 0;  // 0 = still the first RIFF
    // Where the current form's RIFF head lies; its sizes stay zero until FinishRiffSegment comes
    // back to fill them in.
    int64_t formStart = 0;
    // Chunk bytes including their heads, but unlike moviLength without the 4 bytes of the "movi"
    // type field.
    uint64_t formData = 0;
    uint32_t formFrames = 0;

    // Counts the frames of all forms and goes to the "dmlh" chunk, while the main and stream
    // headers get firstVideoChunks.
    uint32_t totalVideoChunks = 0;
    std::vector<AviIndexEntry> index;
    bool indexGrown = false;  // any chunk was ever indexed
    bool indexWritten = false;
    bool flushed = false;
    int64_t writePos = 0;  // file offset of the next chunk head
    // Pad byte, chunk head and entries together, as the RIFF size must include them; zero until
    // the index is in the file.
    uint64_t indexBytes = 0;
};

void WipeAviCryptInfo(AviCryptInfo* info) {
    if (!info) return;
    // Not optimised away: the record may be read by nothing afterwards.
    volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(info);
    for (size_t i = 0; i < sizeof(*info); ++i) p[i] = 0;
}

namespace {

// Appends bytes by resize and copy (GCC 12 at -O3 misjudges small vector inserts).
void PutBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, data, n);
}

// A list's length counts its type field and contents but not the 8 bytes in front, so callers with
// a full list size pass it less 8.
void PutList(std::vector<uint8_t>& out, uint32_t fourcc, uint32_t length, uint32_t type) {
    uint8_t b[12];
    StoreLe32(fourcc, b);
    StoreLe32(length, b + 4);
    StoreLe32(type, b + 8);
    PutBytes(out, b, sizeof b);
}

void PutChunkHead(std::vector<uint8_t>& out, uint32_t fourcc, uint32_t length) {
    uint8_t b[8];
    StoreLe32(fourcc, b);
    StoreLe32(length, b + 4);
    PutBytes(out, b, sizeof b);
}

// The record's memory goes to the file as it is, so the struct's field order, sizes and packing
// are the file format.
template <typename T>
void PutRecord(std::vector<uint8_t>& out, const T& record) {
    PutBytes(out, &record, sizeof(T));
}

const char* ErrorText() {
    return std::strerror(errno);
}

}  // namespace

AVIEnc::AVIEnc(FileIOInstance* io) : m_io(io) {}

AVIEnc::~AVIEnc() {
    // Close comes before the wipe because the final header pass still needs the key.
    if (m_state) Close();
    WipeAviCryptInfo(&m_crypt);
}

// Takes effect at the next Open. An override also turns audio on when the audio code is AC_NONE;
// null returns to the PCM form.
void AVIEnc::SetWaveFormat(const AviWaveFormat* wave) {
    m_bWaveOverride = wave != nullptr;
    m_waveOverride = wave ? *wave : AviWaveFormat{};
}

int64_t AVIEnc::GetWritePosition() const {
    return m_state ? m_state->writePos : -1;
}

uint32_t AVIEnc::GetHeaderBytes() const {
    return m_state ? m_state->headerBytes : 0;
}

void AVIEnc::FreeState() {
    m_state.reset();
}

bool AVIEnc::WriteRaw(const void* data, uint32_t length) {
    // An empty write succeeds without touching data, so callers may pass null for a missing
    // private record. A short write counts as a failure.
    if (length == 0) return true;
    if (m_io->Write(data, length) == static_cast<int64_t>(length)) return true;
    kxp::DebugPrint("write %s: %s\n", m_state ? m_state->path.c_str() : "", ErrorText());
    return false;
}

// Leaves the file position behind the written bytes; a caller patching earlier parts of the file
// must seek back before appending.
bool AVIEnc::WriteAt(int64_t position, const void* data, uint32_t length) {
    if (m_io->Seek(position, kSeekSet) != position) return false;
    return WriteRaw(data, length);
}

int AVIEnc::Open(const char* path, int, const VideoFormatInfo* video, const AviCodecInfo* codec,
                 int frameRate, const AudioFormatInfo* audio, int, const AviCryptInfo* crypt) {
    if (m_state) {
        kxp::DebugPrint("AVIEnc::Open - a file is still open, closing it first \n");
        Close();
    }
    WipeAviCryptInfo(&m_crypt);
    if (crypt) m_crypt = *crypt;
    // Both strings are ended by force, so a caller's unterminated field cannot run on when the key
    // is handed to the cipher at close.
    m_crypt.szKey[sizeof(m_crypt.szKey) - 1] = 0;
    m_crypt.szHint[127] = 0;
    return OpenWrite(path, video, codec, frameRate, audio);
}

int AVIEnc::OpenWrite(const char* path, const VideoFormatInfo* video, const AviCodecInfo* codec,
                      int frameRate, const AudioFormatInfo* audio) {
    if (!m_io) return 1;
    if (!path) {
        kxp::DebugPrint("AVIEnc::avi_open_write - Filename is NULL \n");
        return 1;
    }
    // The state is built aside and becomes m_state only once the file is open, so each refusal
    // before that leaves the writer closed.
    auto s = std::make_unique<AviWriteState>();
    s->path = path;
    s->hasVideo = video && video->dwCode != VC_NONE;
    s->hasAudio = audio && (audio->dwCode != AC_NONE || m_bWaveOverride);
    if (s->hasVideo) s->video = *video;
    if (s->hasAudio) s->audio = *audio;
    if (frameRate <= 0 || (s->hasVideo && !codec)) {
        kxp::DebugPrint("AVIEnc::avi_open_write - bad frame rate %d or no codec \n", frameRate);
        return 1;
    }
    // The wave format: PCM from the audio code, unless the caller gave the camera's own form.
    if (s->hasAudio) {
        if (m_bWaveOverride) {
            s->wave = m_waveOverride;
        } else {
            // Two channels of 16 bits at 8000 Hz give 32000 bytes a second and a block of 4 bytes.
            const uint32_t c = AudioChannels(s->audio.dwCode);
            const uint32_t b = AudioBits(s->audio.dwCode);
            s->wave.formatTag = kWaveFormatPcm;
            s->wave.channels = static_cast<uint16_t>(c);
            s->wave.samplesPerSec = s->audio.dwRate;
            s->wave.avgBytesPerSec = c * s->audio.dwRate * b / 8;
            s->wave.blockAlign = static_cast<uint16_t>(c * b / 8);
            s->wave.bitsPerSample = static_cast<uint16_t>(b);
        }
        // BuildHeaders divides by blockAlign, so a zero must be refused here.
        if (s->wave.blockAlign == 0) {
            kxp::DebugPrint("AVIEnc::avi_open_write - audio code %u has no sample size \n",
                            s->audio.dwCode);
            return 1;
        }
    }

    // This mode empties an existing file, which is why the arguments are checked first.
    if (!m_io->Open(path, "w+b")) {
        kxp::DebugPrint("open %s: %s\n", path, ErrorText());
        kxp::DebugPrint("AVIEnc::avi_open_write - Open %s failed: %s \n", path, ErrorText());
        return 1;
    }
    m_state = std::move(s);
    AviWriteState& st = *m_state;

    // 25 frames a second give 40000; 30 give 33333, as the division drops the fraction.
    const uint32_t usPerFrame = 1000000u / static_cast<uint32_t>(frameRate);
    st.main.microSecPerFrame = usPerFrame;
    uint32_t maxBytes = 0;
    if (st.hasVideo) maxBytes += static_cast<uint32_t>(codec->nSizeFactor * frameRate / 1000);
    if (st.hasAudio) maxBytes += st.wave.avgBytesPerSec;
    st.main.maxBytesPerSec = maxBytes;
    st.main.streams = (st.hasVideo ? 1 : 0) + (st.hasAudio ? 1 : 0);
    if (st.hasVideo) {
        st.main.width = st.video.dwWidth;
        st.main.height = st.video.dwHeight;
    }
    // The RIFF head, the "hdrl" list head and the main header chunk: 12 + 12 + 64 bytes. The
    // stream lists are added below.
    st.headerBytes = 88;
    if (st.hasVideo) {
        st.videoHeader.fccType = kFccvids;
        st.videoHeader.fccHandler = codec->fccHandler;
        // Rate divided by scale is the frame rate: 1000000 / 40000 = 25.
        st.videoHeader.scale = usPerFrame;
        st.videoHeader.rate = 1000000;
        const uint32_t bits = VideoBitsPerPixel(st.video.dwCode);
        st.bitmap.size = 40;
        st.bitmap.width = st.video.dwWidth;
        st.bitmap.height = st.video.dwHeight;
        st.bitmap.planes = 1;
        // A code without a fixed pixel size is entered as 24 bits.
        st.bitmap.bitCount = static_cast<uint16_t>(bits ? bits : 24);
        st.bitmap.compression = codec->fccCompression;
        st.bitmap.sizeImage =
            static_cast<uint32_t>(codec->nSizeFactor) * st.video.dwWidth * st.video.dwHeight;
        st.headerBytes += kPcVideoListSize;
    }
    if (st.hasAudio) {
        st.audioHeader.fccType = kFccauds;
        // Here rate divided by scale gives samples a second: 32000 / 4 = 8000.
        st.audioHeader.scale = st.wave.blockAlign;
        st.audioHeader.rate = st.wave.avgBytesPerSec;
        st.audioHeader.sampleSize = st.wave.blockAlign;
        st.headerBytes += kPcAudioListSize;
    }
    if (st.hasVideo) st.headerBytes += kPcOdmlListSize;
    // The first chunk is written right behind the headers without a seek, so the sizes added up
    // here must match what BuildHeaders puts out, byte for byte. A new header list has to be added
    // in both places.
    st.writePos = st.headerBytes + kPcMoviListHeadSize;

    // Headers with zero counts now, the final ones at Close.
    std::vector<uint8_t> head = BuildHeaders();
    if (!WriteAt(0, head.data(), static_cast<uint32_t>(head.size()))) {
        kxp::DebugPrint("AVIEnc::avi_open_write - Write %s failed: %s \n", path, ErrorText());
        m_io->Close();
        FreeState();
        return 1;
    }
    return 0;
}

// The image has the same size at each call, since only counts change, so it can overwrite the
// earlier one without touching the chunks behind it.
std::vector<uint8_t> AVIEnc::BuildHeaders() const {
    const AviWriteState& st = *m_state;
    std::vector<uint8_t> out;
    out.reserve(st.headerBytes + kPcMoviListHeadSize);
    // A RIFF size leaves out its own first 8 bytes. The movi list's first 8 bytes are in neither
    // headerBytes nor moviLength, so the two omissions cancel out.
    const uint64_t riffSize = st.headerBytes + st.moviLength + st.indexBytes;
    PutList(out, kFccRIFF, static_cast<uint32_t>(riffSize), kFccAVI);
    PutList(out, kFccLIST, st.headerBytes - kHdrlListSizeBias, kFcchdrl);
    AviMainHeader main = st.main;
    // Only the first form's frames, to agree with its index; the full count is in "dmlh" below.
    main.totalFrames = st.firstVideoChunks;
    PutChunkHead(out, kFccavih, sizeof(AviMainHeader));
    PutRecord(out, main);
    if (st.hasVideo) {
        AviStreamHeader vh = st.videoHeader;
        vh.length = st.firstVideoChunks;
        PutList(out, kFccLIST, kPcVideoListSize - 8, kFccstrl);
        PutChunkHead(out, kFccstrh, sizeof(AviStreamHeader));
        PutRecord(out, vh);
        PutChunkHead(out, kFccstrf, sizeof(AviBitmapHeader));
        PutRecord(out, st.bitmap);
    }
    if (st.hasAudio) {
        AviStreamHeader ah = st.audioHeader;
        // The length is in sample blocks: 32000 bytes with a block of 4 make 8000.
        ah.length = static_cast<uint32_t>(st.firstAudioBytes / st.wave.blockAlign);
        PutList(out, kFccLIST, kPcAudioListSize - 8, kFccstrl);
        PutChunkHead(out, kFccstrh, sizeof(AviStreamHeader));
        PutRecord(out, ah);
        PutChunkHead(out, kFccstrf, sizeof(AviWaveFormat));
        PutRecord(out, st.wave);
    }
    if (st.hasVideo) {
        PutList(out, kFccLIST, kPcOdmlListSize - 8, kFccodml);
        PutChunkHead(out, kFccdmlh, 4);
        uint8_t frames[4];
        StoreLe32(st.totalVideoChunks, frames);
        PutBytes(out, frames, sizeof frames);
    }
    PutList(out, kFccLIST, static_cast<uint32_t>(st.moviLength), kFccmovi);
    return out;
}

// The order matters: the mark goes into the header image, the image to the file, then the region
// is enciphered in place, and the trailer follows only if that worked. A file that never got an
// indexed chunk stays plain even with a key.
int AVIEnc::WriteHeaders(bool finalPass) {
    AviWriteState& st = *m_state;
    const bool encipher = finalPass && st.indexGrown && m_crypt.nType == int32_t(kCipherRc5);
    const int64_t back = m_io->Tell();
    std::vector<uint8_t> head = BuildHeaders();
    if (encipher) WriteEncipheredMark(MarkForCipher(kCipherRc5), head.data());
    bool ok = WriteAt(0, head.data(), static_cast<uint32_t>(head.size()));
    if (ok && encipher) {
        ok =
            m_io->SetCipher(kCipherRc5, m_crypt.szKey) &&
            m_io->EncryptRegion(kCipherWindowOffset, kRc5WindowLength) == int64_t(kRc5WindowLength);
        if (!ok) kxp::DebugPrint("AVIEnc::WriteHeaders - encipher %s failed \n", st.path.c_str());
        if (ok) ok = WriteTrailer() == 0;
    }
    // The position is restored after a failure as well.
    if (back >= 0 && m_io->Seek(back, kSeekSet) != back) ok = false;
    return ok ? 0 : -1;
}

// The trailer goes to the very end of the file and is in no RIFF size; FindTrailingChunk looks for
// such chunks behind the first RIFF body.
int AVIEnc::WriteTrailer() {
    uint8_t chunk[8 + sizeof(CrypTrailer)] = {};
    StoreLe32(kFcccryp, chunk);
    StoreLe32(sizeof(CrypTrailer), chunk + 4);
    CrypTrailer t{};
    // Only the hint is read back; the check block is random bytes the key enciphers.
    std::random_device seed;
    std::mt19937 rng(seed());
    // The second half repeats the first with the position added: 10, 20, 30 are followed by 10,
    // 21, 32. The mask keeps the largest sum at 134, inside a byte.
    for (int i = 0; i < 8; ++i) {
        t.check[i] = static_cast<uint8_t>(rng() & 0x7F);
        t.check[8 + i] = static_cast<uint8_t>(t.check[i] + i);
    }
    CryptoI* cipher = m_io->GetCipher();
    if (!cipher) return -1;
    cipher->ReKey();
    if (cipher->Encrypt(t.check, sizeof(t.check), t.check) != sizeof(t.check)) return -1;
    t.type = kCipherRc5;
    std::memcpy(t.hint, m_crypt.szHint, sizeof(t.hint));
    t.hint[127] = 0;
    std::memcpy(chunk + 8, &t, sizeof(t));
    // The header and cipher steps leave the position elsewhere, so the end has to be sought.
    if (m_io->Seek(0, kSeekEnd) < 0) return -1;
    return WriteRaw(chunk, sizeof(chunk)) ? 0 : -1;
}

// Called once a chunk is completely written and before writePos moves, as the entry needs the
// chunk's start. Offsets count from the "movi" type field, so the first chunk, 12 bytes behind
// headerBytes, gets 4. Length is what the entry says; span is all the bytes taken in the file,
// including head and private record.
void AVIEnc::CountChunk(uint32_t fourcc, uint32_t flags, uint32_t length, uint32_t span) {
    AviWriteState& st = *m_state;
    if (st.form == 0) {
        st.index.push_back(AviIndexEntry{
            fourcc, flags, static_cast<uint32_t>(st.writePos - st.headerBytes - 8), length});
        st.indexGrown = true;
        st.moviLength += span;
    } else {
        st.formData += span;
    }
    st.writePos += span;
}

int AVIEnc::WriteVideo(const VideoPicture* picture) {
    // A record that knows its buffer must not claim more data than the buffer holds.
    if (!picture || (picture->dwCapacity != 0 && picture->dwDataLength > picture->dwCapacity)) {
        return -1;
    }
    return WriteVideoData(picture->pData, picture->dwDataLength);
}

// Padding is counted in both the chunk head and the index entry. It is taken from a 4-byte array,
// so PaddedVideoLength must not add more than that. The length limit keeps the padded size plus
// head within 32 bits.
int AVIEnc::WriteVideoData(const uint8_t* data, uint32_t length) {
    if (!m_state || m_state->flushed || (length > 0 && !data) || length > 0xFFFFFFF0u) return -1;
    AviWriteState& st = *m_state;
    const uint32_t padded = PaddedVideoLength(length);
    uint8_t head[8];
    StoreLe32(kFcc00db, head);
    StoreLe32(padded, head + 4);
    static const uint8_t kZero[4] = {};
    if (!WriteRaw(head, 8) || !WriteRaw(data, length) || !WriteRaw(kZero, padded - length)) {
        // The next chunk goes where this one began, so a caller that carries on keeps a file
        // whose index and data agree.
        m_io->Seek(st.writePos, kSeekSet);
        return -1;
    }
    st.totalVideoChunks++;
    if (st.form == 0) {
        st.firstVideoChunks++;
    } else {
        st.formFrames++;
    }
    CountChunk(kFcc00db, kIndexFlagsVideo, padded, padded + 8);
    const uint64_t formData = st.form == 0 ? st.moviLength : st.formData;
    // Checked after the frame is written, so a form can exceed the threshold by its last chunks.
    // Audio does not make this check, so a new form starts only behind a video frame.
    if (formData > m_extensionThreshold && StartRiffSegment() != 0) return -1;
    return 0;
}

int AVIEnc::WriteAudio(const AudioPacket* packet) {
    if (!packet || (packet->dwCapacity != 0 && packet->dwDataLength > packet->dwCapacity)) {
        return -1;
    }
    return WriteAudioData(packet->pData, packet->dwDataLength, packet->pPrivate,
                          packet->dwPrivateLength);
}

// The private record follows the sound but is not in the chunk's length. With 8000 bytes of sound
// and 30 private ones the head says 8000, and the next chunk starts 8038 bytes on.
int AVIEnc::WriteAudioData(const uint8_t* data, uint32_t length, const uint8_t* priv,
                           uint32_t privLength) {
    if (!m_state || m_state->flushed || (length > 0 && !data)) return -1;
    if (!priv) privLength = 0;
    if (uint64_t(length) + privLength + 8 > 0xFFFFFFFFu) return -1;
    AviWriteState& st = *m_state;
    uint8_t head[8];
    StoreLe32(kFcc01wb, head);
    StoreLe32(length, head + 4);
    if (!WriteRaw(head, 8) || !WriteRaw(data, length) || !WriteRaw(priv, privLength)) {
        m_io->Seek(st.writePos, kSeekSet);
        return -1;
    }
    if (st.form == 0) st.firstAudioBytes += length;
    CountChunk(kFcc01wb, kIndexFlagsAudio, length, length + privLength + 8);
    return 0;
}

// Repeats the last frame through the index alone: a second entry points to the same chunk and no
// file bytes are written, so moviLength and writePos stay. It fails when there is no frame yet to
// repeat.
int AVIEnc::WriteDummyVideo() {
    if (!m_state || m_state->flushed) return -1;
    AviWriteState& st = *m_state;
    if (st.form != 0) {
        kxp::DebugPrint("AVIEnc::WriteDummyVideo - no index in extension form #%d \n", st.form);
        return -1;
    }
    for (auto it = st.index.rbegin(); it != st.index.rend(); ++it) {
        if (it->ckid != kFcc00db) continue;
        const AviIndexEntry copy = *it;
        st.index.push_back(copy);
        st.totalVideoChunks++;
        st.firstVideoChunks++;
        return 0;
    }
    return -1;
}

bool AVIEnc::InExtensionForm() const {
    return m_state && m_state->form != 0;
}

int AVIEnc::WriteFirstFormIndex() {
    AviWriteState& st = *m_state;
    const uint64_t bytes = st.index.size() * sizeof(AviIndexEntry);
    if (bytes > 0xFFFFFFF0u) return -1;
    // Private records of odd length leave the movi list odd. Readers of standard RIFF (ffmpeg)
    // look for the index behind the list's pad byte, so the list gets one (counted in the RIFF
    // size, not in the list's); this system's reader finds the index either way.
    const uint32_t pad = static_cast<uint32_t>(st.moviLength & 1);
    // With a pad, byte 0 stays zero as the pad and the chunk head starts at byte 1, so both go out
    // in one write.
    uint8_t head[9] = {};
    StoreLe32(kFccidx1, head + pad);
    StoreLe32(static_cast<uint32_t>(bytes), head + pad + 4);
    if (!WriteRaw(head, 8 + pad) || !WriteRaw(st.index.data(), static_cast<uint32_t>(bytes))) {
        m_io->Seek(st.writePos, kSeekSet);
        return -1;
    }
    // Set only once the index is in the file; the next header pass writes the flag out.
    st.main.flags |= kAvifHasIndex;
    st.indexBytes = pad + bytes + 8;
    st.indexWritten = true;
    st.writePos += static_cast<int64_t>(pad + bytes + 8);
    return 0;
}

// Fills in the sizes left at zero by StartRiffSegment. The 16 bytes are the AVIX type, the list's
// id and length, and the "movi" type. For 1001 bytes of chunks the pad is 1, the RIFF size 1018
// and the list length 1005.
int AVIEnc::FinishRiffSegment() {
    AviWriteState& st = *m_state;
    // An odd movi list gets its pad byte here as well (inside the form's size).
    const uint32_t pad = static_cast<uint32_t>(st.formData & 1);
    static const uint8_t kZero = 0;
    if (pad) {
        if (!WriteRaw(&kZero, 1)) return -1;
        st.writePos += 1;
    }
    uint8_t head[24];
    StoreLe32(kFccRIFF, head);
    StoreLe32(static_cast<uint32_t>(st.formData + 16 + pad), head + 4);
    StoreLe32(kFccAVIX, head + 8);
    StoreLe32(kFccLIST, head + 12);
    StoreLe32(static_cast<uint32_t>(st.formData + 4), head + 16);
    StoreLe32(kFccmovi, head + 20);
    // Taken behind the pad byte, so appending goes on from there after the patch.
    const int64_t back = m_io->Tell();
    const bool ok = WriteAt(st.formStart, head, sizeof(head)) && m_io->Seek(back, kSeekSet) == back;
    return ok ? 0 : -1;
}

int AVIEnc::StartRiffSegment() {
    AviWriteState& st = *m_state;
    if (st.form == 0) {
        // The first form keeps the index of its own chunks, so that a reader that does not
        // enter extension forms still reads all of it through the index.
        if (WriteFirstFormIndex() != 0) return -1;
    } else if (FinishRiffSegment() != 0) {
        return -1;
    }
    // Must follow the step above, which moves writePos past the index or the pad byte.
    st.formStart = st.writePos;
    st.form++;
    st.formData = 0;
    st.formFrames = 0;
    uint8_t head[24];
    StoreLe32(kFccRIFF, head);
    StoreLe32(0, head + 4);
    StoreLe32(kFccAVIX, head + 8);
    StoreLe32(kFccLIST, head + 12);
    StoreLe32(0, head + 16);
    StoreLe32(kFccmovi, head + 20);
    if (!WriteRaw(head, sizeof(head))) return -1;
    // The form's head moves the write position but does not count in formData.
    st.writePos += sizeof(head);
    kxp::DebugPrint("avi bigfile #%d\n", st.form);
    return 0;
}

// A second call after success does nothing. In an extension form only the sizes are filled in, as
// the first form's index was written when that form ended.
int AVIEnc::FlushIndex() {
    if (!m_state) return -1;
    AviWriteState& st = *m_state;
    if (st.flushed) return 0;
    int rc = 0;
    if (st.form > 0) {
        rc = FinishRiffSegment();
    } else if (st.hasVideo || !st.index.empty()) {
        // Audio-only files get their index as well: without it a reader walks movi by chunk
        // lengths and loses step at the first private record behind an audio block.
        rc = WriteFirstFormIndex();
    }
    if (rc == 0) st.flushed = true;
    return rc;
}

// A failed step does not stop the rest: the file is closed, the state dropped and the key wiped in
// each case, and the result is -1. With no file open it returns 0.
int AVIEnc::Close() {
    if (!m_state) return 0;
    int rc = WriteHeaders(true);
    if (m_io->Close() != 0) rc = -1;
    FreeState();
    WipeAviCryptInfo(&m_crypt);
    return rc;
}
