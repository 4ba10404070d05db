#pragma once
// A recording's private data: GPS samples, G-sensor samples with their header, image-quality
// samples with their header and the 72-byte recording header. KXAVICodec reads them from the
// chunks behind a PC file's RIFF body, KXCardAVICodec from the fixed blocks and offsets of a card
// file. Missing data is not an error: a null block with length 0, or a zeroed header.
//
// Every block returned is a malloc block that belongs to the caller (FreeData or free).
#include <cstdint>

#include "storage/recording/RecordingFormat.h"

class KXCodecInstance {
public:
    virtual ~KXCodecInstance() = default;

    // *length gets the block's size in bytes (a block may end in a partial record).
    virtual GpsRecord* ReadGpsData(uint32_t* length) = 0;
    // header (may be null) is filled in place.
    virtual GSENSOR_VALENTRY* ReadGSensorData(uint32_t* length, GSensorHeader* header) = 0;
    virtual pack_iq_info2* ReadIqData(uint32_t* length, IqHeader* header) = 0;
    // The block is at least 72 bytes (zero-filled past a shorter header); *length is the
    // header's own length.
    virtual KXAviHeader* ReadHeader(uint32_t* length) = 0;
    virtual void FreeData(void* block) = 0;
    // Appends the records of one card block of the kind ('g' GPS, 'r' G-sensor, 'q' image
    // quality) to *block, which holds `length` bytes, adding frameOffset to each record's frame
    // number. Returns the new length (the old one when nothing was added).
    virtual uint32_t ReadBlock(uint8_t** block, uint32_t length, char kind,
                               uint32_t frameOffset) = 0;
};
