// The terminal as the host found it, after every way the program can end.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/program.h"
#include "terminal_peer.h"

namespace terminal_test {
namespace {

constexpr std::string_view EnterSequence = "\x1b[?1049h";

termios ModesOf(int fd) {
  termios modes{};
  EXPECT_EQ(tcgetattr(fd, &modes), 0);
  return modes;
}

::testing::AssertionResult SameModes(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) != 0)
    return ::testing::AssertionFailure()
           << std::hex << "iflag " << a.c_iflag << "/" << b.c_iflag << " oflag " << a.c_oflag << "/"
           << b.c_oflag << " lflag " << a.c_lflag << "/" << b.c_lflag;
  return ::testing::AssertionSuccess();
}

// What a terminal emulator makes of everything written: back on the main screen, cursor on,
// autowrap on again after it was switched off.
void ExpectScreenRestored(const std::string& output) {
  VtermPeer peer;
  peer.Feed(output);
  EXPECT_FALSE(peer.AltScreen);
  EXPECT_TRUE(peer.CursorVisible);
  const size_t off = output.rfind("\x1b[?7l");
  ASSERT_NE(off, std::string::npos);
  EXPECT_NE(output.find("\x1b[?7h", off), std::string::npos);
}

TEST(TerminalModes, RawWhileOpenRestoredAfter) {
  Pty pty(25, 80);
  const termios before = ModesOf(pty.Slave());
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty));
  ASSERT_TRUE(host);
  const termios during = ModesOf(pty.Slave());
  EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(during.c_iflag & (IXON | ICRNL), 0u);
  ASSERT_TRUE(pty.WaitForOutput(EnterSequence, 2000));
  VtermPeer peer;
  peer.Feed(pty.Output());
  EXPECT_TRUE(peer.AltScreen);
  EXPECT_FALSE(peer.CursorVisible);

  host->Restore("");
  EXPECT_TRUE(SameModes(ModesOf(pty.Slave()), before));
  ASSERT_TRUE(pty.WaitForOutput("\x1b[?1049l", 2000));
  ExpectScreenRestored(pty.Output());
}

// Continued after a stop, the shell may have put its own modes back: the host takes the
// terminal again and redraws everything.
TEST(TerminalModes, ResumeTakesTheTerminalBack) {
  Pty pty(25, 80);
  const termios before = ModesOf(pty.Slave());
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty));
  ASSERT_TRUE(host);
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[i] = uint8_t('a' + i % 26);
    cells[i + 1] = uint8_t(i);
  }
  const screen::Palette palette = DistinctPalette(8);
  host->Present(cells, palette);
  ASSERT_TRUE(pty.WaitForOutput("\x1b[?7l", 2000));

  tcsetattr(pty.Slave(), TCSANOW, &before);
  const size_t from = pty.Output().size();
  raise(SIGCONT);
  // The redraw goes out while the host waits for keys, as fast as the terminal takes it.
  host::Key key;
  host->PollKey(key, 500);
  EXPECT_EQ(ModesOf(pty.Slave()).c_lflag & (ECHO | ICANON | ISIG), 0u);
  ASSERT_TRUE(pty.WaitForOutput(EnterSequence, 2000, from));
  VtermPeer peer;
  peer.Feed(pty.SettledOutput().substr(from));
  EXPECT_TRUE(ShowsGrid(peer, cells, palette));
  host->Restore("");
}

TEST(TerminalModes, DestructorRestores) {
  Pty pty(25, 80);
  const termios before = ModesOf(pty.Slave());
  host::OpenTerminalHost(OnPty(pty)).reset();
  EXPECT_TRUE(SameModes(ModesOf(pty.Slave()), before));
  ASSERT_TRUE(pty.WaitForOutput("\x1b[?1049l", 2000));
  ExpectScreenRestored(pty.Output());
}

TEST(TerminalModes, RestoreRepeatsTheReportLineOnce) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  ::testing::internal::CaptureStderr();
  terminal.Host->Restore("Runtime error 002 at 0001:0A2F.");
  terminal.Host->Restore("^C");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 002 at 0001:0A2F.\n");
  // Nothing reaches the terminal once it is given back.
  terminal.Output.Take();
  EXPECT_FALSE(terminal.Host->Present(Cells{}, screen::StartupPalette()));
  terminal.Host->Bell();
  EXPECT_EQ(terminal.Output.Take(), "");
}

TEST(TerminalModes, EmptyReportLineWritesNothing) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  ::testing::internal::CaptureStderr();
  terminal.Host->Restore("");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(TerminalModes, CannotStartGivesOneLineAndNoHost) {
  struct Case {
    const char* Name;
    int InputFd;
    int OutputFd;
  };
  for (const Case& c :
       {Case{"closed input", 987, 1}, Case{"closed output", 0, 988}, Case{"negative", -1, -1}}) {
    SCOPED_TRACE(c.Name);
    host::TerminalOptions options;
    options.InputFd = c.InputFd;
    options.OutputFd = c.OutputFd;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(host::OpenTerminalHost(options));
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("kov0793: cannot use the terminal: ", 0), 0u) << message;
    EXPECT_EQ(message.find('\n'), message.size() - 1) << message;
  }

  // One host a terminal: a second on the same input or output is refused.
  PipeTerminal first;
  ASSERT_TRUE(first.Host);
  for (const bool sameInput : {true, false}) {
    SCOPED_TRACE(sameInput ? "same input" : "same output");
    CapturedOutput otherOutput;
    int otherInput[2];
    ASSERT_EQ(pipe(otherInput), 0);
    host::TerminalOptions options;
    options.InputFd = sameInput ? first.InputReadFd : otherInput[0];
    options.OutputFd = sameInput ? otherOutput.Fd() : first.Output.Fd();
    ::testing::internal::CaptureStderr();
    std::unique_ptr<host::Host> second = host::OpenTerminalHost(options);
    EXPECT_FALSE(second);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("already in use"), std::string::npos);
    close(otherInput[0]);
    close(otherInput[1]);
  }
}

Cells Lettered(char first) {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[i] = uint8_t(first + i / 2 % 20);
    cells[i + 1] = uint8_t(0x1F + i / 2 % 7);
  }
  return cells;
}

// Two terminals in one process, each its own: modes, screen, size changes, and each put back
// on its own while the other goes on.
TEST(TerminalModes, TwoTerminalsInOneProcess) {
  Pty first(25, 80), second(25, 80);
  const termios firstBefore = ModesOf(first.Slave()), secondBefore = ModesOf(second.Slave());
  std::unique_ptr<host::Host> firstHost = host::OpenTerminalHost(OnPty(first, 0));
  std::unique_ptr<host::Host> secondHost = host::OpenTerminalHost(OnPty(second, 0));
  ASSERT_TRUE(firstHost);
  ASSERT_TRUE(secondHost);
  EXPECT_EQ(ModesOf(first.Slave()).c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(ModesOf(second.Slave()).c_lflag & (ECHO | ICANON | ISIG), 0u);
  const screen::Palette palette = screen::StartupPalette();
  const Cells firstCells = Lettered('a'), secondCells = Lettered('A');
  // What the pty does not take at once goes out while each host waits for keys.
  host::Key key;
  firstHost->Present(firstCells, palette);
  secondHost->Present(secondCells, palette);
  firstHost->PollKey(key, 200);
  secondHost->PollKey(key, 200);
  {
    VtermPeer firstPeer, secondPeer;
    firstPeer.Feed(first.SettledOutput());
    secondPeer.Feed(second.SettledOutput());
    EXPECT_TRUE(ShowsGrid(firstPeer, firstCells, palette));
    EXPECT_TRUE(ShowsGrid(secondPeer, secondCells, palette));
  }

  // A size change reaches both: each lays its own terminal out again.
  const size_t firstFrom = first.Output().size(), secondFrom = second.Output().size();
  second.SetSize(30, 100);
  raise(SIGWINCH);
  firstHost->PollKey(key, 200);
  secondHost->PollKey(key, 200);
  ASSERT_TRUE(first.WaitForOutput("\x1b[2J", 2000, firstFrom));
  ASSERT_TRUE(second.WaitForOutput("\x1b[2J", 2000, secondFrom));
  {
    VtermPeer larger(30, 100);
    larger.Feed(second.SettledOutput().substr(secondFrom));
    EXPECT_TRUE(ShowsGrid(larger, secondCells, palette, 2, 10));
  }

  firstHost->Restore("");
  EXPECT_TRUE(SameModes(ModesOf(first.Slave()), firstBefore));
  ASSERT_TRUE(first.WaitForOutput("\x1b[?1049l", 2000));
  ExpectScreenRestored(first.Output());
  // The other still holds its terminal and draws on it; a continue takes back only the
  // terminal still held.
  EXPECT_EQ(ModesOf(second.Slave()).c_lflag & (ECHO | ICANON | ISIG), 0u);
  const size_t from = second.Output().size();
  const size_t firstEnd = first.Output().size();
  const Cells changed = Lettered('0');
  secondHost->Present(changed, palette);
  raise(SIGCONT);
  firstHost->SleepUntilUs(firstHost->NowUs() + 50'000);
  secondHost->PollKey(key, 200);
  EXPECT_TRUE(SameModes(ModesOf(first.Slave()), firstBefore));
  EXPECT_EQ(first.SettledOutput().substr(firstEnd), "");
  EXPECT_EQ(ModesOf(second.Slave()).c_lflag & (ECHO | ICANON | ISIG), 0u);
  {
    VtermPeer larger(30, 100);
    larger.Feed(second.SettledOutput());
    EXPECT_TRUE(ShowsGrid(larger, changed, palette, 2, 10));
    EXPECT_EQ(second.Output(from).find("\x1b[?1049l"), std::string::npos);
  }
  firstHost.reset();
  secondHost.reset();
  EXPECT_TRUE(SameModes(ModesOf(second.Slave()), secondBefore));
  ASSERT_TRUE(second.WaitForOutput("\x1b[?1049l", 2000));
  // From the continue on: the continue did not follow a stop that left the alternate screen.
  ExpectScreenRestored(second.Output(from));
}

// A program run in a child process on the pty, so that its end cannot end the test.
struct ChildEnd {
  int Status = -1;
  std::string Stderr;
};

ChildEnd RunInChild(const std::function<void()>& child, const std::function<void(pid_t)>& parent) {
  int errors[2];
  EXPECT_EQ(pipe(errors), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    dup2(errors[1], STDERR_FILENO);
    close(errors[0]);
    close(errors[1]);
    child();
    _exit(0);
  }
  close(errors[1]);
  parent(pid);
  ChildEnd end;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[256];
  for (;;) {
    pollfd ready{errors[0], POLLIN, 0};
    if (poll(&ready, 1, 50) > 0) {
      const ssize_t n = read(errors[0], buffer, sizeof buffer);
      if (n <= 0) break;
      end.Stderr.append(buffer, size_t(n));
    }
    if (std::chrono::steady_clock::now() > until) {
      ADD_FAILURE() << "the child did not end";
      kill(pid, SIGKILL);
      break;
    }
  }
  close(errors[0]);
  waitpid(pid, &end.Status, 0);
  return end;
}

bool Ended(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Keys that end the screens the program shows, in turn, until it ends: the sound device menu
// (Enter picks no sound), the intro (any key), the file menu (Esc moves to Exit, Enter takes
// it). The program ends after the last screen it has.
void EndScreenByScreen(Pty& pty, pid_t pid) {
  const std::vector<std::vector<std::string>> steps = {{"\r"}, {"x"}, {"\x1b", "\r"}};
  for (const auto& keys : steps) {
    for (const std::string& key : keys) {
      pty.Type(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    for (int i = 0; i < 100 && !Ended(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Ended(pid)) return;
  }
}

void WaitUntilStarted(Pty& pty) {
  ASSERT_TRUE(pty.WaitForOutput(EnterSequence, 5000));
}

// What was typed or pasted for the program and not read when the terminal is put back is
// not left for the shell to read as commands.
TEST(TerminalModes, InputLeftUnreadIsDiscardedAtTheEnd) {
  Pty pty(25, 80);
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  pty.Type("echo leaked\r");
  int queued = 0;
  for (int i = 0; i < 100 && queued == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ioctl(pty.Slave(), FIONREAD, &queued);
  }
  ASSERT_GT(queued, 0);
  host->Restore("");
  EXPECT_EQ(pty.InputLeft(), "");
}

TEST(TerminalModes, EveryEndRestoresTheTerminal) {
  struct Case {
    const char* Name;
    std::function<void(host::Host&)> End;
    int ExitCode;  // -1 when a signal ends it
    int Signal;
  };
  const Case cases[] = {
      {"exit without Restore", [](host::Host&) { std::exit(3); }, 3, 0},
      {"abort", [](host::Host&) { std::abort(); }, -1, SIGABRT},
      {"a second termination signal",
       [](host::Host&) {
         raise(SIGTERM);
         raise(SIGTERM);
         std::this_thread::sleep_for(std::chrono::seconds(5));
       },
       -1, SIGTERM},
  };
  // On the Linux console its own palette comes back too.
  for (const Case& c : cases)
    for (const bool console : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.Name << (console ? " on the Linux console" : ""));
      Pty pty(25, 80);
      const termios before = ModesOf(pty.Slave());
      const ChildEnd end = RunInChild(
          [&] {
            host::TerminalOptions options = OnPty(pty);
            if (console) options.Colours = host::ColourDepth::ConsolePalette;
            std::unique_ptr<host::Host> host = host::OpenTerminalHost(options);
            if (!host) _exit(100);
            c.End(*host);
          },
          [&](pid_t) { WaitUntilStarted(pty); });
      if (c.ExitCode >= 0) {
        ASSERT_TRUE(WIFEXITED(end.Status));
        EXPECT_EQ(WEXITSTATUS(end.Status), c.ExitCode);
      } else {
        ASSERT_TRUE(WIFSIGNALED(end.Status));
        EXPECT_EQ(WTERMSIG(end.Status), c.Signal);
      }
      EXPECT_TRUE(SameModes(ModesOf(pty.Slave()), before));
      ASSERT_TRUE(pty.WaitForOutput("\x1b[?1049l", 2000));
      ExpectScreenRestored(pty.Output());
      const std::string output = pty.SettledOutput();
      // The console's palette back just before the rest of the modes.
      const size_t restore = output.rfind("\x18\x1b[?2026l");
      EXPECT_EQ(restore != std::string::npos && restore >= 3 &&
                    output.compare(restore - 3, 3, "\x1b]R") == 0,
                console);
    }
}

// A process holding two terminals puts both back however it ends.
TEST(TerminalModes, EveryEndRestoresBothTerminals) {
  struct Case {
    const char* Name;
    std::function<void()> End;
    bool Stops = false;  // the child is ended once both terminals are seen put back
  };
  const Case cases[] = {
      {"exit without Restore", [] { std::exit(3); }},
      {"abort", [] { std::abort(); }},
      {"a stop", [] { raise(SIGTSTP); }, true},
      {"a second termination signal",
       [] {
         raise(SIGTERM);
         raise(SIGTERM);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pty first(25, 80), second(25, 80);
    const termios firstBefore = ModesOf(first.Slave()), secondBefore = ModesOf(second.Slave());
    RunInChild(
        [&] {
          std::unique_ptr<host::Host> firstHost = host::OpenTerminalHost(OnPty(first));
          std::unique_ptr<host::Host> secondHost = host::OpenTerminalHost(OnPty(second));
          if (!firstHost || !secondHost) _exit(100);
          c.End();
          // Not put back by the hosts' own end.
          std::this_thread::sleep_for(std::chrono::seconds(5));
          _exit(99);
        },
        [&](pid_t pid) {
          WaitUntilStarted(first);
          WaitUntilStarted(second);
          if (c.Stops) {
            ASSERT_TRUE(first.WaitForOutput("\x1b[?1049l", 2000));
            ASSERT_TRUE(second.WaitForOutput("\x1b[?1049l", 2000));
            kill(pid, SIGKILL);
          }
        });
    for (Pty* pty : {&first, &second}) {
      EXPECT_TRUE(SameModes(ModesOf(pty->Slave()), pty == &first ? firstBefore : secondBefore));
      ASSERT_TRUE(pty->WaitForOutput("\x1b[?1049l", 2000));
      ExpectScreenRestored(pty->Output());
    }
  }
}

// The whole program on the pty: keys end it normally, the break key and the termination
// signals end it through the break.
TEST(TerminalModes, ProgramEndsRestoreTheTerminal) {
  struct Case {
    const char* Name;
    std::function<void(Pty&, pid_t)> Do;
    int ExitCode;
    std::string Stderr;
  };
  const Case cases[] = {
      {"keys", EndScreenByScreen, 0, ""},
      {"Ctrl+C", [](Pty& pty, pid_t) { pty.Type("\x03"); }, 255, "^C\n"},
      {"SIGINT", [](Pty&, pid_t pid) { kill(pid, SIGINT); }, 255, "^C\n"},
      {"SIGTERM", [](Pty&, pid_t pid) { kill(pid, SIGTERM); }, 255, "^C\n"},
      {"SIGHUP", [](Pty&, pid_t pid) { kill(pid, SIGHUP); }, 255, "^C\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pty pty(25, 80);
    const termios before = ModesOf(pty.Slave());
    const ChildEnd end = RunInChild(
        [&] {
          std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty));
          if (!host) _exit(100);
          _exit(test_support::RunProgramUnheard(*host));
        },
        [&](pid_t pid) {
          WaitUntilStarted(pty);
          c.Do(pty, pid);
        });
    ASSERT_TRUE(WIFEXITED(end.Status)) << end.Status;
    EXPECT_EQ(WEXITSTATUS(end.Status), c.ExitCode);
    EXPECT_EQ(end.Stderr, c.Stderr);
    EXPECT_TRUE(SameModes(ModesOf(pty.Slave()), before));
    ASSERT_TRUE(pty.WaitForOutput("\x1b[?1049l", 2000));
    ExpectScreenRestored(pty.Output());
  }
}

}  // namespace
}  // namespace terminal_test
