// kov0793-headless-run PACK_DIR: one scripted session of the presenter on the headless host,
// with music, printed as a hash of every frame and of the whole sound. Every build of the
// program (native, WebAssembly) must print the same.

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "app/program.h"
#include "host/headless/headless.h"
#include "pc/keys.h"
#include "player/capture_output.h"
#include "player/engine_player.h"

namespace {

constexpr std::string_view Usage = R"(usage: kov0793-headless-run PACK_DIR

Runs one scripted session of the presenter on the pack in PACK_DIR, in virtual time, with
its music, and prints a hash of every frame and of the whole sound: every build of the
program must print the same.
)";

using host::CharKey;
using host::ExtendedKey;
namespace keys = screen::keys;

// Sound Blaster at 22 kHz; the whole intro; the information file, a page down, back, Exit.
constexpr uint64_t MenuDone = 1'000;
constexpr uint64_t IntroEnd = MenuDone + 40'000;

const std::vector<host::HeadlessHost::ScriptedKey> Script = {
    {200, ExtendedKey(keys::Down)},           {300, ExtendedKey(keys::Down)},
    {400, ExtendedKey(keys::Down)},           {500, ExtendedKey(keys::Right)},
    {MenuDone, CharKey(keys::Enter)},         {IntroEnd, CharKey(' ')},
    {IntroEnd + 3'000, CharKey(keys::Enter)}, {IntroEnd + 4'000, ExtendedKey(keys::PgDn)},
    {IntroEnd + 5'000, CharKey(keys::Esc)},   {IntroEnd + 6'000, ExtendedKey(keys::Up)},
    {IntroEnd + 6'100, CharKey(keys::Enter)},
};

// FNV-1a, 64 bits.
uint64_t Hash(std::span<const uint8_t> bytes, uint64_t hash = 14695981039346656037ULL) {
  for (const uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ULL;
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "kov0793-headless-run", Usage)) {
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: kov0793-headless-run PACK_DIR (see --help)\n", stderr);
    return 2;
  }
  if (!app::EnteredFolder(argv[1])) return 1;
  host::HeadlessHost headless(Script);
  int frames = 0;
  headless.OnPresent = [&](const host::HeadlessHost& h) {
    const uint64_t hash = Hash(h.ShownPalette(), Hash(h.ShownCells()));
    std::printf("frame %d at %" PRIu64 " ms: %016" PRIx64 "\n", ++frames, headless.NowUs() / 1000,
                hash);
  };
  player::CaptureOutput audio(headless, player::CaptureOutput::Keep::Sound);
  player::InstallEnginePlayer(audio);
  const int exitCode = app::RunProgram(headless);
  audio.RenderUpToNow();
  const std::span<const float> sound = audio.Captured();
  float peak = 0;
  for (const float s : sound) peak = std::fmax(peak, std::fabs(s));
  const auto bytes = std::as_bytes(sound);
  std::printf("sound: %zu frames, peak %.6f: %016" PRIx64 "\n", sound.size() / 2, double(peak),
              Hash(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
  std::printf("exit %d, report \"%s\"\n", exitCode, headless.RestoreReport.c_str());
  return exitCode;
}
