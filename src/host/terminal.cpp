#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <termkey.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "host/clock.h"
#include "host/cp437.h"
#include "screen/keys.h"

namespace host {
namespace {

namespace keys = screen::keys;

// xterm's sequences, which the terminals in use understand: the alternate screen, the
// cursor hidden, autowrap off (a glyph in the last column must not scroll the screen).
constexpr std::string_view EnterModes = "\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
constexpr std::string_view RestoreModes = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view ClearAll = "\x1b[0m\x1b[2J";

constexpr std::string_view EnlargeNotice = "Please enlarge the terminal to 80 x 25";

// libtermkey's buffer holds the bytes read until they form keys; 4 KiB takes a paste whole.
constexpr size_t KeyBufferBytes = 4096;
// A write blocked by a non-blocking terminal waits this long for room before it gives up.
constexpr int OutputStallMs = 1000;

enum class SignalKind {
  Break,   // raises the break; a second one before the program ends ends it at once
  Resize,  // the terminal changed size: lay out and redraw
  Resume,  // continued after a stop: the shell may have reset the terminal
  Ignore,  // a closed output reports as a failed write, not as death
  Fault,   // the program crashed: put the terminal back, then let the fault take its course
  Fatal,   // any other signal that ends a process (SIGQUIT, a timer, a limit): the same
};

struct HandledSignal {
  int Number;
  SignalKind Kind;
};

constexpr std::array<HandledSignal, 22> HandledSignals = {{
    {SIGINT, SignalKind::Break},
    {SIGTERM, SignalKind::Break},
    {SIGHUP, SignalKind::Break},
    {SIGWINCH, SignalKind::Resize},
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
  int WakeReadFd = -1;  // a self-pipe: a signal wakes the key wait
  int WakeWriteFd = -1;
  volatile sig_atomic_t BreakSignals = 0;
  volatile sig_atomic_t Resized = 0;
  volatile sig_atomic_t Resumed = 0;
  std::array<bool, HandledSignals.size()> Installed{};
  std::array<struct sigaction, HandledSignals.size()> SavedActions{};
};

SignalState Signals;

// The palette's RGB for each of the 16 text colours, 8 bits a component.
using Colours = std::array<uint32_t, 16>;

// A cell as the terminal shows it.
struct Look {
  char32_t Glyph = U' ';
  uint8_t Code = ' ';
  uint32_t Foreground = 0;
  uint32_t Background = 0;
  bool Blink = false;
};

struct TerminalState {
  bool Open = false;
  TerminalOptions Options{};
  TermKey* Keys = nullptr;
  std::deque<Key> Queue{};
  int BreakSignalsTaken = 0;
  bool InputEnded = false;
  bool OutputFailed = false;
  bool EndReported = false;
  uint64_t EscapeDeadlineUs = 0;  // a lone Esc resolves then; 0 when none is waiting
  // What the program presented last, and what the terminal shows.
  std::array<uint8_t, screen::ScreenBytes> WantCells{};
  screen::Palette WantPalette{};
  bool HaveWant = false;
  std::array<uint8_t, screen::ScreenBytes> ShownCells{};
  screen::Palette ShownPalette{};
  bool ShownValid = false;  // false: the next draw repaints everything
  bool Held = false;        // a present waits for NextWriteUs
  uint64_t NextWriteUs = 0;
  // The terminal's size and the grid's place on it (0-based offsets).
  int Columns = screen::Columns;
  int Rows = screen::Rows;
  int OriginColumn = 0;
  int OriginRow = 0;
  bool TooSmall = false;
  // The pen and cursor our output left on the terminal; row 0 is an unknown position.
  bool PenKnown = false;
  uint32_t PenForeground = 0;
  uint32_t PenBackground = 0;
  bool PenBlink = false;
  int CursorRow = 0;
  int CursorColumn = 0;
  std::string Out{};
  bool Restored = false;
};

TerminalState State;

// --- Async-signal-safe: called from signal handlers and the exit hook too.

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
  WriteAll(Signals.OutputFd, RestoreModes);
  if (Signals.InputIsTty) tcsetattr(Signals.InputFd, TCSANOW, &Signals.SavedModes);
}

void Wake() {
  const char byte = 0;
  if (write(Signals.WakeWriteFd, &byte, 1) < 0) {
    // the pipe is full: a wake-up is already waiting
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
    case SignalKind::Resume:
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

// --- Modes and signals.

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
  return WriteAll(Signals.OutputFd, EnterModes);
}

void InstallHandlers() {
  for (size_t i = 0; i < HandledSignals.size(); ++i) {
    const int number = HandledSignals[i].Number;
    struct sigaction old {};
    sigaction(number, nullptr, &old);
    // A signal the caller ignores (nohup, a background job) stays ignored.
    const SignalKind kind = HandledSignals[i].Kind;
    if ((kind == SignalKind::Break || kind == SignalKind::Fatal) && old.sa_handler == SIG_IGN)
      continue;
    struct sigaction action {};
    action.sa_handler = HandledSignals[i].Kind == SignalKind::Ignore ? SIG_IGN : OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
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

// --- Output.

void Write(std::string_view bytes) {
  if (State.Restored || State.OutputFailed || bytes.empty()) return;
  if (!WriteAll(State.Options.OutputFd, bytes)) State.OutputFailed = true;
}

void AppendNumber(int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  State.Out.append(digits, end);
}

int DigitCount(int value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

void AppendRgb(int selector, uint32_t rgb) {
  AppendNumber(selector);
  State.Out += ";2;";
  AppendNumber(int(rgb >> 16));
  State.Out += ';';
  AppendNumber(int((rgb >> 8) & 0xFF));
  State.Out += ';';
  AppendNumber(int(rgb & 0xFF));
}

void ForgetPenAndCursor() {
  State.PenKnown = false;
  State.CursorRow = 0;
  State.CursorColumn = 0;
}

Colours ColoursOf(const screen::Palette& palette) {
  Colours colours{};
  for (int colour = 0; colour < 16; ++colour) {
    const int entry = screen::PaletteEntryOf(colour) * 3;
    colours[colour] = uint32_t(screen::Component8(palette[entry])) << 16 |
                      uint32_t(screen::Component8(palette[entry + 1])) << 8 |
                      screen::Component8(palette[entry + 2]);
  }
  return colours;
}

Look LookOf(const std::array<uint8_t, screen::ScreenBytes>& cells, int offset,
            const Colours& colours) {
  const uint8_t code = cells[offset];
  const uint8_t attr = cells[offset + 1];
  return Look{Cp437ToUnicode(code), code, colours[attr & 15], colours[(attr >> 4) & 7],
              (attr & 0x80) != 0};
}

bool IsBlank(const Look& look) {
  return look.Glyph == U' ';
}

bool SameOnScreen(const Look& a, const Look& b) {
  if (a.Glyph != b.Glyph || a.Background != b.Background) return false;
  // A blank shows only its background.
  return IsBlank(a) || (a.Foreground == b.Foreground && a.Blink == b.Blink);
}

bool PenFits(const Look& look) {
  return State.PenKnown && look.Background == State.PenBackground &&
         (IsBlank(look) ||
          (look.Foreground == State.PenForeground && look.Blink == State.PenBlink));
}

void AppendPen(const Look& look) {
  if (PenFits(look)) return;
  std::string& out = State.Out;
  out += "\x1b[";
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  const bool known = State.PenKnown;
  if (!known) {
    separate();
    out += '0';
    State.PenBlink = false;
  }
  if (!known || (!IsBlank(look) && look.Foreground != State.PenForeground)) {
    separate();
    AppendRgb(38, look.Foreground);
    State.PenForeground = look.Foreground;
  }
  if (!known || look.Background != State.PenBackground) {
    separate();
    AppendRgb(48, look.Background);
    State.PenBackground = look.Background;
  }
  if (!IsBlank(look) && look.Blink != State.PenBlink) {
    separate();
    out += look.Blink ? "5" : "25";
    State.PenBlink = look.Blink;
  }
  out += 'm';
  State.PenKnown = true;
}

void AppendCell(const Look& look) {
  AppendPen(look);
  State.Out += Cp437ToUtf8(look.Code);
  // Autowrap is off: after the last column the cursor stays put.
  if (State.CursorColumn < State.Columns) {
    ++State.CursorColumn;
  } else {
    State.CursorRow = 0;
    State.CursorColumn = 0;
  }
}

// Puts the cursor on a grid cell. Along a row it skips forward, or writes the unchanged cells
// in between again when that is shorter.
void GoTo(int column, int row, const Colours& colours) {
  const int termRow = State.OriginRow + row;
  const int termColumn = State.OriginColumn + column;
  if (State.CursorRow == termRow && State.CursorColumn == termColumn) return;
  if (State.CursorRow == termRow && State.CursorColumn > 0 && State.CursorColumn < termColumn) {
    const int gap = termColumn - State.CursorColumn;
    const int skipBytes = gap == 1 ? 3 : 3 + DigitCount(gap);
    int rewriteBytes = 0;
    bool rewrite = true;
    for (int c = column - gap; c < column && rewrite; ++c) {
      const Look look = LookOf(State.WantCells, screen::CellOffset(c, row), colours);
      rewrite = PenFits(look);
      rewriteBytes += int(Cp437ToUtf8(look.Code).size());
    }
    if (rewrite && rewriteBytes <= skipBytes) {
      for (int c = column - gap; c < column; ++c)
        AppendCell(LookOf(State.WantCells, screen::CellOffset(c, row), colours));
      return;
    }
    State.Out += "\x1b[";
    if (gap > 1) AppendNumber(gap);
    State.Out += 'C';
  } else {
    State.Out += "\x1b[";
    AppendNumber(termRow);
    if (termColumn > 1) {
      State.Out += ';';
      AppendNumber(termColumn);
    }
    State.Out += 'H';
    State.CursorRow = termRow;
  }
  State.CursorColumn = termColumn;
}

void AppendChanges(bool all) {
  const Colours want = ColoursOf(State.WantPalette);
  const Colours shown = ColoursOf(State.ShownPalette);
  for (int row = 1; row <= screen::Rows; ++row) {
    for (int column = 1; column <= screen::Columns; ++column) {
      const int offset = screen::CellOffset(column, row);
      const Look look = LookOf(State.WantCells, offset, want);
      if (!all && SameOnScreen(look, LookOf(State.ShownCells, offset, shown))) continue;
      GoTo(column, row, want);
      AppendCell(look);
    }
  }
}

// Writes what the program presented last, as one write.
void Draw() {
  State.Held = false;
  if (State.TooSmall) return;  // ShownValid stays false: all is drawn once it fits
  State.Out.clear();
  const bool all = !State.ShownValid;
  if (all) {
    State.Out += ClearAll;
    ForgetPenAndCursor();
  }
  AppendChanges(all);
  State.ShownCells = State.WantCells;
  State.ShownPalette = State.WantPalette;
  State.ShownValid = true;
  const uint64_t startUs = MonotonicNowUs();
  Write(State.Out);
  // A terminal that takes longer to read a frame than the interval sets the pace itself.
  const uint64_t tookUs = MonotonicNowUs() - startUs;
  State.NextWriteUs = startUs + std::max(State.Options.MinPresentIntervalUs, tookUs);
}

void ShowNotice() {
  std::string text(EnlargeNotice);
  text += " (it is " + std::to_string(State.Columns) + " x " + std::to_string(State.Rows) + ")";
  text.resize(std::min(text.size(), size_t(State.Columns)));
  State.Out.assign(ClearAll);
  State.Out += "\x1b[";
  AppendNumber((State.Rows + 1) / 2);
  State.Out += ';';
  AppendNumber((State.Columns - int(text.size())) / 2 + 1);
  State.Out += 'H';
  State.Out += text;
  ForgetPenAndCursor();
  Write(State.Out);
}

// Reads the terminal's size, centres the grid on it and repaints (or asks for more room).
void Relayout() {
  winsize size{};
  State.Columns = screen::Columns;
  State.Rows = screen::Rows;
  if ((ioctl(State.Options.OutputFd, TIOCGWINSZ, &size) == 0 ||
       ioctl(State.Options.InputFd, TIOCGWINSZ, &size) == 0) &&
      size.ws_col > 0 && size.ws_row > 0) {
    State.Columns = size.ws_col;
    State.Rows = size.ws_row;
  }
  State.TooSmall = State.Columns < screen::Columns || State.Rows < screen::Rows;
  State.OriginColumn = State.TooSmall ? 0 : (State.Columns - screen::Columns) / 2;
  State.OriginRow = State.TooSmall ? 0 : (State.Rows - screen::Rows) / 2;
  State.ShownValid = false;
  if (State.TooSmall) {
    ShowNotice();
  } else if (State.HaveWant) {
    Draw();
  }
}

void ServiceSignals() {
  const bool resumed = Signals.Resumed != 0;
  const bool resized = Signals.Resized != 0;
  if (!resumed && !resized) return;
  Signals.Resumed = 0;
  Signals.Resized = 0;
  if (resumed && !ApplyModes()) State.OutputFailed = true;
  Relayout();
}

// --- Keys.

// Ctrl and plain characters as the PC's keyboard service codes them.
std::optional<Key> PcKeyOfCharacter(long c, bool ctrl) {
  if (ctrl) {
    if (c == 'c' || c == 'C') return Key{0, 0, true};  // the break key
    if (c >= 'a' && c <= 'z') return Key{keys::CtrlOf(char(c))};
    if (c >= 'A' && c <= 'Z') return Key{keys::CtrlOf(char(c - 'A' + 'a'))};
    if (c >= '[' && c <= '_') return Key{keys::CtrlOf(char(c))};  // Ctrl+[ \ ] ^ _: 27-31
    if (c == ' ') return Key{0, keys::CtrlTwo};  // NUL, typed as Ctrl+Space or Ctrl+2
    return std::nullopt;
  }
  const int code = c < 0x80 ? int(c) : UnicodeToCp437(char32_t(c));
  if (code <= 0) return std::nullopt;  // no code page 437 character
  return Key{uint8_t(code)};
}

std::optional<Key> PcKeyOfSymbol(TermKeySym sym, bool shift) {
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return Key{keys::Backspace};
    case TERMKEY_SYM_TAB:
      return shift ? Key{0, keys::ShiftTab} : Key{keys::Tab};
    case TERMKEY_SYM_ENTER:
      return Key{keys::Enter};
    case TERMKEY_SYM_ESCAPE:
      return Key{keys::Esc};
    case TERMKEY_SYM_UP:
      return Key{0, keys::Up};
    case TERMKEY_SYM_DOWN:
      return Key{0, keys::Down};
    case TERMKEY_SYM_LEFT:
      return Key{0, keys::Left};
    case TERMKEY_SYM_RIGHT:
      return Key{0, keys::Right};
    case TERMKEY_SYM_PAGEUP:
      return Key{0, keys::PgUp};
    case TERMKEY_SYM_PAGEDOWN:
      return Key{0, keys::PgDn};
    // xterm's terminal description names ESC [1~ and ESC [4~ (Home and End on the Linux
    // console, tmux and screen) Find and Select.
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      return Key{0, keys::Home};
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return Key{0, keys::End};
    case TERMKEY_SYM_BEGIN:  // the keypad's middle key
      return Key{0, keys::KeypadCentre};
    case TERMKEY_SYM_INSERT:
      return Key{0, keys::Insert};
    case TERMKEY_SYM_DELETE:
      return Key{0, keys::Delete};
    default:
      return std::nullopt;
  }
}

// Terminals send Alt+key as Esc and the key, and an Esc typed just before a key looks the
// same: both are passed on, so no Esc is lost. Keys sent as escape sequences carry Alt in
// the sequence instead; for them the Alt is dropped.
bool EscapePrefixed(const TermKeyKey& key) {
  if (!(key.modifiers & TERMKEY_KEYMOD_ALT)) return false;
  if (key.type == TERMKEY_TYPE_UNICODE) return true;
  switch (key.code.sym) {
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_ESCAPE:
    case TERMKEY_SYM_TAB:
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return true;
    default:
      return false;
  }
}

void QueuePcKey(const TermKeyKey& key) {
  const bool ctrl = (key.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
  std::optional<Key> pc;
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      if (EscapePrefixed(key)) State.Queue.push_back(Key{keys::Esc});
      pc = PcKeyOfCharacter(key.code.codepoint, ctrl);
      break;
    case TERMKEY_TYPE_FUNCTION:
      if (key.code.number >= 1 && key.code.number <= int(keys::FunctionKeys.size()))
        pc = Key{0, keys::FunctionKeys[key.code.number - 1]};
      break;
    case TERMKEY_TYPE_KEYSYM:
      if (EscapePrefixed(key)) State.Queue.push_back(Key{keys::Esc});
      pc = PcKeyOfSymbol(key.code.sym, (key.modifiers & TERMKEY_KEYMOD_SHIFT) != 0);
      break;
    default:  // mouse reports and answers to queries we never make
      break;
  }
  if (pc) State.Queue.push_back(*pc);
}

void DecodeKeys(bool force) {
  TermKeyKey key;
  for (;;) {
    const TermKeyResult result =
        force ? termkey_getkey_force(State.Keys, &key) : termkey_getkey(State.Keys, &key);
    if (result == TERMKEY_RES_KEY) {
      QueuePcKey(key);
      continue;
    }
    if (result != TERMKEY_RES_AGAIN) {
      State.EscapeDeadlineUs = 0;
    } else if (State.EscapeDeadlineUs == 0) {
      // The start of a sequence, or a lone Esc: libtermkey's timeout decides.
      State.EscapeDeadlineUs = MonotonicNowUs() + uint64_t(termkey_get_waittime(State.Keys)) * 1000;
    }
    return;
  }
}

void ReadInput() {
  char bytes[KeyBufferBytes];
  size_t room = std::min(sizeof bytes, termkey_get_buffer_remaining(State.Keys));
  if (room == 0) {
    DecodeKeys(true);
    room = std::min(sizeof bytes, termkey_get_buffer_remaining(State.Keys));
  }
  const ssize_t n = read(State.Options.InputFd, bytes, room);
  if (n > 0) {
    termkey_push_bytes(State.Keys, bytes, size_t(n));
    DecodeKeys(false);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    State.InputEnded = true;  // end of file, or the terminal hung up
  }
}

// Waits up to waitUs for input or a signal and takes in what came.
void PumpInput(uint64_t waitUs) {
  pollfd fds[2] = {{State.InputEnded ? -1 : State.Options.InputFd, POLLIN, 0},
                   {Signals.WakeReadFd, POLLIN, 0}};
  const timespec timeout{time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
  if (ppoll(fds, 2, &timeout, nullptr) <= 0) return;
  if (fds[1].revents & POLLIN) {
    char drain[64];
    while (read(Signals.WakeReadFd, drain, sizeof drain) > 0) {
    }
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) ReadInput();
  if (fds[0].revents & POLLNVAL) State.InputEnded = true;
}

bool TakeKey(Key& key) {
  if (Signals.BreakSignals > State.BreakSignalsTaken) {
    ++State.BreakSignalsTaken;
    key = Key{0, 0, true};
    return true;
  }
  if (!State.Queue.empty()) {
    key = State.Queue.front();
    State.Queue.pop_front();
    return true;
  }
  // A terminal that is gone ends the program like a closed window, once.
  if ((State.InputEnded || State.OutputFailed) && !State.EndReported) {
    State.EndReported = true;
    key = Key{0, 0, true};
    return true;
  }
  return false;
}

// --- The host.

class TerminalHost final : public Host {
 public:
  ~TerminalHost() override {
    Restore("");
    termkey_destroy(State.Keys);
    close(Signals.WakeReadFd);
    close(Signals.WakeWriteFd);
    Signals.InputFd = Signals.OutputFd = Signals.WakeReadFd = Signals.WakeWriteFd = -1;
    Signals.InputIsTty = false;
    Signals.BreakSignals = 0;
    Signals.Resized = 0;
    Signals.Resumed = 0;
    State = TerminalState{};
  }

  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    if (State.Restored) return false;
    ServiceSignals();
    if (State.HaveWant && std::equal(cells.begin(), cells.end(), State.WantCells.begin()) &&
        palette == State.WantPalette)
      return State.Held;
    std::copy(cells.begin(), cells.end(), State.WantCells.begin());
    State.WantPalette = palette;
    State.HaveWant = true;
    if (State.ShownValid && State.WantCells == State.ShownCells &&
        State.WantPalette == State.ShownPalette) {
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
      if (State.EscapeDeadlineUs != 0 && now >= State.EscapeDeadlineUs) DecodeKeys(true);
      if (TakeKey(key)) return true;
      if (now >= until) return false;
      uint64_t wakeUs = until;
      if (State.Held) wakeUs = std::min(wakeUs, State.NextWriteUs);
      if (State.EscapeDeadlineUs != 0) wakeUs = std::min(wakeUs, State.EscapeDeadlineUs);
      waitUs = wakeUs > now ? wakeUs - now : 0;
    }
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
  const char* term = std::getenv("TERM");
  TermKey* keys =
      termkey_new_abstract(term && *term ? term : "xterm",
                           TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CONVERTKP);
  if (!keys) {
    close(wake[0]);
    close(wake[1]);
    Fail("the key decoder does not start");
    return nullptr;
  }
  termkey_set_buffer_size(keys, KeyBufferBytes);

  State = TerminalState{};
  State.Open = true;
  State.Options = options;
  State.Keys = keys;
  Signals.InputFd = options.InputFd;
  Signals.OutputFd = options.OutputFd;
  Signals.InputIsTty = inputIsTty;
  Signals.SavedModes = saved;
  Signals.WakeReadFd = wake[0];
  Signals.WakeWriteFd = wake[1];
  static const bool exitHooked = std::atexit(OnExit) == 0;
  (void)exitHooked;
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
