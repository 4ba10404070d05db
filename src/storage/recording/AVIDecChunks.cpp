// The recording reader, part two: finding chunks through the index or by walking the movi lists,
// raw chunks, and the trailing private chunks with the user records (see AVIDec.cpp).
#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "platform/system/DebugLog.h"
#include "storage/recording/AVIDec.h"
#include "storage/stream/LittleEndian.h"

using kxp::DebugPrint;

namespace {

constexpr uint32_t kFccrec = MakeFourcc("rec ");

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

}  // namespace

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

uint64_t AVIDec::NextChunkAt(uint64_t dataEnd, uint32_t length, uint64_t end) {
    if ((length & 1) == 0) return dataEnd;
    // A chunk head fits behind the data and begins with a chunk id: the writer did not pad.
    // A pad byte (zero) in front of the next head never makes an id of printable characters.
    uint32_t fcc;
    if (dataEnd + 8 <= end && ReadAt(dataEnd, &fcc, 4) && PlausibleFourcc(fcc)) return dataEnd;
    return dataEnd + 1;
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
// Trailing chunks and user records

uint8_t* AVIDec::FindTrailingChunk(uint32_t fourcc, uint32_t* length) {
    if (length) *length = 0;
    if (!m_state) return nullptr;
    const uint64_t size = m_state->fileSize;
    AviChunkHead riff;
    if (!ReadAt(0, &riff, sizeof riff)) return nullptr;
    // The trailing chunks start right behind the RIFF body and are not padded (a standard
    // writer's pad byte behind an odd body is stepped over all the same).
    for (uint64_t off = NextChunkAt(8 + uint64_t(riff.length), riff.length, size);
         off + 8 <= size;) {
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
        off = NextChunkAt(off + 8 + h.length, h.length, size);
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
