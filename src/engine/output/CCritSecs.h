#pragma once
// A critical section as a base: the lock of a frame store and of a video output. Re-entrant on the
// owning thread, as the video output's repaint takes it and then renders, which takes it again.
// TryLock is what the user-interface thread uses, so that it never waits for the play thread.
#include <mutex>

class CCritSecs {
public:
    CCritSecs() = default;
    virtual ~CCritSecs() = default;
    CCritSecs(const CCritSecs&) = delete;
    CCritSecs& operator=(const CCritSecs&) = delete;

    void Lock() { m_cs.lock(); }
    bool TryLock() { return m_cs.try_lock(); }
    void Unlock() { m_cs.unlock(); }

    // Holds the section for a scope.
    class Guard {
    public:
        explicit Guard(CCritSecs& cs) : m_cs(cs) { m_cs.Lock(); }
        ~Guard() { m_cs.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        CCritSecs& m_cs;
    };

private:
    std::recursive_mutex m_cs;
};
