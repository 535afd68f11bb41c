// kov0793: the presenter. It takes no arguments but --help and --version; it reads its music
// and text files from the current directory.

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "app/program.h"
#include "host/core/escaped.h"
#include "host/open_host.h"
#include "host/window/window.h"
#include "player/engine_player.h"
#include "player/sdl_output.h"

namespace {

constexpr std::string_view Usage = R"(usage: kov0793 [--help | --version]

Presents the pack in the current folder (KOV1.DAT and KOV2.DAT, the music; KOV-0793.NFO,
KOV-0793.SIT and KOV-0793.MEM, the texts) as the DOS original did: a sound device menu, the
intro, then a browser for the text files. In a window when there is a display, otherwise in
the terminal it was started from. See kov0793(6).
)";

int Present() {
  std::unique_ptr<host::Host> host = host::OpenHost();
  if (!host) return 1;
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  // The window's bell beeps through the music's output, or on its own when none plays.
  host::SetWindowBellSound([&audio] { audio.Beep(); });
  const int exitCode = app::RunProgram(*host);
  // The music has stopped; what the device still holds plays out before it closes.
  audio.Close();
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "kov0793", Usage)) return 0;
  // A folder with none of the pack runs as any other (what a missing file does is the
  // program's own); the line after the end says where the pack is.
  const std::vector<std::string_view> missing = app::MissingPackFiles(".");
  const int exitCode = Present();
  if (missing.size() == app::PackFiles.size()) {
    std::fprintf(stderr, "kov0793: %s\n", host::Escaped(app::NoPackLine(".", missing)).c_str());
  }
  return exitCode;
}
