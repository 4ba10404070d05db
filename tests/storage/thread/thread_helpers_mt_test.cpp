// The thread helpers as the player and the job object use them, from several threads at once; run
// under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/system/Clock.h"
#include "storage/recording/MediaRecords.h"
#include "storage/thread/CMyThread.h"
#include "storage/thread/EventMutex.h"
#include "storage/thread/PacingClock.h"
#include "storage/thread/RokThread.h"

namespace {

// Two bodies in one object, like the player's reader and preloader: the reader starts the
// preloader without waiting, and the owner stops both.
struct ReaderTag {};
struct PreloaderTag {};
using Reader = RokThread<ReaderTag>;
using Preloader = RokThread<PreloaderTag>;

class Pair : public Reader, public Preloader {
public:
    ~Pair() override {
        Reader::StopThread();
        Preloader::StopThread();
    }
    std::atomic<int> readerPasses{0};
    std::atomic<int> preloads{0};
    int shared = 0;  // written by the preloader, read by the owner after the stop
    EventMutex lock{""};

protected:
    int Run(RokTag<ReaderTag>) override {  // the reader
        Preloader::StartAsync();
        while (!Reader::IsStopRequested()) {
            lock.Lock();
            ++shared;
            lock.Unlock();
            ++readerPasses;
            kxp::Sleep(0);
        }
        return 0;
    }
    int Run(RokTag<PreloaderTag>) override {  // the preloader
        lock.Lock();
        shared += 1000;
        lock.Unlock();
        ++preloads;
        while (!Preloader::IsStopRequested()) kxp::Sleep(1);
        return 0;
    }
};

}  // namespace

TEST(ThreadHelpersMt, TwoBodiesOfOneObjectStartAndStopTogether) {
    Pair p;
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(p.Reader::Start());
        // The owner stops the reader, then the preloader that the reader started, maybe before
        // that one ran.
        p.Reader::StopThread();
        p.Preloader::StopThread();
        EXPECT_FALSE(p.Reader::IsAlive());
        EXPECT_FALSE(p.Preloader::IsAlive());
    }
    p.lock.Lock();
    EXPECT_EQ(p.shared, p.readerPasses.load() + 1000 * p.preloads.load());
    p.lock.Unlock();
}

namespace {

class Job : public CMyThread {
public:
    ~Job() override { Stop(kWaitInfinite); }
    std::atomic<int> items{0};

protected:
    int Run() override {
        while (IsRunFlagSet()) {
            ++items;
            Wait(1);
        }
        return 0;
    }
};

}  // namespace

// Owners on two threads: one starts and stops the job, the other asks for a stop with a short
// time-out meanwhile, as the main window does while a job may be running.
TEST(ThreadHelpersMt, JobStartStopFromTwoThreads) {
    Job job;
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            job.Stop(1);
            kxp::Sleep(1);
        }
    });
    for (int i = 0; i < 200; ++i) {
        job.Start();  // refused while the previous body still runs
        job.Stop(kWaitInfinite);
    }
    done = true;
    other.join();
    EXPECT_EQ(job.Stop(kWaitInfinite), 0);
    EXPECT_FALSE(job.IsActive());
}

// Lock on one thread, unlock on another: the hand-over the ring lock allows.
TEST(ThreadHelpersMt, EventMutexGuardsDataAcrossThreads) {
    EventMutex m("");
    int counter = 0;
    constexpr int kThreads = 4, kRounds = 2000;
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t) {
        ts.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                m.Lock();
                ++counter;
                m.Unlock();
            }
        });
    }
    std::atomic<int> handed{0};
    std::thread locker([&] {
        for (int i = 0; i < 200; ++i) {
            m.Lock();
            ++counter;
            handed = i + 1;
            while (handed != -(i + 1)) std::this_thread::yield();  // the other side unlocks
        }
    });
    for (int i = 0; i < 200; ++i) {
        while (handed != i + 1) std::this_thread::yield();
        ++counter;  // still under the lock that the locker took
        handed = -(i + 1);
        m.Unlock();
    }
    locker.join();
    for (auto& t : ts) t.join();
    EXPECT_EQ(counter, kThreads * kRounds + 400);
    EXPECT_EQ(m.GetLockCount(), 0);
}

namespace {
std::atomic<int> g_frees{0};
void CountingFree(VideoPicture* pic) {
    ++g_frees;
    FreeVideoPicture(pic);
}
}  // namespace

// The last of several holders frees the picture, exactly once.
TEST(ThreadHelpersMt, ConcurrentReleasesFreeOnce) {
    VideoFormatInfo fmt{16, 64, 64, 192};
    constexpr int kHolders = 8;
    for (int round = 0; round < 50; ++round) {
        VideoPicture* pic = NewVideoPicture(&fmt, 100);
        ASSERT_NE(pic, nullptr);
        pic->pfnFree = CountingFree;
        pic->dwRefCount = kHolders;
        g_frees = 0;
        std::vector<std::thread> ts;
        for (int t = 0; t < kHolders; ++t) ts.emplace_back([pic] { ReleasePicture(pic); });
        for (auto& t : ts) t.join();
        EXPECT_EQ(g_frees.load(), 1);
    }
}

TEST(ThreadHelpersMt, PacingClockNeverGoesBackForOneCaller) {
    std::vector<std::thread> ts;
    std::atomic<int> backwards{0};
    for (int t = 0; t < 4; ++t) {
        ts.emplace_back([&] {
            uint64_t last = GetTickNanoseconds();
            for (int i = 0; i < 20000; ++i) {
                uint64_t now = GetTickNanoseconds();
                if (now < last) ++backwards;
                last = now;
            }
        });
    }
    for (auto& t : ts) t.join();
    EXPECT_EQ(backwards.load(), 0);
}
