#pragma once
// What the window tests share: SDL's dummy video driver for tests that need no display and
// the events to push on it, an Xvfb server of our own for those that do, and screenshots of
// a window on it.

#include <SDL.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/commands.h"

namespace window_test {

// The next window opens on SDL's dummy driver: no display, events only from SDL_PushEvent.
void UseDummyVideo();

// A key pressed, as SDL reports it.
SDL_Event KeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE, bool repeat = false);
// The window's close button.
SDL_Event Quit();

using test_support::HaveCommand;

// An X server on a free display number, ours alone; DISPLAY points at it while it runs
// (and at the one before it again after).
class Xvfb {
 public:
  // Empty Display() when it could not start; Failure() then says why.
  Xvfb(int width, int height);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  const std::string& Display() const { return Display_; }
  const std::string& Failure() const { return Failure_; }

 private:
  pid_t Pid_ = -1;
  std::optional<std::string> OuterDisplay_;  // put back at the end
  std::string Display_;
  std::string Failure_;
};

// A window manager (openbox) on the current DISPLAY while it lives; Running() is false when
// it could not start.
class WindowManager {
 public:
  WindowManager();
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  bool Running() const { return Running_; }

 private:
  pid_t Pid_ = -1;
  bool Running_ = false;
};

// A window's content as the X server holds it, 8-bit RGB, row by row.
struct Shot {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;
  const uint8_t* At(int x, int y) const { return &Rgb[(size_t(y) * Width + x) * 3]; }
};

// The window titled name on the current DISPLAY, through xdotool and ImageMagick's import.
std::optional<Shot> Screenshot(const std::string& windowName);
// Resizes it the way a window manager would (xdotool).
bool ResizeWindow(const std::string& windowName, int width, int height);
// Asks it to close as a window manager's close button does (WM_DELETE_WINDOW).
bool AskToClose(const std::string& windowName);
// Sends, on a connection of its own, a message to a window that is already gone, then closes
// that connection, where Xlib reads the error the server answered.
void SendToAGoneWindow();

}  // namespace window_test
