// The intro's schedule, run by the whole program on the headless host: which pass draws
// what, the logo's slide, the transition, the timing in virtual time and the key that ends
// the intro.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "host/headless/headless.h"
#include "intro/frame_counter.h"
#include "screen/console.h"
#include "screen/uncrunch.h"
#include "support/cells.h"
#include "support/keys.h"
#include "support/program.h"
#include "support/rows.h"

namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;
using host::CharKey;
using test_support::AttrIn;
using test_support::CharIn;
using test_support::PrintTo;
namespace keys = test_support::keys;

constexpr uint8_t Line = 196;
// What the intro's start-up clear leaves: blanks in dark grey.
constexpr uint8_t ClearChar = ' ';
constexpr uint8_t ClearAttr = 8;

// The schedule's landmarks in virtual milliseconds from the intro's start.
constexpr uint64_t PhaseOneMs = 810 * 15 + 6 * 20;
constexpr uint64_t LineWipeMs = 45 * 15;
constexpr uint64_t FontFrameMs = 20;

// The end of pass k: its last delay is over.
constexpr uint64_t PassEndMs(int32_t k) {
  return k <= 810 ? 15 * k + 20 * std::clamp(k - 803, 0, 6)
                  : PhaseOneMs + LineWipeMs + FontFrameMs * (k - 810);
}

using Script = std::vector<host::HeadlessHost::ScriptedKey>;

// On the sound device menu: Down to "PC Squeaker", then Enter. A sound device, so the intro
// runs at its pace with sound (no module is found here, so none plays).
const Script SoundDeviceKeys = {{1000, keys::Down}, {2000, keys::Enter}};
// Enter on the first row, "No  Sound": every pass pauses 20 ms more.
const Script NoSoundKeys = {{2000, keys::Enter}};
// Longer than any intro here runs.
constexpr uint64_t TimeLimitMs = 3'600'000;

// Keys at times counted from the intro's start (its first delay, with the frame counter
// set), and what the host was shown, with the frame counter at each present.
class IntroHost : public host::HeadlessHost {
 public:
  struct Shown {
    int32_t Frame;
    uint64_t AtMs;
    Cells Screen;
    screen::Palette Palette;
  };

  IntroHost(Script deviceMenuKeys, Script introKeys, int32_t recordFrom)
      : HeadlessHost(std::move(deviceMenuKeys), TimeLimitMs),
        Keys_(std::move(introKeys)),
        RecordFrom_(recordFrom) {
    OnPresent = [this](const HeadlessHost& h) {
      const int32_t frame = intro::FrameCounter();
      if (frame >= RecordFrom_) {
        Presents.push_back({frame, (NowUs() - StartUs_) / 1000, h.ShownCells(), h.ShownPalette()});
      }
    };
  }

  bool PollKey(host::Key& key, int waitMs) override {
    const int32_t frame = intro::FrameCounter();
    if (frame != 0 && !Started_) {
      Started_ = true;
      StartUs_ = NowUs();
    }
    if (!Started_) return HeadlessHost::PollKey(key, waitMs);
    FirstPollMs.try_emplace(frame, (NowUs() - StartUs_) / 1000);
    if (Next_ < Keys_.size()) {
      const uint64_t due = StartUs_ + Keys_[Next_].AtMs * 1000;
      if (due <= NowUs() + uint64_t(std::max(waitMs, 0)) * 1000) {
        SleepUntilUs(due);
        key = Keys_[Next_++].Key;
        return true;
      }
    }
    return HeadlessHost::PollKey(key, waitMs);
  }

  // The time of the first key poll made with each frame counter value: a pass's first delay.
  std::map<int32_t, uint64_t> FirstPollMs;
  std::vector<Shown> Presents;

 private:
  Script Keys_;
  size_t Next_ = 0;
  int32_t RecordFrom_;
  bool Started_ = false;
  uint64_t StartUs_ = 0;
};

// The key that ends the intro at atMs, then Esc and Enter: Exit on the file menu.
Script EndingWith(host::Key key, uint64_t atMs) {
  return {{atMs, key}, {atMs + 2000, keys::Esc}, {atMs + 3000, keys::Enter}};
}

// Decoding the image over a screen that already shows it changes nothing.
bool ShowsLogo(const Cells& cells, int image, int row) {
  Cells copy = cells;
  screen::Uncrunch(assets::LogoAnimation[image],
                   std::span<uint8_t>(copy).subspan(screen::CellOffset(1, row)));
  return copy == cells;
}

// Only that image of the eight.
void ExpectOnlyLogo(const Cells& cells, int image, int row, const std::string& where) {
  for (int other = 0; other < 8; ++other) {
    EXPECT_EQ(ShowsLogo(cells, other, row), other == image)
        << where << ": image " << other << " at row " << row;
  }
}

class IntroSchedule : public ::testing::Test {
 protected:
  int Run(Script introKeys, int32_t recordFrom = 1, Script deviceMenuKeys = SoundDeviceKeys) {
    Host_ =
        std::make_unique<IntroHost>(std::move(deviceMenuKeys), std::move(introKeys), recordFrom);
    return test_support::RunProgramUnheard(*Host_);
  }
  IntroHost& Host() { return *Host_; }

  // The screen at the end of pass k, from the intro's presents (those before the fade-out's
  // first step). A colour-scroller pass draws the logo after its delays, so its last present
  // shows the finished pass; a font-scroller pass has its delay after the logo, so its first
  // present does. Pass 810's last presents are the line wipe's.
  Cells EndOfPass(int32_t k) {
    const IntroHost::Shown* found = nullptr;
    for (const IntroHost::Shown& s : Host().Presents) {
      if (s.Palette != screen::StartupPalette()) break;
      if (s.Frame != k + 1) continue;
      if (k == 810 && CharIn(s.Screen, 1, 2) == Line) break;
      found = &s;
      if (k > 810) break;
    }
    if (found == nullptr) {
      ADD_FAILURE() << "no present of pass " << k;
      return Cells{};
    }
    return found->Screen;
  }

 private:
  std::unique_ptr<IntroHost> Host_;
};

TEST_F(IntroSchedule, LogoImagesTellApart) {
  // The tests below find each image by decoding it over what is shown.
  for (int shown = 0; shown < 8; ++shown) {
    Cells cells{};
    screen::Uncrunch(assets::LogoAnimation[shown],
                     std::span<uint8_t>(cells).subspan(screen::CellOffset(1, 3)));
    ExpectOnlyLogo(cells, shown, 3, "decoded");
  }
}

TEST_F(IntroSchedule, KeyTypedAheadStillGetsOneFullPass) {
  EXPECT_EQ(Run(EndingWith(CharKey('x'), 0)), 0);
  EXPECT_EQ(intro::FrameCounter(), 2);
  const Cells pass1 = EndOfPass(1);
  ExpectOnlyLogo(pass1, 2, 3, "pass 1");
  EXPECT_EQ(AttrIn(pass1, 16, 22), 8);
  EXPECT_EQ(AttrIn(pass1, 40, 22), 15);
  EXPECT_EQ(AttrIn(pass1, 65, 22), 8);
}

TEST_F(IntroSchedule, LogoStartsWithImage2AndCyclesUpwards) {
  EXPECT_EQ(Run(EndingWith(CharKey('x'), PassEndMs(21) - 1)), 0);
  ASSERT_EQ(intro::FrameCounter(), 22);  // the key came during pass 21
  for (int k = 1; k <= 21; ++k) {
    ExpectOnlyLogo(EndOfPass(k), (k + 1) % 8, 3, "pass " + std::to_string(k));
  }
}

TEST_F(IntroSchedule, SlideMovesTheLogoDownToRow9WithoutATrace) {
  EXPECT_EQ(Run(EndingWith(CharKey('x'), PassEndMs(815) - 1)), 0);
  for (int k = 801; k <= 815; ++k) {
    const int logoRow = 3 + std::clamp(k - 803, 0, 6);
    const Cells cells = EndOfPass(k);
    const std::string where = "pass " + std::to_string(k);
    ExpectOnlyLogo(cells, (k + 1) % 8, logoRow, where);
    if (k >= 811) continue;  // the band and its lines stand above the logo from then on
    for (int row = 1; row < logoRow; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(CharIn(cells, column, row), ClearChar) << where << ", " << column << "," << row;
        ASSERT_EQ(AttrIn(cells, column, row), ClearAttr) << where << ", " << column << "," << row;
      }
    }
    // Right of the logo: the blanks of rows 24 and 25, and on the row under the logo's top
    // the black cells of the unshown row after row 25, copied there by the last slide step.
    for (int row = logoRow; row < logoRow + 15; ++row) {
      const bool unshownRow = k >= 804 && row == logoRow + 1;
      for (int column = row == 22 ? 66 : 60; column <= 80; ++column) {  // not the window
        ASSERT_EQ(CharIn(cells, column, row), unshownRow ? 0 : ClearChar)
            << where << ", " << column << "," << row;
        ASSERT_EQ(AttrIn(cells, column, row), unshownRow ? 0 : ClearAttr)
            << where << ", " << column << "," << row;
      }
    }
  }
}

TEST_F(IntroSchedule, LogoCoversTheColourWindowInPasses808To810) {
  EXPECT_EQ(Run(EndingWith(CharKey('x'), PassEndMs(811) - 1)), 0);
  // Attributes of the window's columns 16 to 65.
  std::array<uint8_t, 50> ramp;
  for (int i = 0; i < 50; ++i) {
    const std::array<uint8_t, 4> ends = {8, 4, 12, 14};
    const int fromEdge = std::min(i, 49 - i) / 2;
    ramp[i] = fromEdge < 4 ? ends[fromEdge] : 15;
  }
  for (int k = 806; k <= 810; ++k) {
    const Cells cells = EndOfPass(k);
    const int logoRow = 3 + std::min(k - 803, 6);
    const int imageRow = 22 - logoRow + 1;  // the logo's row that lands on row 22, if any
    EXPECT_EQ(imageRow >= 1 && imageRow <= 15, k >= 808) << k;
    // The logo's rows 1 and 15 are 57 cells wide, rows 2 and 14 are 58, the others 59.
    const int logoWidth = imageRow > 15 ? 0 : imageRow == 15 ? 57 : imageRow == 14 ? 58 : 59;
    for (int column = 16; column <= 65; ++column) {
      if (column <= logoWidth) continue;
      EXPECT_EQ(AttrIn(cells, column, 22), ramp[column - 16]) << k << ", column " << column;
    }
    if (logoWidth > 0) ExpectOnlyLogo(cells, (k + 1) % 8, logoRow, "pass " + std::to_string(k));
  }
}

TEST_F(IntroSchedule, KeyDuringPass811EndsAfterTheWipeAndTheFirstFontStep) {
  EXPECT_EQ(Run(EndingWith(CharKey('x'), PassEndMs(810) + 300)), 0);
  EXPECT_EQ(intro::FrameCounter(), 812);
  const Cells cells = EndOfPass(811);
  for (int column = 1; column <= 80; ++column) {
    for (const int row : {2, 8}) {
      EXPECT_EQ(CharIn(cells, column, row), Line) << column << "," << row;
      EXPECT_EQ(AttrIn(cells, column, row), 8) << column << "," << row;
    }
  }
  for (int row = 3; row <= 7; ++row) {
    // One font step: a black cell came in at column 80, the blanks moved one left.
    EXPECT_EQ(CharIn(cells, 80, row), 0) << row;
    EXPECT_EQ(AttrIn(cells, 80, row), 0) << row;
    EXPECT_EQ(CharIn(cells, 79, row), ClearChar) << row;
    EXPECT_EQ(AttrIn(cells, 79, row), ClearAttr) << row;
  }
  ExpectOnlyLogo(cells, 812 % 8, 9, "pass 811");
  for (const IntroHost::Shown& s : Host().Presents) EXPECT_LE(s.Frame, 812);
}

struct PaceCase {
  const char* Name;
  Script DeviceMenuKeys;
  uint64_t PassPauseMs;  // the driver's own pause in every pass
};

class Pace : public IntroSchedule, public ::testing::WithParamInterface<PaceCase> {};

TEST_P(Pace, EveryPassTakesItsDelays) {
  const PaceCase& c = GetParam();
  const int32_t lastPass = 840;
  // A colour-scroller pass waits 15 ms, a slide pass (804 to 809) 20 more; with the pause:
  const uint64_t phaseOneMs = 810 * (15 + c.PassPauseMs) + 6 * 20;
  // The font scroller's passes take one pause of 20 ms, with sound or without.
  const uint64_t endMs = phaseOneMs + LineWipeMs + FontFrameMs * (lastPass - 810);
  EXPECT_EQ(Run(EndingWith(CharKey('x'), endMs - 1), 1, c.DeviceMenuKeys), 0);
  ASSERT_EQ(intro::FrameCounter(), lastPass + 1);
  const auto& polls = Host().FirstPollMs;
  // A pass's first delay comes after all delays of the passes before it.
  for (int32_t k = 1; k <= 810; ++k) {
    const uint64_t expected = (15 + c.PassPauseMs) * (k - 1) + 20 * std::clamp(k - 804, 0, 6);
    ASSERT_EQ(polls.at(k + 1), expected) << "pass " << k;
  }
  // Pass 811 runs the wipe first; its font step is the first to wait the pace.
  EXPECT_EQ(polls.at(812), phaseOneMs + LineWipeMs);
  for (int32_t k = 812; k <= lastPass; ++k) {
    ASSERT_EQ(polls.at(k + 1), phaseOneMs + LineWipeMs + (k - 811) * FontFrameMs) << "pass " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, Pace,
                         ::testing::Values(PaceCase{"WithSound", SoundDeviceKeys, 0},
                                           PaceCase{"NoSound", NoSoundKeys, 20}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(IntroSchedule, LongIntroStaysInTheFontPhase) {
  // Past the 32767 passes a 16-bit frame counter would hold.
  const int32_t lastPass = 33'000;
  const int32_t recordFrom = lastPass - 8;
  EXPECT_EQ(Run(EndingWith(CharKey('x'), PassEndMs(lastPass) - 1), recordFrom), 0);
  ASSERT_EQ(intro::FrameCounter(), lastPass + 1);
  const auto& polls = Host().FirstPollMs;
  for (int32_t k = 812; k <= lastPass; ++k) {
    ASSERT_EQ(polls.at(k + 1) - polls.at(k), FontFrameMs) << "pass " << k;
  }
  for (int32_t k = recordFrom; k <= lastPass; ++k) {
    const Cells cells = EndOfPass(k);
    ExpectOnlyLogo(cells, (k + 1) % 8, 9, "pass " + std::to_string(k));
    EXPECT_EQ(CharIn(cells, 1, 2), Line);
  }
}

TEST_F(IntroSchedule, ExtendedKeyEndingTheIntroLeavesItsSecondCodeWaiting) {
  // After the fade-out the file menu fades in: through all its steps after a plain key, but
  // only its first when the arrow's second code is still waiting.
  struct Case {
    host::Key Key;
    uint64_t FadeInMs;  // from the first step's present to full brightness
  };
  for (const Case c :
       {Case{CharKey('x'), 62 * 5}, Case{host::ExtendedKey(screen::keys::Down), 5}}) {
    EXPECT_EQ(Run(EndingWith(c.Key, 1000)), 0);
    const auto& shown = Host().Presents;
    const auto black = std::ranges::find_if(
        shown, [](const IntroHost::Shown& s) { return s.Palette == screen::Palette{}; });
    const auto rising = std::find_if(black, shown.end(), [](const IntroHost::Shown& s) {
      return s.Palette != screen::Palette{};
    });
    const auto full = std::find_if(rising, shown.end(), [](const IntroHost::Shown& s) {
      return s.Palette == screen::StartupPalette();
    });
    ASSERT_NE(full, shown.end());
    EXPECT_EQ(full->AtMs - rising->AtMs, c.FadeInMs) << "scan code " << int{c.Key.Scan};
  }
}

struct BreakCase {
  const char* Name;
  uint64_t AtMs;
};

class BreakDuringTheIntro : public IntroSchedule,
                            public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakDuringTheIntro, EndsWithCaretCAndCode255) {
  EXPECT_EQ(Run({{GetParam().AtMs, host::BreakKey()}}), 255);
  EXPECT_TRUE(Host().Restored);
  EXPECT_EQ(Host().RestoreReport, "^C");
  std::string shown(Host().ShownCells().size() / 2, ' ');
  for (size_t i = 0; i < shown.size(); ++i)
    shown[i] = static_cast<char>(Host().ShownCells()[2 * i]);
  EXPECT_NE(shown.find("^C"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Phases, BreakDuringTheIntro,
                         ::testing::Values(BreakCase{"ColourScroller", 1000},
                                           BreakCase{"LineWipe", PhaseOneMs + 100},
                                           BreakCase{"FontScroller", PhaseOneMs + 2000}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
