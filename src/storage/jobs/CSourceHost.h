#pragma once
// What the group jobs need of the controller that owns them and of its player. The controller
// (or a test) implements it; the job thread calls it while the windows keep playback paused.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "storage/card/CardLayout.h"

class MediaDecoderInstance;
class MediaEncoderInstance;
class KXCodecInstance;

// What the jobs read of one entry of the player's file list.
struct JobFileInfo {
    std::string path;        // card file name ("PICT0003.AVI") or a PC path, UTF-8
    uint8_t lockSlot = 0;    // card recordings: the directory entry's lock-map slot
    uint8_t fps = 0;         // frames per second of the recording header
    uint8_t attributes = 0;  // PC: 0x02 read-only, 0x08 system; card: lock byte 1
    uint64_t fileSize = 0;
};

class CSourceHost {
public:
    virtual ~CSourceHost() = default;

    // False when the controller has no player.
    virtual bool HasPlayer() = 0;
    // 1 recordings on a PC disk, 2 the camera card.
    virtual int GetSourceKind() = 0;
    // A copy of the player's file list, in list order.
    virtual std::vector<JobFileInfo> GetJobFiles() = 0;
    // Closes the file the player has open (before PC files are deleted).
    virtual void ClosePlayerFile() = 0;

    // The player's side codec opened on list entry index: its private data, or null.
    virtual KXCodecInstance* GetInfoCodec(uint32_t index) = 0;
    // The same open for the export: the codec's reader, writer and private-data parts (each out
    // argument may be null); the codec object or null.
    virtual void* GetCodecForIndex(uint32_t index, MediaDecoderInstance** decoder,
                                   MediaEncoderInstance** encoder, KXCodecInstance** info) = 0;
    // Closes the side codec when codec is its private-data part.
    virtual void CloseInfoCodec(KXCodecInstance* codec) = 0;

    // The export's channel choice (1 left half, 2 right half of a side-by-side picture).
    virtual int32_t ExportChoice() = 0;
    // The OEM code the player's file filter is configured with (0: none), for the export's
    // readers of PC recordings.
    virtual uint16_t OemCode() { return 0; }
    // The GPS-log entries the windows picked for the per-day track job.
    virtual std::vector<GPSLOG_LIST> GpsLogList() = 0;

    // Posts a message to the notify window (wParam: the controller). False when refused.
    virtual bool PostJobMessage(uint32_t id, intptr_t lParam) = 0;
};
