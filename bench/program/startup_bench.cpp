// Start-up to the first frame: the real program started on a pseudo-terminal, timed from the
// fork to its first whole screen (the device menu's first fade step, written in one go), next
// to less showing the information file on the same terminal, timed to its first prompt. Both
// run in the sample pack with the machine's own audio set-up.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

int64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Counts the program's own screen clears: one opens its screen, the next starts its first
// frame.
bool ProgramShowsAFrame(const std::string& output) {
  const size_t first = output.find("\x1b[2J");
  return first != std::string::npos && output.find("\x1b[2J", first + 1) != std::string::npos;
}

// less prompts with the file's name under its first page.
bool LessShowsAPage(const std::string& output) {
  return output.find("KOV-0793.NFO") != std::string::npos;
}

// Runs the command on a fresh 80 x 25 pty and returns the seconds until its output shows
// what `shown` waits for, or a negative value when it never does.
double SecondsToFirstScreen(const std::vector<std::string>& command,
                            bool (*shown)(const std::string&)) {
  std::vector<char*> argv;
  std::vector<std::string> args = command;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const int64_t startNs = NowNs();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (chdir(KOV_PACK) != 0) _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (pid < 0) return -1;
  std::string output;
  bool answered = false;
  double seconds = -1;
  char buffer[65536];
  while (NowNs() - startNs < 5'000'000'000) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    output.append(buffer, size_t(n));
    // The program asks where its test glyph left the cursor, before and after it, and for a
    // status report; a UTF-8 terminal answers.
    constexpr std::string_view Answer = "\x1b[2;1R\x1b[2;2R\x1b[0n";
    if (output.find("\x1b[5n") != std::string::npos && !answered) {
      answered = write(master, Answer.data(), Answer.size()) == ssize_t(Answer.size());
    }
    if (shown(output)) {
      seconds = double(NowNs() - startNs) / 1e9;
      break;
    }
  }
  kill(pid, SIGTERM);
  // Drained while it ends, so its last writes never block on a full pty; killed when slow.
  const int64_t endNs = NowNs();
  while (waitpid(pid, nullptr, WNOHANG) == 0) {
    if (NowNs() - endNs > 2'000'000'000) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      break;
    }
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10) > 0 && read(master, buffer, sizeof buffer) <= 0) {
      waitpid(pid, nullptr, 0);
      break;
    }
  }
  close(master);
  return seconds;
}

void Report(benchmark::State& state, const std::vector<std::string>& command,
            bool (*shown)(const std::string&)) {
  std::vector<double> all;
  for (auto _ : state) {
    const double seconds = SecondsToFirstScreen(command, shown);
    if (seconds < 0) {
      state.SkipWithError("no first screen within 5 s");
      return;
    }
    all.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(all.begin(), all.end());
  state.counters["median_ms"] = all[all.size() / 2] * 1000;
  state.counters["max_ms"] = all.back() * 1000;
}

void ProgramToFirstFrame(benchmark::State& state) {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  Report(state, {KOV_PROGRAM}, ProgramShowsAFrame);
}
BENCHMARK(ProgramToFirstFrame)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void LessToFirstPage(benchmark::State& state) {
  setenv("TERM", "xterm-256color", 1);
  Report(state, {"less", "KOV-0793.NFO"}, LessShowsAPage);
}
BENCHMARK(LessToFirstPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
