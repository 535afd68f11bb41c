#include "host/terminal/terminal_modes.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// How many terminals one process may hold at once.
constexpr size_t MaxTerminals = 4;

// What the signal handlers and the exit hook touch: the terminals held, each put back from
// anywhere with async-signal-safe calls, and the flags the signals raise, which every host
// takes in.
struct SignalState {
  std::array<std::atomic<TerminalModes*>, MaxTerminals> Held{};
  volatile sig_atomic_t BreakSignals = 0;
  volatile sig_atomic_t Resizes = 0;
  volatile sig_atomic_t Resumes = 0;
  // A stop was raised and no continue came: the kernel dropped it (the program leads its
  // session, or its process group has no shell to continue it).
  volatile sig_atomic_t StopRaised = 0;
  int HandlerUsers = 0;
  struct sigaction OurAction {};
  std::array<bool, HandledSignals.size()> Installed{};
  std::array<struct sigaction, HandledSignals.size()> SavedActions{};
};

SignalState Signals;

static_assert(std::atomic<TerminalModes*>::is_always_lock_free, "reached from signal handlers");

void RestoreAll() {
  for (std::atomic<TerminalModes*>& held : Signals.Held)
    if (TerminalModes* modes = held.load()) modes->RestoreNow();
}

void WakeAll() {
  for (std::atomic<TerminalModes*>& held : Signals.Held)
    if (TerminalModes* modes = held.load()) modes->Wake();
}

// The stop's own handler again, for the next one.
void ReinstallStopHandlers() {
  for (size_t stop = 0; stop < HandledSignals.size(); ++stop) {
    if (HandledSignals[stop].Kind == SignalKind::Stop && Signals.Installed[stop])
      sigaction(HandledSignals[stop].Number, &Signals.OurAction, nullptr);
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
        RestoreAll();
        signal(number, SIG_DFL);
        raise(number);
      }
      break;
    case SignalKind::Resize:
      Signals.Resizes = Signals.Resizes + 1;
      break;
    case SignalKind::Stop: {
      RestoreAll();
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
      Signals.Resumes = Signals.Resumes + 1;
      break;
    case SignalKind::Ignore:
      break;
    case SignalKind::Fault:
    case SignalKind::Fatal:
      RestoreAll();
      sigaction(number, &Signals.SavedActions[i], nullptr);
      raise(number);  // delivered with the old action once this handler returns
      break;
  }
  WakeAll();
  errno = savedErrno;
}

void OnExit() {
  RestoreAll();
}

// The handled signals held back in this thread while a string the handlers read changes.
class SignalsHeldBack {
 public:
  SignalsHeldBack() {
    sigset_t held;
    sigemptyset(&held);
    for (const HandledSignal& handled : HandledSignals) sigaddset(&held, handled.Number);
    pthread_sigmask(SIG_BLOCK, &held, &Before_);
  }
  ~SignalsHeldBack() { pthread_sigmask(SIG_SETMASK, &Before_, nullptr); }

 private:
  sigset_t Before_{};
};

}  // namespace

std::string TerminalModes::Adopt(int inputFd, int outputFd) {
  const auto fileOf = [](int fd) {
    struct stat info {};
    fstat(fd, &info);
    return FileId{info.st_dev, info.st_ino};
  };
  const FileId input = fileOf(inputFd), output = fileOf(outputFd);
  size_t place = MaxTerminals;
  for (size_t i = 0; i < MaxTerminals; ++i) {
    const TerminalModes* other = Signals.Held[i].load();
    if (!other) {
      place = std::min(place, i);
    } else if (other->Input_ == input || other->Output_ == output) {
      return "it is already in use by this program";
    }
  }
  if (place == MaxTerminals) return "this program holds too many terminals";
  const bool inputIsTty = isatty(inputFd) != 0;
  termios saved{};
  if (inputIsTty && tcgetattr(inputFd, &saved) != 0)
    return std::string("its modes cannot be read: ") + std::strerror(errno);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
    return std::string("no pipe: ") + std::strerror(errno);
  InputFd_ = inputFd;
  OutputFd_ = outputFd;
  InputIsTty_ = inputIsTty;
  SavedModes_ = saved;
  Input_ = input;
  Output_ = output;
  WakeReadFd_ = wake[0];
  WakeWriteFd_ = wake[1];
  ExtraEnter_ = ExtraRestore_ = {};
  ModesApplied_ = 0;
  AnswerOwed_ = 0;
  BreaksBefore_ = Signals.BreakSignals;
  ResizesSeen_ = Signals.Resizes;
  ResumesSeen_ = Signals.Resumes;
  Place_ = int(place);
  Signals.Held[place].store(this);
  static const bool exitHooked = std::atexit(OnExit) == 0;
  (void)exitHooked;
  return "";
}

void TerminalModes::AddModes(std::string_view enter, std::string_view restore) {
  const SignalsHeldBack heldBack;
  ExtraEnter_ = enter;
  ExtraRestore_ = restore;
}

void TerminalModes::Release() {
  if (Place_ < 0) return;
  UninstallHandlers();
  Signals.Held[size_t(Place_)].store(nullptr);
  Place_ = -1;
  close(WakeReadFd_);
  close(WakeWriteFd_);
  InputFd_ = OutputFd_ = WakeReadFd_ = WakeWriteFd_ = -1;
  InputIsTty_ = false;
  Input_ = Output_ = FileId{};
  // The last terminal let go: the next host starts with no signal raised.
  if (std::none_of(
          Signals.Held.begin(), Signals.Held.end(),
          [](const std::atomic<TerminalModes*>& held) { return held.load() != nullptr; })) {
    Signals.BreakSignals = 0;
    Signals.StopRaised = 0;
  }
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

// Reads the terminal's input until a status answer (ESC [ digit n) has come, or for a while:
// what else came is dropped with the rest of the input. Async-signal-safe.
void TerminalModes::TakeOwedAnswer() const {
  char seen[3] = {};
  for (int waited = 0; waited < OwedAnswerMs;) {
    pollfd in{InputFd_, POLLIN, 0};
    const int ready = poll(&in, 1, 10);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) {
      waited += 10;
      continue;
    }
    char byte;
    if (read(InputFd_, &byte, 1) != 1) return;
    if (byte == 'n' && seen[1] == '\x1b' && seen[2] == '[') return;
    if (byte == 'n' && seen[1] == '[' && seen[2] >= '0' && seen[2] <= '9') return;
    seen[0] = seen[1];
    seen[1] = seen[2];
    seen[2] = byte;
  }
}

void TerminalModes::RestoreNow() {
  if (!ModesApplied_) return;
  ModesApplied_ = 0;
  // The terminal's own modes first: the Linux console's 8-bit mode would draw the CAN below.
  WriteAll(OutputFd_, ExtraRestore_);
  WriteAll(OutputFd_, RestoreModes);
  if (!InputIsTty_) return;
  if (AnswerOwed_) TakeOwedAnswer();
  AnswerOwed_ = 0;
  tcsetattr(InputFd_, TCSANOW, &SavedModes_);
  // What was typed or pasted for the program is not the shell's to read.
  tcflush(InputFd_, TCIFLUSH);
}

bool TerminalModes::Apply() {
  if (InputIsTty_) {
    termios raw = SavedModes_;
    // Every byte as typed: no echo, no line editing, no signals from Ctrl+C, Ctrl+Z or
    // Ctrl+\ (they are keys), no flow control, no CR/NL translation either way.
    raw.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~tcflag_t(OPOST);
    raw.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(InputFd_, TCSANOW, &raw) != 0) return false;
  }
  ModesApplied_ = 1;
  return WriteAll(OutputFd_, EnterModes) && WriteAll(OutputFd_, ExtraEnter_);
}

void TerminalModes::InstallHandlers() {
  if (HandlersWanted_) return;
  HandlersWanted_ = true;
  if (Signals.HandlerUsers++ > 0) return;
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

void TerminalModes::UninstallHandlers() {
  if (!HandlersWanted_) return;
  HandlersWanted_ = false;
  if (--Signals.HandlerUsers > 0) return;
  for (size_t i = 0; i < HandledSignals.size(); ++i) {
    if (!Signals.Installed[i]) continue;
    sigaction(HandledSignals[i].Number, &Signals.SavedActions[i], nullptr);
    Signals.Installed[i] = false;
  }
}

void TerminalModes::Wake() const {
  const char byte = 0;
  if (write(WakeWriteFd_, &byte, 1) < 0) {
    // the pipe is full: a wake-up is already waiting
  }
}

void TerminalModes::DrainWake() {
  char drain[64];
  while (read(WakeReadFd_, drain, sizeof drain) > 0) {
  }
}

int TerminalModes::BreakSignalCount() const {
  return Signals.BreakSignals - BreaksBefore_;
}

Relayouts TerminalModes::TakeRelayouts() {
  // The handler's stop has been acted on before any code of ours runs again: still raised,
  // it was dropped, and the terminal is taken back as after a continue.
  if (Signals.StopRaised) {
    Signals.StopRaised = 0;
    ReinstallStopHandlers();
    Signals.Resumes = Signals.Resumes + 1;
  }
  const int resizes = Signals.Resizes, resumes = Signals.Resumes;
  const Relayouts taken{resizes != ResizesSeen_, resumes != ResumesSeen_};
  ResizesSeen_ = resizes;
  ResumesSeen_ = resumes;
  // A terminal given back is the shell's, whatever another host's handlers still catch.
  return HandlersWanted_ ? taken : Relayouts{};
}

}  // namespace host::terminal
