// The recording reader, part three: video frames, audio blocks and seeking (see AVIDec.cpp).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/system/DebugLog.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/LittleEndian.h"

using kxp::DebugPrint;

namespace {

// A frame that follows the frame a synced seek asked for by more than this stops the search for
// the start of its second.
constexpr int kSeekLookAhead = 60;

// True when the frame holds an H.264 IDR slice (NAL type 5) in Annex-B form.
bool HasIdrSlice(const uint8_t* p, uint32_t n) {
    // The test is i + 3 < n and not i < n - 3, which would wrap for frames shorter than three
    // bytes. A start code needs a byte behind it to count. The four-byte form 00 00 00 01 is found
    // through its last three bytes.
    for (uint32_t i = 0; i + 3 < n; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            // The type is the low five bits of the byte behind the start code: 0x65 gives 5, 0x41
            // gives 1.
            if ((p[i + 3] & 0x1F) == 5) return true;
            i += 2;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Video

VideoPicture* AVIDec::ReadVideoInto(VideoPicture* pic, int skip) {
    // Only the address of this function's own pointer goes down, so a replaced picture could never
    // reach the caller. That is why allocate is false here: a frame larger than dwCapacity is
    // passed over instead.
    if (!pic || !pic->pData) return nullptr;
    return ReadVideoImpl(&pic, skip, false);
}

// A null *pic gets a new picture, which then belongs to the caller. Passing the same pointer again
// reuses it, and its buffer grows when a frame needs more.
VideoPicture* AVIDec::ReadVideo(VideoPicture** pic, int skip) {
    if (!pic) {
        DebugPrint("<ASSERT>: AVIDec::ReadVideo - no picture address\n");
        return nullptr;
    }
    return ReadVideoImpl(pic, skip, true);
}

// Cursor and frame count move together, so the next frame read still gets its right number and
// timestamp. A count of zero or less does nothing, and the end of the recording ends the loop
// early.
void AVIDec::SkipVideo(int count) {
    if (!m_state) return;
    Found f;
    for (int i = 0; i < count && FindNext(kVideoIds, Cursor::Video, false, &f); ++i)
        ++m_state->currentFrame;
}

VideoPicture* AVIDec::ReadVideoImpl(VideoPicture** pic, int skip, bool allocate) {
    if (!m_state) return nullptr;
    AviReadState& st = *m_state;
    // With a frame count of zero in the main header only the first frame is delivered.
    if (st.mainHeader.totalFrames == 0 && st.currentFrame > 0) return nullptr;
    SkipVideo(skip);

    const uint32_t code = st.videoFormat.dwCode;
    // For other codes no data is read: the picture goes out with a data length of 0, but the
    // cursor, number and timestamp advance as usual.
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
        // The length comes from the file, so it is bounded before it can size an allocation.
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
            // A frame passed over still counts, or all later frames would be numbered and timed
            // one too early.
            ++st.currentFrame;
            continue;
        }
        if (need && !ReadAt(f.head + 8, p->pData, need)) return nullptr;
        p->format = st.videoFormat;
        p->dwDataLength = need;
        p->dwReserved1 = p->dwReserved2 = 0;
        p->dwFrameNumber = uint32_t(st.currentFrame);
        // H.264 flags are worked out from the frame data and the index is ignored. Other codes
        // pass on the entry's flags, which are 0 for a frame found by walking the list.
        p->dwFlags = code == VC_H264 ? (HasIdrSlice(p->pData, need) ? kAvifHasIndex : 0) : f.flags;
        p->bReserved = 0;
        // Microseconds become nanoseconds: at 40000 per frame, frame 25 is at 1000000000. With 10
        // dummy frames from an aligned seek it is at 1400000000.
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
    // Unlike video, nothing at all is delivered when the header counts no frames.
    if (st.mainHeader.totalFrames == 0) return nullptr;
    for (;;) {
        // The next audio entry in index order. (Taking the entry one second of frames ahead,
        // as the camera's layout would allow, passes over the audio of files interleaved finer.)
        Found f;
        if (!FindNext(kAudioIds, Cursor::Audio, false, &f)) return nullptr;
        // The user record is placed behind the samples in the same payload, so its room is part of
        // the need. The sum is 64-bit because a length near 4 GB would wrap.
        const uint64_t need = uint64_t(f.length) + kAudioPrivateRoom;
        AudioPacket* p = *pkt;
        bool fits = need <= kMaxMediaRecordBytes;
        if (fits && (!p || !p->pData || p->dwCapacity < need)) {
            // A packet can be replaced only when its payload is its own.
            fits = allocate && (!p || p->pData == reinterpret_cast<uint8_t*>(p + 1));
            if (fits) {
                // The new packet is made before the old one is freed, so a failed allocation
                // leaves the caller's packet intact. The packet's address changes here, and
                // callers must go on with *pkt.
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
        // Each block stands for one second, whatever its length: block 5 is at 5000000000.
        p->llTimestamp = int64_t(st.audioChunks) * 1000000000;
        st.audioBytes += f.length;

        p->pPrivate = nullptr;
        p->dwPrivateLength = 0;
        uint8_t u[kUsr1HeadSize];
        const uint64_t after = f.head + 8 + f.length;
        if (ReadAt(after, u, sizeof u) && LoadLe32(u) == kFccUSR1) {
            const uint32_t n = LoadLe16(u + 4);
            // The record starts with three 32-bit words, so its bytes are read to offset 12 and
            // the words are put in front once that read succeeded. An odd sample length leaves
            // this address unaligned, hence the memcpy. For n = 20 the private length is 32.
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
// Seeking

int AVIDec::SeekVideo(int n, bool align) {
    // Returns the frame landed on, which with align may lie before n, or -1. A bad n leaves the
    // position alone, while the failures behind ResetCursors leave the reader at the start.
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
            // A second starts at the first video entry behind an audio entry. With 25 frames
            // before each audio block, an aligned seek to frame 30 keeps frame 25 as candidate and
            // stops at the next audio entry.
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
            // The block that closes the wanted second is still to be read, so it is not counted.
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
    // File cursors use the same offset rule as EntryChunk; they matter once reading leaves the
    // index.
    st.videoCursor = st.chunkCursor = MoviStart() - 4 + st.index[at].offset;

    const int f = int(st.framesPerSecond);
    // Picture and sound must restart on the same whole second. At 25 frames a second, landing on
    // frame 30 adds 20 dummy frames and makes t 2, so the picture is timed at 2 seconds.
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
        // The side that is behind is moved up. In the example an audio count of 1 becomes 2, while
        // a count of 3 adds another 25 dummy frames, so the picture starts at second 3 too.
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
