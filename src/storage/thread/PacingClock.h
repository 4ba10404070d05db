#pragma once
// The pacing clock of the player: the millisecond tick count in nanoseconds.
#include <cstdint>

// Tick count x 1,000,000. The 32-bit tick count wraps every 49.7 days; the value here carries the
// wraps on so that it never jumps back while playing (a jump back would stall the play loop until
// the clock caught up). A clock that steps back by more than a minute (only a test's fake clock
// does that) starts a new count, so a fake clock's ticks still map one to one.
uint64_t GetTickNanoseconds();
