#include "storage/recording/KXCardAVICodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/DebugLog.h"
#include "storage/stream/LittleEndian.h"

KXCardAVICodec::KXCardAVICodec() : KXCardAVICodec(&m_readerIO, &m_writerIO) {}

KXCardAVICodec::KXCardAVICodec(FileIOInstance* reader, FileIOInstance* writer)
    : AVIDec(reader), AVIEnc(writer), m_writer(writer) {}

KXCardAVICodec::~KXCardAVICodec() {
    AVIDec::Close();
    AVIEnc::Close();
}

uint32_t KXCardAVICodec::ReadBlock(uint8_t** block, uint32_t length, char kind,
                                   uint32_t frameOffset) {
    const AviReadState* st = GetReadState();
    if (!block || !st) return length;
    uint32_t magic, record, slot;
    switch (kind) {
        case 'g':
            magic = kFccKXGI, record = sizeof(GpsRecord), slot = 2;
            break;
        case 'r':
            magic = kFccKXGS, record = sizeof(GSENSOR_VALENTRY), slot = 1;
            break;
        case 'q':
            magic = kFccKXIQ, record = sizeof(pack_iq_info2), slot = 0;
            break;
        default:
            return length;
    }
    uint8_t table[12];
    if (!ReadAt(kCardBlockTableOffset, table, sizeof table)) return length;
    uint64_t address = LoadLe32(table + 4 * slot);
    if (address == 0)
        address = kind == 'g'   ? kCardGpsBlockDefault
                  : kind == 'r' ? kCardGSensorBlockDefault
                                : kCardIqBlockDefault;

    // The head decides how much follows; the block must lie wholly inside this file, since the
    // bytes behind the file's end belong to the next recording on the card.
    uint8_t head[kCardIqBlockHeadSize];
    const uint32_t headSize = CardBlockHeadSize(magic);
    CardBlock where;
    if (!ReadAt(address, head, headSize) ||
        !LocateCardBlock(head, headSize, magic, address, st->fileSize, &where))
        return length;
    const uint32_t n = where.length;
    if (uint64_t(length) + n > UINT32_MAX) return length;
    std::vector<uint8_t> data(n);
    if (!ReadAt(where.dataOffset, data.data(), n)) return length;

    if (frameOffset != 0) {
        for (uint32_t i = 0; i + record <= n; i += record) {
            uint16_t frame = LoadLe16(&data[i]);
            // Image-quality blocks end their samples with a zero frame number.
            if (kind == 'q' && i > 0 && frame == 0) break;
            StoreLe16(uint16_t(frame + frameOffset), &data[i]);
        }
    }
    void* grown = std::realloc(*block, size_t(length) + n);
    if (!grown) return length;
    *block = static_cast<uint8_t*>(grown);
    std::memcpy(*block + length, data.data(), n);
    return length + n;
}

GpsRecord* KXCardAVICodec::ReadGpsData(uint32_t* length) {
    uint8_t* block = nullptr;
    uint32_t n = ReadBlock(&block, 0, 'g', 0);
    if (length) *length = n;
    return reinterpret_cast<GpsRecord*>(block);
}

GSENSOR_VALENTRY* KXCardAVICodec::ReadGSensorData(uint32_t* length, GSensorHeader* header) {
    uint8_t* block = nullptr;
    uint32_t n = ReadBlock(&block, 0, 'r', 0);
    if (length) *length = n;
    if (header) {
        std::memset(header, 0, sizeof *header);
        if (n > 0) {
            header->length = n;
            if (!ReadAt(kCardGSensorAxisOffset, header->axis, sizeof header->axis)) {
                kxp::DebugPrint(
                    "KXCardAVICodec::ReadGSensorData - Read AVI_GSENSOR_XYZ_ADDR failed \n");
                std::memset(header->axis, 0, sizeof header->axis);
            }
        }
    }
    return reinterpret_cast<GSENSOR_VALENTRY*>(block);
}

pack_iq_info2* KXCardAVICodec::ReadIqData(uint32_t* length, IqHeader* header) {
    uint8_t* block = nullptr;
    uint32_t n = ReadBlock(&block, 0, 'q', 0);
    if (length) *length = n;
    if (header) {
        std::memset(header, 0, sizeof *header);
        // The header is the block head at the default address, even when the block was moved.
        if (n > 0 && !ReadAt(kCardIqBlockDefault, header, sizeof *header))
            std::memset(header, 0, sizeof *header);
    }
    return reinterpret_cast<pack_iq_info2*>(block);
}

KXAviHeader* KXCardAVICodec::ReadHeader(uint32_t* length) {
    if (length) *length = 0;
    const AviReadState* st = GetReadState();
    if (!st) return nullptr;
    auto* h = static_cast<KXAviHeader*>(std::calloc(1, sizeof(KXAviHeader)));
    if (!h) return nullptr;
    std::memcpy(h->version, kKxHeaderVersion, sizeof h->version);
    uint32_t total = 0, width = 0, height = 0;
    uint16_t oem = 0;
    uint8_t group = 0;
    if (!ReadAt(kCardDateOffset, h->date, sizeof h->date) ||
        !ReadAt(kCardVideoRateOffset, &h->fps, 1) || !ReadAt(kCardTotalFramesOffset, &total, 4) ||
        !ReadAt(kCardWidthOffset, &width, 4) || !ReadAt(kCardHeightOffset, &height, 4) ||
        !ReadAt(kCardGroupKeyOffset, &group, 1) || !ReadAt(kCardOemCodeOffset, &oem, 2)) {
        std::free(h);
        return nullptr;
    }
    h->groupKey = group;
    h->oemCode = oem;
    h->flags = st->topId == kFccQIFF ? kKxFlagOemBound : 0;
    h->sizeMiB = 0;

    if (total != 0) {
        uint32_t moviSize;
        if (!ReadAt(kCardMoviListOffset + 4, &moviSize, 4)) {
            std::free(h);
            return nullptr;
        }
        // The index follows the movi list: "00dc" 0x10, then the "idx1" head.
        const uint64_t at = uint64_t(kCardMoviListOffset) + moviSize;
        uint8_t sector[kCardSector];
        if (at + sizeof sector > st->fileSize) {
            total = 0;  // a movi size that points outside the file: no index to be found
        } else if (!ReadAt(at, sector, sizeof sector)) {
            std::free(h);
            return nullptr;
        } else if (LoadLe32(sector + 8) != kFccidx1) {
            total = 0;
        } else {
            const uint64_t n = LoadLe32(sector + 12) / sizeof(AviIndexEntry);
            const uint64_t entries = at + 16;
            if (n < 3ull * total && entries + n * sizeof(AviIndexEntry) > st->fileSize) {
                total = 0;  // an index longer than the file is no index
            } else if (n < 3ull * total) {
                // Only the entries the header needs are read (the last one and two near the
                // start), never the whole index: the file list reads this for every entry of a
                // card, and a damaged or crafted header may claim an index of any length.
                auto entryAt = [&](uint64_t k, AviIndexEntry* e) {
                    return ReadAt(entries + k * sizeof(AviIndexEntry), e, sizeof *e);
                };
                AviIndexEntry last{};
                if (n && !entryAt(n - 1, &last)) {
                    std::free(h);
                    return nullptr;
                }
                if (n) {
                    uint64_t mib = (uint64_t(last.offset) + last.length + kCardSizeSlack) >> 20;
                    h->sizeMiB = uint16_t(std::min<uint64_t>(mib, kCardMaxSizeMiB));
                }
                // A file the camera did not finish has stale chunks where its index points.
                int mismatches = 0;
                for (uint64_t k : {uint64_t(1), uint64_t(2)}) {
                    if (n <= k + 1) continue;
                    AviIndexEntry e;
                    if (!entryAt(k, &e)) {
                        std::free(h);
                        return nullptr;
                    }
                    AviChunkHead found;
                    if (ReadAt(uint64_t(e.offset) + kCardMoviTypeOffset, &found, sizeof found) &&
                        found.fourcc != e.ckid)
                        ++mismatches;
                }
                if (mismatches == 2) total = 0;
            }
        }
    }
    h->totalFrames = total;
    h->resolution = ResolutionCode(width, height);
    h->zero4 = h->zero16 = 0;
    h->broken = total == 0 ? 1 : 0;
    if (length) *length = sizeof(KXAviHeader);
    return h;
}

void KXCardAVICodec::FreeData(void* block) {
    std::free(block);
}
