#pragma once
// The export of recordings into AVI files in a PC folder: each group of consecutive recordings
// becomes one output file per 14 source files (or more, see below), with the video copied or
// re-encoded as the source size asks (line doubling with the date burnt in, or one half of a
// side-by-side two-channel picture), the sound as 16-bit PCM, the per-second "USR1" records, the
// GPS, G-sensor and image-quality samples renumbered onto the output's frames, the recording
// header, and the cipher when an export password is set.
//
// An output also ends early, and the next one starts, where its pictures change size or sound
// format, and before its frame count would pass 65,535: the private samples count frames in
// 16 bits.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "storage/stream/AviCryptInfo.h"

// One source recording as the file list describes it.
struct ExportSource {
    std::string path;    // a card file name (onCard) or a PC path, UTF-8
    bool onCard = true;  // read through the card system's streams
    int codecKind = 16;  // video code of the list entry (16 = MJPEG); others are refused
    int channels = 1;    // camera channels side by side in the picture
    uint32_t width = 0;  // as listed; the reader's own format decides
    uint32_t height = 0;
};

// One job record: a run of consecutive recordings and the output name (without ".avi").
struct ExportGroup {
    std::vector<ExportSource> files;
    std::string outputName;
};

enum class ExportResult {
    Done = 0,
    Stopped,      // the running flag was cleared; the outputs finished before are kept
    CodecFailed,  // a decoder or encoder could not be set up
    OpenFailed,   // an output could not be created
    WriteFailed,  // a write, flush, close or unlink of an output failed (disk full)
};

struct ExportOptions {
    // The controller's export channel choice: 1 left half, 2 right half, else the whole picture.
    int channelChoice = 3;
    // The OEM code the player's file filter is configured with (0: none): a PC recording without
    // a "kxh1" header is read under the code's own header id, and the output carries it.
    uint16_t oemCode = 0;
    // The process-wide export cipher settings (type 1: every output is enciphered); the key text
    // is wiped when the export ends, whatever its result. May be null.
    AviCryptInfo* crypt = nullptr;
    // Called after every audio chunk written (the job's progress message).
    std::function<void()> progress;
    // Polled between files and between chunks; false stops the export. Empty runs to the end.
    std::function<bool()> running;
    // The files this run wrote and finished, in order (filled by the export).
    std::vector<std::string>* outputs = nullptr;
    // The movi data past which an output goes on in a new extension form (0: the writer's own;
    // tests lower it to reach that form with small outputs).
    uint64_t extensionThreshold = 0;
    // Threads that re-encode frames besides the job thread, which reads and writes: 0 one per
    // core (at most 16), -1 none (the job thread codes every frame itself). The outputs are the
    // same bytes whatever the count.
    int workers = 0;
};

// Runs the export of the groups in order. A file that cannot be opened or has no index is left
// out; a frame that does not decode is shown as the picture before it.
ExportResult ExportGroups(const std::vector<ExportGroup>& groups, ExportOptions& options);

// The output paths of one group of the given number of outputs: "N.avi" for one, else
// "N-0.avi", "N-1.avi", ...
std::string ExportOutputPath(const std::string& name, int outputs, int counter);

// The date text burnt into a re-encoded frame: the output's start plus frame / fps seconds,
// local time, "%Y/%m/%d  %H:%M:%S". fps 0 counts as 30.
std::u16string ExportDateText(const uint8_t startDate[6], uint32_t frame, uint32_t fps);
