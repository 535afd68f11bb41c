// A break while the viewer loads a file of gigabytes in one line (a sparse file: no disk, all
// the reading): Ctrl+C typed and SIGTERM sent end the program between two buffer refills,
// long before the load could end, with 255 and "^C", the music stopped and the terminal back.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "program_in_pty.h"

namespace faults_test {
namespace {

enum class Break { CtrlC, Sigterm };

void PrintTo(Break how, std::ostream* os) {
  *os << (how == Break::CtrlC ? "Ctrl+C" : "SIGTERM");
}

// Bytes the process has read so far, files and terminal alike.
uint64_t BytesRead(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

class BreakDuringALongRead : public ::testing::TestWithParam<Break> {};

TEST_P(BreakDuringALongRead, EndsTheProgramAtOnce) {
  const PackCopy pack;
  // One line of 64 GiB, nearly all of it a hole: reading it takes many seconds, far longer
  // under the sanitizers.
  pack.Replace("KOV-0793.NFO", "A");
  std::filesystem::resize_file(pack.Dir() / "KOV-0793.NFO", uintmax_t{64} << 30);
  const std::filesystem::path sound = pack.Dir() / "sound.raw";
  ProgramOptions options;
  options.Dir = pack.Dir();
  options.Environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}};
  ProgramInPty program(options);
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.WaitUntilQuiet();
  for (int i = 0; i < 3; ++i) program.Type(keys::Down);  // the Sound Blaster
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  program.Type("x");
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  program.WaitUntilQuiet();
  program.Type(keys::Enter);
  // Well into the load: a quarter of a gigabyte read.
  for (int i = 0; i < 1000 && BytesRead(program.Pid()) < (uint64_t{1} << 28); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(BytesRead(program.Pid()), uint64_t{1} << 28) << "the load did not start";
  if (GetParam() == Break::CtrlC) {
    program.Type("\x03");
  } else {
    ASSERT_EQ(kill(program.Pid(), SIGTERM), 0);
  }
  const std::optional<int> status = program.WaitForEnd(3000);
  ASSERT_TRUE(status) << "the break waited for the load";
  ASSERT_TRUE(WIFEXITED(*status)) << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_EQ(program.Errors(), "^C\n");
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
  EXPECT_FALSE(program.Screen().AltScreen);
  EXPECT_TRUE(program.Screen().CursorVisible);
  EXPECT_EQ(program.LeftBehind(), std::vector<pid_t>{});
  const uintmax_t soundAtEnd = SizeOf(sound);
  EXPECT_GT(soundAtEnd, 0u) << "the music played";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(SizeOf(sound), soundAtEnd) << "sound after the end";
}

INSTANTIATE_TEST_SUITE_P(Breaks, BreakDuringALongRead,
                         ::testing::Values(Break::CtrlC, Break::Sigterm), [](const auto& info) {
                           return std::string(info.param == Break::CtrlC ? "CtrlC" : "SIGTERM");
                         });

}  // namespace
}  // namespace faults_test
