#pragma once
// The recording reader: plain, "QIFF" and enciphered AVI files through a FileIOInstance. It finds
// the password of an enciphered file, parses the header lists and the index, and hands out video
// frames, audio blocks and raw chunks in index order with their time stamps.
//
// Recordings come from cards that were pulled mid-write, from disks that lost sectors and from
// anywhere a user found an AVI, so every count, length and offset taken from a file is checked
// against the file and the buffer before it is used; a damaged file opens with what can be read,
// or is refused, and a chunk that cannot be read ends the stream.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/system/ZeroedBytes.h"
#include "storage/recording/MediaDecoderInstance.h"
#include "storage/recording/RecordingFormat.h"
#include "storage/stream/FileIOInstance.h"

// One "movi" list: where its data starts (just after the "movi" type) and how long it is.
struct AviMoviRange {
    uint64_t start;
    uint64_t length;
};

// The state of one open file.
struct AviReadState {
    bool opened = false;    // the stream's Open succeeded
    uint64_t fileSize = 0;  // the file's size when it was opened
    uint32_t topId = 0;     // "RIFF" or "QIFF" ("RIFF" for an enciphered file)
    uint32_t formType = 0;  // type of the last RIFF/QIFF list parsed
    uint32_t riffSize = 0;  // size field of the first form
    uint32_t lastStreamType = 0;
    AviMainHeader mainHeader{};
    AviStreamHeader videoHeader{};
    AviStreamHeader audioHeader{};
    AviBitmapHeader bitmap{};
    AviWaveFormat wave{};
    uint32_t odmlFrames = 0;
    std::vector<AviMoviRange> movi;   // first the lists of the first form, then extension forms
    uint32_t firstExtensionMovi = 0;  // where the extension forms' lists begin in movi
    uint64_t waveDataStart = 0;
    uint64_t waveDataLength = 0;
    VideoFormatInfo videoFormat{};
    AudioFormatInfo audioFormat{};
    kxp::ZeroedBytes auxiliary;    // height x 8 bytes, kept for the life of the file
    uint32_t totalFrames = 0;      // frames of every form (GetTotalFrames)
    uint32_t framesPerSecond = 0;  // video rate / scale, 0 when unknown
    // File cursors: where the next search without the index starts.
    uint64_t audioCursor = 0;
    uint64_t videoCursor = 0;
    uint64_t chunkCursor = 0;
    int32_t currentFrame = 0;
    int32_t dummyFrames = 0;
    int32_t audioChunks = 0;
    uint64_t audioBytes = 0;
    // The index ("idx1") as read, and where it was.
    std::vector<AviIndexEntry> index;
    bool hasIndexChunk = false;
    uint64_t indexOffset = 0;
    uint32_t indexLength = 0;
    uint32_t audioIndexCursor = 0;
    uint32_t videoIndexCursor = 0;
    uint32_t chunkIndexCursor = 0;
    bool hasStrd = false;
    uint8_t strd[136]{};
    uint32_t warnedEntry = UINT32_MAX;  // last index entry reported as unreadable
};

// Entries of the table that ReadUserRecords hands out, one per "USR1" record.
struct UserRecordEntry {
    uint32_t audioEntry;  // number of the audio entry among the index's audio entries
    uint32_t offset;      // where its data starts in the data block
    uint32_t length;
};
static_assert(sizeof(UserRecordEntry) == 12);

class AVIDec : public MediaDecoderInstance {
public:
    // The stream is used for every file this object opens; it is not owned.
    explicit AVIDec(FileIOInstance* stream);
    ~AVIDec() override;
    AVIDec(const AVIDec&) = delete;
    AVIDec& operator=(const AVIDec&) = delete;

    int Open(const char* path, bool parse) override;
    // Opens like Open(path, true), with every header list parsed and checked, but leaves the
    // index unread (hasIndexChunk, indexOffset and indexLength still say where it is): what a
    // file list needs to know of a recording, at the cost of a few small reads.
    int OpenHeaders(const char* path);
    bool IsOpen() const override { return m_state != nullptr; }
    void Close() override;
    const VideoFormatInfo* GetVideoFormat() override;
    const AudioFormatInfo* GetAudioFormat() override;
    const AviWaveFormat* GetWaveFormat() override;
    AviChunk* ReadNextChunk(AviChunk** chunk) override;
    AviChunk* ReadChunkDataByIndex(AviChunk** chunk, uint32_t entry) override;
    void FreeChunk(AviChunk* chunk) override;
    VideoPicture* ReadVideoInto(VideoPicture* pic, int skip) override;
    VideoPicture* ReadVideo(VideoPicture** pic, int skip) override;
    void SkipVideo(int count) override;
    VideoPicture* ReadVideoFrame(VideoPicture** pic) override { return ReadVideo(pic, 0); }
    AudioPacket* ReadAudioInto(AudioPacket* pkt) override;
    AudioPacket* ReadAudio(AudioPacket** pkt) override;
    void SkipAudio() override;
    void FreeVideoFrame(VideoPicture* pic) override;
    void FreeAudioFrame(AudioPacket* pkt) override;
    uint64_t GetFrameDuration() override;
    int GetFrameRate() override;
    int GetTotalFrames() override;
    int SeekVideoExact(int frame) override { return SeekVideo(frame, false); }
    int SeekVideoSynced(int frame) override { return SeekVideo(frame, true); }
    uint64_t GetCurrentTime() override;
    int GetCurrentFrame() override;
    const char* GetFileName() override;

    // The export job and the player walk the index and read the identifier through this.
    const AviReadState* GetReadState() const { return m_state; }

    // The data of the first chunk with the fourcc after the RIFF body (the trailing private
    // chunks), in a new malloc block the caller frees, or null. *length gets its size.
    uint8_t* FindTrailingChunk(uint32_t fourcc, uint32_t* length);

    // Room an audio payload needs behind the audio data for the private record.
    static constexpr uint32_t kAudioPrivateRoom = 12 + kUsr1MaxLength;
    // Answers of the password asker tried before an open gives up.
    static constexpr int kPasswordTries = 4;

protected:
    FileIOInstance* Stream() const { return m_stream; }
    // Reads count bytes at offset, only when they lie inside the file.
    bool ReadAt(uint64_t offset, void* buffer, uint32_t count);
    // The "USR1" records behind every audio chunk of the index (see KXAVICodec).
    int CollectUserRecords(UserRecordEntry** table, uint32_t* tableBytes, uint8_t** data,
                           uint32_t* dataBytes);

private:
    // Which reader a search serves: each keeps its own file and index cursor.
    enum class Cursor { Audio, Video, Chunk };
    struct Found {
        uint64_t head;    // file offset of the chunk head
        uint32_t fourcc;  // from the index entry, or the head when walking
        uint32_t length;
        uint32_t flags;
    };
    // The chunk ids a search is after (unused slots 0).
    struct Wanted {
        uint32_t ids[3];
        bool Has(uint32_t fcc) const {
            return fcc && (fcc == ids[0] || fcc == ids[1] || fcc == ids[2]);
        }
    };
    static constexpr Wanted kVideoIds{{kFcc00db, kFcc00dc, 0}};
    static constexpr Wanted kAudioIds{{kFcc01wb, 0, 0}};
    static constexpr Wanted kMediaIds{{kFcc00db, kFcc00dc, kFcc01wb}};

    int OpenFile(const char* path, bool parse);
    bool FindPassword(const char* path, uint32_t type, const uint8_t enciphered[8],
                      std::string* password);
    int64_t ParseChunk(uint64_t offset, uint64_t end, int depth);
    void ParseExtensionForms();
    bool DeriveFormats();

    // Where the chunk after one whose data (length bytes) ends at dataEnd begins: standard RIFF
    // pads an odd chunk with a byte, the camera and this system's private records do not. An
    // unpadded odd chunk is recognised by the chunk id right behind it; no read goes past end.
    uint64_t NextChunkAt(uint64_t dataEnd, uint32_t length, uint64_t end);
    bool UseIndex() const;
    bool EntryChunk(const AviIndexEntry& e, uint64_t* head) const;
    // The next chunk of the ids for one reader: through the index when there is one (checkHead:
    // by the id the file holds at the entry's place), else by walking the movi lists.
    bool FindNext(const Wanted& ids, Cursor which, bool checkHead, Found* out);
    bool WalkNext(const Wanted& ids, uint64_t* cursor, Found* out);
    uint64_t& FileCursor(Cursor which);
    uint32_t& IndexCursor(Cursor which);
    // Bytes between a chunk's data end and the next chunk head when walking (padding, "USR1").
    uint32_t RecordAfter(uint64_t dataEnd, uint32_t length, uint64_t end);
    void WarnEntry(uint32_t entry);

    VideoPicture* ReadVideoImpl(VideoPicture** pic, int skip, bool allocate);
    AudioPacket* ReadAudioImpl(AudioPacket** pkt, bool allocate);
    bool FillChunk(AviChunk** chunk, const Found& f, uint32_t dataLength, uint32_t room);
    int SeekVideo(int frame, bool align);
    void ResetCursors();
    uint64_t MoviStart() const { return m_state->movi.empty() ? 0 : m_state->movi[0].start; }
    uint64_t MoviLength() const { return m_state->movi.empty() ? 0 : m_state->movi[0].length; }
    uint64_t MicroSecPerFrame() const { return m_state->mainHeader.microSecPerFrame; }

    FileIOInstance* m_stream;
    AviReadState* m_state = nullptr;
    std::string m_path;
    bool m_hasPath = false;
    bool m_skipIndex = false;  // OpenHeaders: the index is not read
};
