#include "host/terminal/terminal_modes.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/core/signals_held.h"
#include "host/terminal/terminal_signals.h"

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

}  // namespace

std::string TerminalModes::Adopt(int inputFd, int outputFd) {
  const auto fileOf = [](int fd) {
    struct stat info {};
    fstat(fd, &info);
    return FileId{info.st_dev, info.st_ino};
  };
  const FileId input = fileOf(inputFd), output = fileOf(outputFd);
  bool room = false;
  for (int place = 0; place < MaxTerminals; ++place) {
    const TerminalModes* other = HeldTerminal(place);
    if (!other) {
      room = true;
    } else if (other->Input_ == input || other->Output_ == output) {
      return "it is already in use by this program";
    }
  }
  if (!room) return "this program holds too many terminals";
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
  const RaisedSignals raised = Raised();
  BreaksBefore_ = raised.Breaks;
  ResizesSeen_ = raised.Resizes;
  ResumesSeen_ = raised.Resumes;
  Place_ = HoldTerminal(*this);
  return "";
}

void TerminalModes::AddModes(std::string_view enter, std::string_view restore) {
  const SignalsHeld heldBack(HandledSignalSet());
  ExtraEnter_ = enter;
  ExtraRestore_ = restore;
}

void TerminalModes::Release() {
  if (Place_ < 0) return;
  UninstallHandlers();
  LetGoTerminal(Place_);
  Place_ = -1;
  close(WakeReadFd_);
  close(WakeWriteFd_);
  InputFd_ = OutputFd_ = WakeReadFd_ = WakeWriteFd_ = -1;
  InputIsTty_ = false;
  Input_ = Output_ = FileId{};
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
  WantHandlers();
}

void TerminalModes::UninstallHandlers() {
  if (!HandlersWanted_) return;
  HandlersWanted_ = false;
  DropHandlers();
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
  return Raised().Breaks - BreaksBefore_;
}

Relayouts TerminalModes::TakeRelayouts() {
  TakeDroppedStop();  // the terminal is taken back as after a continue
  const RaisedSignals raised = Raised();
  const Relayouts taken{raised.Resizes != ResizesSeen_, raised.Resumes != ResumesSeen_};
  ResizesSeen_ = raised.Resizes;
  ResumesSeen_ = raised.Resumes;
  // A terminal given back is the shell's, whatever another host's handlers still catch.
  return HandlersWanted_ ? taken : Relayouts{};
}

}  // namespace host::terminal
