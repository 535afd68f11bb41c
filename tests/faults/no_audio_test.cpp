// The real program on a machine without a working audio device: a device chosen on the menu,
// the intro, the browser and Exit go as they do with sound, and nothing but the program's
// own screens reaches the terminal, which also carries its standard error here.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

#include "program_in_pty.h"
#include "screen/console.h"

namespace faults_test {
namespace {

struct Case {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Environment;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}

// What the headless run types, in virtual milliseconds: Sound Blaster on the device menu, a
// key in the intro, then Enter on the information file.
const std::vector<host::HeadlessHost::ScriptedKey> Script = {
    {1000, host::ExtendedKey(screen::keys::Down)},
    {1010, host::ExtendedKey(screen::keys::Down)},
    {1020, host::ExtendedKey(screen::keys::Down)},
    {1030, host::CharKey(screen::keys::Enter)},
    {3000, host::CharKey('x')},
    {6000, host::CharKey(screen::keys::Enter)},
};
constexpr uint64_t FileMenuSettledMs = 5900;
constexpr uint64_t ViewerSettledMs = 8000;

// xterm's sequences that open and close the host's screen.
constexpr std::string_view Opening = "\x1b[?1049h";
constexpr std::string_view Closing = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

class NoAudioDevice : public ::testing::TestWithParam<Case> {};

TEST_P(NoAudioDevice, RunsThroughWithNothingStrayOnTheTerminal) {
  const std::filesystem::path pack = KOV_PACK;
  const Shown fileMenu = HeadlessScreenBefore(pack, Script, FileMenuSettledMs);
  const Shown viewer = HeadlessScreenBefore(pack, Script, ViewerSettledMs);

  ProgramOptions options;
  options.Environment = GetParam().Environment;
  options.ErrorsOnTerminal = true;
  ProgramInPty program(options);
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  for (int i = 0; i < 3; ++i) program.Type(keys::Down);
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  program.Type("x");
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  program.WaitUntilQuiet();
  EXPECT_TRUE(terminal_test::ShowsGrid(program.Screen(), fileMenu.Grid, fileMenu.Palette))
      << "the file menu";

  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(
      [](const VtermPeer& peer) { return ShowsViewerOf(peer, "KOV-0793.NFO"); }));
  program.WaitUntilQuiet();
  EXPECT_TRUE(terminal_test::ShowsGrid(program.Screen(), viewer.Grid, viewer.Palette))
      << "the viewer";

  // Esc back to the menu, Esc to Exit, Enter takes it.
  program.Type(keys::Esc);
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  program.Type(keys::Esc);
  program.WaitUntilQuiet();
  program.Type(keys::Enter);
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status) << "still running";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);

  // Nothing before the host's screen opens, nothing after it closes.
  const std::string output = program.Terminal().Output();
  EXPECT_EQ(output.find(Opening), 0u) << output.substr(0, 200);
  ASSERT_GE(output.size(), Closing.size());
  EXPECT_EQ(output.substr(output.size() - Closing.size()), Closing)
      << output.substr(output.size() - std::min<size_t>(output.size(), 200));
  EXPECT_TRUE(IsBlank(program.Screen())) << "the shell's screen";
  EXPECT_EQ(program.LeftBehind(), std::vector<pid_t>{});
}

// Every way here leaves SDL without a device that opens: the program falls back to a null
// output that still runs the music's clock.
const Case Cases[] = {
    {"a_driver_that_does_not_exist", {{"SDL_AUDIODRIVER", "no-such-driver"}}},
    {"ALSA_without_its_card", {{"SDL_AUDIODRIVER", "alsa"}, {"ALSA_CARD", "NoSuchCard"}}},
    {"PulseAudio_without_a_server",
     {{"SDL_AUDIODRIVER", "pulseaudio"}, {"PULSE_SERVER", "unix:/nonexistent/pulse"}}},
    {"a_file_output_that_cannot_be_written",
     {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/nonexistent/dir/sound.raw"}}},
};

INSTANTIATE_TEST_SUITE_P(Drivers, NoAudioDevice, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace faults_test
