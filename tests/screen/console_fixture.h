#pragma once
// A console started on a headless host, with views of its cells.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/headless/headless.h"
#include "screen/console.h"
#include "support/cells.h"
#include "support/rows.h"

namespace screen_test {

using test_support::AttrAt;
using test_support::CharAt;
using test_support::RowText;
// The tables live in each file's unnamed namespace, which is this one.
namespace {
using test_support::PrintTo;
}  // namespace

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
