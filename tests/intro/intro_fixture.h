#pragma once
// A console on a host that keeps a copy of the screen at every delay, so an effect's states
// between its waits can be read back.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "screen/console.h"
#include "support/cells.h"

namespace intro_test {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

class DelayRecordingHost : public host::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;

  void SleepUntilUs(uint64_t deadlineUs) override {
    AtDelays.push_back(Copy(screen::TextScreen()));
    HeadlessHost::SleepUntilUs(deadlineUs);
  }

  static Cells Copy(std::span<const uint8_t, screen::ScreenBytes> cells) {
    Cells copy;
    std::copy(cells.begin(), cells.end(), copy.begin());
    return copy;
  }

  // The screen as it stood at each delay, in order.
  std::vector<Cells> AtDelays;
};

using test_support::AttrIn;
using test_support::CharIn;

// Every cell of the screen gets a character and attribute of its own, so moved cells can be
// told from cells left in place.
inline void FillWithPattern() {
  auto cells = screen::TextScreen();
  for (int row = 1; row <= screen::Rows; ++row) {
    for (int column = 1; column <= screen::Columns; ++column) {
      cells[screen::CellOffset(column, row)] = static_cast<uint8_t>(33 + (column * 7 + row) % 90);
      cells[screen::CellOffset(column, row) + 1] = static_cast<uint8_t>(row * 16 + column % 16);
    }
  }
}

class IntroTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  DelayRecordingHost& Start(std::vector<host::HeadlessHost::ScriptedKey> script) {
    Host_ = std::make_unique<DelayRecordingHost>(std::move(script));
    screen::StartConsole(*Host_);
    return *Host_;
  }
  DelayRecordingHost& Host() { return *Host_; }
  uint64_t NowMs() { return Host_->NowUs() / 1000; }

 private:
  std::unique_ptr<DelayRecordingHost> Host_;
};

}  // namespace intro_test
