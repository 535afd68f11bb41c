#include "host/headless.h"

#include <algorithm>

#include "host/posix_files.h"

namespace host {

HeadlessHost::HeadlessHost(std::vector<ScriptedKey> script, uint64_t timeLimitMs)
    : Script_(std::move(script)), TimeLimitUs_(timeLimitMs * 1000) {
  std::stable_sort(Script_.begin(), Script_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.AtMs < b.AtMs; });
}

void HeadlessHost::AddScriptedKey(ScriptedKey key) {
  // The search skips delivered keys, so a late key still arrives; among equal times it goes last.
  const auto at =
      std::upper_bound(Script_.begin() + static_cast<ptrdiff_t>(NextKey_), Script_.end(), key.AtMs,
                       [](uint64_t atMs, const ScriptedKey& k) { return atMs < k.AtMs; });
  Script_.insert(at, key);
}

bool HeadlessHost::Present(std::span<const uint8_t, screen::ScreenBytes> cells,
                           const screen::Palette& palette) {
  if (!Shown_.Take(cells, palette)) return false;
  ++Presents;
  if (OnPresent) OnPresent(*this);
  return true;
}

bool HeadlessHost::PollKey(Key& key, int waitMs) {
  const uint64_t until = NowUs_ + uint64_t(std::max(waitMs, 0)) * 1000;
  if (NextKey_ < Script_.size()) {
    const uint64_t due = Script_[NextKey_].AtMs * 1000;
    // At 1000 ms with a 50 ms wait, a key due at 1030 is returned at 1030; one due at 1100 leaves
    // the clock at 1050.
    if (due > until) {
      NowUs_ = until;
      return false;
    }
    NowUs_ = std::max(NowUs_, due);
    key = Script_[NextKey_++].Key;
    return true;
  }
  NowUs_ = until;
  if (NowUs_ < TimeLimitUs_) return false;
  key = BreakKey();
  return true;
}

bool HeadlessHost::BreakWaiting() {
  // Looks ahead without consuming, up to the first key not yet due.
  for (size_t i = NextKey_; i < Script_.size() && Script_[i].AtMs * 1000 <= NowUs_; ++i) {
    if (Script_[i].Key.Break) return true;
  }
  return NextKey_ == Script_.size() && NowUs_ >= TimeLimitUs_;
}

void HeadlessHost::SleepUntilUs(uint64_t deadlineUs) {
  NowUs_ = std::max(NowUs_, deadlineUs);
}

Files& HeadlessHost::FileAccess() {
  return PosixFiles();
}

void HeadlessHost::Restore(std::string_view reportLine) {
  Restored = true;
  RestoreReport = reportLine;
}

}  // namespace host
