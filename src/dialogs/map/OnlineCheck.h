#pragma once
// Whether the machine is online, asked before the map panel is made. Only a network that the
// system reports as disconnected counts as offline: a state that cannot be known (no network
// information backend, or "unknown") counts as online, so the map is never refused on a guess.
#include <functional>

bool IsMachineOnline();
// Tests answer the question; an empty function goes back to the system's answer.
void SetOnlineCheck(std::function<bool()> check);
