#include "platform/system/Clock.h"

#include <chrono>
#include <thread>

namespace kxp {

namespace {

class Steady final : public Clock {
public:
    uint32_t TickCount() override {
        using namespace std::chrono;
        auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        return static_cast<uint32_t>(static_cast<uint64_t>(ms));
    }
    void Sleep(uint32_t ms) override {
        if (ms == 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& SteadyClock() {
    static Steady clock;
    return clock;
}

Clock& CurrentClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : SteadyClock();
}

void InstallClock(Clock* clock) {
    g_clock.store(clock, std::memory_order_release);
}

void FakeClock::Sleep(uint32_t ms) {
    if (m_sleepAdvances) m_now.fetch_add(ms);
    std::this_thread::yield();
}

}  // namespace kxp
