#include "program_in_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "support/commands.h"
#include "support/program.h"

namespace faults_test {
namespace {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using Clock = std::chrono::steady_clock;

Clock::time_point After(int ms) {
  return Clock::now() + std::chrono::milliseconds(ms);
}

struct ProcessInfo {
  pid_t Pid;
  char State;
  pid_t Parent;
  pid_t Session;
};

// Gives nothing when the process ended between the listing of /proc and this read, or when the
// line does not parse.
std::optional<ProcessInfo> ReadProcess(const std::filesystem::path& dir) {
  std::ifstream in(dir / "stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // pid (comm) state ppid pgrp session ...; comm may hold anything, so parse after its end.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessInfo info{};
  char state = 0;
  int parent = 0;
  int group = 0;
  int session = 0;
  // For "42 (a b) S 7 42 42" the scan starts after the parenthesis and yields state S, parent 7,
  // group 42 and session 42; atoi below stops at the first space and yields 42.
  if (std::sscanf(stat.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
    return std::nullopt;
  info.Pid = pid_t(std::atoi(stat.c_str()));
  info.State = state;
  info.Parent = parent;
  info.Session = session;
  return info;
}

}  // namespace

// Inherited variables named in the options are skipped and then appended with their new value, so
// the old value cannot win. An empty value is skipped in both passes, which removes the variable.
// A display named in the options is still set, although the inherited one is dropped.
std::vector<std::string> ProgramEnvironment(const ProgramOptions& options) {
  const auto changed = [&](std::string_view name) {
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY") return true;
    for (const auto& [n, v] : options.Environment)
      if (n == name) return true;
    return false;
  };
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    if (!changed(entry.substr(0, entry.find('=')))) env.emplace_back(entry);
  }
  for (const auto& [name, value] : options.Environment)
    if (!value.empty()) env.push_back(name + "=" + value);
  return env;
}

// Does not wait for the program to start. A failed chdir or exec shows up later as exit code 126
// or 127 in the status from WaitForEnd().
ProgramInPty::ProgramInPty(const ProgramOptions& options)
    : Pty_(options.Rows, options.Columns, options.Terminal), Peer_(options.Rows, options.Columns) {
  // Whatever the program leaves running when it ends comes to us, not to init.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ModesAtStart_ = Modes();
  // Built before the fork: the child of a process with threads may only make the calls that
  // are safe in a signal handler until it runs the program.
  std::vector<std::string> env = ProgramEnvironment(options);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string dir = options.Dir.string();
  std::string program = KOV_PROGRAM;
  char* argv[] = {program.data(), nullptr};
  int errors[2] = {-1, -1};
  if (!options.ErrorsOnTerminal && pipe2(errors, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  const int slave = Pty_.Slave();
  int job[2] = {-1, -1};
  if (options.UnderJobControl && pipe2(job, O_CLOEXEC) != 0) ADD_FAILURE() << "no pipe";
  Pid_ = fork();
  if (Pid_ == 0) {
    // Only a session leader without a controlling terminal can take one, so setsid has to come
    // before TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    if (options.UnderJobControl) {
      const pid_t program = fork();
      if (program > 0) {
        // The shell: tells the program's pid, waits for its end and ends the same way.
        if (write(job[1], &program, sizeof program) != sizeof program) _exit(125);
        int status = 0;
        while (waitpid(program, &status, 0) < 0) {
        }
        // A death by signal becomes an exit code, as in a shell: signal 15 gives 143. Under job
        // control WaitForEnd() therefore sees an exit even when a signal ended the program.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      // The job: its own process group, in the foreground.
      signal(SIGTTOU, SIG_IGN);
      setpgid(0, 0);
      tcsetpgrp(slave, getpid());
      signal(SIGTTOU, SIG_DFL);
    }
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    dup2(options.ErrorsOnTerminal ? slave : errors[1], STDERR_FILENO);
    // Closed only when it is not itself one of the three standard streams.
    if (slave > STDERR_FILENO) close(slave);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  if (errors[1] >= 0) close(errors[1]);
  if (job[0] >= 0) {
    // With this copy closed, the read below returns short instead of blocking if the child dies
    // before telling the pid.
    close(job[1]);
    if (read(job[0], &JobPid_, sizeof JobPid_) != sizeof JobPid_) ADD_FAILURE() << "no job";
    close(job[0]);
  }
  ErrorsFd_ = errors[0];
  // Lets ReadErrors() drain the pipe until it is empty without blocking on a program that is still
  // running.
  if (ErrorsFd_ >= 0) fcntl(ErrorsFd_, F_SETFL, O_NONBLOCK);
}

ProgramInPty::~ProgramInPty() {
  // A reaped pid may already belong to another process, so it must not be signalled again.
  if (!Reaped_ && Pid_ > 0) {
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
  }
  for (const pid_t left : LeftBehind()) {
    kill(left, SIGKILL);
    waitpid(left, nullptr, 0);
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  if (ErrorsFd_ >= 0) close(ErrorsFd_);
}

bool ProgramInPty::Stopped() const {
  std::ifstream stat("/proc/" + std::to_string(Pid()) + "/stat");
  std::string line;
  std::getline(stat, line);
  // pid (name) state ...: the state follows the name's closing parenthesis.
  const size_t close = line.rfind(')');
  // In "42 (name) T 7" the state is two characters past the parenthesis. A process that is gone
  // leaves the line empty and counts as not stopped.
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

const VtermPeer& ProgramInPty::Screen() {
  const std::string output = Pty_.Output(Fed_);
  Peer_.Feed(output);
  Fed_ += output.size();
  return Peer_;
}

size_t ProgramInPty::Resize(int rows, int columns) {
  // Bytes already written are fed at the old size first. The offset returned marks where a replay
  // of the output has to change size.
  Screen();
  Pty_.SetSize(rows, columns);
  Peer_.Resize(rows, columns);
  return Fed_;
}

void ProgramInPty::Type(std::string_view keys) {
  Pty_.Type(keys);
}

// Looks at least once, even with a timeout of 0. A screen that comes and goes between two looks
// can be missed.
bool ProgramInPty::WaitForScreen(const std::function<bool(const VtermPeer&)>& shows, int timeoutMs,
                                 int pollMs) {
  const auto until = After(timeoutMs);
  while (!shows(Screen())) {
    if (Clock::now() > until) return false;
    Sleep(pollMs);
  }
  return true;
}

void ProgramInPty::WaitUntilQuiet(int quietMs) {
  size_t size = Pty_.Output().size();
  // Gives up after 50 rounds, 15 seconds at the default 300 ms, and returns even if output is
  // still coming.
  for (int i = 0; i < 50; ++i) {
    Sleep(quietMs);
    const size_t now = Pty_.Output().size();
    if (now == size) return;
    size = now;
  }
}

std::optional<int> ProgramInPty::WaitForEnd(int timeoutMs) {
  const auto until = After(timeoutMs);
  int status = 0;
  while (waitpid(Pid_, &status, WNOHANG) != Pid_) {
    // Paces the loop and also empties the pipe, so that a program writing many errors does not
    // block on a full one and fail to end.
    ReadErrors(10);
    if (Clock::now() > until) {
      kill(Pid_, SIGKILL);
      waitpid(Pid_, nullptr, 0);
      Reaped_ = true;
      return std::nullopt;
    }
  }
  Reaped_ = true;
  ReadErrors(0);
  // What it wrote last reaches the emulator.
  Pty_.SettledOutput();
  return status;
}

void ProgramInPty::ReadErrors(int waitMs) {
  if (ErrorsFd_ < 0) {
    // Without a pipe the wait still has to pass, or the loop in WaitForEnd() would spin.
    if (waitMs > 0) Sleep(waitMs);
    return;
  }
  pollfd ready{ErrorsFd_, POLLIN, 0};
  poll(&ready, 1, waitMs);
  char buffer[4096];
  ssize_t n;
  while ((n = read(ErrorsFd_, buffer, sizeof buffer)) > 0) Errors_.append(buffer, size_t(n));
}

std::string ProgramInPty::Errors() {
  ReadErrors(0);
  return Errors_;
}

std::string ProgramInPty::Modes() {
  return TerminalModes(Pty_);
}

uintmax_t SizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

std::string TerminalModes(const Pty& pty) {
  const char* path = ttyname(pty.Slave());
  if (path == nullptr) return "no tty name";
  return test_support::CommandOutput(std::string("stty -g < ") + path);
}

std::vector<pid_t> ProgramInPty::LeftBehind() {
  std::vector<pid_t> left;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::optional<ProcessInfo> info = ReadProcess(entry.path());
    if (!info || info->Pid == Pid_) continue;
    // Orphans are adopted by this process, even those that moved to another session; the session
    // test finds those whose parent is still alive. Any other child of the test process counts as
    // well.
    const bool ours = info->Parent == getpid() || info->Session == Pid_;
    if (!ours) continue;
    if (info->State == 'Z') {
      // Already gone: nothing runs, only the exit status waits.
      waitpid(info->Pid, nullptr, WNOHANG);
      continue;
    }
    left.push_back(info->Pid);
  }
  return left;
}

bool RowHas(const VtermPeer& peer, int row, std::string_view text) {
  return peer.RowText(row).find(text) != std::string::npos;
}

bool ScreenHas(const VtermPeer& peer, std::string_view text, int rows) {
  for (int row = 0; row < rows; ++row)
    if (RowHas(peer, row, text)) return true;
  return false;
}

::testing::AssertionResult IsBlank(const VtermPeer& peer) {
  for (int row = 0; row < screen::Rows; ++row) {
    const std::string text = peer.RowText(row);
    if (text != std::string(screen::Columns, ' '))
      return ::testing::AssertionFailure() << "row " << row + 1 << " shows \"" << text << "\"";
  }
  return ::testing::AssertionSuccess();
}

bool ShowsDeviceMenu(const VtermPeer& peer) {
  return ScreenHas(peer, "Select your device/speed:");
}

// The logo, in full blocks on the rows under the top two.
bool ShowsIntro(const VtermPeer& peer) {
  // Both menus are ruled out first, however many blocks they show.
  if (ShowsDeviceMenu(peer) || ShowsFileMenu(peer)) return false;
  int blocks = 0;
  for (int row = 2; row < 17; ++row)
    for (int column = 0; column < screen::Columns; ++column)
      blocks += peer.At(row, column).Glyph == U'\u2588';
  return blocks > 100;
}

bool ShowsFileMenu(const VtermPeer& peer) {
  return ScreenHas(peer, "Information File") && ScreenHas(peer, "Exit");
}

bool ShowsViewerOf(const VtermPeer& peer, std::string_view fileName) {
  return RowHas(peer, 1, fileName);
}

Shown HeadlessScreenBefore(const std::filesystem::path& dir,
                           const std::vector<host::HeadlessHost::ScriptedKey>& script,
                           uint64_t beforeMs) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // Once its keys are spent, the host ends the program with a break at beforeMs.
  host::HeadlessHost host(script, beforeMs);
  Shown shown;
  host.OnPresent = [&](const host::HeadlessHost& h) {
    // The time is in microseconds: for 5900 ms, frames from 5,900,000 on are ignored. Each earlier
    // frame overwrites the one before, so the last one stays.
    if (host.NowUs() >= beforeMs * 1000) return;
    shown.Grid = h.ShownCells();
    shown.Palette = h.ShownPalette();
    shown.Bells = h.Bells;
  };
  test_support::RunProgramUnheard(host);
  std::filesystem::current_path(previous);
  return shown;
}

void ToFileMenu(ProgramInPty& program) {
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  program.Type("x");
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
}

}  // namespace faults_test
