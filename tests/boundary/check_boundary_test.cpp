#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "support/commands.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Check {
  int Status;
  std::string Output;
};

Check CheckBoundary(const fs::path& src) {
  int status = 0;
  std::string output = test_support::CommandOutput(
      std::string(KOV_SOURCE_DIR) + "/scripts/check-boundary '" + src.string() + "' 2>&1", &status);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A small tree as src/ is: a host with its platform headers, and logic that has none.
class Boundary : public test_support::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    Write("src/host/window.cpp", "#include <SDL2/SDL.h>\nvoid Open() { SDL_Init(0); }\n");
    Write("src/screen/console.cpp", "#include <array>\n// isatty( in a comment is prose\n");
  }
};

TEST_F(Boundary, CleanTreePasses) {
  const Check run = CheckBoundary("src");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

struct Planted {
  const char* Name;
  const char* Line;
};
void PrintTo(const Planted& planted, std::ostream* os) {
  *os << planted.Name;
}

class PlantedViolation : public Boundary, public ::testing::WithParamInterface<Planted> {};

// Each kind outside the platform folders fails the check and is named with its line; the same
// line in the host, the player or the recorder is allowed.
TEST_P(PlantedViolation, FailsOutsideThePlatformFolders) {
  Write("src/browser/reader.cpp", std::string("#include <string>\n") + GetParam().Line + "\n");
  const Check run = CheckBoundary("src");
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find("src/browser/reader.cpp:2:"), std::string::npos) << run.Output;
}

TEST_P(PlantedViolation, PassesInThePlatformFolders) {
  for (const char* folder : {"host", "player", "record"}) {
    Write(std::string("src/") + folder + "/platform.cpp", GetParam().Line + std::string("\n"));
  }
  const Check run = CheckBoundary("src");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PlantedViolation,
    ::testing::Values(
        Planted{"SdlHeader", "#include <SDL2/SDL.h>"}, Planted{"SdlQuoted", "#include \"SDL.h\""},
        Planted{"SdlCall", "void F() { SDL_Delay(1); }"}, Planted{"X11", "#include <X11/Xlib.h>"},
        Planted{"X11Call", "auto d = XOpenDisplay(0);"}, Planted{"Termios", "#include <termios.h>"},
        Planted{"SysTermios", "#  include <sys/termios.h>"},
        Planted{"TermiosCall", "tcsetattr(0, 0, &t);"}, Planted{"Raw", "cfmakeraw(&t);"},
        Planted{"IoctlHeader", "#include <sys/ioctl.h>"}, Planted{"Ioctl", "ioctl(1, 0, &w);"},
        Planted{"Isatty", "bool t = isatty(0);"}, Planted{"SignalHeader", "#include <signal.h>"},
        Planted{"Csignal", "#include <csignal>"}, Planted{"Signal", "signal(2, Handler);"},
        Planted{"StdSignal", "std::signal(2, Handler);"},
        Planted{"Sigaction", "sigaction(2, &a, nullptr);"},
        Planted{"Unistd", "#include <unistd.h>"}, Planted{"Fcntl", "#include <fcntl.h>"},
        Planted{"MmanHeader", "#include <sys/mman.h>"}, Planted{"Memfd", "memfd_create(\"x\", 0);"},
        Planted{"Dup2", "dup2(3, 2);"}, Planted{"Pulse", "#include <pulse/simple.h>"},
        Planted{"PulseCall", "pa_simple_free(s);"}, Planted{"Ncurses", "#include <ncurses.h>"},
        Planted{"Curses", "#include <curses.h>"}, Planted{"CursesCall", "initscr();"},
        Planted{"Termkey", "#include <termkey.h>"},
        Planted{"Emscripten", "#include <emscripten.h>"},
        Planted{"EmscriptenHtml", "#include <emscripten/html5.h>"},
        Planted{"EmscriptenCall", "emscripten_sleep(1);"}, Planted{"EmAsm", "EM_ASM({ go(); });"},
        Planted{"Openmpt", "#include <libopenmpt/libopenmpt.hpp>"},
        Planted{"OpenmptCall", "openmpt::module m(data);"},
        Planted{"Avcodec", "#include <libavcodec/avcodec.h>"},
        Planted{"Avformat", "#include <libavformat/avformat.h>"},
        Planted{"Swscale", "#include <libswscale/swscale.h>"},
        Planted{"AvCall", "avcodec_open2(c, codec, nullptr);"}),
    [](const ::testing::TestParamInfo<Planted>& info) { return info.param.Name; });

class PlantedExtension : public Boundary, public ::testing::WithParamInterface<const char*> {};

// Every C and C++ source and header is read, whatever its extension.
TEST_P(PlantedExtension, IsChecked) {
  const std::string name = std::string("src/browser/reader.") + GetParam();
  Write(name, "#include <unistd.h>\n");
  const Check run = CheckBoundary("src");
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find(name + ":1:"), std::string::npos) << run.Output;
}

INSTANTIATE_TEST_SUITE_P(Extensions, PlantedExtension,
                         ::testing::Values("c", "cc", "cpp", "cxx", "h", "hh", "hpp", "hxx", "inl",
                                           "ipp"));

// Names that only contain a platform call's name, and the words in prose, are not calls.
TEST_F(Boundary, LookalikesPass) {
  Write("src/browser/reader.cpp",
        "bool IsAtty();\nvoid Signal(int);\nvoid raise_signal(int);\nint x = file.dup(1);\n"
        "// ioctl and isatty stay in the host\n");
  const Check run = CheckBoundary("src");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

TEST_F(Boundary, MissingFolderFails) {
  const Check run = CheckBoundary("no-such-src");
  EXPECT_EQ(run.Status, 2) << run.Output;
  EXPECT_NE(run.Output.find("no folder"), std::string::npos) << run.Output;
}

TEST_F(Boundary, FolderWithoutSourcesFails) {
  fs::create_directories("empty/host");
  Write("empty/README", "#include <unistd.h>\n");
  const Check run = CheckBoundary("empty");
  EXPECT_EQ(run.Status, 2) << run.Output;
}

TEST(ProjectSources, KeepTheBoundary) {
  const Check run = CheckBoundary(fs::path(KOV_SOURCE_DIR) / "src");
  EXPECT_EQ(run.Status, 0) << run.Output;
}

}  // namespace
