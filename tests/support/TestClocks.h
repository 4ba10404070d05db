#pragma once
// Clocks that tests install in place of the machine's, for code that waits with the stand-in
// layer's sleeps (the card poll, the player's loops):
// - FastClock: a sleep moves the clock on by the time asked for and naps a millisecond, so a poll
//   of seconds takes milliseconds and the code's own clock still counts its cadence exactly,
//   however slowly the machine runs it.
// - SleepGate: the machine's ticks, with sleeps that the test can hold. While the gate is shut,
//   a sleep of any thread but the test's own waits there; once the test opens it, the timed
//   waits each thread begins are summed, so a test that opens the gate after it told a loop to
//   stop sees whether the loop, woken from the nap it was held in, waited for time again. Naps
//   of a millisecond do not count: they are how a thread polls for another one to end.
// ClockInstalled puts a clock in place for a scope; on leaving it, it first stops what runs on
// the clock (the function given), so that no thread is left sleeping on a clock that is gone.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/system/Clock.h"

namespace kxtest {

class FastClock final : public kxp::Clock {
public:
    explicit FastClock(uint32_t start = 100000) : m_now(start) {}
    uint32_t TickCount() override { return m_now.load(); }
    void Sleep(uint32_t ms) override {
        m_now.fetch_add(ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    std::atomic<uint32_t> m_now;
};

class SleepGate final : public kxp::Clock {
public:
    SleepGate() : m_free(std::this_thread::get_id()) {}
    ~SleepGate() override { Open(); }

    uint32_t TickCount() override { return kxp::SteadyClock().TickCount(); }
    void Sleep(uint32_t ms) override {
        const std::thread::id self = std::this_thread::get_id();
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (self != m_free && m_shut) {
                m_held.insert(self);
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return !m_shut; });
            } else if (m_opened && self != m_free && ms > 1) {
                m_waitedSinceOpen[self] += ms;
            }
        }
        kxp::SteadyClock().Sleep(ms < 10 ? ms : 10);
    }

    // From now on the sleeps of other threads wait.
    void Shut() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_shut = true;
        m_opened = false;
        m_held.clear();
        m_waitedSinceOpen.clear();
    }
    // The threads waiting at the gate.
    std::vector<std::thread::id> Held() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<std::thread::id>(m_held.begin(), m_held.end());
    }
    // Lets everyone go.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_shut) return;
            m_shut = false;
            m_opened = true;
            m_held.clear();
        }
        m_changed.notify_all();
    }
    // Milliseconds of the timed waits that thread began after the opening (the one it was held
    // in is not one of them).
    uint32_t WaitedSinceOpen(std::thread::id thread) {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_waitedSinceOpen.find(thread);
        return it == m_waitedSinceOpen.end() ? 0 : it->second;
    }

private:
    const std::thread::id m_free;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_shut = false;
    bool m_opened = false;
    std::set<std::thread::id> m_held;
    std::map<std::thread::id, uint32_t> m_waitedSinceOpen;
};

class ClockInstalled {
public:
    explicit ClockInstalled(kxp::Clock& clock, std::function<void()> stopUsers = {})
        : m_stopUsers(std::move(stopUsers)) {
        kxp::InstallClock(&clock);
    }
    ~ClockInstalled() {
        if (m_stopUsers) m_stopUsers();
        kxp::InstallClock(nullptr);
    }
    ClockInstalled(const ClockInstalled&) = delete;
    ClockInstalled& operator=(const ClockInstalled&) = delete;

private:
    std::function<void()> m_stopUsers;
};

}  // namespace kxtest
