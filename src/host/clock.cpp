#include "host/clock.h"

#include <sys/prctl.h>
#include <time.h>

namespace host {
namespace {

constexpr uint64_t SpinUs = 1000;

timespec ToTimespec(uint64_t us) {
  return timespec{static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

}  // namespace

uint64_t MonotonicNowUs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1'000'000 + uint64_t(ts.tv_nsec) / 1000;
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
