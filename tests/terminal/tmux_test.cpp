// The real program in a real terminal (tmux): it asks for room, shows its frames in 24-bit
// colour, ends on keys with exit code 0 and leaves the terminal as it found it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/commands.h"
#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tmux.h"

namespace terminal_test {
namespace {

using test_support::CommandOutput;
using test_support::FileText;
using test_support::HaveCommand;
using test_support::Quoted;
using test_support::TmuxServer;
using test_support::WaitFor;

// Keys that end the screens the program shows, in turn: the sound device menu (Enter picks
// no sound), the intro (any key), the file menu (Esc moves to Exit, Enter takes it). The
// program ends after the last screen it has. Each key goes once the pane shows what it
// answers.
void EndOnKeys(const TmuxServer& tmux) {
  const auto shows = [](const char* text) {
    return [text](const std::string& screen) { return screen.find(text) != std::string::npos; };
  };
  EXPECT_TRUE(tmux.WaitForScreen(shows("Select your device"))) << tmux.Screen();
  tmux.Run("send-keys Enter");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& screen) {
    return screen.find("Select your device") == std::string::npos;
  })) << tmux.Screen();
  tmux.Run("send-keys x");
  EXPECT_TRUE(tmux.WaitForScreen(shows("Information File"))) << tmux.Screen();
  EXPECT_TRUE(tmux.SendKeyAndWaitForChange("Escape")) << "the bar moves to Exit";
  tmux.Run("send-keys Enter");
}

TEST(TerminalInTmux, RunsShowsFramesAndEndsOnKeys) {
  if (!HaveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
  char pattern[] = "/tmp/kov0793-tmux-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::unique_ptr<const char, void (*)(const char*)> removeDir(
      pattern, [](const char* path) { std::filesystem::remove_all(path); });

  // The shell around the program notes the terminal's modes before and after, and its exit
  // code, then stays so the pane can be inspected.
  const std::string script = "cd " + Quoted(dir) + " && stty -g > before && " +
                             Quoted(KOV_PROGRAM) +
                             "; echo $? > rc; stty -g > after.part; mv after.part after; sleep 60";
  TmuxServer tmux(dir);
  tmux.Run("new-session -d -x 70 -y 20 sh -c " + Quoted(script));

  EXPECT_TRUE(WaitFor([&] {
    return tmux.Screen(false).find("Please enlarge") != std::string::npos;
  })) << tmux.Screen(false);
  tmux.Run("resize-window -x 80 -y 25");

  // Frames in the palette's 24-bit colours: the intro draws on black.
  EXPECT_TRUE(WaitFor([&] {
    const std::string screen = tmux.Screen(true);
    return screen.find("48;2;0;0;0") != std::string::npos &&
           screen.find("Please enlarge") == std::string::npos;
  })) << tmux.Screen(true);
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "1 0\n");

  EndOnKeys(tmux);
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "after"); }));
  EXPECT_EQ(FileText(dir / "rc"), "0\n");
  EXPECT_EQ(FileText(dir / "after"), FileText(dir / "before"));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

// The device menu's first screen in a fresh tmux pane of the given size, the program run
// through the launcher (env with variables, screen); returns the pane with its colours, once
// the menu shows. The program's exit code is shown after it.
std::string DeviceMenuIn(TmuxServer& tmux, const std::filesystem::path& dir,
                         const std::string& size, const std::string& launcher) {
  tmux.Run("new-session -d " + size + " sh -c " +
           Quoted("cd " + Quoted(dir) + " && " + launcher + " sh -c " +
                  Quoted(Quoted(KOV_PROGRAM) + "; echo rc=$?; sleep 60")));
  std::string screen;
  WaitFor([&] {
    screen = tmux.Screen(true);
    return screen.find("Select your device") != std::string::npos;
  });
  return screen;
}

// Colour depth by the environment, at 80 x 24 (tmux's own default size): tmux keeps 24-bit,
// the override asks for 256 or the 16 SGR colours.
class InTmux : public test_support::InTempDir {};

TEST_F(InTmux, EightyByTwentyFourInEachColourDepth) {
  if (!HaveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* Variables;
    const char* Sgr;  // in the pane's colours
    const char* NotSgr;
  };
  int run = 0;
  for (const Case& c :
       {Case{"env", "38;2;", "38;5;"}, Case{"env KOV0793_COLOURS=256", "38;5;", "38;2;"},
        Case{"env KOV0793_COLOURS=16", "\x1b[9", "38;2;"}}) {
    SCOPED_TRACE(c.Variables);
    const std::filesystem::path dir = Dir_ / std::to_string(++run);
    std::filesystem::create_directory(dir);
    TmuxServer tmux(dir);
    const std::string screen = DeviceMenuIn(tmux, dir, "-x 80 -y 24", c.Variables);
    EXPECT_EQ(screen.find("Please enlarge"), std::string::npos);
    EXPECT_NE(screen.find(c.Sgr), std::string::npos) << screen;
    EXPECT_EQ(screen.find(c.NotSgr), std::string::npos);
    // Rows 1 to 24 of the grid: the menu's frame from its top row on.
    EXPECT_EQ(tmux.Screen(false).rfind("\xe2\x95\x94", 0), 0u) << tmux.Screen(false);
  }
}

// GNU screen reads 24-bit codes as faint: inside it the program sends 256 colours. screen
// has no alternate screen here, so the final clear is what stays after Exit, the shell's
// line at its top.
TEST_F(InTmux, InGnuScreenColoursIn256AndTheFinalClearStays) {
  if (!HaveCommand("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!HaveCommand("screen")) GTEST_SKIP() << "GNU screen is not installed";
  {
    std::ofstream rc(Dir_ / "screenrc");
    rc << "startup_message off\n";
  }
  // One of the pack's files, so that no line about a missing pack follows the end.
  std::ofstream(Dir_ / "KOV-0793.NFO") << "\r\n";
  TmuxServer tmux(Dir_);
  const std::string screen =
      DeviceMenuIn(tmux, Dir_, "-x 80 -y 25", "screen -c " + Quoted((Dir_ / "screenrc").string()));
  EXPECT_NE(screen.find("38;5;"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(";2;"), std::string::npos) << "no 24-bit code reaches screen";

  EndOnKeys(tmux);
  EXPECT_TRUE(WaitFor([&] { return tmux.Screen(false).find("rc=0") != std::string::npos; }))
      << tmux.Screen(false);
  // Nothing of the art is left around the shell's line, and no answer is echoed.
  const std::string after = tmux.Screen(false);
  EXPECT_EQ(after.find("\xe2\x95\x90"), std::string::npos) << after;
  EXPECT_EQ(after.find("^["), std::string::npos) << after;
  // The prompt's line starts where a cleared screen puts the cursor: at the top left.
  EXPECT_EQ(after.rfind("rc=0", 0), 0u) << after;
}

}  // namespace
}  // namespace terminal_test
