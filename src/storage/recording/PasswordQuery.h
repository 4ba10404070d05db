#pragma once
// The recording reader's way to ask for the password of an enciphered file it cannot open with a
// remembered one. The engine's callback registry installs the asker at start-up, so the storage
// layer never calls upward into the engine: it calls whatever function was installed here.
#include <string>

// What the asker is told: the file and the hint its exporter stored (null when it carries none).
struct PasswordRequest {
    const char* path;      // UTF-8
    const char16_t* hint;  // UTF-16, zero-terminated
};

// Fills `password` and returns true when someone answered; false when nobody is installed or the
// answer was "give up". Runs on the thread that opens the file.
using PasswordQueryFn = bool (*)(const PasswordRequest& request, std::string& password);

// Installs the asker (null removes it). Meant for start-up, before any file is opened.
void SetPasswordQuery(PasswordQueryFn fn);
PasswordQueryFn GetPasswordQuery();
