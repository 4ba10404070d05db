/*
 * Finds the private chunks (GPS, G-sensor, image quality, header) that lie behind the RIFF form of
 * an open recording, and writes such chunks for a new one. The typed readers go through FindChunk
 * and hand the caller a heap block to give back through FreeData. The typed writers go through
 * WriteChunk, which has no position of its own, so the order of calls is the order in the file.
 * Reader and writer work on separate streams.
 */
#include "storage/recording/KXAVICodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

KXAVICodec::KXAVICodec() : AVIDec(&m_readerIO), AVIEnc(&m_writerIO) {}

// Both sides are named in full because a plain Close means the reader's alone and would leave the
// writer open.
KXAVICodec::~KXAVICodec() {
    AVIDec::Close();
    AVIEnc::Close();
}

uint8_t* KXAVICodec::FindChunk(uint32_t fourcc, uint32_t* length) {
    if (length) *length = 0;
    const AviReadState* st = GetReadState();
    AviChunkHead riff;
    // The form ends at 8 + its length, and a chunk can only follow if the file goes on past that.
    // With a length of 992 the form ends at 1000, so a 1000-byte file gives null.
    if (!st || !ReadAt(0, &riff, sizeof riff) || riff.fourcc != kFccRIFF ||
        8 + uint64_t(riff.length) >= st->fileSize)
        return nullptr;
    return FindTrailingChunk(fourcc, length);
}

GpsRecord* KXAVICodec::ReadGpsData(uint32_t* length) {
    uint32_t n = 0;
    uint8_t* block = FindChunk(kFccgps1, &n);
    if (length) *length = n;
    return reinterpret_cast<GpsRecord*>(block);
}

namespace {
// Fills a header record from the first bytes of a chunk's data; zeros where it has none.
void CopyHeader(void* header, size_t size, const uint8_t* data, uint32_t length) {
    std::memset(header, 0, size);
    if (data) std::memcpy(header, data, std::min<size_t>(size, length));
}
}  // namespace

GSENSOR_VALENTRY* KXAVICodec::ReadGSensorData(uint32_t* length, GSensorHeader* header) {
    // The header is optional and has its own chunk. Without that chunk it comes back zeroed, and
    // the samples are still read.
    if (header) {
        uint32_t n = 0;
        uint8_t* head = FindChunk(kFccgsrh, &n);
        CopyHeader(header, sizeof *header, head, n);
        std::free(head);
    }
    uint32_t n = 0;
    uint8_t* block = FindChunk(kFccgsr1, &n);
    if (length) *length = n;
    return reinterpret_cast<GSENSOR_VALENTRY*>(block);
}

pack_iq_info2* KXAVICodec::ReadIqData(uint32_t* length, IqHeader* header) {
    if (header) {
        uint32_t n = 0;
        uint8_t* head = FindChunk(kFcciqdh, &n);
        CopyHeader(header, sizeof *header, head, n);
        std::free(head);
    }
    uint32_t n = 0;
    uint8_t* block = FindChunk(kFcciqd1, &n);
    if (length) *length = n;
    return reinterpret_cast<pack_iq_info2*>(block);
}

KXAviHeader* KXAVICodec::ReadHeader(uint32_t* length) {
    uint32_t n = 0;
    uint8_t* data = FindChunk(kFcckxh1, &n);
    // The generic id wins; the OEM id is tried only when a code was set.
    if (!data && m_oemCode != 0) data = FindChunk(HeaderChunkId(m_oemCode), &n);
    if (length) *length = n;
    if (!data) return nullptr;
    // Older headers are shorter than today's record: the caller may read all of it.
    if (n < sizeof(KXAviHeader)) {
        // The zeroed copy makes the missing tail fields read as 0, while length still reports the
        // stored size.
        auto* full = static_cast<uint8_t*>(std::calloc(1, sizeof(KXAviHeader)));
        if (full) std::memcpy(full, data, n);
        std::free(data);
        data = full;
        if (!data && length) *length = 0;
    }
    return reinterpret_cast<KXAviHeader*>(data);
}

void KXAVICodec::FreeData(void* block) {
    std::free(block);
}

uint32_t KXAVICodec::ReadBlock(uint8_t**, uint32_t length, char, uint32_t) {
    return length;
}

int KXAVICodec::WriteChunk(uint32_t fourcc, uint32_t length, const void* data) {
    const AviChunkHead head{fourcc, length};
    if (m_writerIO.Write(&head, sizeof head) != int64_t(sizeof head)) return -1;
    // An empty chunk is just its head, so null data is accepted here.
    if (length == 0) return 0;
    if (!data || m_writerIO.Write(data, length) != int64_t(length)) return -1;
    return 0;
}

int KXAVICodec::WriteGpsData(const void* block, uint32_t length) {
    return WriteChunk(kFccgps1, length, block);
}

int KXAVICodec::WriteGSensorData(const void* block, uint32_t length, const GSensorHeader* header) {
    // The header chunk goes first, and if it fails no samples are written.
    if (header && WriteChunk(kFccgsrh, sizeof *header, header) != 0) return -1;
    return WriteChunk(kFccgsr1, length, block);
}

int KXAVICodec::WriteIqData(const void* block, uint32_t length, const IqHeader* header) {
    if (header && WriteChunk(kFcciqdh, sizeof *header, header) != 0) return -1;
    return WriteChunk(kFcciqd1, length, block);
}

int KXAVICodec::WriteHeader(KXAviHeader header, uint16_t oemCode) {
    // ReadHeader finds a chunk under an OEM id only after SetOemCode with a code giving the same
    // id.
    return WriteChunk(HeaderChunkId(oemCode), sizeof header, &header);
}
