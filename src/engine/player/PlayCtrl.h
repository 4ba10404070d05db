#pragma once
// The abstract player: two recording readers that take turns, a play list, a video ring and an
// audio ring over two byte stores, and three threads: the play loop, the reader that fills the
// rings and the preloader that opens the next list entry in the idle reader. It knows nothing of
// windows, sound or pictures; every picture, packet and notification goes to the three sinks that
// the derived player implements.
//
// Each loop is written as steps: one call runs one pass and says how long it wants to wait before
// the next one. The threads loop over those steps and sleep in between. A test can instead switch
// the player to step mode, where no thread is made and it runs the steps itself, one at a time,
// under a fake clock (StepWorker). Whatever waits on another loop returns a wait to its caller
// instead of blocking, so stopping a loop in step mode simply runs it to its end.
//
// Threads: the operations are called from one thread (the user-interface thread). Pause and Stop
// raise the play loop's stop flag and wait for it; every wait of every loop also watches its own
// stop flag, so they return whatever the files are like.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/player/ListFileInfo.h"
#include "storage/recording/MediaDecoderInstance.h"
#include "storage/thread/EventMutex.h"
#include "storage/thread/RokThread.h"

// The time scale of each speed level: a frame due t nanoseconds into the file is due t x scale
// after the play clock's origin. Level 4 is normal speed.
inline constexpr double SpeedScale[9] = {5.0, 4.0, 3.0, 2.0, 1.0, 0.5, 0.33, 0.25, 0.2};
// The on-screen speed code of each level.
inline constexpr int32_t SpeedScreenCode[9] = {9, 8, 7, 6, 1, 2, 3, 4, 5};
inline constexpr uint32_t kNormalSpeed = 4;

// Events passed to PlayCtrl::OnEvent. An int argument points to a value that lives for the call.
enum PlayEvent : int {
    PLAYEVT_OPENED = 1,          // the opened MediaDecoderInstance
    PLAYEVT_CLOSED = 2,          // none
    PLAYEVT_STARTED = 3,         // none
    PLAYEVT_PAUSED = 4,          // none
    PLAYEVT_STOPPED = 5,         // none
    PLAYEVT_FINISHED = 6,        // none
    PLAYEVT_POSITION = 7,        // int: frame number reached by a seek
    PLAYEVT_TOTAL_FRAMES = 8,    // int: frame count of the file (0: a list entry stepped over)
    PLAYEVT_QUERY_NEXT = 9,      // none; the result is not used
    PLAYEVT_LIST_INDEX = 10,     // int: list index
    PLAYEVT_SPEED_CHANGED = 13,  // int: new speed level
    PLAYEVT_OPEN_REFUSED = 14    // int: list index of an entry PlayIndex could not open
};

// Player states.
enum PlayState : int32_t { kPlayClosed = 0, kPlayPlaying = 1, kPlayPaused = 2, kPlayStopped = 3 };

// Open results besides the reader's own.
inline constexpr int kOpenNoDecoder = -1;
inline constexpr int kOpenNotMjpeg = -2;
inline constexpr int kOpenNoTiming = -3;  // frame duration or frame rate 0: nothing to pace by

// The three loops of the player.
enum class PlayWorker { Play = 0, Reader = 1, Preload = 2 };

// What one step of a loop asks for.
struct WorkerStep {
    bool done = false;     // the loop has ended
    uint32_t sleepMs = 0;  // wait before the next step (0: just yield)
};

// The player's three threads, one thread base each; the tags only keep the bases apart.
struct PlayThreadTag {};
struct ReaderThreadTag {};
struct PreloadThreadTag {};
using PlayThread = RokThread<PlayThreadTag>;
using ReaderThread = RokThread<ReaderThreadTag>;
using PreloadThread = RokThread<PreloadThreadTag>;

class PlayCtrl : public PlayThread, public ReaderThread, public PreloadThread {
public:
    // Ring sizes, limits per speed step and store sizes.
    static constexpr uint32_t kVideoRingEntries = 1500;
    static constexpr uint32_t kAudioRingEntries = 50;
    static constexpr uint32_t kVideoRingStep = 300;
    static constexpr uint32_t kAudioRingStep = 10;
    static constexpr uint32_t kVideoStoreBytes = 104857600;
    static constexpr uint32_t kAudioStoreBytes = 5765760;
    // Room kept free at a store's end and in front of its consumer: the largest chunk read.
    static constexpr uint32_t kVideoReserve = 2359296;
    static constexpr uint32_t kAudioReserve = 192704;
    // Of the audio reserve, at most this much is sound and the rest the chunk's private record:
    // what the controller's audio block can take behind its wrap point.
    static constexpr uint32_t kMaxAudioData = 192192;
    static constexpr uint32_t kMaxAudioPrivate = kAudioReserve - kMaxAudioData;

    PlayCtrl();
    // The derived player calls Shutdown() in its own destructor: the loops call its sinks.
    ~PlayCtrl() override;

    // False when the stores could not be had; such a player refuses to open anything.
    bool IsValid() const { return m_pVideoStore && m_pAudioStore; }

    int SetDecoders(MediaDecoderInstance* a, MediaDecoderInstance* b);
    int CloseDecoders();
    int Open(const char* path);
    int OpenIndex(const char* path);
    // Opens list entry index, stopped at its first picture: 0. An index outside the list, or no
    // decoder: kOpenNoDecoder. An entry that does not open (the reader refuses it, or it has no
    // MJPEG pictures or no frame time): the reader's code or kOpenNotMjpeg / kOpenNoTiming, and
    // PLAYEVT_OPEN_REFUSED with the index is sent first, so the user can be told.
    int PlayIndex(uint32_t index);
    int Close();
    int Play();
    int Pause();
    int Stop();
    int Seek(int frame);
    void SetSpeed(uint32_t level);
    uint32_t GetSpeed() const { return m_nSpeed.load(); }
    int SetPlayRange(int first, int last);
    int SetFileList(const std::vector<ListFileInfo>& list);
    void ClearFileList();
    bool IsOpen() const;
    bool IsPlaying() const { return m_nState.load() == kPlayPlaying; }
    int GetPlayMode() const { return 3; }
    // Stops the loops and closes the decoders; no sink is called afterwards.
    void Shutdown();

    // Read-outs for the derived player and for tests.
    int32_t GetState() const { return m_nState.load(); }
    uint32_t GetListIndex() const { return m_nListIndex.load(); }
    int32_t GetListMode() const { return m_nListMode.load(); }
    bool IsRangeOn() const { return m_bRange.load(); }
    MediaDecoderInstance* GetCurrentDecoder() const { return m_pCurDecoder.load(); }
    int32_t GetPreloadState() const { return m_nPreloadState.load(); }
    int32_t GetReaderState() const { return m_nReaderState.load(); }
    bool IsSeekPending() const { return (m_llSeek.load() & kSeekPending) != 0; }
    bool IsSpeedChangePending() const { return m_bSpeedChanged.load(); }
    uint32_t GetVideoCount() const { return m_nVideoCount.load(); }
    uint32_t GetAudioCount() const { return m_nAudioCount.load(); }
    size_t GetFileCount() const;
    // The play clock's origin: when media time 0 of the current file is due (nanoseconds of the
    // pacing clock). Meaningful on the play loop's thread, or in step mode between steps.
    int64_t GetClockOriginNs() const { return m_lp.origin; }

    // Ring limits at a speed level.
    static uint32_t RingFactor(uint32_t level) { return level <= kNormalSpeed ? 1 : level - 3; }

    // The rings. The reader pushes, the play loop takes. A take leaves the consumed position at
    // the start of the record it hands out, so the reader cannot write over a picture or packet
    // that is still waiting to be shown or played; Done* releases it.
    int PushVideo(const VideoPicture& pic, int32_t* skipOut);
    int PushAudio(const AudioPacket& pkt);
    VideoPicture* PopVideo(VideoPicture* out, int n);
    AudioPacket* PopAudio(AudioPacket* out);
    void DoneVideo(const VideoPicture& pic);
    void DoneAudio(const AudioPacket& pkt);
    void FlushRings();
    const uint8_t* VideoStore() const { return m_pVideoStore.get(); }
    const uint8_t* AudioStore() const { return m_pAudioStore.get(); }

    // Step mode (tests): no thread is made; the loops run through StepWorker. Set it before the
    // first Play.
    void SetStepMode(bool on) { m_bStepMode = on; }
    bool IsStepMode() const { return m_bStepMode; }
    // Runs one step of a loop that is alive; {done} when it is not.
    WorkerStep StepWorker(PlayWorker w);
    bool IsWorkerAlive(PlayWorker w) const;

protected:
    virtual int Run() { return ProcessBufferMode(); }
    int ProcessBufferMode();
    int ReaderRun();
    int PreloadRun();

    // The sinks. OnVideoFrame: 0 = taken. OnAudioFrame: 0 = taken, -1 = failed, other = not yet;
    // latencyMs gets how much sound was queued in front of the packet.
    //
    // They run on the play loop's thread, and on the calling thread for Open, Seek, Stop and
    // Close; OnEvent also on the reader's thread (a list entry stepped over: TOTAL_FRAMES 0 and
    // LIST_INDEX). They must not wait for the user-interface thread. A picture or packet from the
    // rings points into the player's stores and is valid only during the call: copy what is
    // kept. Pictures read for Open, Seek and Stop carry no list index or decoder stamp. A packet
    // whose data pointer is null (speeds other than normal) is to be recorded, not played, and
    // reports no latency. The loop measures drift against the sound queued, so the sink empties
    // its sound output on PAUSED, STOPPED, FINISHED, POSITION and on a change to a speed other
    // than normal.
    virtual int OnVideoFrame(VideoPicture* pic) = 0;
    virtual int OnAudioFrame(AudioPacket* pkt, int32_t* latencyMs) = 0;
    virtual int OnEvent(int code, void* arg) = 0;
    // How much of the sound written is still queued in front of what is heard now, without
    // writing anything: 0 and the milliseconds, or -1 when the sink cannot tell. Once a file's
    // last second of sound is written, the loop asks this to keep its clock on the sound.
    virtual int OnAudioQueued(int32_t* latencyMs) {
        if (latencyMs) *latencyMs = 0;
        return -1;
    }

    // What a file needs to be played: MJPEG pictures, a frame time and a frame rate.
    static bool UsableFile(MediaDecoderInstance* dec);
    // Whether a chunk of up to `reserve` bytes may be read at `write` into a store that the
    // consumer has read up to `consumed` (`write` moves back to the store's start when too close
    // to its end, or early while what is in flight fits the store's front part).
    static bool StoreRoom(uint8_t* start, uint32_t size, uint32_t reserve, uint8_t*& write,
                          const std::atomic<uint8_t*>& consumed);

private:
    int Run(RokTag<PlayThreadTag>) override { return Run(); }
    int Run(RokTag<PreloadThreadTag>) override { return PreloadRun(); }
    int Run(RokTag<ReaderThreadTag>) override { return ReaderRun(); }

    // Seek word: target in the low 32 bits, flags above, so both change in one store.
    static constexpr uint64_t kSeekPending = 1ull << 32;
    static constexpr uint64_t kSeekByUser = 1ull << 33;

    // Loop control, threaded or stepped.
    bool StartWorker(PlayWorker w, bool wait);
    void StopWorker(PlayWorker w);
    bool StopRequested(PlayWorker w) const;
    bool WaitUnlessStopped(PlayWorker w, uint32_t ms);
    int RunWorkerLoop(PlayWorker w);
    WorkerStep Step(PlayWorker w);
    void BeginWorker(PlayWorker w);
    // A play loop that is running its end (the state already left playing) is waited for before
    // an operation touches the decoder.
    void JoinEndedPlayLoop();

    // Sinks behind the shutdown gate.
    int SendEvent(int code, void* arg = nullptr);
    int SendEventInt(int code, int32_t value);
    int ShowPicture(VideoPicture* pic);

    int OpenPath(const char* path);
    int SeekStopped(int frame);
    void ShowNextFrame();
    void Rewind();
    void RequestResync(uint32_t frame);
    std::string ListPath(uint32_t index) const;

    // Play loop steps.
    WorkerStep PlayStep();
    WorkerStep PlayPass(int64_t now);
    void PlayFileStart(int64_t now);
    WorkerStep PlayResume(int64_t now);
    bool LeavingPlay();  // stopped, paused or stopped playing: the loop goes to its end
    void TakeOverNext(int64_t now);
    void PlayAudio(int64_t now);
    int WriteAudio(int32_t* latency, int64_t now, bool muted = false);
    void FollowSound(int64_t driftMs, int64_t now);
    void KeepClockOnSound(int64_t now);
    int64_t EstimatedLatencyMs(int64_t now) const;
    WorkerStep PlayVideo(int64_t now);
    void PresentPending();
    void PlayEnd();

    // Reader and preloader steps.
    WorkerStep ReaderStep();
    void ReaderFileStart();
    WorkerStep ReaderPass();
    WorkerStep ReaderWaitPreload();
    void ReaderRestartPreloader();
    WorkerStep PreloadStep();

    // Decoders and play list.
    std::atomic<MediaDecoderInstance*> m_pCurDecoder{nullptr};
    std::atomic<MediaDecoderInstance*> m_pReaderDecoder{nullptr};
    MediaDecoderInstance* m_pDecoders[2] = {nullptr, nullptr};
    std::atomic<int32_t> m_nPairIndex[2] = {0, 0};
    std::atomic<int32_t> m_nCurPair{0};
    std::atomic<int32_t> m_nListMode{1};
    std::atomic<int32_t> m_nState{kPlayClosed};
    // The frame on screen while not playing: where Play takes up again.
    std::atomic<int32_t> m_nRestFrame{0};
    std::atomic<bool> m_bRange{false};
    mutable std::mutex m_listMutex;  // the play list, read by the preloader
    std::vector<ListFileInfo> m_playList;
    std::atomic<uint32_t> m_nListIndex{0};
    std::atomic<int32_t> m_nRangeFirst{0};
    std::atomic<int32_t> m_nRangeLast{0};
    std::atomic<bool> m_bSpeedChanged{false};
    std::atomic<uint32_t> m_nSpeed{kNormalSpeed};
    std::atomic<uint64_t> m_llSeek{0};
    std::atomic<int32_t> m_nPreloadState{-1};
    std::atomic<bool> m_bSwitch{false};
    std::atomic<int32_t> m_nReaderState{0};
    std::atomic<bool> m_bShutdown{false};

    // Locks: the video ring lock before the audio ring lock; the decoder lock never with either.
    EventMutex m_audioLock{""};
    EventMutex m_videoLock{""};
    EventMutex m_decoderLock{""};

    // Rings and stores. Indexes and counts change under their ring's lock; the counts and the
    // consumed positions are also read without it.
    std::unique_ptr<VideoPicture[]> m_videoRing;
    std::unique_ptr<AudioPacket[]> m_audioRing;
    uint32_t m_nVideoWrite = 0, m_nVideoRead = 0;
    uint32_t m_nAudioWrite = 0, m_nAudioRead = 0;
    std::atomic<uint32_t> m_nVideoCount{0};
    std::atomic<uint32_t> m_nAudioCount{0};
    int32_t m_nSkipCount = 0;
    std::atomic<bool> m_bLowWater{true};
    std::unique_ptr<uint8_t[]> m_pVideoStore;
    std::unique_ptr<uint8_t[]> m_pAudioStore;
    uint8_t* m_pVideoWrite = nullptr;  // reader only
    uint8_t* m_pAudioWrite = nullptr;
    std::atomic<uint8_t*> m_pVideoConsumed{nullptr};
    std::atomic<uint8_t*> m_pAudioConsumed{nullptr};

    // Step mode.
    bool m_bStepMode = false;
    std::atomic<bool> m_bStepAlive[3] = {false, false, false};
    std::atomic<bool> m_bStepStop[3] = {false, false, false};

    // State of the play loop.
    struct PlayLoop {
        enum Phase { Begin, Restart, WaitReader, Fill, Resume, Pass, Present, End } phase = Begin;
        int64_t fillUntil = 0;
        uint32_t level = kNormalSpeed;
        double scale = 1.0;
        int64_t origin = 0;
        int64_t frameDuration = 0;  // ns
        int64_t frameDurationMs = 0;
        int32_t totalFrames = 0;
        int32_t frameRate = 0;
        VideoPicture pic{};
        bool havePic = false;
        VideoPicture last{};
        AudioPacket pkt{};
        bool havePkt = false;
        int32_t skip = 0;
        int32_t latency = 0;
        bool audioHeld = false;
        bool nextAudioHandled = false;
        bool pictureMissing = false;
        int64_t lastAudioWrite = -1;  // clock of the last packet written, -1 none
        int32_t lastAudioLatency = 0;
        // Where the sound written so far ends, in the current file's media time (-1: none
        // written since the output was last emptied), and when the clock was last put on the
        // sound heard.
        int64_t soundEnd = -1;
        int64_t nextSoundEnd = -1;  // the same for the next file's sound written before it
        int64_t lastFollow = 0;
        // Play takes up at the picture at rest, while the decoder starts at its second's
        // first frame for the sound: the pictures before it are passed over, and sound of
        // that second from before it is not played.
        int32_t resumeFrame = -1;  // -1: none to wait for
        int64_t resumeTime = -1;   // media time of the picture taken up at, -1 none
    } m_lp;

    struct ReaderLoop {
        enum Phase { Begin, FileStart, Pass, WaitSwitch, EndOfFile, WaitPreload, DrainSkip, End };
        Phase phase = Begin;
        bool endAudio = false, endVideo = false;
        AudioPacket pkt{};
        bool havePkt = false;
        VideoPicture pic{};
        bool havePic = false;
        uint32_t stampIndex = 0;
        int32_t skip = 0;
        uint32_t level = kNormalSpeed;
        int32_t frameRate = -1;
        uint32_t width = 0, height = 0;
        int32_t target = 1;
        int32_t samples[20] = {};
        int32_t sampleIndex = 0;
        int32_t estimate = 0;
        bool estimateReady = false;
        int32_t perReadSkip = 0, periodicSkip = 0, countdown = 0;
        int32_t decimation = 0;
        int32_t aheadPasses = 0;  // passes since the last pause, while far enough ahead
        int64_t windowStart = 0;
        uint32_t windowFirst = 0, lastRead = 0;
        bool handOverPending = false;
        uint32_t waveTag = 0;
        uint32_t failedEntries = 0;  // entries stepped over in a row
    } m_rd;

    struct PreloadLoop {
        enum Phase { Begin, Sleep, Open } phase = Begin;
        int32_t idle = 1;
        int64_t wakeAt = 0;
    } m_pl;
};
