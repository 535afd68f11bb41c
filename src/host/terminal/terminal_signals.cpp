#include "host/terminal/terminal_signals.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "host/terminal/terminal_modes.h"

namespace host::terminal {
namespace {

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

// What the signal handlers and the exit hook touch: the terminals held, each put back from
// anywhere with async-signal-safe calls, and the flags the signals raise, which every host
// takes in.
struct SignalState {
  std::array<std::atomic<TerminalModes*>, size_t(MaxTerminals)> Held{};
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

}  // namespace

int HoldTerminal(TerminalModes& modes) {
  for (size_t place = 0; place < Signals.Held.size(); ++place) {
    if (Signals.Held[place].load()) continue;
    Signals.Held[place].store(&modes);
    static const bool exitHooked = std::atexit(OnExit) == 0;
    (void)exitHooked;
    return int(place);
  }
  return -1;
}

void LetGoTerminal(int place) {
  Signals.Held[size_t(place)].store(nullptr);
  for (const std::atomic<TerminalModes*>& held : Signals.Held)
    if (held.load()) return;
  Signals.BreakSignals = 0;
  Signals.StopRaised = 0;
}

const TerminalModes* HeldTerminal(int place) {
  return Signals.Held[size_t(place)].load();
}

void WantHandlers() {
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

void DropHandlers() {
  if (--Signals.HandlerUsers > 0) return;
  for (size_t i = 0; i < HandledSignals.size(); ++i) {
    if (!Signals.Installed[i]) continue;
    sigaction(HandledSignals[i].Number, &Signals.SavedActions[i], nullptr);
    Signals.Installed[i] = false;
  }
}

RaisedSignals Raised() {
  return RaisedSignals{Signals.BreakSignals, Signals.Resizes, Signals.Resumes};
}

void TakeDroppedStop() {
  if (!Signals.StopRaised) return;
  Signals.StopRaised = 0;
  ReinstallStopHandlers();
  Signals.Resumes = Signals.Resumes + 1;
}

sigset_t HandledSignalSet() {
  sigset_t handled;
  sigemptyset(&handled);
  for (const HandledSignal& signal : HandledSignals) sigaddset(&handled, signal.Number);
  return handled;
}

}  // namespace host::terminal
