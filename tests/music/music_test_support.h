#pragma once
// Fixtures for the music tests: a fresh headless console, keys, the tecnoballz modules in a
// temporary current directory, and measures of the captured sound.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "host/headless/headless.h"
#include "music/device_menu.h"
#include "music/music_control.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "screen/uncrunch.h"
#include "support/cells.h"
#include "support/keys.h"
#include "support/rows.h"
#include "support/sound.h"
#include "support/temp_dir.h"

namespace music_test {

namespace keys = test_support::keys;
using test_support::AttrAt;
using test_support::CopyModule;
using test_support::FrameAt;
using test_support::InTempDir;
using test_support::PeakFrom;
using test_support::Rms;
using test_support::RowText;
using test_support::TestModule;
// The tables live in each file's unnamed namespace, which is this one.
namespace {
using test_support::PrintTo;
}  // namespace

// The menu has faded in by then: FadeOut(1) and FadeIn(5) take 63 steps each.
constexpr uint64_t MenuShownMs = 500;
constexpr uint64_t KeyGapMs = 10;

// The keys typed one after another once the menu is shown.
inline std::vector<host::HeadlessHost::ScriptedKey> Typed(const std::vector<host::Key>& typed) {
  std::vector<host::HeadlessHost::ScriptedKey> script;
  for (size_t i = 0; i < typed.size(); ++i)
    script.push_back({MenuShownMs + i * KeyGapMs, typed[i]});
  return script;
}

inline std::vector<host::Key> Repeated(host::Key key, size_t count, host::Key last = keys::Enter) {
  std::vector<host::Key> typed(count, key);
  typed.push_back(last);
  return typed;
}

// A fresh console on the host, as the program has it when the device menu starts.
inline void StartFreshConsole(host::HeadlessHost& host) {
  screen::ZeroFaderState();
  music::ZeroDeviceMenuState();
  music::ZeroMusicControlState();
  screen::StartConsole(host);
  screen::CapturePalette();
}

// The device menu's picture as the menu draws it, over a screen cleared in white on black.
inline std::array<uint8_t, screen::ScreenBytes> DeviceMenuPicture() {
  std::array<uint8_t, screen::ScreenBytes> picture{};
  for (size_t at = 0; at < picture.size(); at += 2) picture[at] = ' ', picture[at + 1] = 15;
  screen::Uncrunch(assets::DeviceMenuScreen, picture);
  return picture;
}

// The columns of row, from column on, whose cell differs from the menu picture's.
inline std::vector<int> ColumnsOffThePicture(int row, int column = 1) {
  const auto picture = DeviceMenuPicture();
  std::vector<int> off;
  for (int c = column; c <= screen::Columns; ++c) {
    const int at = screen::CellOffset(c, row);
    if (screen::TextScreen()[at] != picture[at] || screen::TextScreen()[at + 1] != picture[at + 1])
      off.push_back(c);
  }
  return off;
}

}  // namespace music_test
