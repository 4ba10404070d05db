/*
 * Keeps one entry per key in a locked table, which registration writes and the two questions read
 * through FindEventCallback. The password question reaches AskPassword by way of the reader's
 * asker, the file question comes in through AskAcceptFile.
 */
#include "engine/EventCallbacks.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

#include "storage/recording/PasswordQuery.h"

namespace {

// Registration normally happens once at start-up, but questions come from the interface, preloader
// and job threads; the lock makes a late registration harmless instead of a torn read.
std::shared_mutex g_lock;
std::vector<EventCBInfo> g_callbacks;

bool AskPassword(const PasswordRequest& request, std::string& password) {
    // The entry is a copy, so no lock is held while the callback runs, and it may itself register
    // callbacks without a deadlock.
    std::optional<EventCBInfo> cb = FindEventCallback(EVENTCB_PASSWORD);
    if (!cb || !cb->fn) return false;
    // The callback takes a non-const pointer; the copy keeps its writes out of the caller's
    // request.
    PasswordRequest copy = request;
    intptr_t answer = cb->fn(cb->key, &copy, cb->user);
    if (answer == 0) return false;
    password = reinterpret_cast<const char*>(answer);
    return true;
}

}  // namespace

int RegisterEventCallback(int32_t key, EventCallbackFn fn, intptr_t user) {
    {
        std::unique_lock guard(g_lock);
        bool replaced = false;
        for (EventCBInfo& e : g_callbacks) {
            if (e.key == key) {
                e.fn = fn;
                e.user = user;
                replaced = true;
                break;
            }
        }
        if (!replaced) g_callbacks.push_back(EventCBInfo{key, fn, user});
    }
    // Installed whatever the key: until key 0 has a function, AskPassword just answers false.
    SetPasswordQuery(&AskPassword);
    return 0;
}

std::optional<EventCBInfo> FindEventCallback(int32_t key) {
    std::shared_lock guard(g_lock);
    for (const EventCBInfo& e : g_callbacks)
        if (e.key == key) return e;
    return std::nullopt;
}

bool AskAcceptFile(void* header) {
    std::optional<EventCBInfo> cb = FindEventCallback(EVENTCB_ACCEPT_FILE);
    if (!cb || !cb->fn) return true;
    return cb->fn(cb->key, header, cb->user) != 0;
}

void ClearEventCallbacks() {
    std::unique_lock guard(g_lock);
    g_callbacks.clear();
}

int KX_RegisterCallback(MediaPlayCtrl*, int32_t key, EventCallbackFn fn, intptr_t user) {
    return RegisterEventCallback(key, fn, user);
}
