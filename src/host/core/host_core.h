#pragma once
// What every host does alike, with no platform in it and on the clock its adapter gives: the
// picture shown last and when it changes by itself (blink, the bell's flash), presents
// coalesced at the VGA's 70 Hz retrace, the keys typed ahead, and in a delay the choice
// between sleeping and a redraw of its own. The adapter supplies only what its platform does.

#include <cstdint>
#include <span>

#include "host/core/key_queue.h"
#include "host/host.h"
#include "host/picture/shown_picture.h"
#include "pc/text_mode.h"

namespace host {

// A host core's platform.
class CorePlatform {
 public:
  virtual ~CorePlatform() = default;

  virtual uint64_t NowUs() = 0;
  // Takes the events that wait (keys into the core's queue, exposures) without waiting.
  virtual void TakeEvents() = 0;
  // Waits until an event comes, and takes it, or until the deadline.
  virtual void WaitForEvent(uint64_t deadlineUs) = 0;
  // Sleeps to the deadline, events left waiting: a nap may wake a little late, a sleep not.
  virtual void NapUntil(uint64_t deadlineUs) = 0;
  virtual void SleepUntil(uint64_t deadlineUs) = 0;
  // The picture onto the display: imageChanged when its pixels were drawn anew since the last
  // show, whole when all of the display needs drawing. True when the screen changed.
  virtual bool Show(const ShownPicture& picture, bool imageChanged, bool whole, uint64_t nowUs) = 0;
  // The bell's sound, when it has one.
  virtual void Beep() = 0;
};

class HostCore {
 public:
  // drawsPixels false keeps the picture's cells and timing but renders no pixels.
  // pacesAtRetrace false leaves the pace of shows to a display that keeps its own.
  HostCore(CorePlatform& platform, bool drawsPixels = true, bool pacesAtRetrace = true);

  // The host's calls, as host.h says.
  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells, const screen::Palette& palette);
  bool PollKey(Key& key, int waitMs);
  bool BreakWaiting();
  void SleepUntilUs(uint64_t deadlineUs);
  void Bell();

  // The adapter's: keys it read, a display that needs all of it again (exposed, resized).
  void QueueKey(const Key& key) { Keys_.Push(key); }
  void ClearKeys() { Keys_.Clear(); }
  void ShowWhole() { WholeStale_ = true; }
  // The host's Restore: from then on the program's calls show nothing and get no keys, and
  // its delays only sleep.
  void Stop();
  bool Stopped() const { return Stopped_; }

  // When the display is next to be brought up to date, NeverUs when it is: as soon as
  // something changed, but not twice in one retrace (the monitor would never show the first).
  uint64_t NextRefreshUs(uint64_t nowUs) const;
  // Brings the display up to date when that is due.
  void Refresh(uint64_t nowUs);

  const ShownPicture& Picture() const { return Picture_; }
  const KeyQueue& Keys() const { return Keys_; }

 private:
  CorePlatform& Platform_;
  ShownPicture Picture_;
  KeyQueue Keys_;
  bool ImageStale_ = false;  // the cells or the palette changed since the picture was drawn
  bool WholeStale_ = false;  // the whole display needs drawing again
  uint64_t ShownRetrace_ = NeverUs;
  uint64_t RefreshCostUs_ = 0;
  bool Stopped_ = false;
  bool PacesAtRetrace_;
};

// A host on the core: the program's calls go to the core, and the host is the platform under
// it.
class CoreHost : public Host, protected CorePlatform {
 public:
  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    return Core_.Present(cells, palette);
  }
  bool PollKey(Key& key, int waitMs) override { return Core_.PollKey(key, waitMs); }
  bool BreakWaiting() override { return Core_.BreakWaiting(); }
  void SleepUntilUs(uint64_t deadlineUs) override { Core_.SleepUntilUs(deadlineUs); }
  void Bell() override { Core_.Bell(); }

 protected:
  explicit CoreHost(bool drawsPixels = true, bool pacesAtRetrace = true)
      : Core_(*this, drawsPixels, pacesAtRetrace) {}

  HostCore Core_;
};

}  // namespace host
