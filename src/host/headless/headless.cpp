#include "host/headless/headless.h"

#include <algorithm>

#include "host/core/posix_files.h"

namespace host {

HeadlessHost::HeadlessHost(std::vector<ScriptedKey> script, uint64_t timeLimitMs)
    : Script_(std::move(script)), TimeLimitUs_(timeLimitMs * 1000) {
  std::stable_sort(Script_.begin(), Script_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.AtMs < b.AtMs; });
}

void HeadlessHost::AddScriptedKey(ScriptedKey key) {
  const auto at =
      std::upper_bound(Script_.begin() + static_cast<ptrdiff_t>(NextKey_), Script_.end(), key.AtMs,
                       [](uint64_t atMs, const ScriptedKey& k) { return atMs < k.AtMs; });
  Script_.insert(at, key);
}

bool HeadlessHost::Present(std::span<const uint8_t, screen::ScreenBytes> cells,
                           const screen::Palette& palette) {
  if (!Core_.Present(cells, palette)) return false;
  ++Presents;
  if (OnPresent) OnPresent(*this);
  return true;
}

bool HeadlessHost::PollKey(Key& key, int waitMs) {
  return Core_.PollKey(key, waitMs);
}

bool HeadlessHost::BreakWaiting() {
  return Core_.BreakWaiting();
}

void HeadlessHost::SleepUntilUs(uint64_t deadlineUs) {
  Core_.SleepUntilUs(deadlineUs);
}

void HeadlessHost::Bell() {
  Core_.Bell();
}

// The keys due by now into the core; once the script is used up and the time limit passed, a
// break.
void HeadlessHost::Platform::TakeEvents() {
  std::vector<ScriptedKey>& script = Host_.Script_;
  for (; Host_.NextKey_ < script.size() && script[Host_.NextKey_].AtMs * 1000 <= NowUs_;
       ++Host_.NextKey_)
    Host_.Core_.QueueKey(script[Host_.NextKey_].Key);
  if (Host_.NextKey_ == script.size() && NowUs_ >= Host_.TimeLimitUs_ &&
      !Host_.Core_.Keys().BreakQueued())
    Host_.Core_.QueueKey(BreakKey());
}

void HeadlessHost::Platform::WaitForEvent(uint64_t deadlineUs) {
  uint64_t wakeUs = deadlineUs;
  if (Host_.NextKey_ < Host_.Script_.size())
    wakeUs = std::min(wakeUs, Host_.Script_[Host_.NextKey_].AtMs * 1000);
  SleepUntil(wakeUs);
  TakeEvents();
}

bool HeadlessHost::Platform::Show(const ShownPicture& picture, bool, bool, uint64_t nowUs) {
  Host_.Shows.push_back({nowUs, picture.DrawnPhaseOn(), picture.Flashing()});
  return true;
}

Files& HeadlessHost::FileAccess() {
  return PosixFiles();
}

void HeadlessHost::Restore(std::string_view reportLine) {
  Restored = true;
  Core_.Stop();
  RestoreReport = reportLine;
}

}  // namespace host
