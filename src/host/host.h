#pragma once
// What the console needs from the machine it runs on: a display for the cell grid, a
// keyboard, a clock, a bell and files. The window, terminal and headless hosts implement it; the
// console is its only caller.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/files.h"
#include "pc/text_mode.h"

namespace host {

// One keystroke as the PC's keyboard service queues it: a character code, or 0 and a scan
// code for an extended key. Break is the break key (Ctrl+Break, Ctrl+C in a terminal, a
// closed window, a termination signal): the console raises its break flag for it.
struct Key {
  uint8_t Char = 0;
  uint8_t Scan = 0;
  bool Break = false;
};

// The cells and palette a host was last given to present, for its answer to a repeat.
struct PresentedScreen {
  std::array<uint8_t, screen::ScreenBytes> Cells{};
  screen::Palette Palette{};
  bool Have = false;

  // Keeps them; false when they are what it holds already.
  bool Take(std::span<const uint8_t, screen::ScreenBytes> cells, const screen::Palette& palette) {
    if (Have && std::equal(cells.begin(), cells.end(), Cells.begin()) && palette == Palette)
      return false;
    std::copy(cells.begin(), cells.end(), Cells.begin());
    Palette = palette;
    Have = true;
    return true;
  }
};

// A monotonic clock in microseconds: what a host's virtual or real time gives the outputs
// that follow it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowUs() = 0;
};

class Host : public Clock {
 public:
  // Shows the 4000 bytes of cells in the palette's colours. Returns false when both are what
  // is already shown (nothing to do).
  virtual bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
                       const screen::Palette& palette) = 0;

  // Waits at most waitMs for a keystroke and returns true with it, or false when none came.
  // waitMs 0 only looks.
  virtual bool PollKey(Key& key, int waitMs) = 0;

  // True when a break request waits, also behind typed keys; takes no key and never waits.
  // The console asks before it reads a key and during long work that reads none (a file
  // read), so a break ends the program at once.
  virtual bool BreakWaiting() = 0;

  // NowUs is the host's monotonic clock; this sleeps to an absolute time on it.
  virtual void SleepUntilUs(uint64_t deadlineUs) = 0;

  // Character 7 at the cursor.
  virtual void Bell() = 0;

  // The files the text viewer reads.
  virtual Files& FileAccess() = 0;

  // Puts the machine back as the program found it (terminal modes, windows). Safe to call
  // more than once. The report line of an early end is repeated on standard error after it.
  virtual void Restore(std::string_view reportLine) = 0;
};

}  // namespace host
