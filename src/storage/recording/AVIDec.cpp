#include "storage/recording/AVIDec.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/system/DebugLog.h"
#include "storage/recording/PasswordList.h"
#include "storage/recording/PasswordQuery.h"
#include "storage/stream/LittleEndian.h"

// The reader is split along its sections: this file opens a file and parses its header lists
// and index (and answers the format and time questions); AVIDecChunks.cpp finds chunks through
// the index or by walking the movi lists, reads raw chunks and the trailing private chunks;
// AVIDecMedia.cpp reads video frames and audio blocks and seeks.

static_assert(std::endian::native == std::endian::little, "records are read in place");

using kxp::DebugPrint;

namespace {

// Lists nest a few levels deep in any real file (RIFF > hdrl > strl > chunk); deeper nesting is
// a damaged or hostile file and would only cost stack.
constexpr int kMaxListDepth = 8;
// Header chunks this long are not headers: the walk stops rather than jump somewhere.
constexpr uint32_t kMaxHeaderChunk = 0x78000000;

constexpr uint32_t kFccWAVE = MakeFourcc("WAVE");
constexpr uint32_t kFccfmt = MakeFourcc("fmt ");
constexpr uint32_t kFccdata = MakeFourcc("data");

}  // namespace

AVIDec::AVIDec(FileIOInstance* stream) : m_stream(stream) {}

// Close may still call the stream, so the stream must outlive this object.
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
    // Stored only after success, so GetFileName gives null after a failed open.
    m_path = path;
    m_hasPath = true;
    return 0;
}

int AVIDec::OpenHeaders(const char* path) {
    // Holds for this one open and is cleared whatever the result, so a later Open reads the index
    // again.
    m_skipIndex = true;
    const int r = Open(path, true);
    m_skipIndex = false;
    return r;
}

// Can be called repeatedly: without a state it only clears the path. The stream is closed only if
// its own Open succeeded, and it is not deleted.
void AVIDec::Close() {
    if (m_state) {
        if (m_state->opened && m_stream) m_stream->Close();
        delete m_state;
        m_state = nullptr;
    }
    m_path.clear();
    m_hasPath = false;
}

// Returns 0 on success and 1 on failure. With parse false it stops once the top id is known,
// leaving formats, counts and movi ranges at their zero defaults.
int AVIDec::OpenFile(const char* path, bool parse) {
    m_state = new (std::nothrow) AviReadState();
    if (!m_state) return 1;
    AviReadState& st = *m_state;
    // Failures after the allocation go through here. It deletes the state that st refers to, so st
    // must not be touched afterwards.
    auto fail = [this] {
        if (m_state->opened) m_stream->Close();
        delete m_state;
        m_state = nullptr;
        return 1;
    };

    // Cleared so that the message below cannot report an error left by an earlier call.
    errno = 0;
    if (!m_stream->Open(path, "rb")) {
        DebugPrint("open %s: %s\n", path, std::strerror(errno));
        return fail();
    }
    st.opened = true;
    int64_t size = m_stream->Position(kPositionSize);
    // Twelve bytes hold the form id, the size field and the form type. A negative size also ends
    // here, before the cast to unsigned.
    if (size < 12) {
        DebugPrint("AVIDec::avi_open_read - %s is too short for a recording\n", path);
        return fail();
    }
    // Must be set before the first ReadAt, which reads only inside the file.
    st.fileSize = uint64_t(size);

    uint8_t head[12];
    if (!ReadAt(0, head, sizeof head)) return fail();
    st.riffSize = LoadLe32(head + 4);
    // A head that is not a plain form may still carry a cipher mark; a mark of 0 means it is
    // neither, and the file is refused.
    if (!(IsRiffId(LoadLe32(head)) && IsAviFormType(LoadLe32(head + 8)))) {
        uint32_t mark = EncipheredMark(head);
        if (mark == 0) return fail();
        const uint32_t type = MarkCipherType(mark);
        const uint32_t window = MarkWindowLength(mark);
        uint8_t enciphered[8];
        // The whole window must lie inside the file. Its first eight bytes are enough to test a
        // password, so nothing more is read until one fits.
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
        // The first eight deciphered bytes give way to a normal form head: the RIFF id, then the
        // size field, which is taken from the head as it stands in the file. The read of topId and
        // ParseChunk at offset 0 can then treat the file as a plain one.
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
    // Marks the border before more ranges are added. With one list in the first form and two in
    // extension forms this is 1 while movi ends up with 3, which tells DeriveFormats that
    // extension forms exist.
    st.firstExtensionMovi = uint32_t(st.movi.size());
    ParseExtensionForms();

    // A missing frame count or index is only logged, since chunks can also be found by walking the
    // movi lists. Without a movi list there is nothing to walk, so that refuses the file.
    if (st.mainHeader.totalFrames == 0 || (st.index.empty() && !m_skipIndex))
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

// Tries passwords from cheapest to dearest: the one remembered for this path, else those that
// opened other files, and finally the user's answers. A remembered password that does not fit
// leads straight to the user, without trying the other files' passwords. On success the password
// is remembered for this path and returned.
bool AVIDec::FindPassword(const char* path, uint32_t type, const uint8_t enciphered[8],
                          std::string* password) {
    // Selects the cipher without a key; the opens lambda below sets one for each trial.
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
    // The trailing chunk comes as a malloc block owned here, so it is freed even when it is too
    // short to hold a hint.
    if (uint8_t* trailer = FindTrailingChunk(kFcccryp, &trailerLength)) {
        if (trailerLength >= sizeof(CrypTrailer)) {
            std::memcpy(hint, trailer + offsetof(CrypTrailer, hint), sizeof hint);
            // The hint comes from the file and may lack a terminator.
            hint[127] = 0;
            hasHint = true;
        }
        std::free(trailer);
    }

    const PasswordQueryFn ask = GetPasswordQuery();
    // The candidate found above is tested first and does not count as an answer. With
    // kPasswordTries at 4, the fourth answer is still tested before the next pass gives up.
    // Without an asker, a failed candidate ends the search at once.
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

// Handles the chunk at offset, recursing into lists, and returns the distance to the next chunk,
// or -1 when the caller should stop walking. The end argument is the limit of the enclosing list,
// so a child cannot read past its parent.
int64_t AVIDec::ParseChunk(uint64_t offset, uint64_t end, int depth) {
    AviReadState& st = *m_state;
    if (depth > kMaxListDepth || offset + 8 > end) return -1;
    AviChunkHead h;
    if (!ReadAt(offset, &h, sizeof h)) return -1;
    const uint64_t dataStart = offset + 8;
    // Cut to what is really there, while the step below uses the declared length. A chunk at
    // offset 12 claiming 100 bytes in a list ending at 80 has data from 20 to 80, so 60 bytes are
    // usable.
    const uint64_t dataEnd = std::min<uint64_t>(dataStart + h.length, end);
    const uint64_t step = NextChunkAt(dataStart + h.length, h.length, end) - offset;
    // Reads at most `want` bytes of this chunk's data into a zeroed record.
    auto readInto = [&](void* out, uint32_t want) {
        // Zeroing first means a short chunk leaves its missing fields at 0 rather than with values
        // from an earlier chunk. A chunk longer than the record is read only up to the record's
        // size.
        std::memset(out, 0, want);
        uint64_t have = std::min<uint64_t>(want, dataEnd - dataStart);
        if (have) ReadAt(dataStart, out, uint32_t(have));
    };

    if (h.fourcc == kFccLIST || IsRiffId(h.fourcc)) {
        uint32_t type;
        // The list type takes the first four data bytes. Requiring them also keeps the subtraction
        // for the movi length from going below zero.
        if (h.length < 4 || dataEnd < dataStart + 4 || !ReadAt(dataStart, &type, 4)) return -1;
        if (IsRiffId(h.fourcc)) st.formType = type;
        // Only the range is noted. The media chunks inside are not visited, so opening does not
        // cost a pass over the whole recording.
        if (type == kFccmovi) {
            // A movi list cut short by the end of the file keeps the part that is there.
            st.movi.push_back({dataStart + 4, dataEnd - (dataStart + 4)});
        } else {
            for (uint64_t sub = dataStart + 4; sub + 8 <= dataEnd;) {
                int64_t r = ParseChunk(sub, dataEnd, depth + 1);
                // A bad child ends this list only. The list still returns its own step, so the
                // caller carries on behind it.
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
            // A strf chunk does not say which kind of stream it describes, so it relies on the
            // strh before it. If two streams have the same type, the later header replaces the
            // earlier one.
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
            // Accepted only at exactly the expected size, both as declared and as present in the
            // file; anything else leaves hasStrd false.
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
            // The size is bounded by the bytes present, so a false length cannot force an
            // allocation larger than the file. OpenHeaders skips both the resize and the read, and
            // a failed read leaves the index empty; in both cases the position below is still
            // recorded.
            if (count && !m_skipIndex && (index.resize(count), true) &&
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
            // An unknown chunk of length 0 stops the walk too. In a zero-filled stretch of the
            // file, id and length both read as 0, and the walk would otherwise creep on eight
            // bytes at a time.
            if (h.length == 0 || h.length >= kMaxHeaderChunk) return -1;
            break;
    }
    return int64_t(step);
}

// Starts behind the first form and appends the movi lists found directly inside each AVIX form.
// Other lists and chunks are stepped over, and the first thing that is not such a form ends the
// search.
void AVIDec::ParseExtensionForms() {
    AviReadState& st = *m_state;
    uint64_t offset = NextChunkAt(8 + uint64_t(st.riffSize), st.riffSize, st.fileSize);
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
            // With at least four bytes of list data and sub + 12 inside the form, subEnd cannot
            // lie before sub + 12, so the length does not wrap.
            if (list.fourcc == kFccLIST && list.type == kFccmovi && list.length >= 4)
                st.movi.push_back({sub + 12, subEnd - (sub + 12)});
            sub = NextChunkAt(sub + 8 + list.length, list.length, end);
        }
        offset = NextChunkAt(offset + 8 + form.length, form.length, st.fileSize);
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
        // Fresh zero pages: nothing reads this buffer, so it costs neither memory nor time
        // however tall the header says the picture is.
        st.auxiliary = kxp::AllocZeroed(std::min<uint64_t>(st.bitmap.height, 1u << 16) * 8);
        if (!st.auxiliary) return false;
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
// Formats and times

const VideoFormatInfo* AVIDec::GetVideoFormat() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetVideoFormat - no file open\n");
        return nullptr;
    }
    // Points into the state, so it is valid only until the file is closed.
    return &m_state->videoFormat;
}

const AudioFormatInfo* AVIDec::GetAudioFormat() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetAudioFormat - no file open\n");
        return nullptr;
    }
    // A code of 0 means no known audio, which callers see as null.
    return m_state->audioFormat.dwCode ? &m_state->audioFormat : nullptr;
}

const AviWaveFormat* AVIDec::GetWaveFormat() {
    // Unlike GetAudioFormat, this is non-null for any open file; without audio headers the record
    // is all zeros.
    return m_state ? &m_state->wave : nullptr;
}

uint64_t AVIDec::GetFrameDuration() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetFrameDuration - no file open\n");
        return 0;
    }
    // Microseconds to nanoseconds: 40000 becomes 40000000.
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
    // The count comes from the file; capping it keeps the int from turning negative.
    return int(std::min<uint32_t>(m_state->totalFrames, INT32_MAX));
}

uint64_t AVIDec::GetCurrentTime() {
    if (!m_state) {
        DebugPrint("<ASSERT>: AVIDec::GetCurrentTime - no file open\n");
        return 0;
    }
    // Start time of the current frame in nanoseconds, assuming evenly spaced frames: frame 50 at
    // 40000 microseconds gives 2000000000. Widening comes first, as an int would overflow soon
    // after that.
    return uint64_t(m_state->currentFrame) * MicroSecPerFrame() * 1000;
}

int AVIDec::GetCurrentFrame() {
    return m_state ? m_state->currentFrame : 0;
}

const char* AVIDec::GetFileName() {
    // The pointer belongs to m_path and must not be used after Close or another Open.
    return m_hasPath ? m_path.c_str() : nullptr;
}
