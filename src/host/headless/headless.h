#pragma once
// A host with no display and no keyboard: time is virtual and keys arrive at scripted
// virtual times, so a whole run takes milliseconds and gives the same frames every time. It is
// the host core on a platform of nothing but its clock and its script.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/core/host_core.h"
#include "host/host.h"

namespace host {

class HeadlessHost : public Host {
 public:
  struct ScriptedKey {
    uint64_t AtMs;
    host::Key Key;
  };

  // Once the script is used up and this much virtual time has passed, the host raises a break
  // as a closed window would, so a scenario that waits forever still ends.
  static constexpr uint64_t DefaultTimeLimitMs = 600'000;

  explicit HeadlessHost(std::vector<ScriptedKey> script = {},
                        uint64_t timeLimitMs = DefaultTimeLimitMs);

  // One key more, for a script that reacts to what it sees: it arrives at its time, or now
  // when that has passed.
  void AddScriptedKey(ScriptedKey key);

  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override;
  bool PollKey(Key& key, int waitMs) override;
  bool BreakWaiting() override;
  uint64_t NowUs() override { return Platform_.NowUs_; }
  void SleepUntilUs(uint64_t deadlineUs) override;
  void Bell() override;
  // The real files: tests read from scratch folders.
  Files& FileAccess() override;
  void Restore(std::string_view reportLine) override;

  // What a user would have seen last.
  const std::array<uint8_t, screen::ScreenBytes>& ShownCells() const {
    return Core_.Picture().Cells();
  }
  const screen::Palette& ShownPalette() const { return Core_.Picture().Palette(); }

  // What the display was given, as a window would show it: at most once a retrace, in the
  // blink phase of its moment, lit while the bell's flash lasts.
  struct Shown {
    uint64_t AtUs;
    bool BlinkOn;
    bool Flashing;
  };
  std::vector<Shown> Shows;

  // Called after every present that changed something, for recording frames.
  std::function<void(const HeadlessHost&)> OnPresent;

  int Presents = 0;
  int Bells = 0;  // the bell's sounds
  bool Restored = false;
  std::string RestoreReport;

 private:
  class Platform final : public CorePlatform {
   public:
    explicit Platform(HeadlessHost& host) : Host_(host) {}
    uint64_t NowUs() override { return NowUs_; }
    void TakeEvents() override;
    void WaitForEvent(uint64_t deadlineUs) override;
    void NapUntil(uint64_t deadlineUs) override { SleepUntil(deadlineUs); }
    void SleepUntil(uint64_t deadlineUs) override { NowUs_ = std::max(NowUs_, deadlineUs); }
    bool Show(const ShownPicture& picture, bool imageChanged, bool whole, uint64_t nowUs) override;
    void Beep() override { ++Host_.Bells; }

    uint64_t NowUs_ = 0;

   private:
    HeadlessHost& Host_;
  };

  std::vector<ScriptedKey> Script_;
  size_t NextKey_ = 0;
  uint64_t TimeLimitUs_;
  Platform Platform_{*this};
  HostCore Core_{Platform_, false};
};

// Key helpers for scripts.
constexpr Key CharKey(uint8_t ch) {
  return Key{ch, 0, false};
}
constexpr Key ExtendedKey(uint8_t scan) {
  return Key{0, scan, false};
}
constexpr Key BreakKey() {
  return Key{0, 0, true};
}

}  // namespace host
