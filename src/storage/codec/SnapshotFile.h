#pragma once
// The snapshot file: a JPEG whose header carries an EXIF block with the frame's GPS position and
// speed and the standard Huffman tables, followed by an encoded frame.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// What the snapshot writer reads of the frame record: the encoded frame and, when the player had
// a GPS fix for it, its position (signed decimal degrees) and speed (km/h).
struct SnapshotRecord {
    const uint8_t* pData = nullptr;
    uint32_t nSize = 0;
    bool bHasFix = false;  // without a fix the file carries no GPS block at all
    double dLatitude = 0;
    double dLongitude = 0;
    double dSpeed = 0;
};

// 0 written; -1 not created, not a JPEG frame, or a write failed; 1 the file could not be closed.
int SaveJpegWithGps(const SnapshotRecord& record, const std::filesystem::path& path);

// The bytes SaveJpegWithGps writes (empty when the frame is not a JPEG).
std::vector<uint8_t> BuildJpegWithGps(const SnapshotRecord& record);

// Where the frame's own data begins once its start-of-image and first header segment are left
// out: the segment is measured by its own length field, and only an APPn or comment segment is
// left out. 0 when the frame does not start with a start-of-image marker or the segment runs past
// the frame.
size_t JpegFrameBodyOffset(const uint8_t* data, size_t size);
