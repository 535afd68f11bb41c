// The window on a real X server (Xvfb): what it shows, screenshotted, is the cell renderer's
// image of the same cells; real key presses read as the PC's codes; the real program ends as
// on a break when its window is closed or it is told to stop.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/picture/renderer.h"
#include "host/window/scaler.h"
#include "host/window/window.h"
#include "pc/text_mode.h"
#include "support/files.h"
#include "support/keys.h"
#include "support/pack_copy.h"
#include "window_peer.h"

namespace window_test {
namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;
using host::Key;
using test_support::PackCopy;

constexpr const char* WindowName = "kov0793";
// Time for the X server to map the window and for its first expose.
constexpr int SettleMs = 300;

// Keys pressed on the window, as xdotool names them: it puts a keysym the keyboard lacks (é)
// on a spare key only while it presses it.
bool PressOnProgram(const std::string& keys) {
  return std::system(("xdotool search --name '^" + std::string(WindowName) +
                      "$' windowfocus --sync key " + keys + " >/dev/null 2>&1")
                         .c_str()) == 0;
}

// Every code and every colour pair, the line-drawing codes whose ninth dot column repeats
// the eighth, and (if asked) a band of blinking cells.
Cells TestScreen(bool withBlink) {
  Cells cells{};
  for (int row = 1; row <= screen::Rows; ++row) {
    for (int column = 1; column <= screen::Columns; ++column) {
      const int offset = screen::CellOffset(column, row);
      cells[offset] = uint8_t(((row - 1) * screen::Columns + column - 1) & 0xFF);
      cells[offset + 1] = uint8_t((column & 15) | ((row & 7) << 4));
      if (withBlink && row >= 20 && row <= 22) cells[offset + 1] |= 0x80;
    }
  }
  return cells;
}

// The startup colours with two entries changed: the picture must use the palette.
screen::Palette TestPalette() {
  screen::Palette palette = screen::StartupPalette();
  const int brown = screen::PaletteEntryOf(6) * 3;
  palette[brown] = 63;
  palette[brown + 1] = 10;
  palette[brown + 2] = 40;
  const int white = screen::PaletteEntryOf(15) * 3;
  palette[white + 2] = 20;
  return palette;
}

std::vector<uint8_t> Rendered(const Cells& cells, const screen::Palette& palette, bool phaseOn) {
  std::vector<uint8_t> pixels(host::ImageBytes);
  host::RenderCells(cells, palette, host::VgaFont, phaseOn,
                    host::Image(pixels.data(), host::ImageBytes));
  return pixels;
}

// One window pixel's share of the image along one axis: a mix of two image pixels.
struct Tap {
  int Near = 0;
  int Far = 0;
  double FarWeight = 0;
};

// The window's scaling along one axis, done again here: the image enlarged by the least
// whole factor that reaches the view, then sampled linearly at each window pixel's centre.
std::vector<Tap> Taps(int viewSize, int imageSize) {
  const int factor = std::max(1, (viewSize + imageSize - 1) / imageSize);
  const int enlarged = factor * imageSize;
  std::vector<Tap> taps(size_t(std::max(viewSize, 0)));
  for (int d = 0; d < viewSize; ++d) {
    const double at = (d + 0.5) * enlarged / viewSize - 0.5;
    const int left = int(std::floor(at));
    const auto clamp = [enlarged](int i) { return std::clamp(i, 0, enlarged - 1); };
    taps[size_t(d)] = {clamp(left) / factor, clamp(left + 1) / factor, at - left};
  }
  return taps;
}

// Each image pixel's width in window pixels as the window scales: the sum of its shares.
std::vector<double> DotWidths(int viewSize, int imageSize) {
  std::vector<double> widths(static_cast<size_t>(imageSize));
  for (const host::ScaleTap& tap : host::ScaleTaps(viewSize, imageSize)) {
    const double farShare = tap.FarWeight / 256.0;
    widths[tap.Near] += 1 - farShare;
    widths[tap.Far] += farShare;
  }
  return widths;
}

// A window's linear step rounds; this much off in a colour component is the same picture.
constexpr int ComponentTolerance = 2;

// Compares the shot with the image scaled to the view as the window scales it, and checks
// that the rest of the window is black. Returns "" or what differs.
std::string Difference(const Shot& shot, const std::vector<uint8_t>& image) {
  const host::ViewRect view = host::FitView(shot.Width, shot.Height);
  const std::vector<Tap> across = Taps(view.Width, host::ImageWidth);
  const std::vector<Tap> down = Taps(view.Height, host::ImageHeight);
  int mismatches = 0;
  int lit = 0;
  std::ostringstream first;
  for (int y = 0; y < shot.Height; ++y) {
    for (int x = 0; x < shot.Width; ++x) {
      const uint8_t* got = shot.At(x, y);
      const bool inView =
          x >= view.X && x < view.X + view.Width && y >= view.Y && y < view.Y + view.Height;
      if (!inView) {
        if (got[0] != 0 || got[1] != 0 || got[2] != 0) ++lit;
        continue;
      }
      const Tap& h = across[size_t(x - view.X)];
      const Tap& v = down[size_t(y - view.Y)];
      for (int c = 0; c < 3; ++c) {
        const auto at = [&](int imageX, int imageY) {
          return double(image[(size_t(imageY) * host::ImageWidth + imageX) * 4 + c]);
        };
        const double top = at(h.Near, v.Near) * (1 - h.FarWeight) + at(h.Far, v.Near) * h.FarWeight;
        const double bottom =
            at(h.Near, v.Far) * (1 - h.FarWeight) + at(h.Far, v.Far) * h.FarWeight;
        const double want = top * (1 - v.FarWeight) + bottom * v.FarWeight;
        if (std::abs(got[c] - want) <= ComponentTolerance) continue;
        if (mismatches++ == 0)
          first << "window pixel " << x << "," << y << " component " << c << " is " << int(got[c])
                << ", not " << want << "; ";
        break;
      }
    }
  }
  if (mismatches == 0 && lit == 0) return "";
  first << mismatches << " window pixels differ, " << lit << " border pixels are not black";
  return first.str();
}

// Every dot keeps its share of the view, so no dot column or line is dropped or doubled:
// each image pixel is as wide as the view's scale within a quarter of a window pixel, where
// nearest pixels would make some twice as wide as others, or drop them.
TEST(WindowScaling, EveryDotKeepsItsShareAtAnySize) {
  for (const auto& [width, height] :
       {std::pair{640, 480}, std::pair{641, 481}, std::pair{800, 600}, std::pair{960, 720},
        std::pair{1024, 768}, std::pair{1280, 960}, std::pair{1440, 1080}, std::pair{1920, 1440},
        std::pair{2560, 1920}}) {
    for (const auto& [viewSize, imageSize] :
         {std::pair{width, host::ImageWidth}, std::pair{height, host::ImageHeight}}) {
      const double scale = double(viewSize) / imageSize;
      for (const double dot : DotWidths(viewSize, imageSize))
        ASSERT_NEAR(dot, scale, 0.25) << viewSize << " for " << imageSize;
    }
  }
  // At a whole multiple it is plain nearest pixels: each window pixel is one image pixel's.
  for (const host::ScaleTap& tap : host::ScaleTaps(3 * host::ImageHeight, host::ImageHeight))
    ASSERT_EQ(tap.FarWeight, 0);
}

class WindowOnX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const auto& [command, package] :
         {std::pair{"Xvfb", "xvfb"}, std::pair{"xdotool", "xdotool"},
          std::pair{"import", "imagemagick"}})
      if (!HaveCommand(command)) Missing += std::string(command) + " (" + package + ") ";
    if (!Missing.empty()) {
      Missing += "not installed: scripts/install-deps --test";
      return;
    }
    Server = new Xvfb(1280, 1024);
  }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }

  void SetUp() override {
    if (!Missing.empty()) GTEST_SKIP() << Missing;
    ASSERT_FALSE(Server->Display().empty()) << Server->Failure();
  }

  std::unique_ptr<host::Host> OpenAndShow(const Cells& cells, const screen::Palette& palette) {
    std::string failure;
    std::unique_ptr<host::Host> host = host::OpenWindowHost(&failure);
    EXPECT_TRUE(host) << failure;
    if (!host) return host;
    EXPECT_TRUE(host->Present(cells, palette));
    Drain(*host, SettleMs);
    return host;
  }

  static std::vector<Key> Drain(host::Host& host, int quietMs) {
    std::vector<Key> keys;
    Key key;
    while (host.PollKey(key, quietMs)) keys.push_back(key);
    return keys;
  }

  // Waits past the next blink flip, which the host redraws on its own while it waits (in a
  // delay, or in a key wait), and says which phase it shows.
  static bool NextBlinkPhase(host::Host& host, bool inDelay) {
    const uint64_t atUs = host::NextBlinkFlipUs(host.NowUs()) + 100'000;
    if (inDelay) {
      host.SleepUntilUs(atUs);
    } else {
      Key key;
      while (host.NowUs() < atUs) host.PollKey(key, int((atUs - host.NowUs()) / 1000) + 1);
    }
    return host::BlinkPhaseOn(atUs);
  }

  // Presses keys on the window while the host waits, as a user types.
  static bool Type(host::Host& host, const std::string& keyNames, std::vector<Key>& keys) {
    bool pressed = false;
    std::atomic<bool> done = false;
    std::thread typist([&] {
      pressed = PressOnProgram(keyNames);
      done = true;
    });
    Key key;
    while (!done)
      if (host.PollKey(key, 10)) keys.push_back(key);
    typist.join();
    for (const Key& late : Drain(host, 100)) keys.push_back(late);
    return pressed;
  }

  static inline std::string Missing;
  static inline Xvfb* Server = nullptr;
};

TEST_F(WindowOnX, ShowsTheRenderersImageInBothBlinkPhases) {
  const Cells cells = TestScreen(true);
  const screen::Palette palette = TestPalette();
  std::unique_ptr<host::Host> host = OpenAndShow(cells, palette);
  ASSERT_TRUE(host);
  for (const bool inDelay : {true, false}) {
    const bool phaseOn = NextBlinkPhase(*host, inDelay);
    const std::optional<Shot> shot = Screenshot(WindowName);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->Width, 960) << "the default size on a 1280 x 1024 desktop";
    EXPECT_EQ(shot->Height, 720);
    EXPECT_EQ(Difference(*shot, Rendered(cells, palette, phaseOn)), "")
        << (phaseOn ? "phase on" : "phase off")
        << (inDelay ? " after a delay" : " after a key wait");
  }
}

TEST_F(WindowOnX, ResizedItScalesTheImageEvenlyIntoTheLetterbox) {
  const Cells cells = TestScreen(false);
  const screen::Palette palette = TestPalette();
  std::unique_ptr<host::Host> host = OpenAndShow(cells, palette);
  ASSERT_TRUE(host);
  for (const auto& [width, height] :
       {std::pair{641, 481}, std::pair{800, 600}, std::pair{1280, 960}, std::pair{1200, 720},
        std::pair{700, 900}, std::pair{1080, 810}}) {
    ASSERT_TRUE(ResizeWindow(WindowName, width, height));
    Drain(*host, SettleMs);
    const std::optional<Shot> shot = Screenshot(WindowName);
    ASSERT_TRUE(shot);
    ASSERT_EQ(shot->Width, width);
    ASSERT_EQ(shot->Height, height);
    EXPECT_EQ(Difference(*shot, Rendered(cells, palette, true)), "") << width << " x " << height;
  }
}

// Every dot keeps a pixel on a small desktop too: 800 x 600 fits one 768 pixels high.
TEST_F(WindowOnX, DefaultSizeKeepsEveryDotOnSmallDesktops) {
  for (const auto& [desktopWidth, desktopHeight] : {std::pair{1366, 768}, std::pair{1024, 768}}) {
    Xvfb small(desktopWidth, desktopHeight);
    ASSERT_FALSE(small.Display().empty()) << small.Failure();
    const Cells cells = TestScreen(false);
    const screen::Palette palette = TestPalette();
    std::unique_ptr<host::Host> host = OpenAndShow(cells, palette);
    ASSERT_TRUE(host);
    const std::optional<Shot> shot = Screenshot(WindowName);
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->Width, 800) << desktopWidth << " x " << desktopHeight;
    EXPECT_EQ(shot->Height, 600);
    EXPECT_EQ(Difference(*shot, Rendered(cells, palette, true)), "");
  }
}

// Frames faster than the retrace are shown at its pace, and the last of them stays.
TEST_F(WindowOnX, ShowsTheLastOfAQuickRunOfFrames) {
  Cells cells = TestScreen(false);
  const screen::Palette palette = TestPalette();
  std::unique_ptr<host::Host> host = OpenAndShow(cells, palette);
  ASSERT_TRUE(host);
  uint64_t deadlineUs = host->NowUs();
  for (int frame = 0; frame < 100; ++frame) {
    cells[screen::CellOffset(1 + frame % screen::Columns, 1)] = uint8_t(frame);
    host->Present(cells, palette);
    deadlineUs += 1000;
    host->SleepUntilUs(deadlineUs);
  }
  Drain(*host, SettleMs);
  const std::optional<Shot> shot = Screenshot(WindowName);
  ASSERT_TRUE(shot);
  EXPECT_EQ(Difference(*shot, Rendered(cells, palette, true)), "");
}

TEST_F(WindowOnX, BellFlashesThenTheScreenIsBack) {
  const Cells cells = TestScreen(false);
  const screen::Palette palette = TestPalette();
  std::unique_ptr<host::Host> host = OpenAndShow(cells, palette);
  ASSERT_TRUE(host);
  const std::vector<uint8_t> image = Rendered(cells, palette, true);
  host->Bell();
  const std::optional<Shot> flash = Screenshot(WindowName);
  ASSERT_TRUE(flash);
  EXPECT_NE(Difference(*flash, image), "");
  const uint8_t* corner = flash->At(0, 0);  // black in the image
  EXPECT_GT(corner[0], 0);
  Drain(*host, SettleMs);
  const std::optional<Shot> after = Screenshot(WindowName);
  ASSERT_TRUE(after);
  EXPECT_EQ(Difference(*after, image), "");
}

struct XKeyCase {
  const char* Keys;  // as xdotool names them
  std::vector<Key> Want;
};

// Pressed on the X server's keyboard (XTEST), through SDL's own event handling.
TEST_F(WindowOnX, RealKeyPressesReadAsPcCodes) {
  std::unique_ptr<host::Host> host = OpenAndShow(TestScreen(false), TestPalette());
  ASSERT_TRUE(host);
  const XKeyCase cases[] = {
      {"a", {Key{'a'}}},
      {"shift+a", {Key{'A'}}},
      {"space", {Key{' '}}},
      {"eacute", {Key{130}}},
      {"Return", {Key{13}}},
      {"KP_Enter", {Key{13}}},
      {"Escape", {Key{27}}},
      {"BackSpace", {Key{8}}},
      {"Tab", {Key{9}}},
      {"Up", {Key{0, 72}}},
      {"Next", {Key{0, 81}}},
      {"Home", {Key{0, 71}}},
      {"KP_Up", {Key{0, 72}}},
      {"F1", {Key{0, 59}}},
      {"F10", {Key{0, 68}}},
      {"ctrl+a", {Key{1}}},
      {"ctrl+c", {Key{3}}},
      {"ctrl+Pause", {Key{0, 0, true}}},
      {"ctrl+Break", {Key{0, 0, true}}},
      {"alt+Return", {}},
      {"alt+Return", {}},  // and back from fullscreen
  };
  for (const XKeyCase& c : cases) {
    std::vector<Key> keys;
    ASSERT_TRUE(Type(*host, c.Keys, keys)) << c.Keys;
    EXPECT_EQ(keys, c.Want) << c.Keys;
  }
}

// After Alt+Enter the picture fits the window as it really is, the whole desktop, with a
// window manager or without one; and the second Alt+Enter brings the window back.
TEST_F(WindowOnX, AltEnterNeverCropsThePicture) {
  for (const bool withManager : {false, true}) {
    SCOPED_TRACE(withManager ? "with a window manager" : "with no window manager");
    Xvfb server(1280, 1024);
    ASSERT_FALSE(server.Display().empty()) << server.Failure();
    std::optional<WindowManager> manager;
    if (withManager) {
      if (!HaveCommand("openbox"))
        GTEST_SKIP() << "openbox not installed: scripts/install-deps --test";
      manager.emplace();
      ASSERT_TRUE(manager->Running());
    }
    const Cells cells = TestScreen(false);
    const screen::Palette palette = TestPalette();
    std::unique_ptr<host::Host> host = OpenAndShow(cells, palette);
    ASSERT_TRUE(host);
    const std::vector<uint8_t> image = Rendered(cells, palette, true);
    for (const bool toFullscreen : {true, false}) {
      std::vector<Key> keys;
      ASSERT_TRUE(Type(*host, "alt+Return", keys));
      EXPECT_EQ(keys, std::vector<Key>{});
      Drain(*host, SettleMs);
      const std::optional<Shot> shot = Screenshot(WindowName);
      ASSERT_TRUE(shot);
      EXPECT_EQ(Difference(*shot, image), "") << shot->Width << " x " << shot->Height;
      // Fullscreen fills the screen with a window manager or without one (the host sizes the
      // window itself then), and the window comes back at its size.
      if (!toFullscreen) {
        EXPECT_EQ(shot->Width, 960);
        EXPECT_EQ(shot->Height, 720);
      } else {
        EXPECT_EQ(shot->Width, 1280);
        EXPECT_EQ(shot->Height, 1024);
      }
    }
  }
}

struct Ended {
  int ExitCode = -1;
  std::string Stderr;
};

// Runs the presenter in the sample pack until its window is up, ends it the given way and
// waits for its exit.
Ended RunProgramAndEnd(const std::function<bool(pid_t)>& end, const std::string& packDir = KOV_PACK,
                       const std::string& audioFile = "") {
  char errPath[] = "/tmp/kov0793-stderr-XXXXXX";
  const int errFd = mkstemp(errPath);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(packDir.c_str()) != 0) _exit(126);
    dup2(errFd, STDERR_FILENO);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);  // no terminal: the window or nothing
    dup2(quiet, STDOUT_FILENO);
    setenv("SDL_AUDIODRIVER", audioFile.empty() ? "dummy" : "disk", 1);
    if (!audioFile.empty()) setenv("SDL_DISKAUDIOFILE", audioFile.c_str(), 1);
    execl(KOV_PROGRAM, KOV_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(errFd);
  Ended ended;
  bool windowUp = false;
  for (int i = 0; i < 100 && !windowUp; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    windowUp =
        std::system((std::string("xdotool search --name '^") + WindowName + "$' >/dev/null 2>&1")
                        .c_str()) == 0;
  }
  int status = 0;
  if (windowUp && end(pid)) {
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  if (ended.ExitCode < 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ended.Stderr = test_support::FileText(errPath);
  unlink(errPath);
  return ended;
}

// The text of count cells from column on a row of the picture in the shot, read back through
// the font: each dot sampled at its centre; '?' for a cell no printable glyph matches.
std::string ReadCells(const Shot& shot, int row, int column, int count) {
  const host::ViewRect view = host::FitView(shot.Width, shot.Height);
  const auto level = [&](int dotX, int dotY) {
    const int x = view.X + int((dotX + 0.5) * view.Width / host::ImageWidth);
    const int y = view.Y + int((dotY + 0.5) * view.Height / host::ImageHeight);
    const uint8_t* rgb = shot.At(x, y);
    return rgb[0] + rgb[1] + rgb[2];
  };
  std::string text;
  for (int cell = column - 1; cell < column - 1 + count; ++cell) {
    const int left = cell * host::CellWidth;
    const int top = (row - 1) * host::CellHeight;
    // A printable glyph leaves its top row and ninth column in the background colour; its
    // strokes are the dots farthest from it.
    const int background = level(left + 8, top);
    const auto away = [&](int x, int y) { return std::abs(level(left + x, top + y) - background); };
    int farthest = 0;
    for (int y = 0; y < host::CellHeight; ++y)
      for (int x = 0; x < 8; ++x) farthest = std::max(farthest, away(x, y));
    char read = '?';
    for (int code = ' '; code < 127 && read == '?'; ++code) {
      bool same = true;
      for (int y = 0; y < host::CellHeight && same; ++y) {
        const uint8_t bits = host::VgaFont[size_t(code) * host::CellHeight + size_t(y)];
        for (int x = 0; x < 8 && same; ++x) {
          const bool lit = farthest > 60 && 2 * away(x, y) > farthest;
          same = lit == ((bits & (0x80 >> x)) != 0);
        }
      }
      if (same) read = char(code);
    }
    text += read;
  }
  return text;
}

// Waits (up to 20 s) until the program's window shows the text somewhere, or no longer does.
bool WaitForText(const std::string& text, bool shown = true) {
  for (int i = 0; i < 100; ++i) {
    if (const std::optional<Shot> shot = Screenshot(WindowName)) {
      bool found = false;
      for (int row = 1; row <= screen::Rows && !found; ++row)
        found = ReadCells(*shot, row, 1, screen::Columns).find(text) != std::string::npos;
      if (found == shown) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// The device menu's choice (the keys that make it), a key to end the intro, then keys on the
// file menu, each once its screen is up.
void PressThroughToTheFileMenu(const std::string& deviceKeys, const std::string& fileMenuKeys) {
  EXPECT_TRUE(WaitForText("Select your device/speed:"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // its fade-in
  EXPECT_TRUE(PressOnProgram(deviceKeys));
  EXPECT_TRUE(WaitForText("Select your device/speed:", false)) << "the intro";
  EXPECT_TRUE(PressOnProgram("space"));
  EXPECT_TRUE(WaitForText("Select Your Text File:"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // its fade-in
  EXPECT_TRUE(PressOnProgram(fileMenuKeys));
}

// An early end's report stays on the screen until a key, then the program ends with its
// code, the report on standard error too: the I/O failure of a missing information file, and
// the break key's ^C, each on the file menu's row 13.
TEST_F(WindowOnX, AnEarlyEndShowsItsReportUntilAKey) {
  const PackCopy pack;
  pack.Remove("KOV-0793.NFO");
  struct EndCase {
    const char* Keys;  // on the file menu
    int ExitCode;
    const char* Report;
  };
  for (const EndCase& c :
       {EndCase{"Return", 2, "Runtime error 002 at "}, EndCase{"ctrl+Pause", 255, "^C"}}) {
    SCOPED_TRACE(c.Keys);
    std::optional<Shot> shot;
    bool stayed = false;
    const Ended ended = RunProgramAndEnd(
        [&](pid_t pid) {
          PressThroughToTheFileMenu("Return", c.Keys);  // No Sound
          EXPECT_TRUE(WaitForText(c.Report));
          std::this_thread::sleep_for(std::chrono::milliseconds(1000));
          stayed = waitpid(pid, nullptr, WNOHANG) == 0;
          shot = Screenshot(WindowName);
          // xdotool may fail on a window that goes away under it: the exit code tells.
          PressOnProgram("space");
          return true;
        },
        pack.Dir().string());
    EXPECT_TRUE(stayed) << "the program went on until the key";
    EXPECT_EQ(ended.ExitCode, c.ExitCode);
    ASSERT_TRUE(ended.Stderr.starts_with(c.Report)) << ended.Stderr;
    const std::string report = ended.Stderr.substr(0, ended.Stderr.size() - 1);
    ASSERT_TRUE(shot);
    EXPECT_EQ(ReadCells(*shot, 13, 1, int(report.size())), report);
  }
}

// The tone of the bell's beep in stereo float samples at 48 kHz: for each 10 ms the
// amplitude of its fundamental (a Goertzel filter), and how long it stood out.
struct Tone {
  double LongestMs = 0;  // the longest run of windows where it is strong
  double PeakAmplitude = 0;
  double RestRms = 0;  // of the sound outside it and the windows its edges fall in
};

Tone FindBeep(const std::vector<float>& stereo) {
  constexpr int Rate = 48000;
  constexpr size_t Window = Rate / 100;
  constexpr double BeepHz = 1193180.0 / 1331;
  constexpr double Strong = 0.15;  // the square's fundamental is 0.32 at 0.25 of full scale
  const double coefficient = 2 * std::cos(2 * M_PI * BeepHz / Rate);
  std::vector<double> amplitudes, squares;
  for (size_t start = 0; start + Window <= stereo.size() / 2; start += Window) {
    double s1 = 0;
    double s2 = 0;
    double sum = 0;
    for (size_t i = start; i < start + Window; ++i) {
      const double x = stereo[2 * i];
      const double s0 = x + coefficient * s1 - s2;
      s2 = s1;
      s1 = s0;
      sum += x * x;
    }
    amplitudes.push_back(2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) /
                         Window);
    squares.push_back(sum);
  }
  Tone tone;
  int run = 0;
  int longest = 0;
  double restSquares = 0;
  size_t restFrames = 0;
  auto strong = [&](size_t w) { return w < amplitudes.size() && amplitudes[w] > Strong; };
  for (size_t w = 0; w < amplitudes.size(); ++w) {
    tone.PeakAmplitude = std::max(tone.PeakAmplitude, amplitudes[w]);
    run = strong(w) ? run + 1 : 0;
    longest = std::max(longest, run);
    if (!strong(w) && !strong(w + 1) && !(w > 0 && strong(w - 1))) {
      restSquares += squares[w];
      restFrames += Window;
    }
  }
  tone.LongestMs = longest * 10.0;
  tone.RestRms = restFrames ? std::sqrt(restSquares / double(restFrames)) : 0;
  return tone;
}

// A bell in the viewed text beeps for about 100 ms through the audio output: over the music
// when it plays, on an output of its own after No Sound. SDL's disk driver keeps the sound.
TEST_F(WindowOnX, TheBellBeepsOverTheMusicAndWithoutIt) {
  const PackCopy pack;
  pack.Replace("KOV-0793.NFO", "A bell here: \a and the rest of the line.\r\n");
  struct BellCase {
    const char* Name;
    const char* DeviceKeys;
    bool Music;
  };
  for (const BellCase& c : {BellCase{"No Sound", "Return", false},
                            BellCase{"the Sound Blaster", "Down Down Down Return", true}}) {
    SCOPED_TRACE(c.Name);
    const std::string audio = (pack.Dir() / "sound.raw").string();
    const Ended ended = RunProgramAndEnd(
        [&](pid_t) {
          PressThroughToTheFileMenu(c.DeviceKeys, "Return");  // the information file
          EXPECT_TRUE(WaitForText("A bell here:"));
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          return AskToClose(WindowName);
        },
        pack.Dir().string(), audio);
    EXPECT_EQ(ended.ExitCode, 255);
    const std::string bytes = test_support::FileText(audio);
    std::vector<float> sound(bytes.size() / sizeof(float));
    std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
    ASSERT_GT(sound.size(), 0u);
    const Tone tone = FindBeep(sound);
    EXPECT_GE(tone.LongestMs, 80);
    EXPECT_LE(tone.LongestMs, 120);
    EXPECT_NEAR(tone.PeakAmplitude, 4 / M_PI * 0.25, 0.1);
    if (c.Music) {
      EXPECT_GT(tone.RestRms, 0.01) << "the music plays";
    } else {
      EXPECT_LT(tone.RestRms, 0.001) << "nothing else plays";
    }
  }
}

TEST_F(WindowOnX, TheProgramEndsAsOnABreakWhenClosedOrStopped) {
  const std::pair<const char*, std::function<bool(pid_t)>> ways[] = {
      {"the close button", [](pid_t) { return AskToClose(WindowName); }},
      {"SIGTERM", [](pid_t pid) { return kill(pid, SIGTERM) == 0; }},
      {"SIGINT", [](pid_t pid) { return kill(pid, SIGINT) == 0; }},
  };
  for (const auto& [name, end] : ways) {
    const Ended ended = RunProgramAndEnd(end);
    EXPECT_EQ(ended.ExitCode, 255) << name;
    EXPECT_EQ(ended.Stderr, "^C\n") << name;
  }
}

// SDL wakes a thread waiting for events with a message to the window, sent on a connection
// of its own; the X server may take the window's end on the main connection first. The error
// that answers it is read only when that connection closes, after the window is gone: the
// program ends as it was going to, not with Xlib's code 1.
TEST_F(WindowOnX, AWakeupThatMissesTheWindowEndsNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::unique_ptr<host::Host> host = host::OpenWindowHost();
        if (!host) std::exit(3);
        host->Restore("");
        SendToAGoneWindow();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace window_test
