#pragma once
// Waiting on an event in a test: the condition is looked at again every few milliseconds of the
// machine's own time until it holds or the bound is reached. The bound only keeps a lost event
// from hanging the suite; it is far above what any machine needs, so a slow or busy machine
// waits longer and never fails for it. The naps are the machine's, never the installed clock's:
// a test clock is not moved by the waiting.
#include <chrono>
#include <thread>

namespace kxtest {

inline constexpr std::chrono::milliseconds kEventBound{60000};
inline constexpr int kEventBoundMs = static_cast<int>(kEventBound.count());  // for Qt's waits

template <typename Pred>
bool WaitUntil(Pred&& done, std::chrono::milliseconds bound = kEventBound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace kxtest
