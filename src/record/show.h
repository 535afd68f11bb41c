#pragma once
// The show as the recorder plays it: the presenter on the headless host in virtual time, with
// a scripted session (a device and rate on the menu, the intro, optionally a page of each
// text file, then Exit), and its frames sampled at a display's retrace from what was presented.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "host/picture/shown_picture.h"
#include "pc/text_mode.h"
#include "player/audio_output.h"

namespace record {

// The sound device menu's rows, top to bottom.
enum class MenuDevice { NoSound, PcSqueaker, Dac, SoundBlaster, SoundBlasterPro, Disney };

struct ShowScript {
  MenuDevice Device = MenuDevice::SoundBlaster;
  uint16_t MixRate = 22000;  // 5000 to 44000 in steps of 1000, as the menu offers
  // From the intro's first frame; none: until the font scroller has shown its whole text once.
  std::optional<uint64_t> IntroMs;
  bool PageThroughFiles = false;
};

// The screen as presented at a moment.
struct ShownScreen {
  std::array<uint8_t, screen::ScreenBytes> Cells{};
  screen::Palette Colours{};
};

struct ShowEnd {
  int ExitCode = 0;
  std::string ReportLine;
  uint64_t EndUs = 0;      // the virtual time the program ended at
  ShownScreen LastScreen;  // the screen it left, shown or not
  // The modules that could not be played, each as "KOV1.DAT: Not a mod".
  std::vector<std::string> MusicFailures;
};

// The keys of the session up to the intro's start, and the virtual time it starts at.
std::vector<host::HeadlessHost::ScriptedKey> MenuKeys(const ShowScript& script);
uint64_t IntroStartMs(const ShowScript& script);
// The keys from the key that ends the intro on, at introEndMs.
std::vector<host::HeadlessHost::ScriptedKey> KeysAfterIntro(const ShowScript& script,
                                                            uint64_t introEndMs);

// Runs the show in the current folder, its music on the engine player into sound (an output
// in host's virtual time); presented sees each present and its virtual time.
using Presented = std::function<void(const ShownScreen& shown, uint64_t nowUs)>;
ShowEnd RunShow(const ShowScript& script, host::HeadlessHost& host, player::AudioOutput& sound,
                const Presented& presented);

// Frames at the ticks of a retrace of fps per second, from virtual time 0 up to a limit: the
// frame of tick k shows the screen last presented at or before k / fps seconds, its blinking
// cells in the blink phase of that moment, as the window shows them.
class FrameSampler {
 public:
  using Frame = std::function<void(int64_t index, std::span<const uint8_t> rgba)>;
  FrameSampler(int fps, uint64_t limitUs, Frame frame);

  // A present at nowUs: the ticks before it get the screen presented before.
  void Presented(const ShownScreen& shown, uint64_t nowUs);
  // The ticks before untilUs, from the last present.
  void SampleUntil(uint64_t untilUs);

  static uint64_t TickUs(int64_t index, int fps);
  static int64_t TicksBefore(uint64_t us, int fps);

 private:
  int Fps_;
  uint64_t LimitUs_;
  Frame Frame_;
  int64_t Next_ = 0;
  // Drawn again only when a present changed it or its blink flipped; before the first
  // present it holds black cells, not yet drawn.
  host::ShownPicture Picture_;
  bool Changed_ = true;
};

}  // namespace record
