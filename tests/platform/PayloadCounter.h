#pragma once
// A payload that counts how often it was made and freed, so tests can prove that every owned
// payload is freed exactly once whichever way its message ends.
#include <atomic>
#include <cstdint>

struct CountedPayload {
    static inline std::atomic<int> alive{0};
    static inline std::atomic<int> freed{0};
    uint64_t sender = 0;
    uint64_t seq = 0;
    bool moved = false;

    CountedPayload(uint64_t s, uint64_t q) : sender(s), seq(q) { ++alive; }
    CountedPayload(CountedPayload&& o) noexcept : sender(o.sender), seq(o.seq) {
        o.moved = true;
        ++alive;
    }
    CountedPayload(const CountedPayload&) = delete;
    ~CountedPayload() {
        --alive;
        if (!moved) ++freed;
    }
    static void Reset() {
        alive = 0;
        freed = 0;
    }
};
