// The real program on a slow link: a pty read at 1.2 kB/s (about 12000 baud) by an emulator
// that answers its reports in stream order. A key in the intro brings the file menu in
// about the time the screens on the way take to cross the link, not after a backlog.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "host/core/clock.h"
#include "program_in_pty.h"

namespace faults_test {
namespace {

constexpr int BytesPerSecond = 1200;

TEST(SlowLink, TheFileMenuComesSoonAfterTheKey) {
  ProgramOptions options;
  options.Terminal.BytesPerSecond = BytesPerSecond;
  options.Terminal.Answers = terminal_test::Answering::Utf8Emulator;
  ProgramInPty program(options);
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu, 20000));
  program.Type(keys::Enter);  // no sound
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro, 20000));
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));  // in the colour scroller
  program.Screen();
  const uint64_t keyUs = host::MonotonicNowUs();
  program.Type("x");
  ASSERT_TRUE(program.WaitForScreen(
      [](const VtermPeer& peer) { return ScreenHas(peer, "Information File"); }, 40000, 10));
  const uint64_t menuUs = host::MonotonicNowUs() - keyUs;
  // A screen is some 2.2 kB, a step of the fade some 4 kB: the frame on its way at the key,
  // one step of the fade-out and the menu, with the program's own half second.
  constexpr uint64_t ScreenUs = 2200ull * 1'000'000 / BytesPerSecond;
  constexpr uint64_t FadeStepUs = 4000ull * 1'000'000 / BytesPerSecond;
  EXPECT_LE(menuUs, FadeStepUs + FadeStepUs + ScreenUs + 500'000);
  RecordProperty("file_menu_ms", int(menuUs / 1000));

  program.WaitUntilQuiet(1000);
  program.Type(keys::Esc);  // the bar to Exit
  program.WaitUntilQuiet(1000);
  program.Type(keys::Enter);
  const std::optional<int> end = program.WaitForEnd(30000);
  ASSERT_TRUE(end && WIFEXITED(*end));
  EXPECT_EQ(WEXITSTATUS(*end), 0);
}

}  // namespace
}  // namespace faults_test
