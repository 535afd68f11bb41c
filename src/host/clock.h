#pragma once
// The real hosts' clock: monotonic microseconds and sleeps to absolute deadlines.

#include <cstdint>

namespace host {

uint64_t MonotonicNowUs();
// Sleeps until the deadline, then spins the last fraction of a millisecond: the plain sleep
// here overshoots by a tenth of a millisecond or more.
void SleepUntilMonotonicUs(uint64_t deadlineUs);

}  // namespace host
