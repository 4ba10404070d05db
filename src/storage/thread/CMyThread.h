#pragma once
// Worker thread base of the video and audio outputs and of the group-job object. Start runs Run()
// on a new thread; Stop clears the run flag, which the body polls, and waits for the thread up to
// a time-out. A thread that outlives the time-out is kept and joined by a later Stop or by the
// destructor, so no thread ever runs on after its object is gone.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

// Time-out meaning "no time-out" for Stop and Wait.
inline constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;

class CMyThread {
public:
    CMyThread() = default;
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;
    // Derived destructors call Stop first; this one only makes sure the thread is joined.
    virtual ~CMyThread();

    // Run flag := 1 and Run() on a new thread. False (and traced) when the thread could not be
    // made, or when a thread of this object still runs: one object runs one thread at a time.
    virtual bool Start();
    // Run flag := 0 and waits up to ms (kWaitInfinite: no limit) for the thread to end. 0 when
    // there was no thread or it still runs after the time-out (traced; it is kept), 1 when the
    // thread ended and was joined.
    virtual int Stop(uint32_t ms);
    // The body; its result is the thread's exit code.
    virtual int Run() = 0;
    // Sleeps in 10 ms steps while the run flag is set, at most ms milliseconds.
    virtual void Wait(uint32_t ms);

    bool IsRunFlagSet() const { return m_nRun.load() != 0; }
    // A thread was made by Start and not yet ended by Stop (it may have returned already).
    bool IsActive() const { return m_bActive.load(); }
    // The body has returned.
    bool IsFinished() const { return m_bFinished.load(); }
    int GetExitCode() const { return m_nExitCode.load(); }

protected:
    std::atomic<int32_t> m_nRun{0};  // 1 while the owner wants the thread to run

private:
    static void ThreadFunc(CMyThread* self);
    bool IsThisThread() const;

    mutable std::mutex m_mutex;  // guards m_hThread between owner threads
    std::thread m_hThread;
    std::atomic<bool> m_bActive{false};
    std::atomic<bool> m_bFinished{false};
    std::atomic<int> m_nExitCode{0};
};
