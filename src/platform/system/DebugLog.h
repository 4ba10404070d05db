#pragma once
// Debug output and the debug log of the stand-in layer.
//
// DebugOutput() plays the part of the debugger output: it goes to stderr when KXPLAY_TRACE is set
// in the environment, and to a memory sink when a test installed one. DebugLogOpen() opens the
// debug log file "debug.txt" in the user's state folder ($XDG_STATE_HOME/kxplay, by default
// ~/.local/state/kxplay), never following a link; DebugLogAppend() writes to it while it is open.
// DebugPrint() is the formatted trace of the engine modules: a 512-character buffer sent to both.
#include <functional>
#include <string>

namespace kxp {

void DebugOutput(const char* text);
bool DebugLogOpen(bool truncate);
void DebugLogClose();
bool DebugLogIsOpen();
void DebugLogAppend(const char* text);
std::string DebugLogPath();  // where the log is, or would be, written

// printf-style trace into a 512-character buffer, to the debug output and to the log when open.
void DebugPrint(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The same for the card storage classes: debug output only.
void DebugTrace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Tests: receive every DebugOutput text. An empty function removes the sink.
void SetDebugSink(std::function<void(const std::string&)> sink);

}  // namespace kxp
