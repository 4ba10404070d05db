#pragma once
// Clock and sleep of the stand-in layer: the millisecond tick count that the pacing clock is built
// on, and the sleep that every polling loop uses. Tests install a fake clock so that pacing can be
// driven one step at a time.
#include <atomic>
#include <chrono>
#include <cstdint>

namespace kxp {

// Nanoseconds on the machine's steady clock, whatever clock a test installed below.
inline int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start; wraps like a 32-bit tick count.
    virtual uint32_t TickCount() = 0;
    virtual void Sleep(uint32_t ms) = 0;
};

// The steady clock of the machine.
Clock& SteadyClock();

// The clock in use: the steady clock unless a test installed another. Not owned.
Clock& CurrentClock();
void InstallClock(Clock* clock);  // nullptr goes back to the steady clock

inline uint32_t GetTickCount() {
    return CurrentClock().TickCount();
}
inline void Sleep(uint32_t ms) {
    CurrentClock().Sleep(ms);
}

// A clock that moves only when told to. By default a Sleep moves it forward by the time slept
// (and yields the processor), so a loop that polls with short sleeps still makes progress.
class FakeClock : public Clock {
public:
    explicit FakeClock(uint32_t start = 0, bool sleepAdvances = true)
        : m_now(start), m_sleepAdvances(sleepAdvances) {}
    uint32_t TickCount() override { return m_now.load(); }
    void Sleep(uint32_t ms) override;
    void Advance(uint32_t ms) { m_now.fetch_add(ms); }
    void Set(uint32_t ms) { m_now.store(ms); }

private:
    std::atomic<uint32_t> m_now;
    bool m_sleepAdvances;
};

}  // namespace kxp
