#pragma once
// The lock of the player's rings and of its decoder in use: an auto-reset event, created
// signalled. Lock waits for the event and takes it, Unlock signals it again. It is not
// re-entrant (a second Lock on the same thread blocks until someone unlocks), and any thread may
// unlock, which is why it is not a std::mutex. Unlocking a lock that is free leaves it free.
#include <atomic>
#include <condition_variable>
#include <mutex>

class EventMutex {
public:
    explicit EventMutex(const char* name = "");
    ~EventMutex();
    EventMutex(const EventMutex&) = delete;
    EventMutex& operator=(const EventMutex&) = delete;

    void Lock();
    void Unlock();
    // Ends the lock's life early. Lock and Unlock afterwards are caller errors: they print
    // "mutex lock error \n" / "mutex unlock error \n" but still lock, so exclusion is never lost.
    void Destroy();

    const char* GetName() const { return m_szName; }
    // Locks minus unlocks so far (waiting lockers included).
    int GetLockCount() const { return m_nCount.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bSignalled = true;
    bool m_bDestroyed = false;
    char m_szName[64] = {};
    std::atomic<int> m_nCount{0};
};
