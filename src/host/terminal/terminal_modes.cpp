#include "host/terminal/terminal_modes.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

namespace host::terminal {
namespace {

// xterm's sequences, which the terminals in use understand: the alternate screen, the
// cursor hidden, autowrap off (a glyph in the last column must not scroll the screen).
constexpr std::string_view EnterModes = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
// CAN first ends a sequence a frame may have left half written; a frame's synchronized update
// ends with it.
constexpr std::string_view RestoreModes = "\x18\x1b[?2026l\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

// A write blocked by a non-blocking terminal waits this long for room before it gives up.
constexpr int OutputStallMs = 1000;
// A status answer still owed when the terminal is put back is waited for this long, so it
// does not land in the shell's input.
constexpr int OwedAnswerMs = 200;

enum class SignalKind {
  Break,   // raises the break; a second one before the program ends ends it at once
  Resize,  // the terminal changed size: lay out and redraw
  Stop,    // a stop from outside (kill -TSTP): put the terminal back, then stop
  Resume,  // continued after a stop: take the terminal back and redraw
  Ignore,  // a closed output reports as a failed write, not as death
  Fault,   // the program crashed: put the terminal back, then let the fault take its course
  Fatal,   // any other signal that ends a process (SIGQUIT, a timer, a limit): the same
};

struct HandledSignal {
  int Number;
  SignalKind Kind;
};

constexpr std::array<HandledSignal, 23> HandledSignals = {{
    {SIGINT, SignalKind::Break},
    {SIGTERM, SignalKind::Break},
    {SIGHUP, SignalKind::Break},
    {SIGWINCH, SignalKind::Resize},
    {SIGTSTP, SignalKind::Stop},
    {SIGCONT, SignalKind::Resume},
    {SIGPIPE, SignalKind::Ignore},
    {SIGSEGV, SignalKind::Fault},
    {SIGBUS, SignalKind::Fault},
    {SIGFPE, SignalKind::Fault},
    {SIGILL, SignalKind::Fault},
    {SIGABRT, SignalKind::Fault},
    {SIGSYS, SignalKind::Fault},
    // Ctrl+\ is a key here, but kill -QUIT still arrives.
    {SIGQUIT, SignalKind::Fatal},
    {SIGUSR1, SignalKind::Fatal},
    {SIGUSR2, SignalKind::Fatal},
    {SIGALRM, SignalKind::Fatal},
    {SIGVTALRM, SignalKind::Fatal},
    {SIGPROF, SignalKind::Fatal},
    {SIGXCPU, SignalKind::Fatal},
    {SIGXFSZ, SignalKind::Fatal},
    {SIGIO, SignalKind::Fatal},
    {SIGPWR, SignalKind::Fatal},
}};

// What the signal handlers and the exit hook touch: enough to put the terminal back from
// anywhere with async-signal-safe calls, and the flags they raise.
struct SignalState {
  volatile sig_atomic_t ModesApplied = 0;
  int InputFd = -1;
  int OutputFd = -1;
  bool InputIsTty = false;
  termios SavedModes{};
  int WakeReadFd = -1;
  int WakeWriteFd = -1;
  std::string_view ExtraEnter{};
  std::string_view ExtraRestore{};
  volatile sig_atomic_t BreakSignals = 0;
  volatile sig_atomic_t Resized = 0;
  volatile sig_atomic_t Resumed = 0;
  // A stop was raised and no continue came: the kernel dropped it (the program leads its
  // session, or its process group has no shell to continue it).
  volatile sig_atomic_t StopRaised = 0;
  volatile sig_atomic_t AnswerOwed = 0;
  struct sigaction OurAction {};
  std::array<bool, HandledSignals.size()> Installed{};
  std::array<struct sigaction, HandledSignals.size()> SavedActions{};
};

SignalState Signals;

void Wake() {
  const char byte = 0;
  if (write(Signals.WakeWriteFd, &byte, 1) < 0) {
    // the pipe is full: a wake-up is already waiting
  }
}

// The stop's own handler again, for the next one.
void ReinstallStopHandlers() {
  for (size_t stop = 0; stop < HandledSignals.size(); ++stop) {
    if (HandledSignals[stop].Kind == SignalKind::Stop && Signals.Installed[stop])
      sigaction(HandledSignals[stop].Number, &Signals.OurAction, nullptr);
  }
}

// Reads the terminal's input until a status answer (ESC [ digit n) has come, or for a while:
// what else came is dropped with the rest of the input. Async-signal-safe.
void TakeOwedAnswer() {
  char seen[3] = {};
  for (int waited = 0; waited < OwedAnswerMs;) {
    pollfd in{Signals.InputFd, POLLIN, 0};
    const int ready = poll(&in, 1, 10);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) {
      waited += 10;
      continue;
    }
    char byte;
    if (read(Signals.InputFd, &byte, 1) != 1) return;
    if (byte == 'n' && seen[1] == '\x1b' && seen[2] == '[') return;
    if (byte == 'n' && seen[1] == '[' && seen[2] >= '0' && seen[2] <= '9') return;
    seen[0] = seen[1];
    seen[1] = seen[2];
    seen[2] = byte;
  }
}

void OnSignal(int number) {
  const int savedErrno = errno;
  size_t i = 0;
  while (i < HandledSignals.size() && HandledSignals[i].Number != number) ++i;
  if (i == HandledSignals.size()) return;
  switch (HandledSignals[i].Kind) {
    case SignalKind::Break:
      Signals.BreakSignals = Signals.BreakSignals + 1;
      if (Signals.BreakSignals > 1) {
        // The first one did not end the program: end it now, as the signal would have.
        RestoreModesNow();
        signal(number, SIG_DFL);
        raise(number);
      }
      break;
    case SignalKind::Resize:
      Signals.Resized = 1;
      break;
    case SignalKind::Stop: {
      RestoreModesNow();
      struct sigaction stop {};
      stop.sa_handler = SIG_DFL;
      sigemptyset(&stop.sa_mask);
      sigaction(number, &stop, nullptr);
      Signals.StopRaised = 1;
      raise(number);  // stops the process once this handler returns, or is dropped
      break;
    }
    case SignalKind::Resume:
      ReinstallStopHandlers();
      Signals.StopRaised = 0;
      Signals.Resumed = 1;
      break;
    case SignalKind::Ignore:
      break;
    case SignalKind::Fault:
    case SignalKind::Fatal:
      RestoreModesNow();
      sigaction(number, &Signals.SavedActions[i], nullptr);
      raise(number);  // delivered with the old action once this handler returns
      break;
  }
  Wake();
  errno = savedErrno;
}

void OnExit() {
  RestoreModesNow();
}

}  // namespace

void AdoptTerminal(int inputFd, int outputFd, bool inputIsTty, const termios& savedModes,
                   int wakeReadFd, int wakeWriteFd) {
  Signals.InputFd = inputFd;
  Signals.OutputFd = outputFd;
  Signals.InputIsTty = inputIsTty;
  Signals.SavedModes = savedModes;
  Signals.WakeReadFd = wakeReadFd;
  Signals.WakeWriteFd = wakeWriteFd;
  Signals.ExtraEnter = {};
  Signals.ExtraRestore = {};
  static const bool exitHooked = std::atexit(OnExit) == 0;
  (void)exitHooked;
}

void AddModes(std::string_view enter, std::string_view restore) {
  Signals.ExtraEnter = enter;
  Signals.ExtraRestore = restore;
}

void ReleaseTerminal() {
  close(Signals.WakeReadFd);
  close(Signals.WakeWriteFd);
  Signals.InputFd = Signals.OutputFd = Signals.WakeReadFd = Signals.WakeWriteFd = -1;
  Signals.InputIsTty = false;
  Signals.BreakSignals = 0;
  Signals.Resized = 0;
  Signals.Resumed = 0;
  Signals.StopRaised = 0;
  Signals.AnswerOwed = 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n > 0) {
      data += n;
      left -= static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Someone made the terminal non-blocking: wait for room.
      pollfd room{fd, POLLOUT, 0};
      if (poll(&room, 1, OutputStallMs) <= 0) return false;
    } else {
      return false;
    }
  }
  return true;
}

void RestoreModesNow() {
  if (!Signals.ModesApplied) return;
  Signals.ModesApplied = 0;
  // The terminal's own modes first: the Linux console's 8-bit mode would draw the CAN below.
  WriteAll(Signals.OutputFd, Signals.ExtraRestore);
  WriteAll(Signals.OutputFd, RestoreModes);
  if (!Signals.InputIsTty) return;
  if (Signals.AnswerOwed) TakeOwedAnswer();
  Signals.AnswerOwed = 0;
  tcsetattr(Signals.InputFd, TCSANOW, &Signals.SavedModes);
  // What was typed or pasted for the program is not the shell's to read.
  tcflush(Signals.InputFd, TCIFLUSH);
}

void SetStatusAnswerOwed(bool owed) {
  Signals.AnswerOwed = owed ? 1 : 0;
}

bool ApplyModes() {
  if (Signals.InputIsTty) {
    termios raw = Signals.SavedModes;
    // Every byte as typed: no echo, no line editing, no signals from Ctrl+C, Ctrl+Z or
    // Ctrl+\ (they are keys), no flow control, no CR/NL translation either way.
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(Signals.InputFd, TCSANOW, &raw) != 0) return false;
  }
  Signals.ModesApplied = 1;
  return WriteAll(Signals.OutputFd, EnterModes) && WriteAll(Signals.OutputFd, Signals.ExtraEnter);
}

void InstallHandlers() {
  Signals.OurAction.sa_handler = OnSignal;
  sigemptyset(&Signals.OurAction.sa_mask);
  Signals.OurAction.sa_flags = SA_RESTART;
  for (size_t i = 0; i < HandledSignals.size(); ++i) {
    const int number = HandledSignals[i].Number;
    struct sigaction old {};
    sigaction(number, nullptr, &old);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    const SignalKind kind = HandledSignals[i].Kind;
    if ((kind == SignalKind::Break || kind == SignalKind::Fatal || kind == SignalKind::Stop) &&
        old.sa_handler == SIG_IGN)
      continue;
    struct sigaction action = Signals.OurAction;
    if (kind == SignalKind::Ignore) action.sa_handler = SIG_IGN;
    if (sigaction(number, &action, &Signals.SavedActions[i]) == 0) Signals.Installed[i] = true;
  }
}

void UninstallHandlers() {
  for (size_t i = 0; i < HandledSignals.size(); ++i) {
    if (!Signals.Installed[i]) continue;
    sigaction(HandledSignals[i].Number, &Signals.SavedActions[i], nullptr);
    Signals.Installed[i] = false;
  }
}

int WakeFd() {
  return Signals.WakeReadFd;
}

void DrainWake() {
  char drain[64];
  while (read(Signals.WakeReadFd, drain, sizeof drain) > 0) {
  }
}

int BreakSignalCount() {
  return Signals.BreakSignals;
}

Relayouts TakeRelayouts() {
  // The handler's stop has been acted on before any code of ours runs again: still raised,
  // it was dropped, and the terminal is taken back as after a continue.
  if (Signals.StopRaised) {
    Signals.StopRaised = 0;
    ReinstallStopHandlers();
    Signals.Resumed = 1;
  }
  Relayouts taken{Signals.Resized != 0, Signals.Resumed != 0};
  if (taken.Resized) Signals.Resized = 0;
  if (taken.Resumed) Signals.Resumed = 0;
  return taken;
}

}  // namespace host::terminal
