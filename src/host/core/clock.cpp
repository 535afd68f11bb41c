#include "host/core/clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace host {
namespace {

// With a timer slack of 1 ns the sleep ends 0.05-0.1 ms late at the median: waking this much
// early and spinning the rest keeps deadlines exact at a tenth of a millisecond of CPU each.
constexpr uint64_t SpinUs = 100;

timespec ToTimespec(uint64_t us) {
  return timespec{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

}  // namespace

uint64_t MonotonicNowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
}

void NapUntilMonotonicUs(uint64_t deadlineUs) {
  const timespec until = ToTimespec(deadlineUs);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
    // interrupted by a signal: the deadline stands
  }
}

void SleepUntilMonotonicUs(uint64_t deadlineUs) {
  static const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL) == 0;
  (void)slackSet;
  if (deadlineUs > SpinUs && MonotonicNowUs() + SpinUs < deadlineUs) {
    const timespec until = ToTimespec(deadlineUs - SpinUs);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
      // interrupted by a signal: the deadline stands
    }
  }
  while (MonotonicNowUs() < deadlineUs) {
  }
}

}  // namespace host
