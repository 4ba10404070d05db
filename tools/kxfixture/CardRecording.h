#pragma once
// One recording in the card-file form, as the camera writes it into a pre-allocated 128 MiB
// card file: the fixed header, chunks on sector boundaries with their "RLOG" and "USR1" records,
// the "00dc" 0x10 head and the index behind the movi list, and the image-quality, G-sensor and
// GPS blocks near the end of the file.
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

// Bytes to put at a file offset; both the offset and the length are whole sectors.
struct CardPiece {
    uint64_t offset = 0;
    std::vector<uint8_t> bytes;
};

enum class Damage {
    None,
    Cut,          // the camera lost power: data cut short inside a frame, no index, no counts
    BrokenIndex,  // the second and third index entries point at bytes that are not their chunks
};

struct CardRecordingSpec {
    int width = 640;  // the whole recorded picture (both channels side by side)
    int height = 480;
    int fps = 30;
    int seconds = 4;
    uint8_t date[6] = {};  // start, camera local time
    uint8_t groupKey = 1;
    uint8_t axis[3] = {5, 5, 5};  // G-sensor header bytes
    Damage damage = Damage::None;
    int number = 1;                       // recording number, varies the private samples
    bool explicitBlockAddresses = false;  // the block table names the default addresses
};

// frames: at least fps x seconds MJPEG frames; audio: one second of IMA-ADPCM per entry, at
// least seconds of them. False with a reason when the recording would not fit a card file.
bool BuildCardRecording(const CardRecordingSpec& spec,
                        const std::vector<std::vector<uint8_t>>& frames,
                        const std::vector<std::vector<uint8_t>>& audio,
                        std::vector<CardPiece>* pieces, std::string* error);

// The GPS records a recording of this spec carries (one per second), also used for the log.
struct GpsPoint {
    uint16_t frame;
    uint16_t latInt, latFrac;  // NMEA ddmm and 4 fraction digits
    uint16_t lonInt, lonFrac;
    uint16_t heading;
};
std::vector<GpsPoint> TrackOf(const CardRecordingSpec& spec);
// One 32-byte kind 'A' record; date (when not null) goes into the log-date bytes 23-28.
void PutGpsRecord(const GpsPoint& p, const uint8_t* date, uint8_t* out32);

// The six-byte date seconds after start (calendar arithmetic, no time zone involved).
void AddSeconds(const uint8_t start[6], int64_t seconds, uint8_t out[6]);

}  // namespace fixture
