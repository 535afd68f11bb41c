#pragma once
// What a host that draws pixels (the window, the web page) shows, and when it changes by
// itself: the cells and palette presented last, the blink phase they were drawn in, the
// visual bell's flash.

#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "host/host.h"
#include "host/picture/renderer.h"
#include "pc/text_mode.h"

namespace host {

constexpr uint64_t NeverUs = std::numeric_limits<uint64_t>::max();

// A redraw of its own (blink, end of a flash) inside a delay must be done this long before
// the delay's deadline, beyond what redraws take, or it waits for the next present.
constexpr uint64_t RefreshMarginUs = 1000;

// Whether such a redraw may start at atUs in a delay that ends at deadlineUs: where twice what
// one costs still ends in time, so a wait that woke late (a busy machine, a browser's timer)
// leaves it to the next present rather than make the delay late.
constexpr bool RedrawFits(uint64_t atUs, uint64_t costUs, uint64_t deadlineUs) {
  return atUs != NeverUs && atUs + 2 * costUs + RefreshMarginUs < deadlineUs;
}

class ShownPicture {
 public:
  // drawsPixels false: the cells and their timing only, for a host that shows no pixels.
  explicit ShownPicture(bool drawsPixels = true) : Pixels_(drawsPixels ? ImageBytes : 0, 0) {}

  // Takes what the program presents; false when it is what is shown already.
  bool Take(std::span<const uint8_t, screen::ScreenBytes> cells, const screen::Palette& palette);
  bool HaveCells() const { return Screen_.Have; }
  const std::array<uint8_t, screen::ScreenBytes>& Cells() const { return Screen_.Cells; }
  const screen::Palette& Palette() const { return Screen_.Palette; }

  // Draws the cells in the blink phase of nowUs; the pixels are kept for the host to show.
  // Without pixels it only keeps the phase.
  void Draw(uint64_t nowUs);
  const std::vector<uint8_t>& Pixels() const { return Pixels_; }
  // The blink phase it was drawn in: false when blinking glyphs are hidden.
  bool DrawnPhaseOn() const { return ShownPhaseOn_; }

  // The bell lights the picture up for BellFlashUs from nowUs; true when it was not lit.
  bool StartFlash(uint64_t nowUs);
  bool Flashing() const { return FlashUntilUs_ != 0; }

  bool BlinkDue(uint64_t nowUs) const;
  bool FlashOver(uint64_t nowUs) const;
  void EndFlash() { FlashUntilUs_ = 0; }
  // When the picture next changes by itself (a blink flip, the end of the flash), or NeverUs.
  uint64_t NextChangeUs(uint64_t nowUs) const;

 private:
  std::vector<uint8_t> Pixels_;
  PresentedScreen Screen_;
  bool HasBlink_ = false;
  bool ShownPhaseOn_ = true;
  uint64_t FlashUntilUs_ = 0;  // 0: no flash
};

}  // namespace host
