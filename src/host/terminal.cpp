#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/clock.h"
#include "host/terminal_keys.h"
#include "host/terminal_modes.h"
#include "host/terminal_output.h"

namespace host {
namespace {

using namespace terminal;

struct TerminalState {
  bool Open = false;
  TerminalOptions Options{};
  int BreakSignalsTaken = 0;
  bool InputEnded = false;
  bool OutputFailed = false;
  bool EndReported = false;
  bool Held = false;  // a present waits for NextWriteUs
  uint64_t NextWriteUs = 0;
  bool Restored = false;
};

TerminalState State;

void Write(std::string_view bytes) {
  if (State.Restored || State.OutputFailed || bytes.empty()) return;
  if (!WriteAll(State.Options.OutputFd, bytes)) State.OutputFailed = true;
}

// Writes what the program presented last, as one write.
void Draw() {
  State.Held = false;
  if (!GridFits()) return;  // the whole grid is drawn once it fits
  const std::string_view frame = TakeFrame();
  const uint64_t startUs = MonotonicNowUs();
  Write(frame);
  // A terminal that takes longer to read a frame than the interval sets the pace itself.
  const uint64_t tookUs = MonotonicNowUs() - startUs;
  State.NextWriteUs = startUs + std::max(State.Options.MinPresentIntervalUs, tookUs);
}

// Reads the terminal's size, centres the grid on it and repaints (or asks for more room).
void Relayout() {
  winsize size{};
  int columns = screen::Columns;
  int rows = screen::Rows;
  if ((ioctl(State.Options.OutputFd, TIOCGWINSZ, &size) == 0 ||
       ioctl(State.Options.InputFd, TIOCGWINSZ, &size) == 0) &&
      size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (!LayOut(columns, rows)) {
    Write(NoticeBytes());
  } else if (HaveWantedScreen()) {
    Draw();
  }
}

void ServiceSignals() {
  const Relayouts taken = TakeRelayouts();
  if (!taken.Resumed && !taken.Resized) return;
  if (taken.Resumed && !ApplyModes()) State.OutputFailed = true;
  Relayout();
}

// Waits up to waitUs for input or a signal and takes in what came.
void PumpInput(uint64_t waitUs) {
  pollfd fds[2] = {{State.InputEnded ? -1 : State.Options.InputFd, POLLIN, 0},
                   {WakeFd(), POLLIN, 0}};
  const timespec timeout{time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
  if (ppoll(fds, 2, &timeout, nullptr) <= 0) return;
  if (fds[1].revents & POLLIN) DrainWake();
  if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !ReadKeys(State.Options.InputFd))
    State.InputEnded = true;
  if (fds[0].revents & POLLNVAL) State.InputEnded = true;
}

bool TakeKey(Key& key) {
  if (BreakSignalCount() > State.BreakSignalsTaken) {
    ++State.BreakSignalsTaken;
    key = Key{0, 0, true};
    return true;
  }
  if (TakeQueuedKey(key)) return true;
  // A terminal that is gone ends the program like a closed window, once.
  if ((State.InputEnded || State.OutputFailed) && !State.EndReported) {
    State.EndReported = true;
    key = Key{0, 0, true};
    return true;
  }
  return false;
}

class TerminalHost final : public Host {
 public:
  ~TerminalHost() override {
    Restore("");
    CloseKeys();
    ReleaseTerminal();
    ResetOutput();
    State = TerminalState{};
  }

  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    if (State.Restored) return false;
    ServiceSignals();
    if (!WantScreen(cells, palette)) return State.Held;
    if (WantedScreenShown()) {
      State.Held = false;
      return false;
    }
    if (MonotonicNowUs() >= State.NextWriteUs) {
      Draw();
    } else {
      State.Held = true;
    }
    return true;
  }

  bool PollKey(Key& key, int waitMs) override {
    uint64_t now = MonotonicNowUs();
    const uint64_t until = now + uint64_t(std::max(waitMs, 0)) * 1000;
    uint64_t waitUs = 0;
    for (;;) {
      PumpInput(waitUs);
      ServiceSignals();
      now = MonotonicNowUs();
      if (State.Held && now >= State.NextWriteUs) Draw();
      if (KeysDeadlineUs() != 0 && now >= KeysDeadlineUs()) ResolveKeys();
      if (TakeKey(key)) return true;
      if (now >= until) return false;
      uint64_t wakeUs = until;
      if (State.Held) wakeUs = std::min(wakeUs, State.NextWriteUs);
      if (KeysDeadlineUs() != 0) wakeUs = std::min(wakeUs, KeysDeadlineUs());
      waitUs = wakeUs > now ? wakeUs - now : 0;
    }
  }

  bool BreakWaiting() override {
    PumpInput(0);
    return BreakSignalCount() > State.BreakSignalsTaken || BreakQueued() ||
           ((State.InputEnded || State.OutputFailed) && !State.EndReported);
  }

  uint64_t NowUs() override { return MonotonicNowUs(); }

  void SleepUntilUs(uint64_t deadlineUs) override {
    if (State.Held && State.NextWriteUs < deadlineUs) {
      SleepUntilMonotonicUs(State.NextWriteUs);
      Draw();
    }
    SleepUntilMonotonicUs(deadlineUs);
  }

  void Bell() override { Write("\a"); }

  void Restore(std::string_view reportLine) override {
    if (State.Restored) return;
    State.Restored = true;
    RestoreModesNow();
    UninstallHandlers();
    if (!reportLine.empty()) WriteAll(STDERR_FILENO, std::string(reportLine) + "\n");
  }
};

bool Fail(const std::string& reason) {
  std::fprintf(stderr, "kov0793: cannot use the terminal: %s\n", reason.c_str());
  return false;
}

bool CheckFd(int fd, const char* role) {
  if (fcntl(fd, F_GETFL) >= 0) return true;
  return Fail(std::string(role) + " (fd " + std::to_string(fd) + "): " + std::strerror(errno));
}

}  // namespace

std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options) {
  if (State.Open) {
    Fail("it is already in use by this program");
    return nullptr;
  }
  if (!CheckFd(options.InputFd, "input") || !CheckFd(options.OutputFd, "output")) return nullptr;
  const bool inputIsTty = isatty(options.InputFd) != 0;
  termios saved{};
  if (inputIsTty && tcgetattr(options.InputFd, &saved) != 0) {
    Fail(std::string("its modes cannot be read: ") + std::strerror(errno));
    return nullptr;
  }
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    Fail(std::string("no pipe: ") + std::strerror(errno));
    return nullptr;
  }
  if (!OpenKeys(std::getenv("TERM"))) {
    close(wake[0]);
    close(wake[1]);
    Fail("the key decoder does not start");
    return nullptr;
  }

  State = TerminalState{};
  State.Open = true;
  State.Options = options;
  ResetOutput();
  AdoptTerminal(options.InputFd, options.OutputFd, inputIsTty, saved, wake[0], wake[1]);
  auto host = std::make_unique<TerminalHost>();
  InstallHandlers();
  if (!ApplyModes()) {
    const int error = errno;
    host.reset();
    Fail(std::string("its modes cannot be set: ") + std::strerror(error));
    return nullptr;
  }
  Relayout();
  return host;
}

std::unique_ptr<Host> OpenTerminalHost() {
  return OpenTerminalHost(TerminalOptions{});
}

}  // namespace host
