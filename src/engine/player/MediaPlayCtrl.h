#pragma once
// The concrete player. It owns the codec objects through which recordings are read (a set for
// files on a PC disk and a set for the camera card; in each, objects 0 and 1 are the player's
// decoder pair and object 2 the side codec of the group jobs), keeps the file-information list of
// the open source and the play list built from it, and implements the three sinks: pictures go to
// the owner's first-channel video output with the GPS sample of the moment, sound goes to the
// process's audio renderer, and events become messages to the owner's notify window.
//
// When a file opens (also at the play loop's take-over of the next list entry) its GPS track is
// loaded, its G-sensor samples are posted and its recording header is kept.
//
// Threads: the list operations, the side codec and the setters run on the user-interface thread
// (the side codec also on the job thread while playback is paused). The sinks run on the play
// thread while playing, else on the caller's thread. Every message carries its own copy of what
// it reports, so nothing posted points into the player.
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/output/CAudioRenderer.h"
#include "engine/output/VideoOutputFrame.h"
#include "engine/player/GpsTrackCursor.h"
#include "engine/player/KXFileInfo.h"
#include "engine/player/PlayCtrl.h"
#include "storage/card/CardLayout.h"
#include "storage/jobs/GroupJobInfo.h"
#include "storage/recording/KXAVICodec.h"
#include "storage/recording/KXCardAVICodec.h"

class KXCtrl;
class CVideoCtx;
class CVBuffer2;
class CABuffer2;
class MediaEncoderInstance;

// The acceptance setting of the header filter: unconfigured unless a deployment sets it.
struct FileAcceptSetting {
    bool configured = false;
    uint32_t code = 0;     // compared with the header's OEM code
    uint32_t options = 0;  // bit 0: card and old-version RIFF recordings pass on a matching code
};

class MediaPlayCtrl : public PlayCtrl {
public:
    // A G-sensor axis value is scaled by 1 + this per gain step, then held to +-kGSensorLimit.
    static constexpr double kGainStep = 0.05;
    static constexpr int kGSensorLimit = 1024;
    static constexpr size_t kFrameRecords = 256;

    // owner may be null (no messages, no outputs).
    explicit MediaPlayCtrl(KXCtrl* owner);
    ~MediaPlayCtrl() override;
    MediaPlayCtrl(const MediaPlayCtrl&) = delete;
    MediaPlayCtrl& operator=(const MediaPlayCtrl&) = delete;

    int SetSourceKind(int32_t kind);
    int32_t GetSourceKind() const { return m_nSourceKind; }

    // --- file lists ---
    // Card (source kind 2) or folder (kind 1, "*.avi" in any letter case); null folder: nothing
    // is loaded. Returns the number of entries.
    int LoadFileList(const char* folder);
    // Dropped files or chosen paths (kind 1 only); one path without an extension is a folder.
    int LoadFileList(const std::vector<std::string>& paths, bool sortAndGroup);
    // One file: the list gets its entry when accepted; a PC file is opened for playing even when
    // the filter refuses it.
    int LoadFile(const char* path);
    bool AcceptFileHeader(const KXAviHeader& header, uint32_t container, int32_t sourceKind) const;
    std::vector<KXFileInfo>& GetFileInfoList() { return m_fileInfo; }
    const KXFileInfo* GetFirstFileInfo(int* out);
    const KXFileInfo* GetNextFileInfo(const KXFileInfo* entry);
    std::vector<std::string> GetFileNames();

    static void SetAcceptSetting(const FileAcceptSetting& s);
    static FileAcceptSetting GetAcceptSetting();
    // The configured OEM code (0 when no filter is configured), given to the PC codec objects of
    // the lists, the player and the export so that a header under the code's own id is found.
    static uint16_t ConfiguredOemCode();
    // Sorts by start time (equal times keep their order), then gathers each group key's entries
    // behind the first entry of that key.
    static void SortAndGroup(std::vector<KXFileInfo>* list);

    // --- per-file data ---
    // The side codec opened on list entry i (closed first); null when i is not in the list or the
    // open fails. The caller keeps it until CloseInfoCodec.
    KXCodecInstance* GetInfoCodec(uint32_t index);
    void* GetCodecForIndex(uint32_t index, MediaDecoderInstance** decoder,
                           MediaEncoderInstance** encoder, KXCodecInstance** info);
    void CloseInfoCodec(KXCodecInstance* info);
    // The GPS points (fixes only) of count list entries from first; read through a codec object
    // of its own, so it never disturbs the side codec that a job may be reading.
    std::vector<_GpsValEntry> GetGPSData(uint32_t first, uint32_t count);
    int SendGSensorData();

    // Read-outs.
    const std::vector<_GpsValEntry>& GpsTrack() const { return m_gps.Track(); }
    const KXAviHeader* HeaderCopy() const { return m_pHeader.get(); }
    int64_t RecordingStartTime() const { return m_llStartTime; }
    KXCodecInstance* InfoInterface() const { return m_pInfo; }
    const VideoOutputFrame& LastVideoRecord() const { return m_vout; }
    const GSensorHeader& GSensorHead() const { return m_gsHeader; }
    const std::vector<GSENSOR_VALENTRY>& GSensorBlock() const { return m_gsensor; }

    // One axis value as the player delivers it.
    static int16_t ScaleGSensor(int16_t value, uint8_t gainStep);

protected:
    int OnVideoFrame(VideoPicture* pic) override;
    int OnAudioFrame(AudioPacket* pkt, int32_t* latencyMs) override;
    int OnAudioQueued(int32_t* latencyMs) override;
    int OnEvent(int code, void* arg) override;

private:
    struct Candidate {
        std::string path;
        uint64_t size = 0;
        uint8_t attributes = 0;
    };
    struct FrameRecord {
        int64_t time = 0;
        std::vector<uint8_t> bytes;
    };

    void Post(uint32_t msg, kxp::LPARAM value);
    void FileOpened(MediaDecoderInstance* decoder);
    void LoadGpsTrack();
    void ReadHeaderCopy();
    void ForgetOutput();
    void EmptyFrameRecords();

    // Loaders. One rule lists a PC recording for all three load paths (LoadFile, the folder
    // list, the path list): a regular file that the reader opens with its header lists parsed,
    // that can be played (MJPEG pictures, a frame time and rate), whose recording header passes
    // BuildPcEntry, and that the header filter accepts. A card recording is listed when its card
    // file opens and its fixed header reads (ListCardFile); entries whose extents overlap another
    // entry's are listed as damaged.
    enum class ListResult { Listed, Refused, Unreadable };
    ListResult ListPcFile(const Candidate& c, const char* who, bool single, KXFileInfo* out);
    bool ListCardFile(const std::string& name, const DirFileEntry* d, KXFileInfo* out);
    void SyncOemCode();
    int LoadCard();
    int LoadFolder(const std::string& folder);
    void LoadCandidates(const std::vector<Candidate>& files);
    bool BuildPcEntry(KXAVICodec& codec, const Candidate& c, const char* who, KXFileInfo* out,
                      KXAviHeader* header);
    void FinishLoad(bool sort);
    void WatchRemovable();
    AVIDec* SideCodec();
    KXCodecInstance* OpenSide(uint32_t index);

    int32_t m_nSourceKind = kSourceKindFiles;
    KXCodecInstance* m_pInfo = nullptr;
    std::unique_ptr<KXAVICodec> m_pcCodec[3];
    std::unique_ptr<KXAviHeader> m_pHeader;
    int64_t m_llStartTime = 0;
    std::unique_ptr<KXCardAVICodec> m_cardCodec[3];
    uint32_t m_nLastFrame = 0;
    GpsTrackCursor m_gps;
    std::vector<KXFileInfo> m_fileInfo;
    size_t m_nInfoCursor = 0;
    VideoOutputFrame m_vout;
    AudioOutputFrame m_aout;
    KXCtrl* m_pOwner = nullptr;
    CVBuffer2* m_pVStore = nullptr;
    CABuffer2* m_pAStore = nullptr;
    CVideoCtx* m_pVideo = nullptr;
    CAudioRenderer* m_pAudio = nullptr;
    uint8_t* m_pVWrite = nullptr;
    uint8_t* m_pAWrite = nullptr;
    std::vector<GSENSOR_VALENTRY> m_gsensor;
    GSensorHeader m_gsHeader{};
    std::array<FrameRecord, kFrameRecords> m_records;
    uint8_t m_nRecordWrite = 0;  // both wrap at 256
    uint8_t m_nRecordRead = 0;
    std::mutex m_sideMutex;  // the side codec between the user-interface and job threads
};
