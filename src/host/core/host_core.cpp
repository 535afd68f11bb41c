#include "host/core/host_core.h"

#include <algorithm>

namespace host {

HostCore::HostCore(CorePlatform& platform, bool drawsPixels, bool pacesAtRetrace)
    : Platform_(platform), Picture_(drawsPixels), PacesAtRetrace_(pacesAtRetrace) {}

bool HostCore::Present(std::span<const uint8_t, screen::ScreenBytes> cells,
                       const screen::Palette& palette) {
  if (Stopped_) return false;
  const uint64_t now = Platform_.NowUs();
  const bool taken = Picture_.Take(cells, palette);
  if (taken) ImageStale_ = true;
  Refresh(now);
  return taken;
}

bool HostCore::PollKey(Key& key, int waitMs) {
  if (Stopped_) return false;
  const uint64_t until = Platform_.NowUs() + uint64_t(std::max(waitMs, 0)) * 1000;
  for (;;) {
    Platform_.TakeEvents();
    const uint64_t now = Platform_.NowUs();
    if (Keys_.OverflowBellDue(now)) Bell();
    Refresh(now);
    if (Keys_.Take(key)) return true;
    if (now >= until) return false;
    // Asleep until input comes, the picture changes by itself, or the time is up.
    Platform_.WaitForEvent(std::min(until, NextRefreshUs(now)));
  }
}

bool HostCore::BreakWaiting() {
  if (Stopped_) return false;
  Platform_.TakeEvents();
  return Keys_.BreakQueued();
}

void HostCore::SleepUntilUs(uint64_t deadlineUs) {
  if (Stopped_) {
    Platform_.SleepUntil(deadlineUs);
    return;
  }
  const auto fits = [this, deadlineUs](uint64_t atUs) {
    return RedrawFits(atUs, RefreshCostUs_, deadlineUs);
  };
  for (;;) {
    const uint64_t refreshUs = NextRefreshUs(Platform_.NowUs());
    if (!fits(refreshUs)) break;
    Platform_.NapUntil(refreshUs);
    const uint64_t nowUs = Platform_.NowUs();
    if (!fits(nowUs)) break;
    Refresh(nowUs);
  }
  Platform_.SleepUntil(deadlineUs);
}

void HostCore::Bell() {
  if (Stopped_) return;
  Platform_.Beep();
  // A run of bells (a text full of them) keeps one flash going rather than a redraw each.
  const uint64_t now = Platform_.NowUs();
  if (!Picture_.StartFlash(now)) return;
  WholeStale_ = true;
  Refresh(now);
}

void HostCore::Stop() {
  Stopped_ = true;
  Keys_.Clear();
}

uint64_t HostCore::NextRefreshUs(uint64_t nowUs) const {
  uint64_t dueUs = Picture_.NextChangeUs(nowUs);
  if (ImageStale_ || WholeStale_) dueUs = nowUs;
  if (PacesAtRetrace_ && dueUs != NeverUs && RetraceAt(dueUs) == ShownRetrace_)
    dueUs = RetraceStartUs(ShownRetrace_ + 1);
  return dueUs;
}

void HostCore::Refresh(uint64_t nowUs) {
  if (NextRefreshUs(nowUs) > nowUs) return;
  if (Picture_.FlashOver(nowUs)) {
    Picture_.EndFlash();
    WholeStale_ = true;
  }
  const bool drawn = ImageStale_ || Picture_.BlinkDue(nowUs);
  if (drawn) {
    Picture_.Draw(nowUs);
    ImageStale_ = false;
  }
  if (!drawn && !WholeStale_) return;
  if (!Platform_.Show(Picture_, drawn, WholeStale_, nowUs)) return;
  WholeStale_ = false;
  ShownRetrace_ = RetraceAt(nowUs);
  // The dearest of late, slowly forgotten: a whole redraw costs more than a row's.
  RefreshCostUs_ = std::max(Platform_.NowUs() - nowUs, RefreshCostUs_ * 15 / 16);
}

}  // namespace host
