// Signals from outside on each screen of the real program. The termination signals end it
// through the break: code 255 and "^C" on standard error. Any other signal that ends a
// process ends it as that signal. Either way the terminal is left as it was found, and
// nothing of the program, its sound above all, runs on after it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "program_in_pty.h"

namespace faults_test {
namespace {

enum class Stage { DeviceMenu, Intro, Viewer };

struct Case {
  const char* Name;
  Stage At;
  int Signal;
  bool IsBreak;  // ends through the break; otherwise as the signal
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}

void PrintTo(Stage stage, std::ostream* os) {
  *os << (stage == Stage::DeviceMenu ? "DeviceMenu" : stage == Stage::Intro ? "Intro" : "Viewer");
}

// Sound goes to a file through SDL's disk driver, in real time: it grows while music plays.
bool SoundPlays(const std::filesystem::path& file) {
  const uintmax_t before = SizeOf(file);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return SizeOf(file) > before && before > 0;
}

// Takes the program to the stage: the device menu shown; the intro with the Sound Blaster's
// music playing; the viewer on the information file, the second module playing.
void GoTo(ProgramInPty& program, Stage stage, const std::filesystem::path& sound) {
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.WaitUntilQuiet();
  if (stage == Stage::DeviceMenu) return;
  for (int i = 0; i < 3; ++i) program.Type(keys::Down);
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  ASSERT_TRUE(SoundPlays(sound));
  if (stage == Stage::Intro) return;
  program.Type("x");
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(
      [](const VtermPeer& peer) { return ShowsViewerOf(peer, "KOV-0793.NFO"); }));
  program.WaitUntilQuiet();
  ASSERT_TRUE(SoundPlays(sound));
}

class SignalFromOutside : public ::testing::TestWithParam<Case> {};

TEST_P(SignalFromOutside, EndsWithTheTerminalRestoredAndNothingLeftRunning) {
  const Case& c = GetParam();
  const PackCopy scratch;
  const std::filesystem::path sound = scratch.Dir() / "sound.raw";
  ProgramOptions options;
  options.Environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
  ProgramInPty program(options);
  GoTo(program, c.At, sound);
  if (HasFatalFailure()) return;

  ASSERT_EQ(kill(program.Pid(), c.Signal), 0);
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status) << "still running";
  if (c.IsBreak) {
    ASSERT_TRUE(WIFEXITED(*status)) << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 255);
    EXPECT_EQ(program.Errors(), "^C\n");
  } else {
    ASSERT_TRUE(WIFSIGNALED(*status)) << *status;
    EXPECT_EQ(WTERMSIG(*status), c.Signal);
    EXPECT_EQ(program.Errors(), "");
  }
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
  const VtermPeer& screen = program.Screen();
  EXPECT_FALSE(screen.AltScreen);
  EXPECT_TRUE(screen.CursorVisible);
  EXPECT_TRUE(IsBlank(screen)) << "the shell's screen";
  EXPECT_EQ(program.LeftBehind(), std::vector<pid_t>{});
  const uintmax_t soundAtEnd = SizeOf(sound);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(SizeOf(sound), soundAtEnd) << "sound after the end";
}

const Case Cases[] = {
    {"SIGINT_in_the_device_menu", Stage::DeviceMenu, SIGINT, true},
    {"SIGTERM_in_the_device_menu", Stage::DeviceMenu, SIGTERM, true},
    {"SIGHUP_in_the_device_menu", Stage::DeviceMenu, SIGHUP, true},
    {"SIGINT_in_the_intro", Stage::Intro, SIGINT, true},
    {"SIGTERM_in_the_intro", Stage::Intro, SIGTERM, true},
    {"SIGHUP_in_the_intro", Stage::Intro, SIGHUP, true},
    {"SIGINT_in_the_viewer", Stage::Viewer, SIGINT, true},
    {"SIGTERM_in_the_viewer", Stage::Viewer, SIGTERM, true},
    {"SIGHUP_in_the_viewer", Stage::Viewer, SIGHUP, true},
    // Ctrl+\ is a key in the terminal's raw mode, but kill still sends SIGQUIT.
    {"SIGQUIT_in_the_intro", Stage::Intro, SIGQUIT, false},
    {"SIGUSR1_in_the_viewer", Stage::Viewer, SIGUSR1, false},
    {"SIGALRM_in_the_device_menu", Stage::DeviceMenu, SIGALRM, false},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalFromOutside, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A stop from outside (kill -TSTP, as a job control shell's suspend) puts the terminal back
// as it was found before the program stops; continued, it takes the terminal again and shows
// its screen whole, then ends as usual.
class StopFromOutside : public ::testing::TestWithParam<Stage> {};

TEST_P(StopFromOutside, RestoresStopsThenTakesTheTerminalBack) {
  const PackCopy scratch;
  const std::filesystem::path sound = scratch.Dir() / "sound.raw";
  ProgramOptions options;
  options.Environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
  options.UnderJobControl = true;
  ProgramInPty program(options);
  GoTo(program, GetParam(), sound);
  if (HasFatalFailure()) return;
  const std::string modesWhileRunning = program.Modes();
  ASSERT_NE(modesWhileRunning, program.ModesAtStart());

  ASSERT_EQ(kill(program.Pid(), SIGTSTP), 0);
  for (int i = 0; i < 250 && !program.Stopped(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(program.Stopped());
  program.WaitUntilQuiet();
  EXPECT_EQ(program.Modes(), program.ModesAtStart()) << "stty -g while stopped";
  EXPECT_FALSE(program.Screen().AltScreen);
  EXPECT_TRUE(program.Screen().CursorVisible);

  ASSERT_EQ(kill(program.Pid(), SIGCONT), 0);
  const bool viewer = GetParam() == Stage::Viewer;
  EXPECT_TRUE(program.WaitForScreen([&](const VtermPeer& peer) {
    return peer.AltScreen && !peer.CursorVisible &&
           (viewer ? ShowsViewerOf(peer, "KOV-0793.NFO") : ShowsDeviceMenu(peer));
  }));
  EXPECT_EQ(program.Modes(), modesWhileRunning);

  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  const std::optional<int> end = program.WaitForEnd();
  ASSERT_TRUE(end) << "still running";
  EXPECT_TRUE(WIFEXITED(*end) && WEXITSTATUS(*end) == 255) << *end;
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
  EXPECT_FALSE(program.Screen().AltScreen);
}

INSTANTIATE_TEST_SUITE_P(Stops, StopFromOutside,
                         ::testing::Values(Stage::DeviceMenu, Stage::Viewer), [](const auto& info) {
                           return std::string(info.param == Stage::Viewer ? "in_the_viewer"
                                                                          : "in_the_device_menu");
                         });

// From the device menu, with No Sound, to the file menu with its bar on Exit.
void ToExit(ProgramInPty& program) {
  ToFileMenu(program);
  program.Type(keys::Esc);
  program.WaitUntilQuiet();
}

// A stop the kernel drops (the program leads its own session, as under tmux, xterm -e or
// ssh, where no shell could continue it) does not leave the terminal put back under a
// program that runs on: it takes the terminal back at once.
TEST(StopThatDoesNotStop, LeavesTheProgramOnItsTerminal) {
  ProgramInPty program;  // its own session: stop signals are dropped
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.WaitUntilQuiet();
  const std::string modesWhileRunning = program.Modes();
  ASSERT_EQ(kill(program.Pid(), SIGTSTP), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_FALSE(program.Stopped());
  EXPECT_TRUE(program.WaitForScreen([](const VtermPeer& peer) {
    return peer.AltScreen && !peer.CursorVisible && ShowsDeviceMenu(peer);
  }));
  EXPECT_EQ(program.Modes(), modesWhileRunning) << "raw input again";
  ToExit(program);
  if (HasFatalFailure()) return;
  program.Type(keys::Enter);
  const std::optional<int> end = program.WaitForEnd();
  ASSERT_TRUE(end && WIFEXITED(*end)) << "it did not end through Exit";
  EXPECT_EQ(WEXITSTATUS(*end), 0);
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
}

// A signal that ends the program while a frame's status answer is on its way (a terminal
// read at 30 kB/s, answering in stream order) waits for that answer, so it does not land in
// the shell's input.
class SignalWhileAnAnswerIsOwed : public ::testing::TestWithParam<int> {};

TEST_P(SignalWhileAnAnswerIsOwed, LeavesNoAnswerForTheShell) {
  ProgramOptions options;
  options.Terminal.BytesPerSecond = 30'000;
  options.Terminal.Answers = terminal_test::Answering::Utf8Emulator;
  ProgramInPty program(options);
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // in the colour scroller
  ASSERT_EQ(kill(program.Pid(), GetParam()), 0);
  const std::optional<int> end = program.WaitForEnd();
  ASSERT_TRUE(end && WIFSIGNALED(*end));
  EXPECT_EQ(WTERMSIG(*end), GetParam());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a late answer comes
  EXPECT_EQ(program.Terminal().InputLeft(), "");
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalWhileAnAnswerIsOwed, ::testing::Values(SIGQUIT, SIGUSR1),
                         [](const auto& info) {
                           return std::string(info.param == SIGQUIT ? "SIGQUIT" : "SIGUSR1");
                         });

// The same for a stop: the answer on its way when the terminal is given back is taken in
// first, so the shell's next command does not start with it.
TEST(StopWhileAnAnswerIsOwed, LeavesNoAnswerForTheShell) {
  ProgramOptions options;
  options.Terminal.BytesPerSecond = 30'000;
  options.Terminal.Answers = terminal_test::Answering::Utf8Emulator;
  options.UnderJobControl = true;
  ProgramInPty program(options);
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(kill(program.Pid(), SIGTSTP), 0);
  for (int i = 0; i < 250 && !program.Stopped(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(program.Stopped());
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a late answer comes
  EXPECT_EQ(program.Terminal().InputLeft(), "");
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
  ASSERT_EQ(kill(program.Pid(), SIGCONT), 0);
  ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  const std::optional<int> end = program.WaitForEnd();
  ASSERT_TRUE(end && WIFEXITED(*end));
  EXPECT_EQ(WEXITSTATUS(*end), 255);
}

}  // namespace
}  // namespace faults_test
