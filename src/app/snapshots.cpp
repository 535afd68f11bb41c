// kov0793-snapshots PACK_DIR OUT_DIR: runs the presenter headless on the pack and writes a
// PNG of every screen, as the window shows it: the device menu, a frame of each intro phase,
// the file menu and a page of the viewer.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "app/program.h"
#include "host/headless/headless.h"
#include "host/picture/png_file.h"
#include "host/picture/renderer.h"
#include "player/capture_output.h"
#include "player/engine_player.h"
#include "screen/console.h"

namespace {

constexpr std::string_view Usage = R"(usage: kov0793-snapshots PACK_DIR OUT_DIR

Runs the presenter on the pack in PACK_DIR without a display or sound, in virtual time, and
writes a PNG of every screen into OUT_DIR, as the window shows it: the device menu, the
intro's phases, the file menu and a page of the viewer. See kov0793-snapshots(1).
)";

using host::CharKey;
using host::ExtendedKey;

// A session in virtual milliseconds: Enter on "No  Sound", watch both intro phases, open the
// information file, page down once, back to the menu, Exit.
struct Shot {
  uint64_t AtMs;
  const char* Name;
};

constexpr uint64_t MenuDone = 1'000;
constexpr uint64_t IntroEnd = MenuDone + 40'000;

const std::vector<host::HeadlessHost::ScriptedKey> Script = {
    {MenuDone, CharKey(screen::keys::Enter)},
    {IntroEnd, CharKey(' ')},
    {IntroEnd + 3'000, CharKey(screen::keys::Enter)},
    {IntroEnd + 4'000, ExtendedKey(screen::keys::PgDn)},
    {IntroEnd + 5'000, CharKey(screen::keys::Esc)},
    {IntroEnd + 6'000, ExtendedKey(screen::keys::Up)},
    {IntroEnd + 6'100, CharKey(screen::keys::Enter)},
};

const std::vector<Shot> Shots = {
    // Without sound a colour-scroller frame takes 35 ms and each of the six slide steps 20 ms
    // more: phase 1 ends 810 x 35 + 120 = 28'470 ms in, and its last frame, from 28'450 ms on,
    // shows the slid logo on rows 9-23. The line wipe's 45 x 15 ms follow, then 20 ms a font
    // frame.
    {MenuDone - 1, "device-menu"},          {MenuDone + 8'000, "intro-colour-scroller"},
    {MenuDone + 28'460, "intro-logo-slid"}, {MenuDone + 39'000, "intro-font-scroller"},
    {IntroEnd + 2'900, "file-menu"},        {IntroEnd + 4'900, "viewer"},
};

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "kov0793-snapshots", Usage)) {
    return 0;
  }
  if (argc != 3) {
    std::fputs("usage: kov0793-snapshots PACK_DIR OUT_DIR (see --help)\n", stderr);
    return 2;
  }
  const std::filesystem::path out = std::filesystem::absolute(argv[2]);
  std::filesystem::create_directories(out);
  if (!app::EnteredFolder(argv[1])) return 1;

  host::HeadlessHost headless(Script);
  std::vector<uint8_t> pixels(host::ImageBytes);
  std::array<uint8_t, screen::ScreenBytes> lastCells{};
  screen::Palette lastPalette{};
  size_t next = 0;
  // A shot shows the screen as it stood at its moment: the last present before it.
  auto writeDue = [&](uint64_t nowMs) {
    while (next < Shots.size() && Shots[next].AtMs < nowMs) {
      host::RenderCells(lastCells, lastPalette, host::VgaFont, true,
                        host::Image(pixels.data(), host::ImageBytes));
      const std::string path = (out / (std::string(Shots[next].Name) + ".png")).string();
      host::WritePng(path, pixels, host::ImageWidth, host::ImageHeight);
      std::printf("%s\n", path.c_str());
      ++next;
    }
  };
  headless.OnPresent = [&](const host::HeadlessHost& h) {
    writeDue(headless.NowUs() / 1000);
    lastCells = h.ShownCells();
    lastPalette = h.ShownPalette();
  };
  player::CaptureOutput audio(headless);
  player::InstallEnginePlayer(audio);
  const int exitCode = app::RunProgram(headless);
  writeDue(UINT64_MAX);
  return exitCode;
}
