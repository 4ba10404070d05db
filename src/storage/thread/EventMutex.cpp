/*
 * One boolean under m_mutex is the whole lock: Lock sleeps until it is true and clears it, Unlock
 * sets it and wakes one waiter.
 */
#include "storage/thread/EventMutex.h"

#include <cstdio>
#include <cstring>

namespace {

void PrintError(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

EventMutex::EventMutex(const char* name) {
    // At most 63 characters are copied; the zeroed last byte ends the text.
    if (name) std::strncpy(m_szName, name, sizeof m_szName - 1);
}

EventMutex::~EventMutex() {
    Destroy();
}

void EventMutex::Lock() {
    m_nCount.fetch_add(1);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_bDestroyed) PrintError("mutex lock error \n");
    m_cv.wait(lock, [this] { return m_bSignalled; });
    m_bSignalled = false;
}

void EventMutex::Unlock() {
    m_nCount.fetch_sub(1);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bDestroyed) PrintError("mutex unlock error \n");
        m_bSignalled = true;
    }
    m_cv.notify_one();
}

void EventMutex::Destroy() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // m_bSignalled stays as it is, so waiters still get their turn.
    m_bDestroyed = true;
}
