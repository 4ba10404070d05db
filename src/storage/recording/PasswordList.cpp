/*
 * Keeps one process-wide list of paths and key texts behind a single mutex. Each public function
 * takes the lock for its whole body and hands out copies, so no caller holds a reference into the
 * list.
 */
#include "storage/recording/PasswordList.h"

#include <mutex>

namespace {

// The recording reader runs on the user-interface thread, the preloader and the job thread.
std::mutex& ListLock() {
    static std::mutex lock;
    return lock;
}

// Call only with ListLock held, because the reference returned carries no protection of its own.
std::vector<PWDInfo>& List() {
    static std::vector<PWDInfo> list;
    return list;
}

}  // namespace

std::optional<std::string> FindFilePassword(const char* path) {
    if (path == nullptr) return std::nullopt;
    std::lock_guard<std::mutex> hold(ListLock());
    for (const PWDInfo& e : List())
        if (e.path == path) return e.key;
    return std::nullopt;
}

void SetFilePassword(const char* path, const char* key) {
    if (path == nullptr || key == nullptr) return;
    std::lock_guard<std::mutex> hold(ListLock());
    for (PWDInfo& e : List()) {
        if (e.path == path) {
            // Replacing in place keeps the entry's position in the list.
            e.key = key;
            return;
        }
    }
    List().push_back(PWDInfo{path, key});
}

std::vector<PWDInfo> FilePasswordEntries() {
    std::lock_guard<std::mutex> hold(ListLock());
    return List();
}

void ClearFilePasswords() {
    std::lock_guard<std::mutex> hold(ListLock());
    List().clear();
}
