#include "record/show.h"

#include <algorithm>

#include "app/driver.h"
#include "app/program.h"
#include "assets/assets.h"
#include "intro/frame_counter.h"
#include "music/music_control.h"
#include "pc/keys.h"
#include "player/engine_player.h"
#include "screen/console.h"

namespace record {
namespace {

using host::CharKey;
using host::ExtendedKey;
using Key = host::HeadlessHost::ScriptedKey;

// The menu's rate before any key, and its step.
constexpr int StartRate = 10000;
constexpr int RateStep = 1000;

// Paced as a person reads the screens: the menu has faded in (5 ms x 64 steps) before the
// first key, each move can be seen, a page stays up long enough to read its first lines.
constexpr uint64_t FirstMenuKeyMs = 1'000;
constexpr uint64_t RowKeyMs = 300;
constexpr uint64_t RateKeyMs = 120;
constexpr uint64_t BeforeEnterMs = 700;
// After the intro's key: the fade-out, the music's hand-over and the file menu's fade-in
// take about 1.2 s.
constexpr uint64_t FileMenuShownMs = 2'500;
constexpr uint64_t PageMs = 2'500;
constexpr uint64_t BeforeExitEnterMs = 800;

// The font scroller feeds a character every 8 frames; its text has come round once when it
// has fed as many characters as the text holds.
int32_t FontTextShownFrame() {
  return app::LineWipeFrame +
         8 * int32_t{assets::ScrollTextLines} * int32_t(assets::FontScrollText[0].size());
}

}  // namespace

std::vector<Key> MenuKeys(const ShowScript& script) {
  std::vector<Key> keys;
  uint64_t at = FirstMenuKeyMs;
  for (int row = 0; row < static_cast<int>(script.Device); ++row, at += RowKeyMs) {
    keys.push_back({at, ExtendedKey(screen::keys::Down)});
  }
  const int steps = (int(script.MixRate) - StartRate) / RateStep;
  for (int i = 0; i < std::abs(steps); ++i, at += RateKeyMs) {
    keys.push_back({at, ExtendedKey(steps > 0 ? screen::keys::Right : screen::keys::Left)});
  }
  keys.push_back({at + BeforeEnterMs, CharKey(screen::keys::Enter)});
  return keys;
}

uint64_t IntroStartMs(const ShowScript& script) {
  return MenuKeys(script).back().AtMs;
}

std::vector<Key> KeysAfterIntro(const ShowScript& script, uint64_t introEndMs) {
  std::vector<Key> keys = {{introEndMs, CharKey(' ')}};
  uint64_t at = introEndMs + FileMenuShownMs;
  if (script.PageThroughFiles) {
    // The menu starts on the first file each time it is shown.
    for (int file = 0; file < 3; ++file) {
      for (int row = 0; row < file; ++row) {
        keys.push_back({at, ExtendedKey(screen::keys::Down)});
        at += RowKeyMs;
      }
      keys.push_back({at, CharKey(screen::keys::Enter)});
      keys.push_back({at + PageMs, ExtendedKey(screen::keys::PgDn)});
      keys.push_back({at + 2 * PageMs, CharKey(screen::keys::Esc)});
      at += 2 * PageMs + FileMenuShownMs;
    }
  }
  keys.push_back({at, CharKey(screen::keys::Esc)});  // onto Exit
  keys.push_back({at + BeforeExitEnterMs, CharKey(screen::keys::Enter)});
  return keys;
}

ShowEnd RunShow(const ShowScript& script, host::HeadlessHost& host, player::AudioOutput& sound,
                const Presented& presented) {
  for (const Key& key : MenuKeys(script)) host.AddScriptedKey(key);
  bool introEndSet = false;
  const auto endIntroAt = [&](uint64_t atMs) {
    for (const Key& key : KeysAfterIntro(script, atMs)) host.AddScriptedKey(key);
    introEndSet = true;
  };
  if (script.IntroMs) endIntroAt(IntroStartMs(script) + *script.IntroMs);
  ShowEnd end;
  host.OnPresent = [&](const host::HeadlessHost& h) {
    if (!music::PlayStatusMessage().empty()) {
      const std::string failure =
          std::string(music::ModuleFileName()) + ": " + std::string(music::PlayStatusMessage());
      if (std::find(end.MusicFailures.begin(), end.MusicFailures.end(), failure) ==
          end.MusicFailures.end()) {
        end.MusicFailures.push_back(failure);
      }
    }
    if (!introEndSet && intro::FrameCounter() >= FontTextShownFrame()) {
      endIntroAt((host.NowUs() + 999) / 1000);
    }
    presented({h.ShownCells(), h.ShownPalette()}, host.NowUs());
  };
  player::InstallEnginePlayer(sound);
  end.ExitCode = app::RunProgram(host);
  end.ReportLine = host.RestoreReport;
  end.EndUs = host.NowUs();
  const auto cells = screen::TextScreen();
  std::copy(cells.begin(), cells.end(), end.LastScreen.Cells.begin());
  end.LastScreen.Colours = host.ShownPalette();
  host.OnPresent = nullptr;
  return end;
}

FrameSampler::FrameSampler(int fps, uint64_t limitUs, Frame frame)
    : Fps_(fps), LimitUs_(limitUs), Frame_(std::move(frame)) {}

// Rounded up, so that a tick is never sampled before its moment: the 16th tick at 70 Hz is
// the blink's flip, not a microsecond short of it.
uint64_t FrameSampler::TickUs(int64_t index, int fps) {
  return (uint64_t(index) * 1'000'000 + uint64_t(fps) - 1) / uint64_t(fps);
}

int64_t FrameSampler::TicksBefore(uint64_t us, int fps) {
  return us == 0 ? 0 : int64_t((us - 1) * uint64_t(fps) / 1'000'000 + 1);
}

void FrameSampler::SampleUntil(uint64_t untilUs) {
  const int64_t end = TicksBefore(std::min(untilUs, LimitUs_), Fps_);
  for (; Next_ < end; ++Next_) {
    const uint64_t at = TickUs(Next_, Fps_);
    if (Changed_ || Picture_.BlinkDue(at)) Picture_.Draw(at);
    Changed_ = false;
    Frame_(Next_, Picture_.Pixels());
  }
}

void FrameSampler::Presented(const ShownScreen& shown, uint64_t nowUs) {
  SampleUntil(nowUs);
  Changed_ = Picture_.Take(shown.Cells, shown.Colours) || Changed_;
}

}  // namespace record
