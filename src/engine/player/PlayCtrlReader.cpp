// The reader and the preloader. The reader reads packets and pictures of the reader's decoder
// straight into the two byte stores and puts their records into the rings; it holds back when
// the rings are full, measures how fast it advances and skips pictures when it falls behind. At
// the end of a file it hands over to the decoder that the preloader opened, or steps over a list
// entry that could not be opened. The preloader opens the next list entry in the idle decoder.
#include "engine/player/PlayCtrl.h"
#include "platform/system/DebugLog.h"
#include "storage/thread/PacingClock.h"

namespace {

int64_t Now() {
    return static_cast<int64_t>(GetTickNanoseconds());
}

int32_t WholeRate(double scale) {
    return static_cast<int32_t>(1.0 / scale + 1e-9);
}

int32_t TargetRate(int32_t frameRate, double scale) {
    // A slow file at a low speed needs less than one picture a second: count it as one, so that
    // the ring fill still has something to be measured against.
    const int32_t t = static_cast<int32_t>(frameRate / scale);
    return t > 0 ? t : 1;
}

constexpr uint32_t kPreloadDelayMs = 500;

// While the video ring holds more than a second of pictures, the reader reads on to the ring's
// limit at about a picture every 30 ms, a little faster than a 30 fps file is played. The
// camera's home platform ends each pass's one-millisecond sleep at its next scheduler tick,
// 15.6 ms later at its default rate; a sleep of 1 ms here would wake the reader a thousand times
// a second while the ring and the store are full, for nothing. The passes go in batches: seven
// back to back, then a pause of 200 ms, so the reader wakes five times a second rather than once
// for every picture. A second of pictures lasts well beyond the pause, and a stop ends it at once.
constexpr uint32_t kAheadSleepMs = 200;
constexpr int32_t kAheadBatch = 7;

}  // namespace

bool PlayCtrl::StoreRoom(uint8_t* start, uint32_t size, uint32_t reserve, uint8_t*& write,
                         const std::atomic<uint8_t*>& consumed) {
    uint8_t* const end = start + size;
    // At normal speed the reader keeps ten seconds or so ahead (the ring's limit): some 10 MiB of
    // a large store for the camera's usual pictures. Fresh memory costs a page fault and a page
    // cleared for every 4 KiB the writer first reaches, and stays with the process, so whenever
    // what is in flight fits the store's front part with room to spare the writer goes back to
    // the start early and keeps to that part. Only with more in flight than that (large
    // pictures, fast playback) does it go on to the end. The test is against the front part,
    // not against a typical amount in flight: a limit near what the ring holds at normal speed
    // would let the writer run on now and then, and the store's pages in use would grow in
    // steps over a long run.
    constexpr uint32_t kEarlyWrapBytes = 32u << 20;
    if (size > kEarlyWrapBytes && write + reserve >= start + kEarlyWrapBytes &&
        write + reserve < end) {
        uint8_t* const c = consumed.load();
        if (c <= write && write - c < kEarlyWrapBytes - 4 * reserve && c > start + reserve) {
            write = start;
        }
    }
    if (write + reserve >= end) {
        // Too close to the end for the largest chunk: go on at the start once the consumer has
        // left room there.
        if (consumed.load() > start + reserve) {
            write = start;
        } else {
            return false;
        }
    }
    uint8_t* const c = consumed.load();
    return c <= write || c > write + reserve;
}

WorkerStep PlayCtrl::ReaderStep() {
    ReaderLoop& R = m_rd;
    switch (R.phase) {
        case ReaderLoop::Begin:
            if (!m_pReaderDecoder.load()) {
                kxp::DebugPrint("PlayCtrl::ReaderRun() - no decoder \n");
                m_nReaderState.store(2);
                return {true, 0};
            }
            R.stampIndex = m_nListIndex.load();
            R.level = m_nSpeed.load();
            R.estimateReady = false;
            R.frameRate = -1;
            R.width = R.height = 0;
            R.handOverPending = false;
            R.failedEntries = 0;
            R.havePic = R.havePkt = false;
            R.lastRead = 0;
            FlushRings();
            if (m_nListMode.load() == 2) {
                if (IsWorkerAlive(PlayWorker::Preload)) StopWorker(PlayWorker::Preload);
                m_nPreloadState.store(1);
                if (!StartWorker(PlayWorker::Preload, false)) m_nPreloadState.store(-1);
            }
            R.phase = ReaderLoop::FileStart;
            [[fallthrough]];
        case ReaderLoop::FileStart:
            ReaderFileStart();
            R.phase = ReaderLoop::Pass;
            return {false, 0};
        case ReaderLoop::Pass:
            return ReaderPass();
        case ReaderLoop::WaitSwitch:
            if (StopRequested(PlayWorker::Reader)) {
                R.phase = ReaderLoop::End;
                return {false, 0};
            }
            if (!m_bSwitch.load()) return {false, 10};
            m_bSwitch.store(false);
            R.handOverPending = false;
            ReaderRestartPreloader();
            R.phase = ReaderLoop::EndOfFile;
            return {false, 0};
        case ReaderLoop::EndOfFile:
            // Only a file that ran out moves on; a stop ends the reader.
            if (StopRequested(PlayWorker::Reader) || !(R.endAudio || R.endVideo) ||
                m_nListMode.load() != 2) {
                R.phase = ReaderLoop::End;
                return {false, 0};
            }
            R.phase = ReaderLoop::WaitPreload;
            [[fallthrough]];
        case ReaderLoop::WaitPreload:
            return ReaderWaitPreload();
        case ReaderLoop::DrainSkip: {
            if (StopRequested(PlayWorker::Reader)) {
                R.phase = ReaderLoop::End;
                return {false, 0};
            }
            if (m_nVideoCount.load() || m_nAudioCount.load()) return {false, 1};
            const uint32_t index = m_nListIndex.load();
            uint32_t next = index + 1;
            if (m_bRange.load() && static_cast<int32_t>(index) >= m_nRangeLast.load())
                next = static_cast<uint32_t>(m_nRangeFirst.load());
            m_nListIndex.store(next);
            SendEventInt(PLAYEVT_TOTAL_FRAMES, 0);
            SendEventInt(PLAYEVT_LIST_INDEX, static_cast<int32_t>(next));
            ReaderRestartPreloader();
            R.phase = ReaderLoop::WaitPreload;
            return {false, 0};
        }
        case ReaderLoop::End:
            if (!StopRequested(PlayWorker::Reader) &&
                (m_nVideoCount.load() || m_nAudioCount.load()))
                return {false, 1};
            if (m_nPreloadState.load() != 0 && IsWorkerAlive(PlayWorker::Preload))
                StopWorker(PlayWorker::Preload);
            m_nPreloadState.store(-1);
            R.havePic = R.havePkt = false;
            m_nReaderState.store(2);
            R.phase = ReaderLoop::Begin;
            return {true, 0};
    }
    return {true, 0};
}

void PlayCtrl::ReaderRestartPreloader() {
    if (m_nListMode.load() != 2) return;
    // One that has just set its result may not have returned yet.
    if (IsWorkerAlive(PlayWorker::Preload)) StopWorker(PlayWorker::Preload);
    m_nPreloadState.store(1);
    if (!StartWorker(PlayWorker::Preload, true)) m_nPreloadState.store(-1);
}

void PlayCtrl::ReaderFileStart() {
    ReaderLoop& R = m_rd;
    R.endAudio = R.endVideo = false;
    R.skip = 0;
    MediaDecoderInstance* dec = m_pReaderDecoder.load();
    const VideoFormatInfo* vf = dec->GetVideoFormat();
    const AviWaveFormat* wf = dec->GetWaveFormat();
    R.waveTag = wf ? wf->formatTag : 0;
    int32_t fps = dec->GetFrameRate();
    if (fps <= 0) fps = 1;
    const uint32_t w = vf ? vf->dwWidth : 0;
    const uint32_t h = vf ? vf->dwHeight : 0;
    if (fps != R.frameRate || w != R.width || h != R.height) {
        R.frameRate = fps;
        R.width = w;
        R.height = h;
        R.target = TargetRate(fps, SpeedScale[R.level]);
        for (int32_t& s : R.samples) s = fps;
        R.decimation = 0;
    }
    R.perReadSkip = R.periodicSkip = 0;
    R.sampleIndex = 0;
    R.windowStart = Now();
    R.windowFirst = R.lastRead = 0;
}

WorkerStep PlayCtrl::ReaderPass() {
    ReaderLoop& R = m_rd;
    if (StopRequested(PlayWorker::Reader)) {
        R.havePic = R.havePkt = false;
        R.phase = ReaderLoop::End;
        return {false, 0};
    }
    MediaDecoderInstance* dec = m_pReaderDecoder.load();
    const int64_t now = Now();

    const uint32_t level = m_nSpeed.load();
    if (level != R.level) {
        R.level = level;
        R.target = TargetRate(R.frameRate, SpeedScale[level < kNormalSpeed ? kNormalSpeed : level]);
        R.windowStart = now;
        R.windowFirst = R.lastRead;
        R.estimateReady = false;
        R.decimation = 0;
    }
    const double S = SpeedScale[R.level];

    // Audio, read straight into the store. The decoder is given no more room than the reserve,
    // which is always free in front of the write position.
    if (!R.havePkt && !R.endAudio) {
        if (StoreRoom(m_pAudioStore.get(), kAudioStoreBytes, kAudioReserve, m_pAudioWrite,
                      m_pAudioConsumed)) {
            AudioPacket p{};
            p.pData = m_pAudioWrite;
            p.dwCapacity = kAudioReserve;
            m_decoderLock.Lock();
            AudioPacket* got = dec->ReadAudioInto(&p);
            m_decoderLock.Unlock();
            if (!got) {
                R.endAudio = true;
            } else if (p.pData != m_pAudioWrite || p.dwDataLength > kMaxAudioData ||
                       p.dwPrivateLength > kMaxAudioPrivate ||
                       (p.dwPrivateLength &&
                        (p.pPrivate < p.pData ||
                         p.pPrivate + p.dwPrivateLength > p.pData + kAudioReserve))) {
                // More than the outputs can take: passed over, the store is left as it was.
                kxp::DebugPrint("PlayCtrl::ReaderRun() - audio chunk of %u bytes refused \n",
                                p.dwDataLength);
            } else {
                m_pAudioWrite = p.pData + p.dwDataLength + p.dwPrivateLength;
                p.format.dwCode = R.waveTag;
                p.dwListIndex = R.stampIndex;
                p.pDecoder = dec;
                R.pkt = p;
                R.havePkt = true;
            }
        }
    }

    if (!R.havePic && !R.endVideo) {
        if (StoreRoom(m_pVideoStore.get(), kVideoStoreBytes, kVideoReserve, m_pVideoWrite,
                      m_pVideoConsumed)) {
            VideoPicture v{};
            v.pData = m_pVideoWrite;
            v.dwCapacity = kVideoReserve;
            m_decoderLock.Lock();
            VideoPicture* got = dec->ReadVideoInto(&v, R.skip);
            m_decoderLock.Unlock();
            if (!got) {
                R.endVideo = true;
            } else if (v.pData != m_pVideoWrite || v.dwDataLength > kVideoReserve) {
                kxp::DebugPrint("PlayCtrl::ReaderRun() - video chunk of %u bytes refused \n",
                                v.dwDataLength);
            } else {
                R.lastRead = v.dwFrameNumber;
                if (R.windowFirst == 0) R.windowFirst = v.dwFrameNumber;
                m_pVideoWrite = v.pData + v.dwDataLength;
                v.dwListIndex = R.stampIndex;
                v.pDecoder = dec;
                v.dwRefCount = 0;  // a copy in the store owns nothing
                v.pfnFree = nullptr;
                R.pic = v;
                R.havePic = true;
            }
        }
    }

    R.skip = 0;
    if (R.havePkt && PushAudio(R.pkt) == 0) R.havePkt = false;

    // Rate of reading, in frames per media second, over windows of a second.
    if (!m_bLowWater.load()) {
        R.windowStart = now;
        R.windowFirst = R.lastRead;
    }
    const int64_t windowMs =
        static_cast<int64_t>(static_cast<double>(now - R.windowStart) / S / 1000000.0);
    if (windowMs > 1000) {
        const int64_t frames = int64_t{R.lastRead} - int64_t{R.windowFirst};
        R.samples[R.sampleIndex] = static_cast<int32_t>(static_cast<float>(frames) /
                                                        (static_cast<float>(windowMs) / 1000.0f));
        R.sampleIndex = (R.sampleIndex + 1) % 20;
        int64_t sum = 0;
        for (int32_t s : R.samples) sum += s;
        int32_t estimate = static_cast<int32_t>(sum / 20);
        const int32_t q = static_cast<int32_t>(m_nVideoCount.load()) / R.target;
        if (q < 8) estimate += q - 10;
        if (estimate < 10) estimate = 10;
        R.estimate = estimate;
        R.perReadSkip = R.periodicSkip = 0;
        if (estimate < R.frameRate / 2) {
            R.perReadSkip = R.frameRate / estimate + 1;
        } else if (estimate < R.frameRate) {
            R.periodicSkip = R.frameRate / (R.frameRate - estimate);
            R.countdown = R.periodicSkip;
        }
        R.windowStart = now;
        R.windowFirst = R.lastRead;
        R.estimateReady = true;
    }

    int32_t loopSkip = 0;
    if (R.havePic && PushVideo(R.pic, &loopSkip) == 0) {
        R.havePic = false;
        if (R.level > kNormalSpeed && R.periodicSkip) {
            if (--R.countdown <= 0) {
                R.skip += 1;
                R.countdown = R.periodicSkip;
            }
        }
    }

    m_nReaderState.store(1);
    if (m_bSwitch.load()) {
        ReaderRestartPreloader();
        m_bSwitch.store(false);
        R.handOverPending = false;
    }

    R.skip += R.perReadSkip;
    uint32_t sleepMs = 0;
    if (m_nVideoCount.load() > static_cast<uint32_t>(R.target)) {
        if (++R.aheadPasses >= kAheadBatch) {
            R.aheadPasses = 0;
            sleepMs = kAheadSleepMs;
        }
    } else {
        R.aheadPasses = 0;
        if (R.estimateReady && R.decimation == 0) {
            const int32_t d = WholeRate(S) - 1;
            R.decimation = d > 0 ? d : 0;
        }
        R.skip += loopSkip;
    }
    R.skip += R.decimation;

    if (R.endAudio && R.endVideo) {
        R.havePic = R.havePkt = false;
        R.phase = R.handOverPending ? ReaderLoop::WaitSwitch : ReaderLoop::EndOfFile;
        return {false, 0};
    }
    // A store that waits for its consumer makes no wait of its own: the pass is tried again.
    return {false, sleepMs};
}

WorkerStep PlayCtrl::ReaderWaitPreload() {
    ReaderLoop& R = m_rd;
    if (StopRequested(PlayWorker::Reader)) {
        R.phase = ReaderLoop::End;
        return {false, 0};
    }
    int32_t ps = m_nPreloadState.load();
    if (ps > 0) {
        // A preloader that ended without a result (it was stopped) counts as failed.
        if (!IsWorkerAlive(PlayWorker::Preload) && m_nPreloadState.load() > 0) {
            m_nPreloadState.store(-1);
        }
        return {false, 10};
    }
    if (ps == 0) {
        m_nPreloadState.store(-1);
        const int32_t idle = 1 - m_nCurPair.load();
        MediaDecoderInstance* next = m_pDecoders[idle];
        if (next && next->IsOpen() && next->GetTotalFrames() >= 1) {
            R.handOverPending = true;
            R.failedEntries = 0;
            m_pReaderDecoder.store(next);
            R.stampIndex = static_cast<uint32_t>(m_nPairIndex[idle].load());
            R.phase = ReaderLoop::FileStart;
        } else {
            R.phase = ReaderLoop::End;
        }
        return {false, 0};
    }
    // The next entry could not be opened: step over it once the rings are drained.
    const uint32_t index = m_nListIndex.load();
    const size_t count = GetFileCount();
    bool end = false;
    if (m_bRange.load()) {
        end = m_nRangeFirst.load() == m_nRangeLast.load();
    } else {
        end = count == 0 || index + 1 >= count;
    }
    // A list (or range) of nothing but failures is not tried round and round.
    if (++R.failedEntries > count) end = true;
    R.phase = end ? ReaderLoop::End : ReaderLoop::DrainSkip;
    return {false, 0};
}

WorkerStep PlayCtrl::PreloadStep() {
    PreloadLoop& P = m_pl;
    switch (P.phase) {
        case PreloadLoop::Begin:
            P.idle = 1 - m_nCurPair.load();
            P.wakeAt = Now() + int64_t{kPreloadDelayMs} * 1000000;
            P.phase = PreloadLoop::Sleep;
            [[fallthrough]];
        case PreloadLoop::Sleep: {
            if (StopRequested(PlayWorker::Preload)) {
                m_nPreloadState.store(-1);
                P.phase = PreloadLoop::Begin;
                return {true, 0};
            }
            const int64_t now = Now();
            if (now < P.wakeAt)
                return {false, static_cast<uint32_t>((P.wakeAt - now + 999999) / 1000000)};
            m_nPreloadState.store(2);
            P.phase = PreloadLoop::Open;
            return {false, 0};
        }
        case PreloadLoop::Open: {
            P.phase = PreloadLoop::Begin;
            const uint32_t index = m_nListIndex.load();
            const size_t count = GetFileCount();
            int64_t next = -1;
            if (m_bRange.load()) {
                next = static_cast<int32_t>(index) >= m_nRangeLast.load() ? m_nRangeFirst.load()
                                                                          : int64_t{index} + 1;
            } else if (int64_t{index} + 1 < static_cast<int64_t>(count)) {
                next = int64_t{index} + 1;
            }
            MediaDecoderInstance* dec = m_pDecoders[P.idle];
            if (next < 0 || !dec || static_cast<size_t>(next) >= count) {
                m_nPreloadState.store(-1);
                return {true, 0};
            }
            if (dec->IsOpen()) dec->Close();
            m_nPairIndex[P.idle].store(static_cast<int32_t>(next));
            const std::string path = ListPath(static_cast<uint32_t>(next));
            const int r = path.empty() ? 1 : dec->Open(path.c_str(), true);
            if (r == 0 && UsableFile(dec) && dec->GetTotalFrames() >= 1) {
                m_nPreloadState.store(0);
            } else {
                if (dec->IsOpen()) dec->Close();
                m_nPreloadState.store(-1);
            }
            return {true, 0};
        }
    }
    return {true, 0};
}
