// Thread bases, the ring lock, the pacing clock and the frame records.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/Clock.h"
#include "platform/system/DebugLog.h"
#include "storage/recording/MediaRecords.h"
#include "storage/thread/CMyThread.h"
#include "storage/thread/EventMutex.h"
#include "storage/thread/PacingClock.h"
#include "storage/thread/RokThread.h"
#include "support/WaitUntil.h"

namespace {

// Threads of this process, from /proc: what a leaked thread would raise.
int ThreadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// Collects the debug output while alive.
class TraceCapture {
public:
    TraceCapture() {
        kxp::SetDebugSink([this](const std::string& s) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_text += s;
        });
    }
    ~TraceCapture() { kxp::SetDebugSink({}); }
    std::string Text() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_text;
    }

private:
    std::mutex m_mutex;
    std::string m_text;
};

// A body that polls its stop flag, as every body of the system does.
class Poller : public RokThread<Poller> {
public:
    ~Poller() override { StopThread(); }
    std::atomic<int> entries{0};
    std::atomic<int> exits{0};
    std::atomic<bool> sawRunningState{false};
    std::atomic<bool> stopSelf{false};

protected:
    int Run(RokTag<Poller>) override {
        ++entries;
        sawRunningState = GetState() == kStateRunning && IsAlive();
        if (stopSelf) StopThread();  // must not wait for itself
        while (!IsStopRequested()) kxp::Sleep(1);
        ++exits;
        return 0;
    }
};

// A body that ends by itself.
class OneShot : public RokThread<OneShot> {
public:
    ~OneShot() override { StopThread(); }
    std::atomic<int> runs{0};

protected:
    int Run(RokTag<OneShot>) override {
        ++runs;
        return 0;
    }
};

void WaitUntilFinished(const RokThread<OneShot>& t) {
    while (t.GetState() != RokThread<OneShot>::kStateFinished || t.IsAlive()) kxp::Sleep(1);
}

}  // namespace

TEST(RokThread, StartReturnsOnceTheBodyRunsAndStopEndsIt) {
    Poller t;
    EXPECT_FALSE(t.IsAlive());
    EXPECT_EQ(t.GetState(), RokThread<Poller>::kStateStarting);
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.IsAlive());
    EXPECT_EQ(t.GetState(), RokThread<Poller>::kStateRunning);
    EXPECT_EQ(t.entries.load(), 1);

    // A start while alive leaves the running thread alone.
    EXPECT_TRUE(t.Start());
    EXPECT_TRUE(t.StartAsync());
    EXPECT_EQ(t.entries.load(), 1);

    t.StopThread();
    EXPECT_FALSE(t.IsAlive());
    EXPECT_FALSE(t.HasThread());
    EXPECT_EQ(t.GetState(), RokThread<Poller>::kStateFinished);
    EXPECT_EQ(t.exits.load(), 1);
    EXPECT_TRUE(t.sawRunningState.load());
}

TEST(RokThread, FinishedThreadStartsAgainAndStopOfIdleThreadReturns) {
    OneShot t;
    t.StopThread();  // never started: nothing to wait for
    EXPECT_FALSE(t.HasThread());

    ASSERT_TRUE(t.Start());
    WaitUntilFinished(t);
    EXPECT_TRUE(t.HasThread());  // the finished thread's handle stays until the next start
    ASSERT_TRUE(t.Start());
    WaitUntilFinished(t);
    EXPECT_EQ(t.runs.load(), 2);
    t.StopThread();  // body gone: only joins
    EXPECT_FALSE(t.HasThread());
}

// A stop right after an asynchronous start must reach the body, even when the thread had not
// begun yet: otherwise the body would run on unstopped after its owner gave up on it.
TEST(RokThread, StopRightAfterStartAsyncEndsTheBody) {
    const int before = ThreadCount();
    for (int i = 0; i < 200; ++i) {
        Poller t;
        ASSERT_TRUE(t.StartAsync());
        t.StopThread();
        EXPECT_FALSE(t.IsAlive());
        EXPECT_EQ(t.entries.load(), 1);
        EXPECT_EQ(t.exits.load(), 1);
    }
    EXPECT_EQ(ThreadCount(), before);
}

TEST(RokThread, BodyStoppingItselfDoesNotHang) {
    Poller t;
    t.stopSelf = true;
    ASSERT_TRUE(t.Start());
    while (t.IsAlive()) kxp::Sleep(1);
    EXPECT_EQ(t.exits.load(), 1);
    t.StopThread();
    EXPECT_FALSE(t.HasThread());
}

namespace {

// A body that waits between passes, as the player's loops do, for far longer than any test runs.
class LongWaiter : public RokThread<LongWaiter> {
public:
    ~LongWaiter() override { StopThread(); }
    std::atomic<int> passes{0};
    std::atomic<bool> woken{false};

protected:
    int Run(RokTag<LongWaiter>) override {
        while (!IsStopRequested()) {
            ++passes;
            woken = WaitUnlessStopped(10 * 60 * 1000);
        }
        return 0;
    }
};

}  // namespace

// A stop ends a wait at once, whether it comes during the wait or just before it; a wait with no
// stop lasts its time, and under a test's clock it is slept on that clock.
TEST(RokThread, AStopEndsAWaitAndAWaitWithoutOneLastsItsTime) {
    for (int i = 0; i < 20; ++i) {
        LongWaiter t;
        ASSERT_TRUE(t.Start());
        if (i % 2) {
            ASSERT_TRUE(kxtest::WaitUntil([&] { return t.passes.load() > 0; }));
        }
        std::atomic<bool> stopped{false};
        std::thread owner([&] {
            t.StopThread();
            stopped = true;
        });
        const bool ended = kxtest::WaitUntil([&] { return stopped.load(); });
        if (!ended) {
            std::fputs("the wait did not end on the stop\n", stderr);
            std::abort();  // the owner would wait out the ten minutes
        }
        owner.join();
        // A stop before the first pass leaves none.
        EXPECT_LE(t.passes.load(), 1) << "the wait ended with no stop";
        EXPECT_EQ(t.woken.load(), t.passes.load() == 1);
    }

    LongWaiter idle;  // never started: its stop flag is down
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(idle.WaitUnlessStopped(20));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));

    kxp::FakeClock clock(1000);
    kxp::InstallClock(&clock);
    EXPECT_FALSE(idle.WaitUnlessStopped(100));
    EXPECT_EQ(clock.TickCount(), 1100u);
    kxp::InstallClock(nullptr);
}

namespace {

std::atomic<uint32_t> g_exitArg{0};
std::atomic<bool> g_aliveInExit{false};
RokThread<OneShot>* g_exitThread = nullptr;

void OnExit(uint32_t arg) {
    g_exitArg = arg;
    g_aliveInExit = g_exitThread->IsAlive();
}

}  // namespace

TEST(RokThread, ExitCallbackRunsAfterTheBodyWhileAlive) {
    OneShot t;
    g_exitThread = &t;
    t.SetExitCallback(OnExit, 0xC0FFEE);
    ASSERT_TRUE(t.Start());
    WaitUntilFinished(t);
    EXPECT_EQ(g_exitArg.load(), 0xC0FFEEu);
    EXPECT_TRUE(g_aliveInExit.load());
}

namespace {

std::atomic<bool> g_forgottenEnded{false};

// An owner that forgets to stop its thread. Its body touches only the base part, which is still
// there while the base destructor runs.
class Forgotten : public RokThread<Forgotten> {
protected:
    int Run(RokTag<Forgotten>) override {
        RokThread<Forgotten>* base = this;
        while (!base->IsStopRequested()) kxp::Sleep(1);
        g_forgottenEnded = true;
        return 0;
    }
};

}  // namespace

TEST(RokThread, DestroyedWhileRunningPanicsThenStopsAndJoins) {
    const int before = ThreadCount();
    testing::internal::CaptureStdout();
    {
        Forgotten t;
        ASSERT_TRUE(t.Start());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Panic: ~RokThread() alive \n");
    EXPECT_TRUE(g_forgottenEnded.load());
    EXPECT_EQ(ThreadCount(), before);
}

// Several owners cycling their threads at once, the way the player restarts its reader for every
// seek: no start may hang, no stop may miss its body, no thread may be left behind.
TEST(RokThread, ManyStartStopCyclesUnderLoad) {
    const int before = ThreadCount();
    constexpr int kOwners = 4, kCycles = 300;
    std::vector<std::thread> owners;
    std::atomic<int> failures{0};
    for (int o = 0; o < kOwners; ++o) {
        owners.emplace_back([&, o] {
            Poller t;
            for (int i = 0; i < kCycles; ++i) {
                bool ok = (i + o) % 2 ? t.Start() : t.StartAsync();
                if (!ok) ++failures;
                t.StopThread();
                if (t.IsAlive()) ++failures;
            }
            if (t.entries.load() != kCycles || t.exits.load() != kCycles) ++failures;
        });
    }
    for (auto& th : owners) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(ThreadCount(), before);
}

namespace {

// A worker whose body either follows the run flag or ignores it until released.
class Worker : public CMyThread {
public:
    ~Worker() override {
        release = true;
        Stop(kWaitInfinite);
    }
    std::atomic<int> runs{0};
    std::atomic<bool> ignoreRunFlag{false};
    std::atomic<bool> release{false};
    std::atomic<bool> endAtOnce{false};
    void SetRun(int v) { m_nRun = v; }

protected:
    int Run() override {
        ++runs;
        if (endAtOnce) return 7;
        while ((ignoreRunFlag && !release) || (!ignoreRunFlag && IsRunFlagSet())) kxp::Sleep(1);
        return 7;
    }
};

}  // namespace

TEST(CMyThread, StartRunStopJoin) {
    Worker w;
    EXPECT_FALSE(w.IsActive());
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.IsActive());
    EXPECT_TRUE(w.IsRunFlagSet());
    EXPECT_EQ(w.Stop(kWaitInfinite), 1);
    EXPECT_FALSE(w.IsRunFlagSet());
    EXPECT_FALSE(w.IsActive());
    EXPECT_EQ(w.runs.load(), 1);
    EXPECT_EQ(w.GetExitCode(), 7);
}

TEST(CMyThread, SecondStartOfARunningThreadIsRefused) {
    TraceCapture trace;
    Worker w;
    ASSERT_TRUE(w.Start());
    EXPECT_FALSE(w.Start());
    EXPECT_NE(trace.Text().find("CMyThread::Start() - thread already running \n"),
              std::string::npos);
    EXPECT_TRUE(w.IsActive());
    EXPECT_EQ(w.Stop(kWaitInfinite), 1);
    EXPECT_EQ(w.runs.load(), 1);
}

TEST(CMyThread, StartAfterTheBodyEndedByItselfRunsAgain) {
    Worker w;
    w.endAtOnce = true;
    ASSERT_TRUE(w.Start());
    while (!w.IsFinished()) kxp::Sleep(1);
    ASSERT_TRUE(w.Start());
    EXPECT_EQ(w.Stop(kWaitInfinite), 1);
    EXPECT_EQ(w.runs.load(), 2);
}

TEST(CMyThread, StopWithoutThreadReturnsZeroAtOnce) {
    kxp::FakeClock fake(1000, false);  // a stop that waited would never end on this clock
    kxp::InstallClock(&fake);
    Worker w;
    EXPECT_EQ(w.Stop(kWaitInfinite), 0);
    EXPECT_EQ(w.Stop(0), 0);
    kxp::InstallClock(nullptr);
}

// The time-out traces and gives up waiting, but keeps the thread: a later stop (the destructor's)
// still joins it, so the thread cannot outlive its object.
TEST(CMyThread, StopTimeOutTracesAndKeepsTheThread) {
    TraceCapture trace;
    Worker w;
    w.ignoreRunFlag = true;
    ASSERT_TRUE(w.Start());
    kxp::FakeClock fake(0);
    kxp::InstallClock(&fake);
    EXPECT_EQ(w.Stop(50), 0);
    EXPECT_GE(fake.TickCount(), 50u);
    kxp::InstallClock(nullptr);
    EXPECT_NE(trace.Text().find("<ASSERT>: someone thread death waiting...\n"), std::string::npos);
    EXPECT_TRUE(w.IsActive());
    EXPECT_FALSE(w.IsFinished());

    w.release = true;
    EXPECT_EQ(w.Stop(kWaitInfinite), 1);
    EXPECT_FALSE(w.IsActive());
}

TEST(CMyThread, WaitFollowsTheRunFlagAndTheTimeLimit) {
    kxp::FakeClock fake(500);
    kxp::InstallClock(&fake);
    Worker w;
    w.Wait(kWaitInfinite);  // run flag clear: returns at once
    EXPECT_EQ(fake.TickCount(), 500u);
    w.SetRun(1);
    w.Wait(0);
    EXPECT_EQ(fake.TickCount(), 500u);
    w.Wait(100);  // 10 ms steps until 100 ms have passed
    EXPECT_GE(fake.TickCount(), 600u);
    EXPECT_LT(fake.TickCount(), 620u);
    kxp::InstallClock(nullptr);

    // Called by a body, it ends as soon as the owner stops the thread.
    class Waiter : public CMyThread {
        int Run() override {
            Wait(kWaitInfinite);
            return 0;
        }
    } waiter;
    ASSERT_TRUE(waiter.Start());
    EXPECT_EQ(waiter.Stop(kWaitInfinite), 1);
}

TEST(CMyThread, ManyStartStopCyclesLeaveNoThread) {
    const int before = ThreadCount();
    Worker w;
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(w.Start());
        ASSERT_EQ(w.Stop(kWaitInfinite), 1);
    }
    EXPECT_EQ(w.runs.load(), 300);
    EXPECT_EQ(ThreadCount(), before);
}

namespace {
std::atomic<bool> g_plainStarted{false};
}

TEST(CMyThread, DestroyedWhileRunningIsTracedAndJoined) {
    TraceCapture trace;
    const int before = ThreadCount();
    {
        class Plain : public CMyThread {
            int Run() override {
                CMyThread* base = this;
                g_plainStarted = true;
                while (base->IsRunFlagSet()) kxp::Sleep(1);
                return 0;
            }
        } p;
        ASSERT_TRUE(p.Start());
        // Unlike RokThread, Start does not wait for the body; a destructor that came before the
        // body's call would find no body to call.
        while (!g_plainStarted) kxp::Sleep(1);
    }
    EXPECT_NE(trace.Text().find("CMyThread::~CMyThread() - thread still running \n"),
              std::string::npos);
    EXPECT_EQ(ThreadCount(), before);
}

TEST(EventMutex, NameCountAndHandOverBetweenThreads) {
    EventMutex m("video ring lock with a name far longer than the sixty-three characters kept");
    EXPECT_EQ(std::strlen(m.GetName()), 63u);
    EXPECT_EQ(std::string(EventMutex("").GetName()), "");

    m.Lock();
    EXPECT_EQ(m.GetLockCount(), 1);
    std::atomic<bool> got{false};
    std::thread other([&] {
        m.Lock();  // blocks until the main thread unlocks
        got = true;
    });
    while (m.GetLockCount() < 2) kxp::Sleep(1);
    kxp::Sleep(20);
    EXPECT_FALSE(got.load());
    m.Unlock();
    other.join();
    EXPECT_TRUE(got.load());
    EXPECT_EQ(m.GetLockCount(), 1);
    // Held by a thread that has ended; any thread may unlock it.
    m.Unlock();
    EXPECT_EQ(m.GetLockCount(), 0);
}

// An auto-reset event stays signalled once however often it is set: two unlocks of a free lock
// must not let two lockers in.
TEST(EventMutex, UnlockOfAFreeLockLetsOnlyOneLockerIn) {
    EventMutex m("");
    m.Unlock();
    m.Unlock();
    m.Lock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        m.Lock();
        got = true;
        m.Unlock();
    });
    kxp::Sleep(20);
    EXPECT_FALSE(got.load());
    m.Unlock();
    other.join();
    EXPECT_TRUE(got.load());
}

TEST(EventMutex, UseAfterDestroyIsReportedAndStillExcludes) {
    EventMutex m("");
    testing::internal::CaptureStdout();
    m.Destroy();
    m.Lock();
    std::atomic<bool> got{false};
    std::thread other([&] {
        m.Lock();
        got = true;
    });
    kxp::Sleep(20);
    EXPECT_FALSE(got.load());
    m.Unlock();
    other.join();
    m.Unlock();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mutex lock error \n"), std::string::npos);
    EXPECT_NE(out.find("mutex unlock error \n"), std::string::npos);
    EXPECT_TRUE(got.load());
}

TEST(PacingClock, TickCountTimesAMillionIn64Bits) {
    struct Case {
        uint32_t tick;
        uint64_t ns;
    } cases[] = {{0, 0},
                 {1, 1000000},
                 {4294, 4294000000ull},
                 {4295, 4295000000ull},
                 {0xFFFFFFFFu, 4294967295000000ull}};
    for (const Case& c : cases) {
        kxp::FakeClock fake(c.tick);
        kxp::InstallClock(&fake);
        EXPECT_EQ(GetTickNanoseconds(), c.ns) << c.tick;
        kxp::InstallClock(nullptr);
    }
}

// Across the 32-bit wrap of the tick count the clock goes on forward: a pacing clock that fell
// back by 49.7 days would hold the play loop until it caught up.
TEST(PacingClock, GoesOnForwardAcrossTheTickWrap) {
    kxp::FakeClock fake(0xFFFFFF00u);
    kxp::InstallClock(&fake);
    const uint64_t before = GetTickNanoseconds();
    fake.Advance(0x200);  // tick now 0x100
    const uint64_t after = GetTickNanoseconds();
    EXPECT_EQ(after - before, 0x200ull * 1000000);

    // A reading taken just before another caller's newer one is a small step back: it stays in
    // the same count instead of starting over.
    fake.Set(0x100 - 3);
    EXPECT_EQ(after - GetTickNanoseconds(), 3ull * 1000000);
    // A fresh fake clock, set back by more than a minute, maps its ticks one to one again.
    fake.Advance(70000);
    GetTickNanoseconds();
    kxp::InstallClock(nullptr);
    kxp::FakeClock fresh(5);
    kxp::InstallClock(&fresh);
    EXPECT_EQ(GetTickNanoseconds(), 5000000ull);
    kxp::InstallClock(nullptr);
}

namespace {

int g_frees = 0;
void CountingFree(VideoPicture* pic) {
    ++g_frees;
    FreeVideoPicture(pic);
}

}  // namespace

TEST(VideoPicture, NewPictureHoldsAFullFrameAndTheFormat) {
    VideoFormatInfo fmt{16, 1920, 1080, 1920 * 3};
    VideoPicture* pic = NewVideoPicture(&fmt, 123456);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(pic->dwCapacity, 6220800u);
    EXPECT_EQ(pic->format.dwCode, 16u);
    EXPECT_EQ(pic->format.dwWidth, 1920u);
    EXPECT_EQ(pic->format.dwHeight, 1080u);
    EXPECT_EQ(pic->format.dwBytesPerLine, 5760u);
    EXPECT_EQ(pic->dwDataLength, 123456u);
    EXPECT_EQ(pic->dwRefCount, 1u);
    EXPECT_EQ(pic->pfnFree, &FreeVideoPicture);
    EXPECT_EQ(pic->llTimestamp, 0);
    EXPECT_EQ(pic->dwFrameNumber, 0u);
    EXPECT_EQ(pic->pDecoder, nullptr);
    std::memset(pic->pData, 0xAB, pic->dwCapacity);  // the whole buffer is ours (ASan checks)
    ReleasePicture(pic);
}

// The buffer is sized in 64 bits and never smaller than the chunk it is made for; sizes no
// recording can hold are refused instead of wrapping to a small buffer.
TEST(VideoPicture, BufferSizesAreBoundedAndNeverShortOfTheChunk) {
    struct Case {
        uint32_t width, height, dataLength;
        uint64_t capacity;  // 0: refused
    } cases[] = {
        {640, 480, 1000, 921600},  // the frame size rules
        {16, 16, 5000, 5000},      // a chunk larger than w x h x 3
        {0, 0, 0, 1},              // no picture: a buffer all the same
        {0x40000000u, 4, 10, 0},   // 12 GiB; 0 bytes in 32-bit arithmetic
        {65535, 65535, 10, 0},     // beyond any recording
        {16, 16, static_cast<uint32_t>(kMaxMediaRecordBytes + 1), 0},  // chunk beyond the cap
    };
    for (const Case& c : cases) {
        VideoFormatInfo fmt{16, c.width, c.height, 0};
        VideoPicture* pic = NewVideoPicture(&fmt, c.dataLength);
        if (c.capacity == 0) {
            EXPECT_EQ(pic, nullptr) << c.width << "x" << c.height;
            continue;
        }
        ASSERT_NE(pic, nullptr) << c.width << "x" << c.height;
        EXPECT_EQ(pic->dwCapacity, c.capacity);
        std::memset(pic->pData, 0, pic->dwCapacity);
        FreeVideoPicture(pic);
    }
    EXPECT_EQ(NewVideoPicture(nullptr, 10), nullptr);
}

TEST(VideoPicture, LastReleaseFreesOnceAndCopiesOwnNothing) {
    VideoFormatInfo fmt{16, 32, 32, 96};
    VideoPicture* pic = NewVideoPicture(&fmt, 10);
    ASSERT_NE(pic, nullptr);
    pic->pfnFree = CountingFree;
    pic->dwRefCount = 2;
    g_frees = 0;
    ReleasePicture(pic);
    EXPECT_EQ(g_frees, 0);
    EXPECT_EQ(pic->dwRefCount, 1u);
    ReleasePicture(pic);
    EXPECT_EQ(g_frees, 1);

    // A ring copy pointing into a store: count 0, no free function. Releasing it frees nothing.
    uint8_t store[64];
    VideoPicture copy{};
    copy.pData = store;
    copy.dwCapacity = sizeof store;
    ReleasePicture(&copy);
    EXPECT_EQ(copy.dwRefCount, 0u);
    copy.dwRefCount = 1;  // counted, but no free function: nothing to call
    ReleasePicture(&copy);

    ReleasePicture(nullptr);
    FreeVideoPicture(nullptr);
}

TEST(AudioPacket, PayloadFollowsTheHeaderInOneAllocation) {
    AudioFormatInfo fmt{1, 8000};
    AudioPacket* pkt = NewAudioPacket(&fmt, 8000 + 12 + 498);
    ASSERT_NE(pkt, nullptr);
    EXPECT_EQ(pkt->format.dwCode, 1u);
    EXPECT_EQ(pkt->format.dwRate, 8000u);
    EXPECT_EQ(pkt->dwDataLength, 8510u);
    EXPECT_EQ(pkt->dwCapacity, 8510u);
    EXPECT_EQ(pkt->pData, reinterpret_cast<uint8_t*>(pkt) + sizeof(AudioPacket));
    EXPECT_EQ(pkt->pPrivate, nullptr);
    EXPECT_EQ(pkt->dwPrivateLength, 0u);
    EXPECT_EQ(pkt->llTimestamp, 0);
    std::memset(pkt->pData, 0x5A, pkt->dwCapacity);
    FreeAudioPacket(pkt);

    AudioPacket* empty = NewAudioPacket(&fmt, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pData, reinterpret_cast<uint8_t*>(empty + 1));
    FreeAudioPacket(empty);

    EXPECT_EQ(NewAudioPacket(&fmt, static_cast<uint32_t>(kMaxMediaRecordBytes + 1)), nullptr);
    EXPECT_EQ(NewAudioPacket(&fmt, 0xFFFFFFFFu), nullptr);
    FreeAudioPacket(nullptr);
}
