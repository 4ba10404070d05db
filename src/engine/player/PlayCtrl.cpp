#include "engine/player/PlayCtrl.h"

#include <cassert>
#include <new>

#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "storage/recording/RecordingFormat.h"

PlayCtrl::PlayCtrl() {
    // Allocation failures leave null pointers instead of throwing, so the object always gets
    // constructed and OpenPath later refuses to open anything if it is not valid.
    m_pVideoStore.reset(new (std::nothrow) uint8_t[kVideoStoreBytes]);
    m_pAudioStore.reset(new (std::nothrow) uint8_t[kAudioStoreBytes]);
    m_videoRing.reset(new (std::nothrow) VideoPicture[kVideoRingEntries]());
    m_audioRing.reset(new (std::nothrow) AudioPacket[kAudioRingEntries]());
    // A missing ring gives up both stores as well, so a partly allocated player is not left
    // looking usable.
    if (!m_videoRing || !m_audioRing) {
        m_pVideoStore.reset();
        m_pAudioStore.reset();
    }
    if (!IsValid()) kxp::DebugPrint("PlayCtrl::PlayCtrl() - no memory for the stores \n");
    FlushRings();
}

PlayCtrl::~PlayCtrl() {
    // Normally done by the derived destructor; from here no sink may be called any more.
    m_bShutdown.store(true);
    Shutdown();
}

void PlayCtrl::Shutdown() {
    // Stop comes before the flag is raised, so its events still reach the sinks when a derived
    // destructor calls this. From the base destructor the flag is already up and nothing is
    // delivered.
    if (m_pCurDecoder.load() && m_nState.load() == kPlayPlaying) Stop();
    m_bShutdown.store(true);
    // All three loops have ended before the decoders are closed, since they read through them. The
    // decoders are closed but not deleted.
    StopWorker(PlayWorker::Play);
    StopWorker(PlayWorker::Reader);
    StopWorker(PlayWorker::Preload);
    for (MediaDecoderInstance*& d : m_pDecoders) {
        if (d && d->IsOpen()) d->Close();
    }
}

// ---------------------------------------------------------------------------------------------
// Loops, threaded or stepped.

bool PlayCtrl::StartWorker(PlayWorker w, bool wait) {
    if (m_bStepMode) {
        const int i = static_cast<int>(w);
        if (m_bStepAlive[i].load()) return true;
        m_bStepStop[i].store(false);
        BeginWorker(w);
        m_bStepAlive[i].store(true);
        return true;
    }
    // A loop resets its own state when it ends, so a new thread starts it from the top.
    switch (w) {
        case PlayWorker::Play:
            return wait ? PlayThread::Start() : PlayThread::StartAsync();
        case PlayWorker::Reader:
            return wait ? ReaderThread::Start() : ReaderThread::StartAsync();
        case PlayWorker::Preload:
            return wait ? PreloadThread::Start() : PreloadThread::StartAsync();
    }
    return false;
}

void PlayCtrl::BeginWorker(PlayWorker w) {
    switch (w) {
        case PlayWorker::Play:
            m_lp.phase = PlayLoop::Begin;
            break;
        case PlayWorker::Reader:
            m_rd.phase = ReaderLoop::Begin;
            break;
        case PlayWorker::Preload:
            m_pl.phase = PreloadLoop::Begin;
            break;
    }
}

void PlayCtrl::StopWorker(PlayWorker w) {
    if (m_bStepMode) {
        const int i = static_cast<int>(w);
        if (!m_bStepAlive[i].load()) return;
        m_bStepStop[i].store(true);
        // Every wait of a loop watches its stop flag, so it reaches its end in a few steps.
        while (m_bStepAlive[i].load()) {
            WorkerStep s = StepWorker(w);
            if (!s.done && s.sleepMs) kxp::Sleep(s.sleepMs);
        }
        return;
    }
    switch (w) {
        case PlayWorker::Play:
            PlayThread::StopThread();
            break;
        case PlayWorker::Reader:
            ReaderThread::StopThread();
            break;
        case PlayWorker::Preload:
            PreloadThread::StopThread();
            break;
    }
}

bool PlayCtrl::StopRequested(PlayWorker w) const {
    if (m_bStepMode) return m_bStepStop[static_cast<int>(w)].load();
    switch (w) {
        case PlayWorker::Play:
            return PlayThread::IsStopRequested();
        case PlayWorker::Reader:
            return ReaderThread::IsStopRequested();
        case PlayWorker::Preload:
            return PreloadThread::IsStopRequested();
    }
    return true;
}

bool PlayCtrl::IsWorkerAlive(PlayWorker w) const {
    if (m_bStepMode) return m_bStepAlive[static_cast<int>(w)].load();
    switch (w) {
        case PlayWorker::Play:
            return PlayThread::IsAlive();
        case PlayWorker::Reader:
            return ReaderThread::IsAlive();
        case PlayWorker::Preload:
            return PreloadThread::IsAlive();
    }
    return false;
}

WorkerStep PlayCtrl::Step(PlayWorker w) {
    switch (w) {
        case PlayWorker::Play:
            return PlayStep();
        case PlayWorker::Reader:
            return ReaderStep();
        case PlayWorker::Preload:
            return PreloadStep();
    }
    return {true, 0};
}

WorkerStep PlayCtrl::StepWorker(PlayWorker w) {
    const int i = static_cast<int>(w);
    // Outside step mode the loop state belongs to the thread, so it must not be stepped from here.
    // A loop that has ended reports done again without being run.
    if (!m_bStepMode || !m_bStepAlive[i].load()) return {true, 0};
    WorkerStep s = Step(w);
    // The alive flag falls only after the last step has returned; StopWorker waits for exactly
    // that.
    if (s.done) m_bStepAlive[i].store(false);
    return s;
}

bool PlayCtrl::WaitUnlessStopped(PlayWorker w, uint32_t ms) {
    switch (w) {
        case PlayWorker::Play:
            return PlayThread::WaitUnlessStopped(ms);
        case PlayWorker::Reader:
            return ReaderThread::WaitUnlessStopped(ms);
        case PlayWorker::Preload:
            return PreloadThread::WaitUnlessStopped(ms);
    }
    return true;
}

int PlayCtrl::RunWorkerLoop(PlayWorker w) {
    for (;;) {
        WorkerStep s = Step(w);
        if (s.done) return 0;
        if (s.sleepMs == 0) {
            kxp::Sleep(0);
            continue;
        }
        // A wait (the next picture, the reader while far enough ahead, a slow file at a low
        // speed) is one sleep that a stop cuts short.
        WaitUnlessStopped(w, s.sleepMs);
    }
}

int PlayCtrl::ProcessBufferMode() {
    return RunWorkerLoop(PlayWorker::Play);
}
int PlayCtrl::ReaderRun() {
    return RunWorkerLoop(PlayWorker::Reader);
}
int PlayCtrl::PreloadRun() {
    return RunWorkerLoop(PlayWorker::Preload);
}

void PlayCtrl::JoinEndedPlayLoop() {
    // A play loop that ends by itself leaves the playing state while its worker may still be
    // alive. Joining it first means the operation that follows sees the loop's final state and has
    // the decoders to itself.
    if (m_nState.load() != kPlayPlaying && IsWorkerAlive(PlayWorker::Play))
        StopWorker(PlayWorker::Play);
}

// ---------------------------------------------------------------------------------------------
// Sinks.

int PlayCtrl::SendEvent(int code, void* arg) {
    // OnEvent is virtual and must not be reached once the derived part is being destroyed.
    if (m_bShutdown.load()) return 0;
    return OnEvent(code, arg);
}

int PlayCtrl::SendEventInt(int code, int32_t value) {
    // The pointer refers to this call's parameter, so a sink has to copy the value before it
    // returns.
    return SendEvent(code, &value);
}

int PlayCtrl::ShowPicture(VideoPicture* pic) {
    if (m_bShutdown.load()) return 0;
    return OnVideoFrame(pic);
}

// ---------------------------------------------------------------------------------------------
// Operations.

bool PlayCtrl::IsOpen() const {
    // The pointer is loaded once, so the null test and the call concern the same decoder even if
    // the current one changes in between.
    MediaDecoderInstance* d = m_pCurDecoder.load();
    return d && d->IsOpen();
}

size_t PlayCtrl::GetFileCount() const {
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_playList.size();
}

std::string PlayCtrl::ListPath(uint32_t index) const {
    std::lock_guard<std::mutex> lock(m_listMutex);
    // A copy is returned because the list may be replaced as soon as the lock is released. An
    // index past the end gives an empty string.
    return index < m_playList.size() ? m_playList[index].path : std::string();
}

int PlayCtrl::SetDecoders(MediaDecoderInstance* a, MediaDecoderInstance* b) {
    JoinEndedPlayLoop();
    if (IsPlaying()) Stop();
    // The old pair is closed and forgotten before the new one is stored, as nothing here would
    // close it afterwards.
    if (m_pCurDecoder.load()) CloseDecoders();
    m_pDecoders[0] = a;
    m_pDecoders[1] = b;
    m_nCurPair.store(0);
    m_pCurDecoder.store(a);
    m_pReaderDecoder.store(a);
    m_nState.store(kPlayStopped);
    return 0;
}

int PlayCtrl::CloseDecoders() {
    JoinEndedPlayLoop();
    if (IsPlaying()) Stop();
    // The preloader may be working on the idle decoder, so it is stopped before either decoder is
    // closed.
    StopWorker(PlayWorker::Preload);
    for (MediaDecoderInstance*& d : m_pDecoders) {
        if (d && d->IsOpen()) d->Close();
        d = nullptr;
    }
    m_pCurDecoder.store(nullptr);
    m_pReaderDecoder.store(nullptr);
    m_nState.store(kPlayClosed);
    return 0;
}

// The list loader uses this test too, so listing and opening agree. A file without a video format
// fails before its timing is asked for.
bool PlayCtrl::UsableFile(MediaDecoderInstance* dec) {
    const VideoFormatInfo* vf = dec->GetVideoFormat();
    return vf && vf->dwCode == VC_MJPEG && dec->GetFrameDuration() > 0 && dec->GetFrameRate() > 0;
}

int PlayCtrl::Open(const char* path) {
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    if (!cur) return kOpenNoDecoder;
    JoinEndedPlayLoop();
    // Unlike OpenIndex and PlayIndex, this does not set the list mode or store a state according
    // to the result.
    if (IsPlaying()) Stop();
    return OpenPath(path);
}

int PlayCtrl::OpenPath(const char* path) {
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    if (!cur || !IsValid() || !path) return kOpenNoDecoder;
    // The preloader works on the idle decoder: it must be done before either is touched. A file
    // it left open there is of no use once another file is chosen.
    StopWorker(PlayWorker::Preload);
    // Reset only after the preloader has stopped, so it cannot overwrite the value.
    m_nPreloadState.store(-1);
    for (MediaDecoderInstance* d : m_pDecoders) {
        if (d && d->IsOpen()) d->Close();
    }
    m_pReaderDecoder.store(cur);
    const int r = cur->Open(path, true);
    if (r != 0) return r;
    const VideoFormatInfo* vf = cur->GetVideoFormat();
    // Tested apart from UsableFile so that a wrong picture format gets its own result code; what
    // fails the next test can then only be the timing.
    if (!vf || vf->dwCode != VC_MJPEG) {
        cur->Close();
        return kOpenNotMjpeg;
    }
    // Pacing divides by the frame duration and the frame rate.
    if (!UsableFile(cur)) {
        kxp::DebugPrint("PlayCtrl::Open() - no frame duration or frame rate in %s \n", path);
        cur->Close();
        return kOpenNoTiming;
    }
    // The open event goes out before the first picture, because its handler loads the GPS track
    // from which each picture gets its sample.
    SendEvent(PLAYEVT_OPENED, cur);
    SendEventInt(PLAYEVT_TOTAL_FRAMES, cur->GetTotalFrames());
    // Frame 0 becomes the frame at rest, from which Play resumes.
    m_nRestFrame.store(0);
    ShowNextFrame();
    return 0;
}

void PlayCtrl::ShowNextFrame() {
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    VideoPicture* pic = nullptr;
    if (cur->ReadVideoFrame(&pic)) ShowPicture(pic);
    // A read that failed after the picture was made (a card gone under it) still hands it back.
    cur->FreeVideoFrame(pic);
}

int PlayCtrl::OpenIndex(const char* path) {
    if (!m_pCurDecoder.load()) return kOpenNoDecoder;
    JoinEndedPlayLoop();
    if (IsPlaying()) Stop();
    // Mode 1 stands for a single path; PlayIndex and SetFileList set 2 for the list.
    m_nListMode.store(1);
    const int r = OpenPath(path);
    m_nState.store(r == 0 ? kPlayStopped : kPlayClosed);
    return r;
}

int PlayCtrl::PlayIndex(uint32_t index) {
    std::string path;
    {
        // The path is copied and the lock released before any loop is stopped: a loop that asked
        // for the list while this thread waited for it under the lock would never end.
        std::lock_guard<std::mutex> lock(m_listMutex);
        if (m_playList.empty() || index >= m_playList.size()) return -1;
        path = m_playList[index].path;
    }
    if (!m_pCurDecoder.load()) return kOpenNoDecoder;
    JoinEndedPlayLoop();
    if (IsPlaying()) Stop();
    m_nListMode.store(2);
    m_nListIndex.store(index);
    // Choosing an entry outside the play range switches the range off: with range 2 to 4, entry 3
    // keeps it and entry 5 ends it.
    if (static_cast<int32_t>(index) < m_nRangeFirst.load() ||
        static_cast<int32_t>(index) > m_nRangeLast.load())
        m_bRange.store(false);
    // Close reports the old file as closed. OpenPath closes the decoders too, but without an
    // event.
    if (IsOpen()) Close();
    // Notes which list entry the current decoder holds, before the events of the open go out.
    m_nPairIndex[m_nCurPair.load()].store(static_cast<int32_t>(index));
    const int r = OpenPath(path.c_str());
    m_nState.store(r == 0 ? kPlayStopped : kPlayClosed);
    if (r != 0) {
        kxp::DebugPrint("PlayCtrl::PlayIndex - entry %u (%s) does not open: %d\n", index,
                        path.c_str(), r);
        // The list index stays on the refused entry and the state is closed, so a caller can
        // choose another entry from there.
        SendEventInt(PLAYEVT_OPEN_REFUSED, static_cast<int32_t>(index));
    }
    return r;
}

int PlayCtrl::Close() {
    if (!m_pCurDecoder.load()) return -1;
    JoinEndedPlayLoop();
    if (IsPlaying()) Stop();
    StopWorker(PlayWorker::Preload);
    for (MediaDecoderInstance* d : m_pDecoders) {
        if (d && d->IsOpen()) d->Close();
    }
    // The event is sent even when no file was open. The decoders stay attached, unlike after
    // CloseDecoders, so another file can be opened at once.
    SendEvent(PLAYEVT_CLOSED);
    return 0;
}

int PlayCtrl::Play() {
    JoinEndedPlayLoop();
    if (!IsOpen()) return 1;
    if (IsPlaying()) return 0;
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    const int32_t before = m_nState.load();
    m_llSeek.store(0);  // a request left from an earlier run has no meaning now
    // The sound needs the decoder at the start of a second; the loop passes over the pictures
    // from there up to the one at rest.
    const int rest = m_nRestFrame.load();
    // With frame 45 at rest in a recording of 30 frames a second, the decoder goes back to frame
    // 30 and frames 30 to 44 are passed over. A failed seek gives -1, and nothing is passed over.
    m_lp.resumeFrame = cur->SeekVideoSynced(rest) >= 0 ? rest : -1;
    // The state is set before the worker starts, so the loop finds itself playing from its first
    // step. If the start fails, the earlier state is put back.
    m_nState.store(kPlayPlaying);
    if (!StartWorker(PlayWorker::Play, true)) {
        kxp::DebugPrint("PlayCtrl::Play() - play thread did not start \n");
        m_nState.store(before);
        return 1;
    }
    return 0;
}

int PlayCtrl::Pause() {
    JoinEndedPlayLoop();
    if (!IsOpen()) return 1;
    int32_t expected = kPlayPlaying;
    // The exchange succeeds only while the player is still playing. If the loop has just ended by
    // itself, its state is kept and 1 is returned.
    if (!m_nState.compare_exchange_strong(expected, kPlayPaused)) return 1;
    StopWorker(PlayWorker::Play);
    return 0;
}

int PlayCtrl::Stop() {
    JoinEndedPlayLoop();
    if (!IsOpen()) return 1;
    int32_t expected = kPlayPlaying;
    if (m_nState.compare_exchange_strong(expected, kPlayStopped)) {
        StopWorker(PlayWorker::Play);
        // Stop also ends the preloader, which Pause leaves running.
        StopWorker(PlayWorker::Preload);
        return 0;
    }
    // After the failed exchange, expected holds the state actually found. From pause no loop is
    // running, so the stop event and the rewind are done here; if the player was already stopped,
    // nothing happens.
    if (expected == kPlayPaused) {
        m_nState.store(kPlayStopped);
        SendEvent(PLAYEVT_STOPPED);
        Rewind();
    }
    return 0;
}

void PlayCtrl::Rewind() {
    // Frame 0 is shown, then the frame after it as the play loop's rewind does, and the decoder is
    // put back at frame 0 so that the picture at rest and the position agree.
    SeekStopped(0);
    ShowNextFrame();
    SeekStopped(0);
}

int PlayCtrl::SeekStopped(int frame) {
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    // The decoder may land on another frame than the one asked for, so the position event and the
    // frame at rest use the frame reached.
    const int reached = cur->SeekVideoExact(frame);
    if (reached < 0) return -1;  // nothing moved: the old frame stays, no position is posted
    SendEventInt(PLAYEVT_POSITION, reached);
    m_nRestFrame.store(reached);
    MediaDecoderInstance* dec = m_pCurDecoder.load();
    VideoPicture* pic = nullptr;
    if (dec->ReadVideoFrame(&pic)) ShowPicture(pic);
    dec->FreeVideoFrame(pic);
    // A seek leaves the player paused, also when it was stopped before.
    m_nState.store(kPlayPaused);
    return reached;
}

int PlayCtrl::Seek(int frame) {
    JoinEndedPlayLoop();
    if (!IsOpen()) return 1;
    if (m_nState.load() == kPlayPlaying) {
        // Flags and frame share one 64-bit word, so the loop takes both in one operation. The cast
        // to 32 bits keeps a negative frame from spreading its sign over the upper half, where it
        // would set bits that are not part of the frame.
        const uint64_t word = kSeekPending | kSeekByUser | static_cast<uint32_t>(frame);
        uint64_t old = m_llSeek.load();
        do {
            // A waiting user seek stays and this one is dropped with result 0; a waiting resync of
            // the loop is replaced.
            if ((old & kSeekPending) && (old & kSeekByUser)) return 0;  // one request at a time
        } while (!m_llSeek.compare_exchange_weak(old, word));
        if (m_nState.load() == kPlayPlaying) return frame;
        // The loop was ending meanwhile. Either its end took the request or we take it back.
        uint64_t mine = word;
        // The exchange works only if the word is still the one stored above. If it is gone, the
        // loop has taken the request and must not be followed by a second seek; if it is taken
        // back, the seek is done below on this thread.
        const bool takenBack = m_llSeek.compare_exchange_strong(mine, 0);
        JoinEndedPlayLoop();
        if (!takenBack) return frame;
        if (!IsOpen()) return 1;
    }
    return SeekStopped(frame);
}

void PlayCtrl::RequestResync(uint32_t frame) {
    // A resync of the loop's own never replaces a seek the user asked for.
    uint64_t old = m_llSeek.load();
    const uint64_t word = kSeekPending | frame;
    do {
        // A failed exchange reloads old, so this test is repeated against whatever request came in
        // meanwhile.
        if (old & kSeekPending) return;
    } while (!m_llSeek.compare_exchange_weak(old, word));
}

void PlayCtrl::SetSpeed(uint32_t level) {
    // Levels run from 0 to 8. An unchanged level is ignored, so the loop is not told of a change
    // that did not happen.
    if (level > 8 || level == m_nSpeed.load()) return;
    // The level is stored before the flag, so a loop that sees the flag reads the new level.
    m_nSpeed.store(level);
    m_bSpeedChanged.store(true);
}

int PlayCtrl::SetPlayRange(int first, int last) {
    const size_t n = GetFileCount();
    // A range that does not fit the list switches ranging off: with 5 files, 1 to 4 is taken and 1
    // to 5 is not.
    if (first < 0 || last < 0 || static_cast<size_t>(last) >= n) {
        m_bRange.store(false);
        return 0;
    }
    // Both limits are in place before the flag goes up, so a range seen as active has its new
    // limits.
    m_nRangeFirst.store(first);
    m_nRangeLast.store(last);
    m_bRange.store(true);
    return 1;
}

int PlayCtrl::SetFileList(const std::vector<ListFileInfo>& list) {
    // An empty list leaves the old one standing; ClearFileList is the way to empty it.
    if (list.empty()) return 0;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_playList = list;
    }
    m_nListMode.store(2);
    // The index and the range counted entries of the old list, so both start afresh.
    m_nListIndex.store(0);
    m_bRange.store(false);
    return 0;
}

void PlayCtrl::ClearFileList() {
    std::lock_guard<std::mutex> lock(m_listMutex);
    m_playList.clear();
}

// ---------------------------------------------------------------------------------------------
// Rings.

int PlayCtrl::PushVideo(const VideoPicture& pic, int32_t* skipOut) {
    const uint32_t k = RingFactor(m_nSpeed.load());
    m_videoLock.Lock();
    // Set even when the push is refused, so the caller does not act on an old skip count.
    if (skipOut) *skipOut = 0;
    const uint32_t count = m_nVideoCount.load();
    // The flag has two thresholds so that it does not flicker: with a limit of 60 it goes up below
    // 30 pictures and comes down at 60, and in between it keeps its value.
    if (!m_bLowWater.load() && count < k * kVideoRingStep / 2) m_bLowWater.store(true);
    if (count >= k * kVideoRingStep) {
        m_bLowWater.store(false);
        m_videoLock.Unlock();
        return 1;
    }
    // The skips that PopVideo has noted since the last accepted push are handed over once and then
    // start again from zero.
    if (skipOut) *skipOut = m_nSkipCount;
    m_nSkipCount = 0;
    // Only the record is copied; the picture bytes stay where pData points and must not be
    // overwritten until the picture has been consumed.
    m_videoRing[m_nVideoWrite] = pic;
    m_nVideoWrite = (m_nVideoWrite + 1) % kVideoRingEntries;
    m_nVideoCount.store(count + 1);
    m_videoLock.Unlock();
    return 0;
}

int PlayCtrl::PushAudio(const AudioPacket& pkt) {
    const uint32_t k = RingFactor(m_nSpeed.load());
    m_audioLock.Lock();
    const uint32_t count = m_nAudioCount.load();
    // The limit grows with the speed factor. A full ring gives 1 and takes nothing, so the caller
    // keeps the packet and can try again.
    if (count >= k * kAudioRingStep) {
        m_audioLock.Unlock();
        return 1;
    }
    m_audioRing[m_nAudioWrite] = pkt;
    m_nAudioWrite = (m_nAudioWrite + 1) % kAudioRingEntries;
    m_nAudioCount.store(count + 1);
    m_audioLock.Unlock();
    return 0;
}

// Passes over up to n pictures and delivers the one after them: with 5 queued and n = 2, two are
// dropped, the third is returned and two remain. If fewer are queued, the last one is delivered. n
// must not be negative, or out is returned unfilled.
VideoPicture* PlayCtrl::PopVideo(VideoPicture* out, int n) {
    m_videoLock.Lock();
    uint32_t count = m_nVideoCount.load();
    if (count == 0) {
        m_videoLock.Unlock();
        return nullptr;
    }
    for (int i = 0; i <= n && count > 0; ++i) {
        *out = m_videoRing[m_nVideoRead];
        m_nVideoRead = (m_nVideoRead + 1) % kVideoRingEntries;
        --count;
        // The consumed position moves to the start of each picture taken. This gives up the bytes
        // of the dropped ones but holds those of the returned one until DoneVideo.
        m_pVideoConsumed.store(out->pData);
        if (out->dwFrameNumber == 0) break;  // a file's first picture is never dropped
    }
    m_nVideoCount.store(count);
    m_nSkipCount += n;
    m_videoLock.Unlock();
    return out;
}

AudioPacket* PlayCtrl::PopAudio(AudioPacket* out) {
    m_audioLock.Lock();
    const uint32_t count = m_nAudioCount.load();
    if (count == 0) {
        m_audioLock.Unlock();
        return nullptr;
    }
    *out = m_audioRing[m_nAudioRead];
    m_nAudioRead = (m_nAudioRead + 1) % kAudioRingEntries;
    m_nAudioCount.store(count - 1);
    // The packet's bytes stay reserved from here until DoneAudio moves the position past them.
    m_pAudioConsumed.store(out->pData);
    m_audioLock.Unlock();
    return out;
}

// Called when the bytes of a popped picture are no longer needed. If a later picture has been
// popped since, the position already stands further on and must not be pulled back.
void PlayCtrl::DoneVideo(const VideoPicture& pic) {
    m_videoLock.Lock();
    // Only the record taken last holds the consumed position back.
    if (m_pVideoConsumed.load() == pic.pData) m_pVideoConsumed.store(pic.pData + pic.dwDataLength);
    m_videoLock.Unlock();
}

// The private bytes lie directly behind the sound data, so both lengths are skipped: 800 bytes of
// data with 16 private ones move the position by 816.
void PlayCtrl::DoneAudio(const AudioPacket& pkt) {
    m_audioLock.Lock();
    if (m_pAudioConsumed.load() == pkt.pData)
        m_pAudioConsumed.store(pkt.pData + pkt.dwDataLength + pkt.dwPrivateLength);
    m_audioLock.Unlock();
}

void PlayCtrl::FlushRings() {
    // Both locks are held together so that neither ring is seen emptied without the other. Code
    // that ever needs both must take them in this order, video first, or two threads can block
    // each other.
    m_videoLock.Lock();
    m_audioLock.Lock();
    m_nVideoWrite = m_nVideoRead = 0;
    m_nAudioWrite = m_nAudioRead = 0;
    m_nVideoCount.store(0);
    m_nAudioCount.store(0);
    // The stores are emptied by moving the write and consumed positions back to their start. The
    // bytes are not cleared, but records popped before the flush may be overwritten from now on.
    m_pVideoWrite = m_pVideoStore.get();
    m_pAudioWrite = m_pAudioStore.get();
    m_pVideoConsumed.store(m_pVideoStore.get());
    m_pAudioConsumed.store(m_pAudioStore.get());
    m_nSkipCount = 0;
    m_audioLock.Unlock();
    m_videoLock.Unlock();
}
