// How late a delay ends on the real clock: the console's DelayMs on a host that sleeps to
// absolute deadlines (sleep, then spin at most the last 0.1 ms), next to a plain relative
// nanosleep of the same length, for the delays the program uses (2 ms volume steps, 5 ms fade
// steps, 15 ms intro frames, 20 ms pauses).

#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/core/clock.h"
#include "host/core/posix_files.h"
#include "host/host.h"
#include "screen/console.h"

namespace {

// Nothing to show and no keys: only the clock is real.
class RealClockHost final : public host::Host {
 public:
  bool Present(std::span<const uint8_t, screen::ScreenBytes>, const screen::Palette&) override {
    return false;
  }
  bool PollKey(host::Key&, int) override { return false; }
  bool BreakWaiting() override { return false; }
  uint64_t NowUs() override { return host::MonotonicNowUs(); }
  void SleepUntilUs(uint64_t deadlineUs) override { host::SleepUntilMonotonicUs(deadlineUs); }
  void Bell() override {}
  host::Files& FileAccess() override { return host::PosixFiles(); }
  void Restore(std::string_view) override {}
};

// Measured finer than the clock the hosts keep time with (microseconds).
int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// About a second and a half of delays, and never fewer than 100.
int SampleCount(int ms) {
  return std::max(100, 1500 / ms);
}

void ReportLateness(benchmark::State& state, std::vector<double>& lateUs) {
  std::sort(lateUs.begin(), lateUs.end());
  state.counters["median_us"] = lateUs[lateUs.size() / 2];
  state.counters["p99_us"] = lateUs[lateUs.size() * 99 / 100];
  state.counters["max_us"] = lateUs.back();
  state.counters["samples"] = double(lateUs.size());
}

// A run of delays on the console's one schedule, as the intro's frames have them: the k-th
// ends k delays after the first began, so lateness does not add up.
void ConsoleDelayMs(benchmark::State& state) {
  const int ms = int(state.range(0));
  RealClockHost clock;
  // One delay first, so the schedule measured starts with warm code; a fresh console then
  // starts a fresh schedule.
  screen::StartConsole(clock);
  screen::DelayMs(uint16_t(ms));
  screen::StartConsole(clock);
  std::vector<double> lateUs;
  for (auto _ : state) {
    const int64_t startNs = NowNs();
    for (int k = 1; k <= SampleCount(ms); ++k) {
      screen::DelayMs(uint16_t(ms));
      lateUs.push_back(double(NowNs() - (startNs + int64_t(k) * ms * 1'000'000)) / 1000);
    }
    state.SetIterationTime(double(NowNs() - startNs) / 1e9);
  }
  ReportLateness(state, lateUs);
}
BENCHMARK(ConsoleDelayMs)->Arg(2)->Arg(5)->Arg(15)->Arg(20)->Iterations(1)->UseManualTime();

// The peer: each delay a relative nanosleep of its length with the system's default timer
// slack (the hosts' clock lowers it for the whole process), lateness measured per delay.
void PlainNanosleep(benchmark::State& state) {
  const int ms = int(state.range(0));
  std::vector<double> lateUs;
  const timespec length{0, long(ms) * 1'000'000};
  const int slackNs = prctl(PR_GET_TIMERSLACK);
  prctl(PR_SET_TIMERSLACK, 0UL);
  for (auto _ : state) {
    const int64_t startNs = NowNs();
    for (int k = 1; k <= SampleCount(ms); ++k) {
      const int64_t beforeNs = NowNs();
      nanosleep(&length, nullptr);
      lateUs.push_back(double(NowNs() - beforeNs - int64_t(ms) * 1'000'000) / 1000);
    }
    state.SetIterationTime(double(NowNs() - startNs) / 1e9);
  }
  prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slackNs));
  ReportLateness(state, lateUs);
}
BENCHMARK(PlainNanosleep)->Arg(2)->Arg(5)->Arg(15)->Arg(20)->Iterations(1)->UseManualTime();

}  // namespace
