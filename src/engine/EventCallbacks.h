#pragma once
// The engine's process-wide table of application callbacks: one function per question the engine
// cannot answer itself. A key without a callback gets the engine's default answer.
#include <cstdint>
#include <optional>

#include "storage/recording/PasswordQuery.h"  // PasswordRequest, the data of the password question

class MediaPlayCtrl;

enum : int32_t {
    EVENTCB_PASSWORD = 0,  // data: PasswordRequest*; answer: const char* password, or 0 to give up
    EVENTCB_ACCEPT_FILE = 1,  // data: the 72-byte recording header; answer: nonzero accepts
};

// Called as fn(key, data, user). The answer is a number or a pointer, so it is pointer-sized.
// A password answer must stay valid until the call returns; the reader copies it at once.
using EventCallbackFn = intptr_t (*)(int32_t key, void* data, intptr_t user);

struct EventCBInfo {
    int32_t key;
    EventCallbackFn fn;
    intptr_t user;
};

// Adds the callback of a key, or replaces function and user value of the key's entry in place.
// Also installs the reader's password asker, which forwards to the key-0 entry. Returns 0.
int RegisterEventCallback(int32_t key, EventCallbackFn fn, intptr_t user);

// A copy of the key's entry, or nothing. A copy rather than a pointer into the table, since a
// later registration may move the entries.
std::optional<EventCBInfo> FindEventCallback(int32_t key);

// Asks the key-1 question: true when no callback is registered or the callback answers nonzero.
bool AskAcceptFile(void* header);

// Empties the table (process shutdown and tests).
void ClearEventCallbacks();

// The flat interface's entry: forwards to RegisterEventCallback; the player is not used.
int KX_RegisterCallback(MediaPlayCtrl* player, int32_t key, EventCallbackFn fn, intptr_t user);
