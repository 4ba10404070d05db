#pragma once
// Thread base of the player (play, reader and preloader threads) and of the card system (card
// poll). A class inherits RokThread<T> once per thread it runs; T is a tag named after the thread
// that only keeps several bases of one class apart, which is why the body is Run(RokTag<T>): each
// base gets a body of its own, e.g.
//
//     struct ReaderThreadTag {};
//     struct PreloadThreadTag {};
//     class Player : public RokThread<ReaderThreadTag>, public RokThread<PreloadThreadTag> {
//         int Run(RokTag<ReaderThreadTag>) override { return ReaderRun(); }
//         int Run(RokTag<PreloadThreadTag>) override { return PreloadRun(); }
//     };
//
// The owner stops a thread with StopThread(): it raises the stop flag, which every body polls at
// least once per short sleep (or waits on with WaitUnlessStopped()), and waits until the body has
// returned. A derived class must stop its threads in its own destructor: the base destructor runs
// after the derived members are gone, so a thread still running there is a bug that the
// destructor reports ("Panic") before it stops and joins the thread as a last resort.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/system/Clock.h"

template <typename T>
struct RokTag {};

template <typename T>
class RokThread {
public:
    // Thread states.
    enum : int32_t { kStateStarting = 0, kStateRunning = 1, kStateFinished = 2 };
    using ExitCallback = void (*)(uint32_t);

    RokThread() = default;
    RokThread(const RokThread&) = delete;
    RokThread& operator=(const RokThread&) = delete;

    virtual ~RokThread() {
        if (m_bAlive.load()) {
            std::fputs("Panic: ~RokThread() alive \n", stdout);
            std::fflush(stdout);
        }
        StopThread();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_hThread.joinable() && m_hThread.get_id() != std::this_thread::get_id())
            m_hThread.join();
    }

    // Starts the body and returns once it runs (alive and state 1). With the thread already
    // alive it returns true and starts nothing. False when no thread could be made.
    bool Start() {
        if (!Launch()) return false;
        // Also ends on the stop flag: an owner that stops the thread at once needs no wait here.
        while (m_nState.load() == kStateStarting && !m_bStop.load()) kxp::Sleep(10);
        return true;
    }

    // The same without waiting for the body to begin.
    bool StartAsync() { return Launch(); }

    // Raises the stop flag and waits until the body (and the exit callback) returned, then joins
    // the thread. Nothing when the thread is not alive. Called on the thread itself it only
    // raises the flag: the body ends when it next polls it.
    void StopThread() {
        if (!m_bAlive.load()) {
            JoinFinished();
            return;
        }
        {
            std::lock_guard<std::mutex> lock(m_waitMutex);
            m_bStop.store(1);
        }
        m_stopRaised.notify_all();
        if (IsThisThread()) return;
        while (m_bAlive.load()) kxp::Sleep(1);
        JoinFinished();
    }

    // The exit callback runs on the thread after the body. No thread of the system sets one.
    void SetExitCallback(ExitCallback fn, uint32_t arg) {
        m_exitArg.store(arg);
        m_exitFn.store(fn);
    }

    bool IsAlive() const { return m_bAlive.load() != 0; }
    bool IsStopRequested() const { return m_bStop.load() != 0; }

    // On the thread: waits the given milliseconds, or less when the stop flag is raised meanwhile.
    // True when it was raised. A body that waits long between passes wakes once, not once per
    // poll of the flag. Under a test's clock, which only moves when slept on, it sleeps on that
    // clock in steps.
    bool WaitUnlessStopped(uint32_t ms) {
        if (&kxp::CurrentClock() != &kxp::SteadyClock()) {
            constexpr uint32_t kStepMs = 40;
            while (ms > 0 && !m_bStop.load()) {
                const uint32_t step = ms < kStepMs ? ms : kStepMs;
                kxp::Sleep(step);
                ms -= step;
            }
            return m_bStop.load() != 0;
        }
        std::unique_lock<std::mutex> lock(m_waitMutex);
        return m_stopRaised.wait_for(lock, std::chrono::milliseconds(ms),
                                     [this] { return m_bStop.load() != 0; });
    }

    int32_t GetState() const { return m_nState.load(); }
    bool HasThread() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hThread.joinable();
    }

protected:
    // The body; its result is ignored. It polls IsStopRequested() and returns once it is set.
    virtual int Run(RokTag<T>) = 0;

    // Flags shared with the thread. Alive and stop are raised by the start, before the thread
    // exists, so that a stop right after StartAsync still reaches the body.
    std::atomic<int32_t> m_nState{kStateStarting};
    std::atomic<uint8_t> m_bStop{0};
    std::atomic<uint32_t> m_exitArg{0};
    std::atomic<ExitCallback> m_exitFn{nullptr};
    std::atomic<uint8_t> m_bAlive{0};

private:
    bool Launch() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bAlive.load()) return true;
        // The previous body returned; the handle left from that run is closed now.
        if (m_hThread.joinable()) m_hThread.join();
        m_nState.store(kStateStarting);
        m_bStop.store(0);
        m_bAlive.store(1);
        try {
            m_hThread = std::thread(&RokThread::ThreadFunc, this);
        } catch (const std::system_error&) {
            m_bAlive.store(0);
            return false;
        }
        return true;
    }

    static void ThreadFunc(RokThread* self) {
        self->m_nState.store(kStateRunning);
        self->Run(RokTag<T>{});
        if (ExitCallback fn = self->m_exitFn.load()) fn(self->m_exitArg.load());
        self->m_nState.store(kStateFinished);
        self->m_bAlive.store(0);
    }

    bool IsThisThread() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_hThread.get_id() == std::this_thread::get_id();
    }

    // Joins a thread whose body has returned (alive already clear).
    void JoinFinished() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bAlive.load()) return;
        if (m_hThread.joinable() && m_hThread.get_id() != std::this_thread::get_id())
            m_hThread.join();
    }

    mutable std::mutex m_mutex;  // guards m_hThread between owner threads
    std::mutex m_waitMutex;      // the stop flag's raise against a wait that tests it
    std::condition_variable m_stopRaised;
    std::thread m_hThread;
};
