// The real program in a real terminal (tmux): it asks for room, shows its frames in 24-bit
// colour, ends on a key with exit code 0 and leaves the terminal as it found it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

namespace terminal_test {
namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TmuxServer {
 public:
  TmuxServer() : Socket_("kov0793-test-" + std::to_string(getpid())) {}
  ~TmuxServer() { Run("kill-server"); }

  // A tmux command's standard output.
  std::string Run(const std::string& arguments) const {
    const std::string command =
        "tmux -L " + Socket_ + " -f /dev/null " + arguments + " 2>/dev/null";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[4096];
      size_t n;
      while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
      pclose(pipe);
    }
    return output;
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

TEST(TerminalInTmux, RunsShowsFramesAndEndsOnAKey) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  char pattern[] = "/tmp/kov0793-tmux-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;

  // The shell around the program notes the terminal's modes before and after, and its exit
  // code, then stays so the pane can be inspected.
  const std::string script = "cd " + Quoted(dir) + " && stty -g > before && " +
                             Quoted(KOV_PROGRAM) + "; echo $? > rc; stty -g > after; sleep 60";
  TmuxServer tmux;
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

  tmux.Run("send-keys x");
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(dir / "after"); }));
  EXPECT_EQ(Slurp(dir / "rc"), "0\n");
  EXPECT_EQ(Slurp(dir / "after"), Slurp(dir / "before"));
  EXPECT_EQ(tmux.Format("#{alternate_on} #{cursor_flag}"), "0 1\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace terminal_test
