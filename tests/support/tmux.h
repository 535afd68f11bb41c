#pragma once
// tmux as a terminal for the real program: a server of the test's own, its pane read back,
// and waits for what the pane shows instead of fixed sleeps.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/commands.h"

namespace test_support {

// A shell word for text.
inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Polls until done, at most timeoutMs; false when it never was.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10'000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class TmuxServer {
 public:
  // The server's socket lives in the test's scratch folder and goes with it.
  explicit TmuxServer(const std::filesystem::path& dir) : Socket_((dir / "tmux.socket").string()) {}
  ~TmuxServer() { Run("kill-server"); }
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  // A tmux command's output, its errors in it; the client in UTF-8.
  std::string Run(const std::string& arguments) const {
    return CommandOutput("tmux -u -S " + Quoted(Socket_) + " -f /dev/null " + arguments + " 2>&1");
  }

  std::string Screen(bool withColours = false) const {
    return Run(withColours ? "capture-pane -p -e" : "capture-pane -p");
  }
  std::string Format(const std::string& format) const {
    return Run("display-message -p " + Quoted(format));
  }
  bool WaitForScreen(const std::function<bool(const std::string&)>& shows,
                     int timeoutMs = 10'000) const {
    return WaitFor([&] { return shows(Screen()); }, timeoutMs);
  }
  // Sends a key and waits until the pane shows something else, in its glyphs or colours.
  bool SendKeyAndWaitForChange(const std::string& key, int timeoutMs = 10'000) const {
    const std::string before = Screen(true);
    Run("send-keys " + key);
    return WaitFor([&] { return Screen(true) != before; }, timeoutMs);
  }

 private:
  std::string Socket_;
};

}  // namespace test_support
