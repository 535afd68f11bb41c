// The programs as a user first meets them: --version and --help on each, and the
// presenter started where there is no pack, telling after its end where the sample pack is.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/commands.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace {

namespace fs = std::filesystem;
using test_support::CommandOutput;

using test_support::Quoted;
using test_support::TmuxServer;

struct Ran {
  int Status = -1;
  std::string Out;
  std::string Errors;
};

Ran Started(const std::string& command) {
  Ran run;
  const fs::path errors = fs::absolute("errors");
  run.Out = CommandOutput("(" + command + ") 2>" + Quoted(errors.string()), &run.Status);
  run.Status = WIFEXITED(run.Status) ? WEXITSTATUS(run.Status) : -1;
  run.Errors = test_support::FileText(errors);
  return run;
}

class Programs : public test_support::InTempDir {};

// Each program built, its name and its path.
std::vector<std::pair<std::string, std::string>> ThePrograms() {
  std::vector<std::pair<std::string, std::string>> programs;
  std::istringstream lines(KOV_PROGRAMS);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    programs.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return programs;
}

// The version is the project's; both answers go to standard output and end with 0, whatever
// else is on the line (the headless run would take --help for its pack folder).
TEST_F(Programs, EachTellsItsVersionAndItsUsage) {
  const auto programs = ThePrograms();
  EXPECT_GE(programs.size(), 8u);
  for (const auto& [name, path] : programs) {
    const Ran version = Started(Quoted(path) + " --version");
    EXPECT_EQ(version.Status, 0) << name;
    EXPECT_EQ(version.Out, name + " " KOV_VERSION "\n");
    EXPECT_EQ(version.Errors, "") << name;
    const Ran help = Started(Quoted(path) + " --help </dev/null");
    EXPECT_EQ(help.Status, 0) << name;
    EXPECT_EQ(help.Out.rfind("usage: " + name + " ", 0), 0u) << help.Out;
    EXPECT_GT(std::count(help.Out.begin(), help.Out.end(), '\n'), 3) << name << ": " << help.Out;
    EXPECT_EQ(help.Errors, "") << name;
    EXPECT_EQ(Started(Quoted(path) + " somewhere --help").Out, help.Out) << name;
  }
}

// With none of the five files in the folder the line comes after the program's own end;
// with any of them, or the whole pack, there is none.
TEST_F(Programs, WithoutAPackThePresenterSaysWhereTheSampleIs) {
  const std::string here = fs::current_path().string();
  const std::string line =
      "kov0793: no pack in " + here +
      ": KOV1.DAT, KOV2.DAT, KOV-0793.NFO, KOV-0793.SIT and KOV-0793.MEM are missing; the "
      "sample pack is in " +
      fs::path(KOV_PACK).lexically_normal().string() + "\n";
  // No display and no terminal: the program's own refusal first.
  const std::string alone =
      "env -u DISPLAY -u WAYLAND_DISPLAY " + Quoted(KOV_PRESENTER) + " </dev/null";
  const std::string refusal = "kov0793: needs a display or a terminal to show its screens\n";
  Ran run = Started(alone);
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Errors, refusal + line);

  fs::create_directory("some");
  std::ofstream("some/KOV-0793.NFO") << "text\r\n";
  EXPECT_EQ(Started("cd some && " + alone).Errors, refusal);
  EXPECT_EQ(Started("cd " + Quoted(KOV_PACK) + " && " + alone).Errors, refusal);
}

// A folder, an argument or a file name in a program's line shows its control bytes escaped:
// the line cannot clear the screen or retitle the window it is read in.
TEST_F(Programs, OutsideTextInTheirLinesActsOnNoTerminal) {
  const auto programs = ThePrograms();
  const auto path = [&](const std::string& name) {
    for (const auto& [n, p] : programs) {
      if (n == name) return p;
    }
    return std::string();
  };
  const std::string hostile =
      "x\x1b]0;t\a\x9b"
      "2J";
  const std::string shown = "x\\x1b]0;t\\x07\\x9b2J";
  fs::create_directory(hostile);
  struct Case {
    std::string Program;
    std::string Command;
    std::string Line;
  };
  const Case cases[] = {
      {"kov0793",
       "cd " + Quoted(hostile) + " && env -u DISPLAY -u WAYLAND_DISPLAY " + Quoted(KOV_PRESENTER) +
           " </dev/null",
       "kov0793: no pack in " + (fs::current_path() / shown).string() + ": "},
      {"kov0793-record", Quoted(path("kov0793-record")) + " " + Quoted(hostile + ".mp4x"),
       "kov0793-record: " + shown + ".mp4x: not a kind of video"},
      {"kov0793-record", Quoted(path("kov0793-record")) + " --pack " + Quoted(hostile) + " a.mp4",
       "kov0793-record: no pack in " + (fs::current_path() / shown).string() + ": "},
      {"kov0793-record", Quoted(path("kov0793-record")) + " --device " + Quoted(hostile) + " a.mp4",
       "kov0793-record: --device: " + shown + " is none of"},
      {"kov0793-headless-run", Quoted(path("kov0793-headless-run")) + " " + Quoted(hostile + "/no"),
       shown + "/no: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    if (path(c.Program).empty()) continue;  // not built here
    const Ran run = Started(c.Command);
    EXPECT_NE(run.Errors.find(c.Line), std::string::npos) << run.Errors;
    for (const char byte : run.Errors) {
      const auto b = uint8_t(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F && b < 0x80)) << int(b);
    }
  }
}

// In a terminal it runs as ever (here the menu, the silent intro and Exit), and the line is
// written once the terminal is given back.
TEST_F(Programs, WithoutAPackThePresenterRunsAsEverInATerminal) {
  if (!test_support::HaveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
  const auto shows = [](const char* text) {
    return [text](const std::string& screen) { return screen.find(text) != std::string::npos; };
  };
  const std::string script = "cd " + Quoted(Dir_.string()) + " && TERM=xterm-256color " +
                             Quoted(KOV_PRESENTER) + " 2>errors; echo $? > rc; sleep 60";
  {
    TmuxServer tmux(Dir_);
    tmux.Run("new-session -d -x 80 -y 25 env -u DISPLAY -u WAYLAND_DISPLAY sh -c " +
             Quoted(script));
    EXPECT_TRUE(tmux.WaitForScreen(shows("Select your device/speed:"))) << tmux.Screen();
    tmux.Run("send-keys Enter");  // No Sound
    EXPECT_TRUE(tmux.WaitForScreen([](const std::string& screen) {
      return screen.find("Select your device/speed:") == std::string::npos;
    })) << tmux.Screen();
    tmux.Run("send-keys Space");
    EXPECT_TRUE(tmux.WaitForScreen(shows("Select Your Text File:"))) << tmux.Screen();
    tmux.Run("send-keys Escape Enter");  // onto Exit, and Exit
    EXPECT_TRUE(test_support::WaitFor([] { return fs::exists("rc"); }, 5000));
  }
  EXPECT_EQ(test_support::FileText("rc"), "0\n");
  EXPECT_EQ(test_support::FileText("errors"),
            "kov0793: no pack in " + Dir_.string() +
                ": KOV1.DAT, KOV2.DAT, KOV-0793.NFO, KOV-0793.SIT and KOV-0793.MEM are "
                "missing; the sample pack is in " +
                fs::path(KOV_PACK).lexically_normal().string() + "\n");
}

}  // namespace
