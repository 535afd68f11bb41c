// The palette fader: steps counted in virtual time (each step is one delay), the palettes
// the host was shown, and a waiting key.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "console_fixture.h"
#include "screen/palette_fader.h"

namespace screen_test {
namespace {

// Measures palette fades by the virtual clock and by the palettes that reach the host. A test
// calls StartWith for a fresh console with a captured palette, runs fades through StepsOf, which
// turns elapsed time into a step count, and compares what is then on display. The fader keeps its
// palettes between calls, so the order of fades in a test matters: where one stops, the next
// begins. Scripted keys cover the fade-in that is cut short.
constexpr uint16_t StepMs = 5;

class FaderTest : public ConsoleTest {
 protected:
  // The fader's state outlives a fixture, so it is zeroed here to keep one test's palettes out of
  // the next.
  void SetUp() override {
    ConsoleTest::SetUp();
    screen::ZeroFaderState();
  }

  // A fresh console whose display palette is the given one, captured.
  void StartWith(const screen::Palette& palette,
                 std::vector<host::HeadlessHost::ScriptedKey> script = {}) {
    Start(std::move(script));
    screen::ZeroFaderState();
    screen::WritePalette(palette);
    screen::CapturePalette();
    // Hooked up last, so that nothing presented during the setup above is recorded in Shown.
    Host().OnPresent = [this](const host::HeadlessHost& h) { Shown.push_back(h.ShownPalette()); };
  }

  template <typename Fade>
  int StepsOf(Fade fade) {
    const uint64_t before = Host().NowUs();
    fade(StepMs);
    const uint64_t elapsed = Host().NowUs() - before;
    // A whole number of delays must have passed, or the division below would hide the remainder:
    // 63 steps are 315000 us.
    EXPECT_EQ(elapsed % (StepMs * 1000), 0u);
    return static_cast<int>(elapsed / (StepMs * 1000));
  }

  screen::Palette CurrentlyShown() {
    screen::KeyWaiting();  // presents what the console holds
    return Host().ShownPalette();
  }

  // One palette for each presentation since StartWith, oldest first.
  std::vector<screen::Palette> Shown;
};

screen::Palette Black() {
  return screen::Palette{};
}

// Components i % (top + 1): the largest is top, and every (top + 1)th component is 0.
screen::Palette Ramp(int top) {
  screen::Palette p{};
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i % (top + 1));
  return p;
}

TEST_F(FaderTest, FadeOutOnBlackTakesOneStep) {
  StartWith(Black());
  EXPECT_EQ(StepsOf(screen::FadeOut), 1);
  EXPECT_EQ(CurrentlyShown(), Black());
}

// Each step lowers the components by one, so the largest, 63 in the startup palette, sets the
// count.
TEST_F(FaderTest, FadeOutTakesAsManyStepsAsTheLargestComponent) {
  StartWith(screen::StartupPalette());
  EXPECT_EQ(StepsOf(screen::FadeOut), 63);
  EXPECT_EQ(CurrentlyShown(), Black());
  EXPECT_EQ(StepsOf(screen::FadeOut), 1);  // already black
}

TEST_F(FaderTest, FadeOutWaitsItsStepDelayAfterEveryStep) {
  StartWith(Ramp(20));
  screen::FadeOut(1);
  // An absolute time: it relies on the clock still being at 0 after StartWith. 20 steps of 1 ms
  // make 20, and the fade-in adds 20 of 3 ms.
  EXPECT_EQ(NowMs(), 20);
  screen::FadeIn(3);
  EXPECT_EQ(NowMs(), 20 + 20 * 3);
}

TEST_F(FaderTest, FadeInAtFullBrightnessTakesOneStep) {
  StartWith(screen::StartupPalette());
  EXPECT_EQ(StepsOf(screen::FadeIn), 1);
  EXPECT_EQ(CurrentlyShown(), screen::StartupPalette());
}

// Steps is the largest component of Saved, and both directions must take that many.
struct FadeInCase {
  const char* Name;
  screen::Palette Saved;
  int Steps;
};

// FaderTest already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class FadeInAfterFadeOut : public FaderTest, public ::testing::WithParamInterface<FadeInCase> {};

TEST_P(FadeInAfterFadeOut, TakesAsManyStepsAsTheLargestSavedComponent) {
  StartWith(GetParam().Saved);
  EXPECT_EQ(StepsOf(screen::FadeOut), GetParam().Steps);
  EXPECT_EQ(StepsOf(screen::FadeIn), GetParam().Steps);
  EXPECT_EQ(CurrentlyShown(), GetParam().Saved);
}

INSTANTIATE_TEST_SUITE_P(Palettes, FadeInAfterFadeOut,
                         ::testing::Values(FadeInCase{"Vga", screen::StartupPalette(), 63},
                                           FadeInCase{"Ramp40", Ramp(40), 40},
                                           FadeInCase{"Ramp1", Ramp(1), 1}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FaderTest, WaitingKeyCutsTheFadeInToOneStepAndStaysWaiting) {
  // The key is due at time 0, so it is already waiting when the fade-in starts.
  StartWith(screen::StartupPalette(), {{0, host::CharKey('q')}});
  screen::FadeOut(1);
  EXPECT_EQ(StepsOf(screen::FadeIn), 1);
  EXPECT_EQ(CurrentlyShown(), screen::StartupPalette());
  EXPECT_TRUE(screen::KeyWaiting());
  EXPECT_EQ(screen::ReadKey(), 'q');
  // The working palette was left one step up from black.
  EXPECT_EQ(StepsOf(screen::FadeOut), 1);
  EXPECT_EQ(CurrentlyShown(), Black());
}

TEST_F(FaderTest, KeyDuringTheFadeInEndsItAfterThatStep) {
  // The fade-out ends at 63 ms and the fade-in steps end at 68, 73 and so on; the key is due at
  // 113 ms, the end of the tenth.
  StartWith(screen::StartupPalette(), {{63 + 10 * StepMs, host::CharKey('q')}});
  screen::FadeOut(1);  // 63 ms
  EXPECT_EQ(StepsOf(screen::FadeIn), 10);
  EXPECT_EQ(CurrentlyShown(), screen::StartupPalette());
  // The next fade-out starts from the part-way palette: one abrupt step down to its level.
  EXPECT_EQ(StepsOf(screen::FadeOut), 10);
}

TEST_F(FaderTest, OutInOutEndsBlackWithEqualFadeOuts) {
  StartWith(screen::StartupPalette());
  const int first = StepsOf(screen::FadeOut);
  EXPECT_EQ(StepsOf(screen::FadeIn), 63);
  EXPECT_EQ(StepsOf(screen::FadeOut), first);
  EXPECT_EQ(first, 63);
  EXPECT_EQ(CurrentlyShown(), Black());
}

TEST_F(FaderTest, EveryStepMovesEachComponentByOneAndZerosStayZero) {
  const screen::Palette saved = Ramp(30);
  StartWith(saved);
  screen::FadeOut(StepMs);
  screen::FadeIn(StepMs);
  screen::FadeOut(StepMs);
  // Ramp(30) takes 30 steps each way and three fades run, one presentation a step. CurrentlyShown
  // is not called before this, since it presents too.
  ASSERT_EQ(Shown.size(), 90u);
  screen::Palette previous = saved;
  for (size_t step = 0; step < Shown.size(); ++step) {
    for (size_t i = 0; i < saved.size(); ++i) {
      const uint8_t now = Shown[step][i];
      if (saved[i] == 0) {
        ASSERT_EQ(now, 0) << "step " << step << " component " << i;
      }
      ASSERT_LE(now, saved[i]) << "step " << step << " component " << i;
      // The subtraction is done in int, so a step down gives -1 and does not wrap. The first step
      // is compared with the saved palette, the last with the one before it.
      ASSERT_LE(std::abs(now - previous[i]), 1) << "step " << step << " component " << i;
    }
    previous = Shown[step];
  }
}

}  // namespace
}  // namespace screen_test
