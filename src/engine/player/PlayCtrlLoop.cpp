// The play loop: takes pictures and packets out of the rings, paces the pictures against a clock
// whose rate follows the speed level, keeps that clock in step with the sound card at normal
// speed, drops late pictures, carries out seeks and speed changes, and takes over the next file
// of the play list when the reader has moved on to it.
#include <cstdlib>

#include "engine/player/PlayCtrl.h"
#include "platform/system/DebugLog.h"
#include "storage/thread/PacingClock.h"

namespace {

int64_t Now() {
    return static_cast<int64_t>(GetTickNanoseconds());
}

// trunc(1 / scale): 0 below normal speed, then 1, 2, 3, 4, 5. The nudge keeps 1 / 0.2 from
// coming out as 4.999...
int32_t WholeRate(double scale) {
    return static_cast<int32_t>(1.0 / scale + 1e-9);
}

int64_t Scaled(int64_t t, double scale) {
    return static_cast<int64_t>(static_cast<double>(t) * scale);
}

constexpr uint32_t kFillMs = 200;
constexpr uint32_t kMaxPictureWaitMs = 100;
// Each packet is one second of sound, one block of the sound output.
constexpr int64_t kPacketNs = 1000000000;
// How often the clock is put on the sound heard: as often as packets are written.
constexpr int64_t kFollowEveryNs = kPacketNs;

}  // namespace

WorkerStep PlayCtrl::PlayStep() {
    PlayLoop& L = m_lp;
    switch (L.phase) {
        case PlayLoop::Begin: {
            L.level = m_nSpeed.load();
            L.scale = SpeedScale[L.level];
            L.audioHeld = false;
            L.nextAudioHandled = false;
            L.havePic = L.havePkt = false;
            L.lastAudioWrite = -1;
            L.soundEnd = L.nextSoundEnd = -1;
            MediaDecoderInstance* cur = m_pCurDecoder.load();
            if (!cur) {
                L.phase = PlayLoop::End;
                return {false, 0};
            }
            kxp::DebugPrint("ProcessBufferMode() Start , file index %u .. \n", m_nListIndex.load());
            SendEvent(PLAYEVT_STARTED);
            // The picture at rest is where playing starts: a pause before anything was shown
            // keeps it.
            L.last = VideoPicture{};
            L.last.dwFrameNumber =
                static_cast<uint32_t>(L.resumeFrame >= 0 ? L.resumeFrame : cur->GetCurrentFrame());
            L.last.pDecoder = cur;
            m_bSwitch.store(false);
            L.phase = PlayLoop::Restart;
            [[fallthrough]];
        }
        case PlayLoop::Restart: {
            if (IsWorkerAlive(PlayWorker::Reader)) StopWorker(PlayWorker::Reader);
            L.resumeTime = -1;
            m_pReaderDecoder.store(m_pCurDecoder.load());
            m_nReaderState.store(0);
            if (!StartWorker(PlayWorker::Reader, true)) {
                kxp::DebugPrint("PlayCtrl::ProcessBufferMode() - reader thread did not start \n");
                L.phase = PlayLoop::End;
                return {false, 0};
            }
            L.phase = PlayLoop::WaitReader;
            return {false, 0};
        }
        case PlayLoop::WaitReader:
            if (LeavingPlay()) return {false, 0};
            if (m_nReaderState.load() == 0) {
                if (!IsWorkerAlive(PlayWorker::Reader)) L.phase = PlayLoop::End;
                return {false, 10};
            }
            L.fillUntil = Now() + int64_t{kFillMs} * 1000000;
            L.phase = PlayLoop::Fill;
            return {false, kFillMs};
        case PlayLoop::Fill: {
            const int64_t now = Now();
            if (now < L.fillUntil && !StopRequested(PlayWorker::Play)) {
                return {false, static_cast<uint32_t>((L.fillUntil - now + 999999) / 1000000)};
            }
            // Whatever was pending belongs to the data before the restart: the reader flushed
            // the stores it points into.
            L.havePkt = false;
            L.lastAudioWrite = -1;  // the sound output is emptied by a seek
            L.soundEnd = L.nextSoundEnd = -1;
            L.havePic = false;
            L.phase = PlayLoop::Resume;
            [[fallthrough]];
        }
        case PlayLoop::Resume:
            return PlayResume(Now());
        case PlayLoop::Pass:
            return PlayPass(Now());
        case PlayLoop::Present:
            PresentPending();
            return {false, 0};
        case PlayLoop::End:
            PlayEnd();
            L.phase = PlayLoop::Begin;
            return {true, 0};
    }
    return {true, 0};
}

bool PlayCtrl::LeavingPlay() {
    if (!StopRequested(PlayWorker::Play) && m_nState.load() == kPlayPlaying) return false;
    m_lp.phase = PlayLoop::End;
    return true;
}

WorkerStep PlayCtrl::PlayResume(int64_t now) {
    PlayLoop& L = m_lp;
    if (LeavingPlay()) return {false, 0};
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    if (!L.havePic) L.havePic = PopVideo(&L.pic, 0) != nullptr;
    if (L.resumeFrame >= 0) {
        // One at a time: a take of several would make the reader skip as many.
        while (L.havePic && L.pic.pDecoder == cur &&
               L.pic.dwFrameNumber < static_cast<uint32_t>(L.resumeFrame)) {
            DoneVideo(L.pic);
            L.havePic = PopVideo(&L.pic, 0) != nullptr;
        }
        // The reader is still on its way to it.
        if (!L.havePic && m_nReaderState.load() == 1) return {false, 10};
        L.resumeFrame = -1;
        if (L.havePic && L.pic.pDecoder == cur) L.resumeTime = L.pic.llTimestamp;
    }
    PlayFileStart(now);
    L.phase = PlayLoop::Pass;
    return {false, 0};
}

void PlayCtrl::PlayFileStart(int64_t now) {
    PlayLoop& L = m_lp;
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    L.frameDuration = static_cast<int64_t>(cur->GetFrameDuration());
    if (L.frameDuration <= 0) L.frameDuration = 1;  // refused at open; kept safe all the same
    L.frameDurationMs = L.frameDuration / 1000000;
    L.totalFrames = cur->GetTotalFrames();
    L.frameRate = cur->GetFrameRate();
    if (L.frameRate <= 0) L.frameRate = 1;
    L.pictureMissing = false;
    L.skip = 0;
    if (L.havePic) {
        ShowPicture(&L.pic);
        L.origin = now - Scaled(L.pic.llTimestamp, L.scale);
        L.last = L.pic;
        DoneVideo(L.pic);
        L.havePic = false;
    }
}

WorkerStep PlayCtrl::PlayPass(int64_t now) {
    PlayLoop& L = m_lp;
    if (LeavingPlay()) return {false, 0};
    MediaDecoderInstance* cur = m_pCurDecoder.load();

    // A seek comes before the look at the reader: a request made as the file ran out is still
    // carried out.
    if (m_llSeek.load() & kSeekPending) {
        StopWorker(PlayWorker::Reader);
        const uint64_t word = m_llSeek.exchange(0);
        const int target = static_cast<int32_t>(static_cast<uint32_t>(word));
        kxp::DebugPrint("PlayCtrl::ProcessBufferMode() Seek to %d \n", target);
        int reached = cur->SeekVideoSynced(target);
        if (reached >= 0) {
            SendEventInt(PLAYEVT_POSITION, reached);
        } else {
            // Nowhere to go: go on from the picture shown last.
            cur->SeekVideoSynced(static_cast<int>(L.last.dwFrameNumber));
        }
        L.phase = PlayLoop::Restart;
        return {false, 0};
    }
    if (m_nReaderState.load() != 1) {
        L.phase = PlayLoop::End;
        return {false, 0};
    }

    if (m_bSpeedChanged.exchange(false)) {
        L.level = m_nSpeed.load();
        L.scale = SpeedScale[L.level];
        VideoPicture fresh;
        if (PopVideo(&fresh, L.skip)) {
            L.pic = fresh;
            L.havePic = true;
        }
        // A fresh picture of the next file is taken over first, so that a change to normal
        // speed does not seek the old file back to its start.
        if (L.havePic && L.pic.dwFrameNumber == 0 && L.pic.pDecoder != cur &&
            L.pic.pDecoder == m_pReaderDecoder.load() && !m_bSwitch.load()) {
            TakeOverNext(now);
            cur = m_pCurDecoder.load();
        }
        const VideoPicture& base = L.havePic ? L.pic : L.last;
        L.origin = now - Scaled(base.llTimestamp, L.scale);
        const int target = static_cast<int>(base.dwFrameNumber);
        SendEventInt(PLAYEVT_SPEED_CHANGED, static_cast<int32_t>(L.level));
        if (L.level == kNormalSpeed) {
            StopWorker(PlayWorker::Reader);
            cur->SeekVideoSynced(target);
            L.phase = PlayLoop::Restart;
            return {false, 0};
        }
    }

    if (!L.havePkt) L.havePkt = PopAudio(&L.pkt) != nullptr;
    if (!L.havePic) L.havePic = PopVideo(&L.pic, L.skip) != nullptr;
    MediaDecoderInstance* readerDec = m_pReaderDecoder.load();
    if (L.havePic && L.pic.dwFrameNumber == 0 && !m_bSwitch.load()) {
        if (L.pic.pDecoder != cur && L.pic.pDecoder == readerDec) {
            TakeOverNext(now);
            cur = m_pCurDecoder.load();
        } else {
            L.origin = now - Scaled(L.pic.llTimestamp, L.scale);
        }
    } else if (!L.havePic && L.havePkt && !m_bSwitch.load() && readerDec != cur &&
               L.pkt.pDecoder == readerDec && m_nVideoCount.load() == 0) {
        // The next file's sound is here and no picture of this file is left: a next file
        // without pictures must not hold playback up.
        TakeOverNext(now);
    }

    if (L.havePkt) PlayAudio(now);
    KeepClockOnSound(now);
    return PlayVideo(now);
}

void PlayCtrl::TakeOverNext(int64_t now) {
    PlayLoop& L = m_lp;
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    SendEvent(PLAYEVT_QUERY_NEXT);
    cur->Close();
    SendEvent(PLAYEVT_CLOSED);
    const int32_t other = 1 - m_nCurPair.load();
    m_nListIndex.store(static_cast<uint32_t>(m_nPairIndex[other].load()));
    m_decoderLock.Lock();
    MediaDecoderInstance* next = m_pReaderDecoder.load();
    m_pCurDecoder.store(next);
    m_nCurPair.store(other);
    SendEvent(PLAYEVT_OPENED, next);
    SendEventInt(PLAYEVT_TOTAL_FRAMES, next->GetTotalFrames());
    SendEventInt(PLAYEVT_LIST_INDEX, static_cast<int32_t>(m_nListIndex.load()));
    m_decoderLock.Unlock();
    m_bSwitch.store(true);
    L.nextAudioHandled = false;
    L.resumeTime = -1;
    // The sound of the file taken over that was written already, in its own media time.
    L.soundEnd = L.nextSoundEnd;
    L.nextSoundEnd = -1;
    if (!L.havePic) {
        // Taken over on its sound: its media time 0 is due now.
        L.last = VideoPicture{};
        L.last.pDecoder = next;
        L.origin = now;
    }
    PlayFileStart(now);
}

int PlayCtrl::WriteAudio(int32_t* latency, int64_t now, bool muted) {
    PlayLoop& L = m_lp;
    AudioPacket copy = L.pkt;
    // Away from normal speed the sink records the packet's per-frame data but plays nothing.
    if (muted || L.level != kNormalSpeed) copy.pData = nullptr;
    *latency = 0;
    const int r = m_bShutdown.load() ? 0 : OnAudioFrame(&copy, latency);
    if (*latency < 0) *latency = 0;
    if (r == 0) {
        // Only sound that plays is queued in front of the next packet.
        L.lastAudioWrite = copy.pData ? now : -1;
        L.lastAudioLatency = *latency;
    }
    return r;
}

void PlayCtrl::FollowSound(int64_t driftMs, int64_t now) {
    m_lp.origin += driftMs * 1000000;
    m_lp.lastFollow = now;
}

void PlayCtrl::KeepClockOnSound(int64_t now) {
    PlayLoop& L = m_lp;
    // While a file's sound is written, each second written puts the clock on the sound heard.
    // After its last second the pictures still run for as long as the sound queued lasts, two
    // or three seconds: the clock is put on the sound once a second all the same, or a sound
    // card that runs a little fast or slow leaves the end of every file out of step, and runs
    // dry before the last pictures are shown.
    if (L.level != kNormalSpeed || L.soundEnd < 0 || now - L.lastFollow < kFollowEveryNs) return;
    if (L.havePkt && L.pkt.pDecoder == L.last.pDecoder) return;  // its write will do it
    L.lastFollow = now;
    int32_t queued = 0;
    if (m_bShutdown.load() || OnAudioQueued(&queued) != 0 || queued <= 0) return;
    const int64_t ahead = (L.soundEnd - (now - L.origin)) / 1000000;
    FollowSound(int64_t{queued} - ahead, now);
}

int64_t PlayCtrl::EstimatedLatencyMs(int64_t now) const {
    const PlayLoop& L = m_lp;
    if (L.lastAudioWrite < 0) return 0;
    // What was queued in front of the last packet, that packet's second, less the time since.
    const int64_t q = int64_t{L.lastAudioLatency} + 1000 - (now - L.lastAudioWrite) / 1000000;
    return q > 0 ? q : 0;
}

void PlayCtrl::PlayAudio(int64_t now) {
    PlayLoop& L = m_lp;
    const double S = L.scale;
    const int64_t elapsed = now - L.origin;
    if (L.pkt.pDecoder == L.last.pDecoder && L.resumeTime >= 0 &&
        L.pkt.llTimestamp < L.resumeTime) {
        // The second began before the picture taken up at: its per-frame data is recorded, its
        // sound not played. The next second waits for its time, so the clock is not pulled.
        int32_t latency = 0;
        const int r = WriteAudio(&latency, now, true);
        if (r == 0 || r == -1) {
            DoneAudio(L.pkt);
            L.havePkt = false;
            L.audioHeld = true;
        }
        return;
    }
    if (L.pkt.pDecoder == L.last.pDecoder) {
        const double a = static_cast<double>(L.pkt.llTimestamp) * S;
        const double ahead = a - static_cast<double>(elapsed);
        const int64_t audioDelay = static_cast<int64_t>(ahead) / static_cast<int64_t>(S * 1e6);
        if (ahead >= S * 2.5e9) return;  // more than 2.5 s of scaled time ahead
        if (L.audioHeld && static_cast<double>(elapsed) < a) return;
        int32_t latency = 0;
        const int r = WriteAudio(&latency, now);
        if (r == 0) {
            if (L.level == kNormalSpeed) {
                const int64_t drift = int64_t{latency} - audioDelay;
                FollowSound(drift, now);
                L.soundEnd = L.pkt.llTimestamp + kPacketNs;
                if (std::llabs(drift) > 300) {
                    RequestResync(L.last.dwFrameNumber);
                    kxp::DebugPrint(
                        "Audio drift ~~~~~~~~ %lld , latency %d , a_delay %lld , sync a/v \n",
                        static_cast<long long>(drift), latency, static_cast<long long>(audioDelay));
                }
            }
            DoneAudio(L.pkt);
            L.havePkt = false;
            L.audioHeld = false;
        } else if (r == -1) {
            if (static_cast<double>(elapsed) > a) {  // late: dropped
                DoneAudio(L.pkt);
                L.havePkt = false;
            }
            L.audioHeld = true;
        }
        return;
    }

    // The next file's first packet, while this file's last pictures are still being shown. It is
    // written now only when the sound queued already covers those pictures; otherwise it waits
    // for the take-over. Either way it is written once.
    if (L.nextAudioHandled) return;
    const int64_t left =
        (int64_t{L.totalFrames} - int64_t{L.last.dwFrameNumber}) * L.frameDuration / 1000000;
    const int64_t queued = EstimatedLatencyMs(now);
    if (queued > left - 500) {
        int32_t latency = 0;
        if (WriteAudio(&latency, now) != 0) return;
        if (L.level == kNormalSpeed) {
            // Queued behind this file's sound: its end moves on by a second, and the next file
            // starts with this much of its own written.
            if (L.soundEnd >= 0) L.soundEnd += kPacketNs;
            L.nextSoundEnd = L.pkt.llTimestamp + kPacketNs;
        }
        kxp::DebugPrint(
            "MyAudio first audio ok, latency %d ,video time left %lld , tf %d , vf %u \n", latency,
            static_cast<long long>(left), L.totalFrames, L.last.dwFrameNumber);
        DoneAudio(L.pkt);
        L.havePkt = false;
    } else {
        kxp::DebugPrint(
            "MyAudio first audio wait, latency %lld ,video time left %lld , tf %d , vf %u \n",
            static_cast<long long>(queued), static_cast<long long>(left), L.totalFrames,
            L.last.dwFrameNumber);
    }
    L.nextAudioHandled = true;
}

WorkerStep PlayCtrl::PlayVideo(int64_t now) {
    PlayLoop& L = m_lp;
    const double S = L.scale;
    const int64_t elapsed = now - L.origin;
    if (!L.havePic) {
        kxp::DebugPrint(
            "PlayCtrl::ProcessBufferMode - @@@@@@@@@@@@@ No Video DATA @@@@@@@@@@@@@ \n");
        L.pictureMissing = true;
        return {false, static_cast<uint32_t>(static_cast<double>(L.frameDurationMs) * S)};
    }
    const int64_t wait = Scaled(L.pic.llTimestamp, S) - elapsed;
    if (wait >= 0) {
        L.skip = 0;
        L.pictureMissing = false;
    } else {
        int64_t period = Scaled(L.frameDuration, S);
        if (period < 1) period = 1;
        const int64_t late = -(wait / period);
        if (L.pictureMissing && L.pic.dwFrameNumber > 1 &&
            static_cast<double>(late) > static_cast<double>(L.frameRate / 2) / S) {
            RequestResync(L.pic.dwFrameNumber);
            kxp::DebugPrint("PlayCtrl::ProcessBufferMode - drop == %lld after No Video Sync \n",
                            static_cast<long long>(late));
        }
        const int64_t most = 1 + WholeRate(S);
        L.skip = static_cast<int32_t>(late < most ? late : most);
        L.pictureMissing = false;
    }
    const int64_t waitMs = wait / 1000000;
    if (waitMs > 1) {
        const int64_t half = waitMs / 2;
        if (half > kMaxPictureWaitMs) return {false, kMaxPictureWaitMs};  // look again later
        L.phase = PlayLoop::Present;
        return {false, static_cast<uint32_t>(half)};
    }
    PresentPending();
    return {false, 0};
}

void PlayCtrl::PresentPending() {
    PlayLoop& L = m_lp;
    L.phase = PlayLoop::Pass;
    if (!L.havePic) return;
    if (ShowPicture(&L.pic) == 0) {
        L.last = L.pic;
        DoneVideo(L.pic);
        L.havePic = false;
    }
}

void PlayCtrl::PlayEnd() {
    PlayLoop& L = m_lp;
    MediaDecoderInstance* cur = m_pCurDecoder.load();
    int32_t st = m_nState.load();
    bool finished = false;
    if (st == kPlayPlaying) {
        int32_t expected = kPlayPlaying;
        if (m_nState.compare_exchange_strong(expected, kPlayStopped)) {
            st = kPlayStopped;
            finished = true;
        } else {
            st = expected;  // paused or stopped meanwhile
        }
    }
    // The stop of the reader comes before any positioning of the decoder it reads.
    StopWorker(PlayWorker::Reader);
    m_nReaderState.store(0);
    const uint64_t pending = m_llSeek.exchange(0);
    const bool userSeek = (pending & kSeekPending) && (pending & kSeekByUser);
    const int seekTarget = static_cast<int32_t>(static_cast<uint32_t>(pending));
    L.havePic = L.havePkt = false;
    L.resumeFrame = -1;
    if (!cur) return;
    if (finished) {
        SendEvent(PLAYEVT_FINISHED);
        if (userSeek && SeekStopped(seekTarget) >= 0) {
            // the user's seek, asked for as the data ran out, is where playback rests
        } else {
            Rewind();
        }
        kxp::DebugPrint("PlayCtrl::ProcessBufferMode END \n");
    } else if (st == kPlayPaused) {
        if (!userSeek || SeekStopped(seekTarget) < 0) {
            cur->SeekVideoExact(static_cast<int>(L.last.dwFrameNumber));
            m_nRestFrame.store(static_cast<int32_t>(L.last.dwFrameNumber));
        }
        SendEvent(PLAYEVT_PAUSED);
        kxp::DebugPrint("PlayCtrl::ProcessBufferMode PAUSE \n");
    } else {
        SendEvent(PLAYEVT_STOPPED);
        Rewind();
        kxp::DebugPrint("PlayCtrl::ProcessBufferMode STOP \n");
    }
}
