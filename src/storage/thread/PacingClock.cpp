#include "storage/thread/PacingClock.h"

#include <atomic>

#include "platform/system/Clock.h"

namespace {

// The last extended millisecond value handed out.
std::atomic<uint64_t> g_lastMs{0};

constexpr uint32_t kBackStepLimitMs = 60000;

}  // namespace

uint64_t GetTickNanoseconds() {
    const uint32_t tick = kxp::GetTickCount();
    uint64_t last = g_lastMs.load();
    for (;;) {
        const uint32_t forward = tick - static_cast<uint32_t>(last);  // modulo 2^32
        uint64_t now;
        if (forward < 0x80000000u) {
            now = last + forward;  // forward, possibly across a wrap
        } else {
            const uint32_t back = static_cast<uint32_t>(last) - tick;
            // A caller that read the tick just before another one handed out a newer value.
            if (back <= kBackStepLimitMs && back <= last) return (last - back) * 1000000ull;
            now = tick;  // a clock that was set back: start a new count
        }
        if (g_lastMs.compare_exchange_weak(last, now)) return now * 1000000ull;
    }
}
