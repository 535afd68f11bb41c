#pragma once
// The terminal's modes and the process's signals, for the terminal host: raw input and the
// screen modes on, and put back from anywhere (the host's end, a signal, exit, a crash) with
// async-signal-safe calls. Each host's modes are its own object; the signal handlers and the
// exit hook (terminal_signals) reach them through a small fixed table of the terminals held.

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <string>
#include <string_view>

namespace host::terminal {

// Writes all of the bytes, waiting for room if the descriptor is non-blocking; false when the
// output failed. Async-signal-safe.
bool WriteAll(int fd, std::string_view bytes);

// True once for each batch of size changes and continues since the last call (a stop the
// kernel dropped counts as a continue).
struct Relayouts {
  bool Resized = false;
  bool Resumed = false;
};

class TerminalModes {
 public:
  TerminalModes() = default;
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;
  ~TerminalModes() { Release(); }

  // Reads the modes to put back, opens the self-pipe a signal wakes the host with and takes
  // the terminal's place in the handlers' table (hooking exit once); once for each object. The
  // reason when it cannot: the modes unreadable, no pipe, the terminal held already, the table
  // full.
  std::string Adopt(int inputFd, int outputFd);
  // Modes of this terminal's own, sent after the usual ones; both strings live for the run.
  void AddModes(std::string_view enter, std::string_view restore);
  // Leaves the table and closes the self-pipe.
  void Release();

  // Raw input (every byte as typed) and the screen modes; false with errno when they fail.
  bool Apply();
  // Puts the saved modes back if ours are on, taking in a status answer still owed and
  // discarding the input left for the program; async-signal-safe.
  void RestoreNow();
  // Whether a status answer is on its way, for RestoreNow.
  void SetStatusAnswerOwed(bool owed) { AnswerOwed_ = owed ? 1 : 0; }

  // The process's signal handlers, installed while any terminal wants them.
  void InstallHandlers();
  void UninstallHandlers();

  // The self-pipe's read end, and emptying it after a wake-up.
  int WakeFd() const { return WakeReadFd_; }
  void DrainWake();
  // Break signals (SIGINT, SIGTERM, SIGHUP) received since Adopt.
  int BreakSignalCount() const;
  // Nothing once the terminal is given back (UninstallHandlers).
  Relayouts TakeRelayouts();

  // For the signal handlers: a byte down the self-pipe, so a wait ends.
  void Wake() const;

 private:
  void TakeOwedAnswer() const;

  volatile sig_atomic_t ModesApplied_ = 0;
  volatile sig_atomic_t AnswerOwed_ = 0;
  int InputFd_ = -1;
  int OutputFd_ = -1;
  bool InputIsTty_ = false;
  termios SavedModes_{};
  // The files of its input and output, so a second host on either is refused.
  struct FileId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FileId&) const = default;
  };
  FileId Input_{};
  FileId Output_{};
  int WakeReadFd_ = -1;
  int WakeWriteFd_ = -1;
  std::string_view ExtraEnter_{};
  std::string_view ExtraRestore_{};
  int Place_ = -1;  // in the handlers' table
  bool HandlersWanted_ = false;
  int BreaksBefore_ = 0;
  int ResizesSeen_ = 0;
  int ResumesSeen_ = 0;
};

}  // namespace host::terminal
