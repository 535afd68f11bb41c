#pragma once
// Fixtures for the browser's tests: a fresh temporary directory as the current directory, a
// headless console with keys typed a second apart, and views of the screen's cells.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser/file_menu.h"
#include "browser/line_reader.h"
#include "browser/text_viewer.h"
#include "host/headless/headless.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "support/cells.h"
#include "support/keys.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace browser_test {

namespace keys = test_support::keys;
using test_support::AttrAt;
using test_support::CharAt;
using test_support::RowText;
// The tables live in each file's unnamed namespace, which is this one.
namespace {
using test_support::PrintTo;
}  // namespace

constexpr uint64_t KeyGapMs = 1000;
// The attribute the screen is cleared in before the menu.
constexpr uint8_t ClearAttr = 7;

// Key number i (from 0) arrives at (i + 1) seconds: every screen has settled by then.
inline uint64_t KeyTimeMs(size_t i) {
  return (i + 1) * KeyGapMs;
}

// Puts a marker into the first cell of the text window just as the key due at MarkAtMs is
// taken: a redraw after that key overwrites it.
class MarkingHost : public host::HeadlessHost {
 public:
  static constexpr uint8_t Marker = 0xFE;

  MarkingHost(std::vector<ScriptedKey> script, uint64_t markAtMs)
      : HeadlessHost(std::move(script)), MarkAtMs_(markAtMs) {}

  bool PollKey(host::Key& key, int waitMs) override {
    const bool got = HeadlessHost::PollKey(key, waitMs);
    if (got && MarkAtMs_ != 0 && NowUs() == MarkAtMs_ * 1000) {
      screen::TextScreen()[screen::CellOffset(6, 4)] = Marker;
    }
    return got;
  }

 private:
  uint64_t MarkAtMs_;
};

inline std::vector<host::HeadlessHost::ScriptedKey> Typed(const std::vector<host::Key>& keys) {
  std::vector<host::HeadlessHost::ScriptedKey> script;
  for (size_t i = 0; i < keys.size(); ++i) script.push_back({KeyTimeMs(i), keys[i]});
  return script;
}

// Lines that tell each other apart: "Line 007 of 045 ...".
inline std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "Line %03d of %03d in the pack's text", i, count);
    lines.emplace_back(text);
  }
  return lines;
}

inline std::string JoinedWithCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

inline void WriteFile(const std::string& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  ASSERT_TRUE(out.good()) << name;
}

class BrowserTest : public test_support::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    browser::ZeroFileMenuState();
    browser::ZeroViewerState();
    browser::ZeroLineReaderState();
    Start(std::vector<host::Key>{});  // the file operations ask the console for a break
  }

  void TearDown() override {
    browser::ZeroLineReaderState();
    InTempDir::TearDown();
  }

  // A fresh console on a headless host at full palette, cleared in ClearAttr.
  host::HeadlessHost& Start(const std::vector<host::Key>& keys, uint64_t markAtMs = 0) {
    return Start(Typed(keys), markAtMs);
  }
  host::HeadlessHost& Start(std::vector<host::HeadlessHost::ScriptedKey> script,
                            uint64_t markAtMs = 0) {
    Host_ = std::make_unique<MarkingHost>(std::move(script), markAtMs);
    screen::StartConsole(*Host_);
    screen::ZeroFaderState();
    screen::CapturePalette();
    screen::SetTextAttr(ClearAttr);
    return *Host_;
  }

  // Runs that many browser passes; an early end of the program is returned.
  static std::optional<screen::ProgramEnd> View(int passes = 1) {
    try {
      for (int i = 0; i < passes; ++i) browser::ViewTextFile();
    } catch (const screen::ProgramEnd& end) {
      return end;
    }
    return std::nullopt;
  }

 private:
  std::unique_ptr<MarkingHost> Host_;
};

}  // namespace browser_test
