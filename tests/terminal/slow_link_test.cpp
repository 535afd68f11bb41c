// The terminal host on a slow link: a pty read at 1.2 kB/s (about 12000 baud) by an emulator
// that answers the host's reports in stream order, as a terminal does. The newest screen
// wins: the picture the terminal shows is at most one frame's transfer behind the program,
// however slow the first frame, and the last screen is whole a frame's transfer after it came.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/core/clock.h"
#include "host/terminal/terminal.h"
#include "pc/text_mode.h"
#include "terminal_peer.h"

namespace terminal_test {
namespace {

constexpr int BytesPerSecond = 1200;
constexpr uint64_t PresentGapUs = 15'000;  // the colour scroller's frame
constexpr uint64_t RunUs = 8'000'000;

// Screen n: every cell the same letter (so each frame redraws them all, some 2 kB), its
// number on the top row and on the bottom one.
Cells NumberedScreen(int n) {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[size_t(i)] = uint8_t('a' + n % 26);
    cells[size_t(i + 1)] = 7;
  }
  const std::string number = "#" + std::to_string(n) + "#";
  for (size_t i = 0; i < number.size(); ++i) {
    cells[size_t(screen::CellOffset(int(i) + 1, 1))] = uint8_t(number[i]);
    cells[size_t(screen::CellOffset(int(i) + 1, screen::Rows))] = uint8_t(number[i]);
  }
  return cells;
}

// The number on a row (0-based) the emulator shows; -1 before any.
int ShownNumber(const VtermPeer& peer, int rowIndex = 0) {
  const std::string row = peer.RowText(rowIndex);
  if (row.empty() || row[0] != '#') return -1;
  return std::atoi(row.c_str() + 1);
}

TEST(SlowLink, ThePictureIsAtMostOneFrameBehind) {
  PtyReader reader;
  reader.BytesPerSecond = BytesPerSecond;
  reader.Answers = Answering::Utf8Emulator;
  Pty pty(screen::Rows, screen::Columns, reader);
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty));
  ASSERT_TRUE(host);
  // One frame's transfer at the link's rate: a glyph a cell, a colour and a place a row.
  constexpr uint64_t FrameBytes = screen::Columns * screen::Rows + 200;
  constexpr uint64_t frameUs = FrameBytes * 1'000'000 / BytesPerSecond;

  VtermPeer peer;
  size_t fed = 0;
  std::vector<uint64_t> presentedUs;
  uint64_t worstLagUs = 0;
  uint64_t worstBottomLagUs = 0;
  const uint64_t startUs = host::MonotonicNowUs();
  for (uint64_t nowUs = startUs; nowUs - startUs < RunUs; nowUs = host::MonotonicNowUs()) {
    const int n = int(presentedUs.size());
    presentedUs.push_back(nowUs);
    host->Present(NumberedScreen(n), screen::StartupPalette());
    host->SleepUntilUs(nowUs + PresentGapUs);
    const std::string output = pty.Output(fed);
    fed += output.size();
    peer.Feed(output);
    const int shown = ShownNumber(peer);
    if (shown >= 0 && shown < n)
      worstLagUs = std::max(worstLagUs, host::MonotonicNowUs() - presentedUs[size_t(shown)]);
    // The bottom row gets its turn too, a frame's transfer after the top at worst.
    const int bottom = ShownNumber(peer, screen::Rows - 1);
    if (bottom >= 0 && bottom < n)
      worstBottomLagUs =
          std::max(worstBottomLagUs, host::MonotonicNowUs() - presentedUs[size_t(bottom)]);
  }
  // The frame written when the last one's answer comes is the newest: on the screen a
  // frame's transfer later, and until the next is read.
  EXPECT_LE(worstLagUs, frameUs + 500'000) << "one frame is " << frameUs << " us";
  EXPECT_LE(worstBottomLagUs, 2 * frameUs + 500'000) << "one frame is " << frameUs << " us";
  EXPECT_GT(ShownNumber(peer), 0) << "frames after the first were shown";

  // The last screen, whole, comes a frame's transfer after it was presented: only a piece of
  // what was on its way is left before it, not the rest of an older screen.
  const int last = int(presentedUs.size()) - 1;
  host::Key key;
  const uint64_t lastUs = presentedUs.back();
  const Cells lastScreen = NumberedScreen(last);
  while (!ShowsGrid(peer, lastScreen, screen::StartupPalette()) &&
         host::MonotonicNowUs() - lastUs < 4 * frameUs) {
    host->PollKey(key, 20);
    const std::string output = pty.Output(fed);
    fed += output.size();
    peer.Feed(output);
  }
  const uint64_t lastLagUs = host::MonotonicNowUs() - lastUs;
  EXPECT_EQ(ShownNumber(peer), last);
  EXPECT_LE(lastLagUs, frameUs + 500'000) << "one frame is " << frameUs << " us";
  RecordProperty("worst_lag_ms", int(worstLagUs / 1000));
  RecordProperty("worst_bottom_lag_ms", int(worstBottomLagUs / 1000));
  RecordProperty("last_lag_ms", int(lastLagUs / 1000));
  host->Restore("");
}

}  // namespace
}  // namespace terminal_test
