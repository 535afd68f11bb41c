#include "host/picture/shown_picture.h"

#include <algorithm>

namespace host {

bool ShownPicture::Take(std::span<const uint8_t, screen::ScreenBytes> cells,
                        const screen::Palette& palette) {
  if (!Screen_.Take(cells, palette)) return false;
  HasBlink_ = HasBlinkingCells(cells);
  return true;
}

void ShownPicture::Draw(uint64_t nowUs) {
  const bool phaseOn = !HasBlink_ || BlinkPhaseOn(nowUs);
  if (!Pixels_.empty())
    RenderCells(Screen_.Cells, Screen_.Palette, VgaFont, phaseOn,
                Image(Pixels_.data(), ImageBytes));
  ShownPhaseOn_ = phaseOn;
}

bool ShownPicture::StartFlash(uint64_t nowUs) {
  const bool wasLit = FlashUntilUs_ != 0;
  FlashUntilUs_ = nowUs + BellFlashUs;
  return !wasLit;
}

bool ShownPicture::BlinkDue(uint64_t nowUs) const {
  return HasBlink_ && BlinkPhaseOn(nowUs) != ShownPhaseOn_;
}

bool ShownPicture::FlashOver(uint64_t nowUs) const {
  return FlashUntilUs_ != 0 && nowUs >= FlashUntilUs_;
}

uint64_t ShownPicture::NextChangeUs(uint64_t nowUs) const {
  if (BlinkDue(nowUs) || FlashOver(nowUs)) return nowUs;
  uint64_t next = NeverUs;
  if (HasBlink_) next = NextBlinkFlipUs(nowUs);
  if (FlashUntilUs_ != 0) next = std::min(next, FlashUntilUs_);
  return next;
}

}  // namespace host
