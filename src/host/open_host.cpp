#include "host/open_host.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/core/escaped.h"
#include "host/terminal/terminal.h"
#include "host/window/window.h"

namespace host {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Standard error held in memory while the window is tried: what the libraries say when no
// display answers (libwayland's "XDG_RUNTIME_DIR is invalid") would otherwise land on the
// terminal the program is about to take over. It is passed on only when the window opens.
class HeldErrors {
 public:
  HeldErrors() {
    std::fflush(stderr);
    Saved_ = dup(STDERR_FILENO);
    Held_ = memfd_create("kov0793-held-errors", MFD_CLOEXEC);
    if (Saved_ < 0 || Held_ < 0 || dup2(Held_, STDERR_FILENO) < 0) Release(false);
  }
  ~HeldErrors() { Release(false); }
  HeldErrors(const HeldErrors&) = delete;
  HeldErrors& operator=(const HeldErrors&) = delete;

  void Release(bool passOn) {
    if (Saved_ >= 0) {
      std::fflush(stderr);
      dup2(Saved_, STDERR_FILENO);
      if (passOn && Held_ >= 0) PassOn();
      close(Saved_);
    }
    if (Held_ >= 0) close(Held_);
    Saved_ = Held_ = -1;
  }

 private:
  void PassOn() {
    char bytes[4096];
    ssize_t n;
    for (off_t at = 0; (n = pread(Held_, bytes, sizeof bytes, at)) > 0; at += n) {
      if (write(STDERR_FILENO, bytes, size_t(n)) != n) return;
    }
  }

  int Saved_ = -1;
  int Held_ = -1;
};

}  // namespace

std::unique_ptr<Host> OpenHost() {
  std::string windowFailure;
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
    HeldErrors held;
    std::unique_ptr<Host> window = OpenWindowHost(&windowFailure);
    held.Release(window != nullptr);
    if (window) return window;
  }
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return OpenTerminalHost();
  if (windowFailure.empty()) {
    std::fputs("kov0793: needs a display or a terminal to show its screens\n", stderr);
  } else {
    std::fprintf(stderr,
                 "kov0793: needs a display or a terminal to show its screens (no window: %s)\n",
                 Escaped(windowFailure).c_str());
  }
  return nullptr;
}

}  // namespace host
