#pragma once
// Random commands against a player with its real threads, each of which must come back (a
// watchdog aborts the run when one does not). The watchdog's bound tells a hang from a slow or
// busy machine only: that a command answers at once, without sleeping out a wait of the loops,
// is shown in the loops' own clock by the tests of Pause and Stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>

#include "engine/player/PlayCtrl.h"
#include "support/WaitUntil.h"

namespace kxtest {

inline int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Aborts the run when a command has not come back within the bound: a hang must not hang the
// suite, and a slow machine must not fail it.
class Watchdog {
public:
    explicit Watchdog(int64_t limitMs) : m_limit(limitMs), m_thread([this] { Watch(); }) {}
    ~Watchdog() {
        m_done.store(true);
        m_thread.join();
    }
    void Begin(const char* what, int arg) {
        m_what.store(what);
        m_arg.store(arg);
        m_start.store(SteadyMs());
    }
    void End() {
        const int64_t took = SteadyMs() - m_start.load();
        if (took > m_longest.load()) m_longest.store(took);
        m_start.store(0);
    }
    int64_t Longest() const { return m_longest.load(); }

private:
    void Watch() {
        while (!m_done.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int64_t s = m_start.load();
            if (s && SteadyMs() - s > m_limit) {
                std::fprintf(stderr, "command %s(%d) has not returned after %lld ms\n",
                             m_what.load(), m_arg.load(), static_cast<long long>(m_limit));
                std::fflush(nullptr);
                std::abort();
            }
        }
    }
    const int64_t m_limit;
    std::atomic<bool> m_done{false};
    std::atomic<int64_t> m_start{0};
    std::atomic<int64_t> m_longest{0};
    std::atomic<const char*> m_what{""};
    std::atomic<int> m_arg{0};
    std::thread m_thread;
};

// A few thousand random commands, each of which must come back; now and then playback runs on
// into a file's end, a take-over or a skipped entry.
inline void RandomCommands(PlayCtrl& player, int count, size_t listSize, int seekSpan = 30) {
    Watchdog dog(kEventBound.count());
    std::mt19937 rng(20261221);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    const int entries = static_cast<int>(listSize);
    for (int i = 0; i < count; ++i) {
        const int op = pick(100);
        int arg = 0;
        if (op < 22) {
            dog.Begin("Play", 0);
            player.Play();
        } else if (op < 38) {
            dog.Begin("Pause", 0);
            player.Pause();
        } else if (op < 48) {
            dog.Begin("Stop", 0);
            player.Stop();
        } else if (op < 66) {
            arg = pick(seekSpan) - 2;
            dog.Begin("Seek", arg);
            player.Seek(arg);
        } else if (op < 80) {
            arg = pick(10);
            dog.Begin("SetSpeed", arg);
            player.SetSpeed(static_cast<uint32_t>(arg));
        } else if (op < 92) {
            arg = pick(entries + 1);
            dog.Begin("PlayIndex", arg);
            player.PlayIndex(static_cast<uint32_t>(arg));
        } else {
            arg = pick(entries + 1) - 1;
            dog.Begin("SetPlayRange", arg);
            player.SetPlayRange(arg, arg + pick(3));
        }
        dog.End();
        if (pick(60) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30 + pick(150)));
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(pick(1500)));
        }
    }
    dog.Begin("Stop", 1);
    player.Stop();
    player.Shutdown();
    dog.End();
    std::printf("longest command: %lld ms\n", static_cast<long long>(dog.Longest()));
    EXPECT_FALSE(player.IsWorkerAlive(PlayWorker::Play));
    EXPECT_FALSE(player.IsWorkerAlive(PlayWorker::Reader));
    EXPECT_FALSE(player.IsWorkerAlive(PlayWorker::Preload));
}

}  // namespace kxtest
