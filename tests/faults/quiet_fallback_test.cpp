// A display that does not answer: the program falls back to the terminal, and what the window
// libraries say on the way (libwayland's note on XDG_RUNTIME_DIR, X's on the display) stays
// off it. The terminal shows the program's screens and, at the end, its own line only.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "program_in_pty.h"

namespace faults_test {
namespace {

TEST(QuietFallback, NoLibraryNoteReachesTheTerminal) {
  ProgramOptions options;
  // SDL's failed start leaves libdbus's connection behind, which is not ours to free.
  options.Environment = {{"DISPLAY", ":97"},
                         {"WAYLAND_DISPLAY", "kov0793-no-such-display"},
                         {"XDG_RUNTIME_DIR", ""},
                         {"LSAN_OPTIONS", "detect_leaks=0"}};
  options.ErrorsOnTerminal = true;
  ProgramInPty program(options);
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  const std::string output = program.Terminal().Output();
  // The host's first bytes are its own: it takes the terminal over from the first byte on.
  EXPECT_EQ(output.substr(0, output.find('\x1b')), "");
  program.Type("\x03");
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  const std::string all = program.Terminal().SettledOutput();
  EXPECT_EQ(all.find("XDG_RUNTIME_DIR"), std::string::npos);
  EXPECT_EQ(all.find("error"), std::string::npos);
  // After the terminal is put back, the break's line is all that follows.
  const size_t restored = all.rfind("\x1b[?1049l");
  ASSERT_NE(restored, std::string::npos);
  EXPECT_EQ(all.substr(all.find_first_not_of("\x1b[?0123456789;hlm", restored)), "^C\r\n");
}

}  // namespace
}  // namespace faults_test
