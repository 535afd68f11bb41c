// The real program in a real terminal (tmux): it asks for room, shows its frames in 24-bit
// colour, ends on keys with exit code 0 and leaves the terminal as it found it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/commands.h"
#include "support/files.h"

namespace terminal_test {
namespace {

using test_support::CommandOutput;
using test_support::FileText;
using test_support::HaveCommand;

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class TmuxServer {
 public:
  // The server's socket lives in the test's scratch folder and goes with it.
  explicit TmuxServer(const std::filesystem::path& dir) : Socket_((dir / "tmux.socket").string()) {}
  ~TmuxServer() { Run("kill-server"); }

  // A tmux command's standard output.
  std::string Run(const std::string& arguments) const {
    return CommandOutput("tmux -S " + Quoted(Socket_) + " -f /dev/null " + arguments +
                         " 2>/dev/null");
  }

  std::string Screen(bool withColours) const {
    return Run(withColours ? "capture-pane -p -e" : "capture-pane -p");
  }
  std::string Format(const std::string& format) const {
    return Run("display-message -p " + Quoted(format));
  }

 private:
  std::string Socket_;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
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

  // Keys that end the screens the program shows, in turn: the sound device menu (Enter picks
  // no sound), the intro (any key), the file menu (Esc moves to Exit, Enter takes it). The
  // program ends after the last screen it has.
  const auto ended = [&] { return std::filesystem::exists(dir / "after"); };
  const std::vector<std::vector<std::string>> steps = {{"Enter"}, {"x"}, {"Escape", "Enter"}};
  for (const auto& keys : steps) {
    for (const std::string& key : keys) {
      tmux.Run("send-keys " + key);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    if (WaitFor(ended, 2000)) break;
  }
  EXPECT_TRUE(WaitFor(ended));
  EXPECT_EQ(FileText(dir / "rc"), "0\n");
  EXPECT_EQ(FileText(dir / "after"), FileText(dir / "before"));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1\n");
}

}  // namespace
}  // namespace terminal_test
