#include "storage/recording/AVIDec.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/DebugLog.h"
#include "storage/stream/LittleEndian.h"
#include "storage/recording/PasswordList.h"
#include "storage/recording/PasswordQuery.h"

static_assert(std::endian::native == std::endian::little, "records are read in place");

using kxp::DebugPrint;

namespace {

// Lists nest a few levels deep in any real file (RIFF > hdrl > strl > chunk); deeper nesting is
// a damaged or hostile file and would only cost stack.
constexpr int kMaxListDepth = 8;
// Header chunks this long are not headers: the walk stops rather than jump somewhere.
constexpr uint32_t kMaxHeaderChunk = 0x78000000;
// A frame that follows the frame a synced seek asked for by more than this stops the search for
// the start of its second.
constexpr int kSeekLookAhead = 60;

constexpr uint32_t kFccrec = MakeFourcc("rec ");
constexpr uint32_t kFccWAVE = MakeFourcc("WAVE");
constexpr uint32_t kFccfmt = MakeFourcc("fmt ");
constexpr uint32_t kFccdata = MakeFourcc("data");

bool IsMediaChunkId(uint32_t fcc) {
    return IsVideoChunkId(fcc) || fcc == kFcc01wb;
}

// Chunk ids are printable ASCII; anything else means a walk has lost its place in the file.
bool PlausibleFourcc(uint32_t fcc) {
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(fcc >> (8 * i));
        if (c < 0x20 || c > 0x7E) return false;
    }
    return true;
}

// True when the frame holds an H.264 IDR slice (NAL type 5) in Annex-B form.
bool HasIdrSlice(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if ((p[i + 3] & 0x1F) == 5) return true;
            i += 2;
        }
    }
    return false;
}

}  // namespace

AVIDec::AVIDec(FileIOInstance* stream) : m_stream(stream) {}

AVIDec::~AVIDec() {
    Close();
}

// ---------------------------------------------------------------------------------------------
// Open and close

int AVIDec::Open(const char* path, bool parse) {
    if (m_state) {
        DebugPrint("<ASSERT>: AVIDec::Open - a file is still open\n");
        Close();
    }
    if (!path || !m_stream) return 1;
    if (OpenFile(path, parse) != 0) return 1;
    m_path = path;
    m_hasPath = true;
    return 0;
}

void AVIDec::Close() {
    if (m_state) {
        if (m_state->opened && m_stream) m_stream->Close();
        delete m_state;
        m_state = nullptr;
    }
    m_path.clear();
    m_hasPath = false;
}

int AVIDec::OpenFile(const char* path, bool parse) {
    m_state = new (std::nothrow) AviReadState();
    if (!m_state) return 1;
    AviReadState& st = *m_state;
    auto fail = [this] {
        if (m_state->opened) m_stream->Close();
        delete m_state;
        m_state = nullptr;
        return 1;
    };

    errno = 0;
    if (!m_stream->Open(path, "rb")) {
        DebugPrint("open %s: %s\n", path, std::strerror(errno));
        return fail();
    }
    st.opened = true;
    int64_t size = m_stream->Position(kPositionSize);
    if (size < 12) {
        DebugPrint("AVIDec::avi_open_read - %s is too short for a recording\n", path);
        return fail();
    }
    st.fileSize = uint64_t(size);

    uint8_t head[12];
    if (!ReadAt(0, head, sizeof head)) return fail();
    st.riffSize = LoadLe32(head + 4);
    if (!(IsRiffId(LoadLe32(head)) && IsAviFormType(LoadLe32(head + 8)))) {
        uint32_t mark = EncipheredMark(head);
        if (mark == 0) return fail();
        const uint32_t type = MarkCipherType(mark);
        const uint32_t window = MarkWindowLength(mark);
        uint8_t enciphered[8];
        if (window == 0 || st.fileSize < kCipherWindowOffset + window ||
            !ReadAt(kCipherWindowOffset, enciphered, sizeof enciphered))
            return fail();
        std::string password;
        if (!FindPassword(path, type, enciphered, &password)) return fail();
        // From here on every read of the header window returns the deciphered bytes.
        if (!m_stream->SetCipher(type, password.c_str()) ||
            m_stream->LoadCryptWindow1(0, window, kCipherWindowOffset) != window)
            return fail();
        uint8_t* plain = m_stream->GetCryptWindow1();
        if (!plain) return fail();
        const uint32_t riff = kFccRIFF;
        std::memcpy(plain, &riff, 4);
        std::memcpy(plain + 4, head + 4, 4);
    }
    if (!ReadAt(0, &st.topId, 4)) return fail();
    if (!parse) return 0;

    // The first form holds the headers, the index and the first movi list; extension forms
    // behind it hold further movi lists only.
    for (uint64_t offset = 0; offset < st.riffSize;) {
        int64_t step = ParseChunk(offset, st.fileSize, 0);
        if (step < 1) break;
        offset += uint64_t(step);
    }
    st.firstExtensionMovi = uint32_t(st.movi.size());
    ParseExtensionForms();

    if (st.mainHeader.totalFrames == 0 || st.index.empty())
        DebugPrint("AVIDec::avi_open_read - totoal frame == %d index count %d \n",
                   int(st.mainHeader.totalFrames), int(st.index.size()));
    if (st.movi.empty()) {
        DebugPrint("AVIDec::avi_open_read - no movi chunk");
        return fail();
    }
    ResetCursors();
    if (!DeriveFormats()) return fail();
    return 0;
}

bool AVIDec::FindPassword(const char* path, uint32_t type, const uint8_t enciphered[8],
                          std::string* password) {
    if (!m_stream->SetCipher(type, nullptr)) return false;
    CryptoI* cipher = m_stream->GetCipher();
    if (!cipher) return false;
    auto opens = [&](const std::string& key) {
        uint8_t plain[8];
        return cipher->SetKey(key.c_str()) && cipher->Decrypt(enciphered, 8, plain) == 8 &&
               IsPasswordCheckRight(plain);
    };

    const std::optional<std::string> remembered = FindFilePassword(path);
    std::optional<std::string> candidate = remembered;
    if (!remembered) {
        // Files exported together usually share a password: try the ones that opened others.
        for (const PWDInfo& entry : FilePasswordEntries()) {
            if (opens(entry.key)) {
                candidate = entry.key;
                SetFilePassword(path, entry.key.c_str());
                break;
            }
        }
    }

    char16_t hint[128] = {};
    bool hasHint = false;
    uint32_t trailerLength = 0;
    if (uint8_t* trailer = FindTrailingChunk(kFcccryp, &trailerLength)) {
        if (trailerLength >= sizeof(CrypTrailer)) {
            std::memcpy(hint, trailer + offsetof(CrypTrailer, hint), sizeof hint);
            hint[127] = 0;
            hasHint = true;
        }
        std::free(trailer);
    }

    const PasswordQueryFn ask = GetPasswordQuery();
    for (int answers = 0;;) {
        if (candidate && opens(*candidate)) break;
        if (!ask || answers >= kPasswordTries) return false;
        std::string answer;
        if (!ask(PasswordRequest{path, hasHint ? hint : nullptr}, answer)) return false;
        ++answers;
        candidate = std::move(answer);
    }
    if (!remembered || *remembered != *candidate) SetFilePassword(path, candidate->c_str());
    *password = *candidate;
    return true;
}

int64_t AVIDec::ParseChunk(uint64_t offset, uint64_t end, int depth) {
    AviReadState& st = *m_state;
    if (depth > kMaxListDepth || offset + 8 > end) return -1;
    AviChunkHead h;
    if (!ReadAt(offset, &h, sizeof h)) return -1;
    const uint64_t dataStart = offset + 8;
    const uint64_t dataEnd = std::min<uint64_t>(dataStart + h.length, end);
    const uint64_t step = 8 + uint64_t(h.length) + (h.length & 1);
    // Reads at most `want` bytes of this chunk's data into a zeroed record.
    auto readInto = [&](void* out, uint32_t want) {
        std::memset(out, 0, want);
        uint64_t have = std::min<uint64_t>(want, dataEnd - dataStart);
        if (have) ReadAt(dataStart, out, uint32_t(have));
    };

    if (h.fourcc == kFccLIST || IsRiffId(h.fourcc)) {
        uint32_t type;
        if (h.length < 4 || dataEnd < dataStart + 4 || !ReadAt(dataStart, &type, 4)) return -1;
        if (IsRiffId(h.fourcc)) st.formType = type;
        if (type == kFccmovi) {
            // A movi list cut short by the end of the file keeps the part that is there.
            st.movi.push_back({dataStart + 4, dataEnd - (dataStart + 4)});
        } else {
            for (uint64_t sub = dataStart + 4; sub + 8 <= dataEnd;) {
                int64_t r = ParseChunk(sub, dataEnd, depth + 1);
                if (r <= 0) break;
                sub += uint64_t(r);
            }
        }
        return int64_t(step);
    }

    switch (h.fourcc) {
        case kFccavih:
            readInto(&st.mainHeader, sizeof st.mainHeader);
            break;
        case kFccstrh: {
            AviStreamHeader sh;
            readInto(&sh, sizeof sh);
            st.lastStreamType = sh.fccType;
            if (sh.fccType == kFccvids) st.videoHeader = sh;
            if (sh.fccType == kFccauds) st.audioHeader = sh;
            break;
        }
        case kFccstrf:
            if (st.lastStreamType == kFccauds) readInto(&st.wave, sizeof st.wave);
            if (st.lastStreamType == kFccvids) readInto(&st.bitmap, sizeof st.bitmap);
            break;
        case kFccstrd:
            if (h.length == sizeof st.strd && dataEnd - dataStart == sizeof st.strd &&
                ReadAt(dataStart, st.strd, sizeof st.strd))
                st.hasStrd = true;
            break;
        case kFccdmlh:
            readInto(&st.odmlFrames, sizeof st.odmlFrames);
            break;
        case kFccidx1: {
            // A cut-off index keeps its whole entries.
            const uint64_t count = (dataEnd - dataStart) / sizeof(AviIndexEntry);
            std::vector<AviIndexEntry> index;
            if (count && (index.resize(count), true) &&
                !ReadAt(dataStart, index.data(), uint32_t(count * sizeof(AviIndexEntry))))
                index.clear();
            st.index = std::move(index);
            st.hasIndexChunk = true;
            st.indexOffset = offset;
            st.indexLength = h.length;
            break;
        }
        case kFccfmt:
            if (st.formType == kFccWAVE) readInto(&st.wave, sizeof st.wave);
            break;
        case kFccdata:
            if (st.formType == kFccWAVE) {
                st.waveDataStart = dataStart;
                st.waveDataLength = h.length >= 4 ? h.length - 4 : 0;
            }
            break;
        default:
            if (h.length == 0 || h.length >= kMaxHeaderChunk) return -1;
            break;
    }
    return int64_t(step);
}

void AVIDec::ParseExtensionForms() {
    AviReadState& st = *m_state;
    uint64_t offset = 8 + uint64_t(st.riffSize) + (st.riffSize & 1);
    while (offset + 12 <= st.fileSize) {
        AviListHead form;
        if (!ReadAt(offset, &form, sizeof form) || !IsRiffId(form.fourcc) ||
            form.type != kFccAVIX || form.length < 4)
            return;  // the trailing private chunks of a PC file begin here
        const uint64_t end = std::min<uint64_t>(offset + 8 + form.length, st.fileSize);
        for (uint64_t sub = offset + 12; sub + 12 <= end;) {
            AviListHead list;
            if (!ReadAt(sub, &list, sizeof list)) break;
            const uint64_t subEnd = std::min<uint64_t>(sub + 8 + list.length, end);
            if (list.fourcc == kFccLIST && list.type == kFccmovi && list.length >= 4)
                st.movi.push_back({sub + 12, subEnd - (sub + 12)});
            sub += 8 + uint64_t(list.length) + (list.length & 1);
        }
        offset += 8 + uint64_t(form.length) + (form.length & 1);
    }
}

bool AVIDec::DeriveFormats() {
    AviReadState& st = *m_state;
    st.totalFrames = st.mainHeader.totalFrames;
    // The main header counts the frames of the first form only; the odml count covers them all.
    if (st.firstExtensionMovi < st.movi.size() && st.odmlFrames > st.totalFrames)
        st.totalFrames = st.odmlFrames;

    if (st.audioHeader.fccType == kFccauds || st.formType == kFccWAVE) {
        st.audioFormat.dwCode =
            AudioCodeFromWave(st.wave.formatTag, st.wave.bitsPerSample, st.wave.channels);
        st.audioFormat.dwRate = st.wave.samplesPerSec;
    }
    if (st.videoHeader.fccType != kFccvids) return true;

    const uint32_t code = VideoCodeFromStream(st.videoHeader.fccHandler, st.bitmap.bitCount);
    if (code != VC_NONE) {
        st.videoFormat = {code, st.bitmap.width, st.bitmap.height,
                          uint32_t(uint64_t(VideoBitsPerPixel(code)) * st.bitmap.width / 8)};
        st.auxiliary.assign(std::min<uint64_t>(st.bitmap.height, 1u << 16) * 8, 0);
    }

    // The stream's rate and scale give the frame time; a header that lost them (zeros) falls
    // back on the main header's frame time, and a file with neither cannot be paced at all.
    const uint32_t scale = st.videoHeader.scale, rate = st.videoHeader.rate;
    const uint64_t us = (scale && rate) ? uint64_t(scale) * 1000000u / rate : 0;
    if (us > 0 && us <= UINT32_MAX) {
        st.mainHeader.microSecPerFrame = uint32_t(us);
        st.framesPerSecond = rate / scale;
    } else if (st.mainHeader.microSecPerFrame > 0) {
        st.framesPerSecond = 1000000u / st.mainHeader.microSecPerFrame;
    } else {
        DebugPrint("AVIDec::avi_open_read - the video stream has no frame rate\n");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Finding chunks

bool AVIDec::ReadAt(uint64_t offset, void* buffer, uint32_t count) {
    if (!m_state || offset > m_state->fileSize || count > m_state->fileSize - offset) return false;
    if (count == 0) return true;
    // A chunk's data usually follows the head just read: no seek, so the stream keeps its buffer.
    if (m_stream->Tell() != int64_t(offset) &&
        m_stream->Seek(int64_t(offset), kSeekSet) != int64_t(offset))
        return false;
    return m_stream->Read(buffer, count) == count;
}

bool AVIDec::UseIndex() const {
    return !m_state->index.empty() && m_state->mainHeader.totalFrames;
}

bool AVIDec::EntryChunk(const AviIndexEntry& e, uint64_t* head) const {
    // Offsets count from the "movi" type field; the chunk's data must lie inside the movi data.
    if (m_state->movi.empty() || e.offset < kIndexFirstChunkOffset ||
        uint64_t(e.offset) + 4 + e.length > MoviLength())
        return false;
    *head = MoviStart() - 4 + e.offset;
    return true;
}

uint64_t& AVIDec::FileCursor(Cursor which) {
    switch (which) {
        case Cursor::Audio:
            return m_state->audioCursor;
        case Cursor::Video:
            return m_state->videoCursor;
        default:
            return m_state->chunkCursor;
    }
}

uint32_t& AVIDec::IndexCursor(Cursor which) {
    switch (which) {
        case Cursor::Audio:
            return m_state->audioIndexCursor;
        case Cursor::Video:
            return m_state->videoIndexCursor;
        default:
            return m_state->chunkIndexCursor;
    }
}

void AVIDec::WarnEntry(uint32_t entry) {
    if (m_state->warnedEntry == entry) return;
    m_state->warnedEntry = entry;
    DebugPrint("AVIDec - index entry %u lies outside the movi data, passed over\n", entry);
}

bool AVIDec::FindNext(const Wanted& ids, Cursor which, bool checkHead, Found* out) {
    AviReadState& st = *m_state;
    if (UseIndex()) {
        uint32_t& ic = IndexCursor(which);
        for (; ic < st.index.size(); ++ic) {
            const AviIndexEntry& e = st.index[ic];
            if (!checkHead && !ids.Has(e.ckid)) continue;
            uint64_t head;
            if (!EntryChunk(e, &head)) {
                WarnEntry(ic);
                continue;
            }
            Found f{head, e.ckid, e.length, e.flags};
            if (checkHead) {
                // The raw reader goes by what the file says at the entry's place.
                AviChunkHead h;
                if (!ReadAt(head, &h, sizeof h) || !ids.Has(h.fourcc) ||
                    head + 8 + h.length > MoviStart() + MoviLength())
                    continue;
                f.fourcc = h.fourcc;
                f.length = h.length;
            }
            ++ic;
            *out = f;
            return true;
        }
        // The index covers the first form only: what follows is in the extension forms.
        if (st.firstExtensionMovi >= st.movi.size()) return false;
        uint64_t& fc = FileCursor(which);
        fc = std::max(fc, st.movi[st.firstExtensionMovi].start);
    }
    return WalkNext(ids, &FileCursor(which), out);
}

bool AVIDec::WalkNext(const Wanted& ids, uint64_t* cursor, Found* out) {
    const std::vector<AviMoviRange>& movi = m_state->movi;
    for (;;) {
        // The first movi list that has not been walked to its end.
        auto it = std::find_if(movi.begin(), movi.end(),
                               [&](const AviMoviRange& r) { return *cursor < r.start + r.length; });
        if (it == movi.end()) return false;
        *cursor = std::max(*cursor, it->start);
        const uint64_t end = it->start + it->length;
        AviChunkHead h;
        if (*cursor + 8 > end || !ReadAt(*cursor, &h, sizeof h) || !PlausibleFourcc(h.fourcc)) {
            // Nothing more can be read from this list.
            *cursor = end;
            continue;
        }
        if (h.fourcc == kFccLIST) {
            uint32_t type;
            if (h.length >= 4 && ReadAt(*cursor + 8, &type, 4) && type == kFccrec) {
                *cursor += 12;  // a "rec " list groups chunks of its own: step inside
                continue;
            }
        }
        const uint64_t head = *cursor;
        const uint64_t dataEnd = head + 8 + h.length;
        if (dataEnd > end) {
            *cursor = end;  // cut off by the end of the list (a truncated file)
            continue;
        }
        *cursor = dataEnd + RecordAfter(dataEnd, h.length, end);
        if (ids.Has(h.fourcc)) {
            *out = Found{head, h.fourcc, h.length, 0};
            return true;
        }
    }
}

uint32_t AVIDec::RecordAfter(uint64_t dataEnd, uint32_t length, uint64_t end) {
    // Chunks of other writers are padded to an even length with a zero byte; this system's audio
    // chunks are followed by their "USR1" record instead, which no chunk length counts.
    uint32_t skip = 0;
    uint8_t b[kUsr1HeadSize];
    if ((length & 1) && dataEnd < end && ReadAt(dataEnd, b, 1) && b[0] == 0) skip = 1;
    if (dataEnd + skip + kUsr1HeadSize <= end && ReadAt(dataEnd + skip, b, kUsr1HeadSize) &&
        LoadLe32(b) == kFccUSR1) {
        uint32_t n = LoadLe16(b + 4);
        if (n >= 1 && n <= kUsr1MaxLength && dataEnd + skip + kUsr1HeadSize + n <= end)
            skip += kUsr1HeadSize + n;
    }
    return skip;
}

void AVIDec::ResetCursors() {
    AviReadState& st = *m_state;
    st.audioCursor = st.videoCursor = st.chunkCursor = MoviStart();
    st.audioIndexCursor = st.videoIndexCursor = st.chunkIndexCursor = 0;
    st.currentFrame = st.dummyFrames = st.audioChunks = 0;
    st.audioBytes = 0;
}

// ---------------------------------------------------------------------------------------------
// Video

VideoPicture* AVIDec::ReadVideoInto(VideoPicture* pic, int skip) {
    if (!pic || !pic->pData) return nullptr;
    return ReadVideoImpl(&pic, skip, false);
}

VideoPicture* AVIDec::ReadVideo(VideoPicture** pic, int skip) {
    if (!pic) {
        DebugPrint("<ASSERT>: AVIDec::ReadVideo - no picture address\n");
        return nullptr;
    }
    return ReadVideoImpl(pic, skip, true);
}

void AVIDec::SkipVideo(int count) {
    if (!m_state) return;
    Found f;
    for (int i = 0; i < count && FindNext(kVideoIds, Cursor::Video, false, &f); ++i)
        ++m_state->currentFrame;
}

VideoPicture* AVIDec::ReadVideoImpl(VideoPicture** pic, int skip, bool allocate) {
    if (!m_state) return nullptr;
    AviReadState& st = *m_state;
    if (st.mainHeader.totalFrames == 0 && st.currentFrame > 0) return nullptr;
    SkipVideo(skip);

    const uint32_t code = st.videoFormat.dwCode;
    const bool carriesData = code == VC_MJPEG || code == VC_JPEG || code == VC_H264;
    if (code == VC_RGB555 || code == VC_BGR24)
        DebugPrint("<ASSERT>: AVIDec::ReadVideo - uncompressed frames are not read\n");
    for (;;) {
        Found f;
        if (!FindNext(kVideoIds, Cursor::Video, false, &f)) return nullptr;
        const uint32_t need = carriesData ? f.length : 0;
        VideoPicture* p = *pic;
        // Only a picture that owns its buffer (not a copy pointing into a store) can be given a
        // larger one.
        const bool ownsBuffer = p && p->pfnFree == FreeVideoPicture && p->dwRefCount > 0;
        bool fits = need <= kMaxMediaRecordBytes;
        if (fits && !p) {
            p = NewVideoPicture(&st.videoFormat, need);
            if (!p) return nullptr;
            *pic = p;
        } else if (fits && need && (!p->pData || p->dwCapacity < need)) {
            fits = allocate && ownsBuffer;
            if (fits) {
                void* grown = std::realloc(p->pData, need);
                if (!grown) return nullptr;
                p->pData = static_cast<uint8_t*>(grown);
                p->dwCapacity = need;
            }
        }
        if (!fits) {
            DebugPrint("AVIDec::ReadVideo - frame %d of %u bytes does not fit, passed over\n",
                       st.currentFrame, need);
            ++st.currentFrame;
            continue;
        }
        if (need && !ReadAt(f.head + 8, p->pData, need)) return nullptr;
        p->format = st.videoFormat;
        p->dwDataLength = need;
        p->dwReserved1 = p->dwReserved2 = 0;
        p->dwFrameNumber = uint32_t(st.currentFrame);
        p->dwFlags = code == VC_H264 ? (HasIdrSlice(p->pData, need) ? kAvifHasIndex : 0) : f.flags;
        p->bReserved = 0;
        p->llTimestamp =
            int64_t(st.dummyFrames + st.currentFrame) * int64_t(MicroSecPerFrame()) * 1000;
        ++st.currentFrame;
        return p;
    }
}

void AVIDec::FreeVideoFrame(VideoPicture* pic) {
    ReleasePicture(pic);
}

// ---------------------------------------------------------------------------------------------
// Audio

AudioPacket* AVIDec::ReadAudioInto(AudioPacket* pkt) {
    if (!pkt || !pkt->pData) return nullptr;
    return ReadAudioImpl(&pkt, false);
}

AudioPacket* AVIDec::ReadAudio(AudioPacket** pkt) {
    if (!pkt) {
        DebugPrint("<ASSERT>: AVIDec::ReadAudio - no packet address\n");
        return nullptr;
    }
    return ReadAudioImpl(pkt, true);
}

void AVIDec::SkipAudio() {
    if (!m_state) return;
    Found f;
    if (!FindNext(kAudioIds, Cursor::Audio, false, &f)) return;
    m_state->audioBytes += f.length;
    ++m_state->audioChunks;
}

AudioPacket* AVIDec::ReadAudioImpl(AudioPacket** pkt, bool allocate) {
    if (!m_state) return nullptr;
    AviReadState& st = *m_state;
    if (st.mainHeader.totalFrames == 0) return nullptr;
    for (;;) {
        // The next audio entry in index order. (Taking the entry one second of frames ahead,
        // as the camera's layout would allow, passes over the audio of files interleaved finer.)
        Found f;
        if (!FindNext(kAudioIds, Cursor::Audio, false, &f)) return nullptr;
        const uint64_t need = uint64_t(f.length) + kAudioPrivateRoom;
        AudioPacket* p = *pkt;
        bool fits = need <= kMaxMediaRecordBytes;
        if (fits && (!p || !p->pData || p->dwCapacity < need)) {
            // A packet can be replaced only when its payload is its own.
            fits = allocate && (!p || p->pData == reinterpret_cast<uint8_t*>(p + 1));
            if (fits) {
                AudioPacket* fresh = NewAudioPacket(&st.audioFormat, uint32_t(need));
                if (!fresh) return nullptr;
                FreeAudioPacket(p);
                p = *pkt = fresh;
            }
        }
        if (!fits) {
            DebugPrint("AVIDec::ReadAudio - audio block %d of %u bytes does not fit\n",
                       st.audioChunks, f.length);
            st.audioBytes += f.length;
            ++st.audioChunks;
            continue;
        }
        // A chunk whose head disagrees with its entry is played as silence of the entry's length.
        AviChunkHead h;
        if (ReadAt(f.head, &h, sizeof h) && h.length == f.length) {
            if (!ReadAt(f.head + 8, p->pData, f.length)) return nullptr;
        } else {
            std::memset(p->pData, 0, f.length);
        }
        p->format = st.audioFormat;
        p->dwDataLength = f.length;
        p->llTimestamp = int64_t(st.audioChunks) * 1000000000;
        st.audioBytes += f.length;

        p->pPrivate = nullptr;
        p->dwPrivateLength = 0;
        uint8_t u[kUsr1HeadSize];
        const uint64_t after = f.head + 8 + f.length;
        if (ReadAt(after, u, sizeof u) && LoadLe32(u) == kFccUSR1) {
            const uint32_t n = LoadLe16(u + 4);
            uint8_t* rec = p->pData + f.length;
            if (n >= 1 && n <= kUsr1MaxLength && ReadAt(after + sizeof u, rec + 12, n)) {
                const uint32_t recHead[3] = {uint32_t(st.audioChunks), 12, n};
                std::memcpy(rec, recHead, sizeof recHead);
                p->pPrivate = rec;
                p->dwPrivateLength = n + 12;
            }
        }
        ++st.audioChunks;
        return p;
    }
}

void AVIDec::FreeAudioFrame(AudioPacket* pkt) {
    FreeAudioPacket(pkt);
}

// ---------------------------------------------------------------------------------------------
// Raw chunks

bool AVIDec::FillChunk(AviChunk** chunk, const Found& f, uint32_t dataLength, uint32_t room) {
    AviChunk* c = *chunk;
    if (!c) {
        c = static_cast<AviChunk*>(std::calloc(1, sizeof(AviChunk)));
        if (!c) return false;
        *chunk = c;
    }
    const uint64_t need = uint64_t(dataLength) + room;
    if (need > UINT32_MAX) return false;
    if (c->capacity < need || !c->buffer) {
        void* grown = std::realloc(c->buffer, std::max<uint64_t>(need, 1));
        if (!grown) return false;
        c->buffer = static_cast<uint8_t*>(grown);
        c->capacity = uint32_t(std::max<uint64_t>(need, 1));
    }
    c->fourcc = f.fourcc;
    c->length = dataLength;
    c->trailerLength = 0;
    return ReadAt(f.head + 8, c->buffer, dataLength);
}

AviChunk* AVIDec::ReadNextChunk(AviChunk** chunk) {
    if (!m_state || !chunk) return nullptr;
    Found f;
    if (!FindNext(kMediaIds, Cursor::Chunk, true, &f)) return nullptr;
    if (!FillChunk(chunk, f, f.length, 0)) return nullptr;
    if (f.fourcc == kFcc01wb)
        ++m_state->audioChunks;
    else
        ++m_state->currentFrame;
    return *chunk;
}

AviChunk* AVIDec::ReadChunkDataByIndex(AviChunk** chunk, uint32_t entry) {
    if (!m_state || !chunk || entry >= m_state->index.size()) return nullptr;
    const AviIndexEntry& e = m_state->index[entry];
    uint64_t head;
    AviChunkHead h;
    if (!EntryChunk(e, &head) || !ReadAt(head, &h, sizeof h) || !IsMediaChunkId(h.fourcc)) {
        if (!*chunk) *chunk = static_cast<AviChunk*>(std::calloc(1, sizeof(AviChunk)));
        return nullptr;
    }
    // The entry's length is the data's: a video chunk's head counts its padding as well.
    const Found f{head, h.fourcc, e.length, e.flags};
    const uint32_t room = std::max(kRlogHeadSize + kRlogMaxLength, kUsr1HeadSize + kUsr1MaxLength);
    if (!FillChunk(chunk, f, e.length, room)) return nullptr;
    AviChunk* c = *chunk;
    uint8_t* behind = c->buffer + e.length;
    const uint64_t dataEnd = head + 8 + e.length;
    if (IsVideoChunkId(h.fourcc)) {
        const uint64_t at = dataEnd + kRlogDistance;
        if (ReadAt(at, behind, kRlogHeadSize) && LoadLe32(behind) == kFccRLOG) {
            const uint32_t n = LoadLe32(behind + 8);
            if (n <= kRlogMaxLength && ReadAt(at + kRlogHeadSize, behind + kRlogHeadSize, n))
                c->trailerLength = kRlogHeadSize + n;
        }
    } else if (ReadAt(dataEnd, behind, kUsr1HeadSize) && LoadLe32(behind) == kFccUSR1) {
        const uint32_t n = LoadLe16(behind + 4);
        if (n >= 1 && n <= kUsr1MaxLength && ReadAt(dataEnd + kUsr1HeadSize, behind + 6, n))
            c->trailerLength = kUsr1HeadSize + n;
    }
    return c;
}

void AVIDec::FreeChunk(AviChunk* chunk) {
    if (!chunk) return;
    std::free(chunk->buffer);
    std::free(chunk);
}

// ---------------------------------------------------------------------------------------------
// Seeking

int AVIDec::SeekVideo(int n, bool align) {
    if (!m_state) return -1;
    AviReadState& st = *m_state;
    if (n < 0 || (st.totalFrames && uint32_t(n) >= st.totalFrames)) return -1;
    ResetCursors();
    if (!st.hasIndexChunk || st.mainHeader.totalFrames == 0) return -1;
    if (st.index.empty()) return 0;

    int i = 0;
    bool audioSeen = false, reached = false;
    int64_t candidate = -1;
    int candidateFrame = 0;
    for (uint32_t k = 0; k < st.index.size(); ++k) {
        const AviIndexEntry& e = st.index[k];
        if (IsVideoChunkId(e.ckid)) {
            if (candidate < 0 || audioSeen) {
                candidate = k;
                candidateFrame = i;
                audioSeen = false;
            }
            if (i >= n) {
                reached = true;
                if ((i == n && !align) || i > n + kSeekLookAhead) {
                    candidate = k;
                    candidateFrame = i;
                    break;
                }
            }
            ++i;
        } else if (e.ckid == kFcc01wb) {
            st.audioBytes += e.length;
            st.audioCursor = MoviStart() - 4 + e.offset;
            st.audioIndexCursor = k;
            audioSeen = true;
            if (reached) break;
            ++st.audioChunks;
        } else {
            DebugPrint("AVIDec::SeekVideo data error index %d \n", int(k));
        }
    }
    if (candidate < 0) return st.currentFrame;

    const uint32_t at = uint32_t(candidate);
    st.currentFrame = candidateFrame;
    // Video and audio both go on from the start of the candidate's second.
    st.audioIndexCursor = st.videoIndexCursor = st.chunkIndexCursor = at;
    st.videoCursor = st.chunkCursor = MoviStart() - 4 + st.index[at].offset;

    const int f = int(st.framesPerSecond);
    if (align && f > 0) {
        int t = st.currentFrame / f;
        if (t == st.audioChunks && st.currentFrame % f == 0) return st.currentFrame;
        if (st.currentFrame % f) {
            st.dummyFrames = f - st.currentFrame % f;
            DebugPrint("AVIDec::SeekVideo - Add dummy frames %d \n", st.dummyFrames);
            ++t;
        }
        if (t != st.audioChunks)
            DebugPrint(
                "AVIDec::SeekVideo - audio data does not match video data, video frames "
                "%d, time %d , audio count %d \n",
                st.currentFrame, t, st.audioChunks);
        if (st.audioChunks < t) {
            DebugPrint("AVIDec::SeekVideo - update audio from %d to %d \n", st.audioChunks, t);
            st.audioChunks = t;
        } else if (st.audioChunks > t) {
            st.dummyFrames += (st.audioChunks - t) * f;
            DebugPrint("AVIDec::SeekVideo - Add dummy frames %d again \n", st.dummyFrames);
        }
    }
    return st.currentFrame;
}

// ---------------------------------------------------------------------------------------------
// Formats and times

const VideoFormatInfo* AVIDec::GetVideoFormat() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetVideoFormat - no file open\n");
        return nullptr;
    }
    return &m_state->videoFormat;
}

const AudioFormatInfo* AVIDec::GetAudioFormat() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetAudioFormat - no file open\n");
        return nullptr;
    }
    return m_state->audioFormat.dwCode ? &m_state->audioFormat : nullptr;
}

const AviWaveFormat* AVIDec::GetWaveFormat() {
    return m_state ? &m_state->wave : nullptr;
}

uint64_t AVIDec::GetFrameDuration() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetFrameDuration - no file open\n");
        return 0;
    }
    return uint64_t(MicroSecPerFrame()) * 1000;
}

int AVIDec::GetFrameRate() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetFrameRate - no file open\n");
        return 0;
    }
    return int(m_state->framesPerSecond);
}

int AVIDec::GetTotalFrames() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetTotalFrames - no file open\n");
        return 0;
    }
    return int(std::min<uint32_t>(m_state->totalFrames, INT32_MAX));
}

uint64_t AVIDec::GetCurrentTime() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetCurrentTime - no file open\n");
        return 0;
    }
    return uint64_t(m_state->currentFrame) * MicroSecPerFrame() * 1000;
}

int AVIDec::GetCurrentFrame() {
    return m_state ? m_state->currentFrame : 0;
}

const char* AVIDec::GetFileName() {
    return m_hasPath ? m_path.c_str() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Trailing chunks and user records

uint8_t* AVIDec::FindTrailingChunk(uint32_t fourcc, uint32_t* length) {
    if (length) *length = 0;
    if (!m_state) return nullptr;
    const uint64_t size = m_state->fileSize;
    AviChunkHead riff;
    if (!ReadAt(0, &riff, sizeof riff)) return nullptr;
    for (uint64_t off = 8 + uint64_t(riff.length); off + 8 <= size;) {
        AviChunkHead h;
        if (!ReadAt(off, &h, sizeof h) || h.length == 0 || h.length > size - off - 8)
            return nullptr;
        if (h.fourcc == fourcc) {
            auto* data = static_cast<uint8_t*>(std::malloc(h.length));
            if (!data || !ReadAt(off + 8, data, h.length)) {
                std::free(data);
                return nullptr;
            }
            if (length) *length = h.length;
            return data;
        }
        off += 8 + uint64_t(h.length);
    }
    return nullptr;
}

int AVIDec::CollectUserRecords(UserRecordEntry** table, uint32_t* tableBytes, uint8_t** data,
                               uint32_t* dataBytes) {
    if (!table || !tableBytes || !data || !dataBytes) return -1;
    *table = nullptr;
    *data = nullptr;
    *tableBytes = *dataBytes = 0;
    if (!m_state) return -1;

    // Gathering stops at this many records: the camera writes one a second, so more than 18 hours
    // of them in one file means the index is not what it claims.
    constexpr size_t kMaxRecords = 65536;
    struct Record {
        uint32_t audioEntry;
        uint64_t position;
        uint32_t length;
    };
    std::vector<Record> found;
    uint64_t total = 0;
    uint32_t audioEntry = 0;
    for (const AviIndexEntry& e : m_state->index) {
        if (e.ckid != kFcc01wb) continue;
        const uint64_t at = MoviStart() + e.offset + 4 + e.length;
        uint8_t u[kUsr1HeadSize];
        if (ReadAt(at, u, sizeof u) && LoadLe32(u) == kFccUSR1) {
            const uint32_t n = LoadLe16(u + 4);
            if (n >= 1 && n <= kUsr1MaxLength) {
                if (found.size() == kMaxRecords) {
                    DebugPrint("AVIDec - more than %zu user records, the rest are left out\n",
                               kMaxRecords);
                    break;
                }
                found.push_back({audioEntry, at + kUsr1HeadSize, n});
                total += n;
            }
        }
        ++audioEntry;
    }
    if (found.empty()) return 0;

    auto* t = static_cast<UserRecordEntry*>(std::malloc(found.size() * sizeof(UserRecordEntry)));
    auto* d = static_cast<uint8_t*>(std::malloc(total));
    if (!t || !d) {
        std::free(t);
        std::free(d);
        return -1;
    }
    uint32_t offset = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        uint32_t n = found[i].length;
        if (!ReadAt(found[i].position, d + offset, n)) n = 0;
        t[i] = {found[i].audioEntry, offset, n};
        offset += found[i].length;
    }
    *table = t;
    *tableBytes = uint32_t(found.size() * sizeof(UserRecordEntry));
    *data = d;
    *dataBytes = uint32_t(total);
    return 0;
}
