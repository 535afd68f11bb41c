#pragma once
// The real program run from outside, as a user's shell runs it: in its own session on a
// pseudo-terminal that is its controlling terminal, its output read back by a terminal
// emulator; and the same program on the headless host, for the screens it should show.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "support/pack_copy.h"
#include "terminal_peer.h"

namespace faults_test {

using terminal_test::Cells;
using terminal_test::Pty;
using terminal_test::VtermPeer;

using test_support::PackCopy;

struct ProgramOptions {
  std::filesystem::path Dir = KOV_PACK;
  // Variables to set; an empty value removes the variable. DISPLAY and WAYLAND_DISPLAY are
  // always removed: the program is to use the terminal.
  std::vector<std::pair<std::string, std::string>> Environment;
  int Rows = 25;
  int Columns = 80;
  // Standard error on the terminal, as a user has it, or in a pipe of its own.
  bool ErrorsOnTerminal = false;
  // As a job control shell runs it: in a process group of its own in the terminal's
  // foreground, under a parent that stands for the shell (so stop signals act; in a process
  // group with no parent in the session they are dropped). Pid() is then the program's.
  bool UnderJobControl = false;
  // How the terminal reads and answers.
  terminal_test::PtyReader Terminal;
};

// A file's size; 0 while it does not exist (the disk audio driver's file, say).
uintmax_t SizeOf(const std::filesystem::path& file);

// A terminal's modes as `stty -g` prints them.
std::string TerminalModes(const Pty& pty);

// The environment the program starts with: this one, without a display, with the changes.
std::vector<std::string> ProgramEnvironment(const ProgramOptions& options);

class ProgramInPty {
 public:
  explicit ProgramInPty(const ProgramOptions& options = {});
  ~ProgramInPty();
  ProgramInPty(const ProgramInPty&) = delete;
  ProgramInPty& operator=(const ProgramInPty&) = delete;

  pid_t Pid() const { return JobPid_ > 0 ? JobPid_ : Pid_; }
  // Whether the program is stopped (by a stop signal).
  bool Stopped() const;
  Pty& Terminal() { return Pty_; }
  // The emulator, fed with everything written so far.
  const VtermPeer& Screen();
  // Resizes the terminal (the program gets its SIGWINCH) and the emulator with it; returns
  // how many bytes the program had written by then.
  size_t Resize(int rows, int columns);
  void Type(std::string_view keys);

  // Waits until the emulator's screen passes the test, looking every pollMs; false after
  // timeoutMs.
  bool WaitForScreen(const std::function<bool(const VtermPeer&)>& shows, int timeoutMs = 10000,
                     int pollMs = 20);
  // Waits until nothing more has been written for quietMs.
  void WaitUntilQuiet(int quietMs = 300);

  // The wait status once the program has ended, or nothing after timeoutMs (it is then
  // killed).
  std::optional<int> WaitForEnd(int timeoutMs = 10000);
  // What it wrote on its own standard error (when that is a pipe).
  std::string Errors();
  // The terminal's modes now and before the program started.
  std::string Modes();
  const std::string& ModesAtStart() const { return ModesAtStart_; }
  // Processes the program left behind: they are adopted by the test, which is made their
  // subreaper. Call after WaitForEnd; they are killed on the way out.
  std::vector<pid_t> LeftBehind();

 private:
  void ReadErrors(int waitMs);

  Pty Pty_;
  VtermPeer Peer_;
  std::string ModesAtStart_;
  size_t Fed_ = 0;
  pid_t Pid_ = -1;
  pid_t JobPid_ = -1;  // the program under its stand-in shell, Pid_
  bool Reaped_ = false;
  int ErrorsFd_ = -1;
  std::string Errors_;
};

// Whether a row of the screen holds the text (UTF-8).
bool RowHas(const VtermPeer& peer, int row, std::string_view text);
bool ScreenHas(const VtermPeer& peer, std::string_view text, int rows = screen::Rows);

// Whether every cell of the screen is blank; the first row that is not, when not.
::testing::AssertionResult IsBlank(const VtermPeer& peer);

// The screens a user goes through, as the emulator shows them.
bool ShowsDeviceMenu(const VtermPeer& peer);
bool ShowsIntro(const VtermPeer& peer);
bool ShowsFileMenu(const VtermPeer& peer);
bool ShowsViewerOf(const VtermPeer& peer, std::string_view fileName);

// From the device menu, with No Sound, through the intro to the file menu.
void ToFileMenu(ProgramInPty& program);

// What the program on the headless host shows last before a virtual time, keys scripted,
// in a directory.
struct Shown {
  Cells Grid{};
  screen::Palette Palette{};
  int Bells = 0;
};
Shown HeadlessScreenBefore(const std::filesystem::path& dir,
                           const std::vector<host::HeadlessHost::ScriptedKey>& script,
                           uint64_t beforeMs);

// The terminal's keys for the PC keys the menus take.
namespace keys {
constexpr std::string_view Enter = "\r";
constexpr std::string_view Esc = "\x1b";
constexpr std::string_view Down = "\x1b[B";
}  // namespace keys

}  // namespace faults_test
