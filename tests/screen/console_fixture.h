#pragma once
// A console started on a headless host, with views of its cells.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/headless.h"
#include "screen/console.h"

namespace screen_test {

inline uint8_t CharAt(int column, int row) {
  return screen::TextScreen()[screen::CellOffset(column, row)];
}
inline uint8_t AttrAt(int column, int row) {
  return screen::TextScreen()[screen::CellOffset(column, row) + 1];
}
inline std::string RowText(int row, int column = 1, int count = 80) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(CharAt(c, row));
  return text;
}

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  host::HeadlessHost& Start(std::vector<host::HeadlessHost::ScriptedKey> script) {
    Host_ = std::make_unique<host::HeadlessHost>(std::move(script));
    screen::StartConsole(*Host_);
    return *Host_;
  }
  host::HeadlessHost& Host() { return *Host_; }
  uint64_t NowMs() { return Host_->NowUs() / 1000; }

 private:
  std::unique_ptr<host::HeadlessHost> Host_;
};

}  // namespace screen_test
