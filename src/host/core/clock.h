#pragma once
// The real hosts' clock: monotonic microseconds and sleeps to absolute deadlines.

#include <cstdint>

namespace host {

uint64_t MonotonicNowUs();
// Sleeps (timer slack 1 ns) until just before the deadline, then spins at most 0.1 ms: the
// plain sleep here overshoots by a tenth of a millisecond or so.
void SleepUntilMonotonicUs(uint64_t deadlineUs);
// A plain sleep, a little late: for wake-ups that need no precision, with no spin.
void NapUntilMonotonicUs(uint64_t deadlineUs);

}  // namespace host
