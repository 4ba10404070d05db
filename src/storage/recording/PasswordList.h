#pragma once
// The passwords that opened enciphered recordings during this run, so that a file opened again,
// or another file with the same password, opens without asking. Kept in memory only, for the
// life of the process; safe to use from any thread.
#include <optional>
#include <string>
#include <vector>

// One entry: the file's path (UTF-8, compared exactly) and the key text that opened it.
struct PWDInfo {
    std::string path;
    std::string key;
};

// The key text stored for exactly this path, or nothing (also for a null path).
std::optional<std::string> FindFilePassword(const char* path);
// Replaces the key text of the entry with this path, or appends an entry; nothing when either
// argument is null.
void SetFilePassword(const char* path, const char* key);
// The entries in the order they were added (a copy).
std::vector<PWDInfo> FilePasswordEntries();
// Empties the list (process exit, tests).
void ClearFilePasswords();
