// The window host under the console, measured:
//   window_measure [idle seconds]  how long until the first frame shows, the CPU a menu's key
//       poll costs while nobody types (with and without blinking cells), and how closely 15 ms
//       delays keep their time while every frame changes the screen;
//   window_measure intro PACK_DIR [phase 2 seconds]  the intro with its music: phase 1's
//       length, and the CPU and presents a second of phase 1 and phase 2;
//   window_measure first-frame PROGRAM PACK_DIR  the real program, from exec to the first
//       frame that is not black in its window (on the X server of DISPLAY).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/driver.h"
#include "host/core/clock.h"
#include "host/window/window.h"
#include "music/module_player.h"
#include "player/engine_player.h"
#include "player/sdl_output.h"
#include "screen/console.h"
#include "shared/intro_phase1.h"
#include "support/window_presents.h"

namespace {

// At 15 ms each, 1000 delays take about 15 s and leave nine samples above the 99th percentile.
constexpr int DelayFrames = 1000;
constexpr uint16_t FrameMs = 15;

// User plus system time of the whole process, every thread included, so work done on an audio
// thread counts too and the share of one core can pass 100 %.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Microseconds since the kernel started this process (to 1/CLK_TCK s).
double SinceProcessStartUs() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Field 22, counted after the command name's closing parenthesis (field 2).
  size_t at = stat.rfind(')');
  // Each pass moves to the space before the next field: 20 passes from the parenthesis end just
  // before field 22, the start time in clock ticks since boot.
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  const double startTicks = std::strtod(stat.c_str() + at + 1, nullptr);
  timespec boot{};
  // The kernel counts a process's start from boot with suspended time included, which
  // CLOCK_MONOTONIC leaves out.
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return (double(boot.tv_sec) + boot.tv_nsec / 1e9 - startTicks / sysconf(_SC_CLK_TCK)) * 1e6;
}

// A menu-like screen: a frame, text in several colours, blinking text when asked.
void DrawMenu(bool blinking) {
  screen::SetTextAttr(0x1F);
  screen::ClearScreen();
  for (int row = 3; row <= 22; row += 3) {
    screen::MoveCursor(20, uint8_t(row));
    // Rows 3, 6, 9 and so on to 21 give colours 12, 15, 11, 14, 10, 13 and 9: each bright colour
    // once.
    screen::SetTextColour(uint8_t(9 + row % 7));
    screen::WriteText("  Sound Blaster   22050 Hz   press Enter  ");
  }
  if (blinking) {
    screen::MoveCursor(30, 24);
    screen::SetTextColour(14 + 16);  // + 16: the blink bit
    screen::WriteText("* choose a device *");
  }
}

// The loop has no sleep of its own, so the figure shows how well KeyWaiting itself rests between
// polls. Typed keys are read and dropped.
void MeasureIdle(const char* what, bool blinking, int seconds) {
  DrawMenu(blinking);
  const uint64_t endUs = host::MonotonicNowUs() + uint64_t(seconds) * 1'000'000;
  const double cpuBefore = CpuSeconds();
  const uint64_t startUs = host::MonotonicNowUs();
  while (host::MonotonicNowUs() < endUs)
    if (screen::KeyWaiting()) screen::ReadKey();
  // The last poll can run past endUs, so the share is taken over the time that really passed.
  const double wallSeconds = double(host::MonotonicNowUs() - startUs) / 1e6;
  std::printf("idle key poll, %s: %.2f %% of one core over %.1f s\n", what,
              100.0 * (CpuSeconds() - cpuBefore) / wallSeconds, wallSeconds);
}

// Sorts its own copy, so the caller's order stays. Of 1000 values, p = 0.5 picks index 500 and p =
// 1.0 gives 1000, cut to 999, the maximum. The list must not be empty, or size() - 1 wraps around.
double Percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void MeasureDelays() {
  DrawMenu(false);
  std::vector<double> lateUs;
  std::vector<double> presentUs;
  screen::DelayMs(FrameMs);  // the schedule starts here
  const uint64_t firstUs = host::MonotonicNowUs();
  // The digit walks along row 1, which the menu leaves blank, and goes up by one every 80 frames,
  // so it always differs from what its cell held: frame 79 writes 0 in column 80, frame 80 writes
  // 1 in column 1.
  for (int frame = 1; frame <= DelayFrames; ++frame) {
    // A new frame every time, as the intro draws one.
    screen::TextScreen()[screen::CellOffset(1 + frame % 80, 1)] = uint8_t('0' + frame / 80 % 10);
    // The palette is read while the arguments are evaluated, so its cost is part of the present
    // time.
    const uint64_t beforeUs = host::MonotonicNowUs();
    screen::ConsoleHost().Present(screen::TextScreen(), [] {
      screen::Palette palette;
      screen::ReadPalette(palette);
      return palette;
    }());
    presentUs.push_back(double(host::MonotonicNowUs() - beforeUs));
    screen::DelayMs(FrameMs);
    // Due times count from firstUs and not from the previous frame, so drift adds up and shows:
    // frame 1000 is due exactly 15 s after the start.
    const uint64_t dueUs = firstUs + uint64_t(frame) * FrameMs * 1000;
    // Subtracted as doubles, because a delay that ends early gives a negative value, which
    // unsigned arithmetic would wrap.
    lateUs.push_back(double(host::MonotonicNowUs()) - double(dueUs));
  }
  std::printf(
      "15 ms delay with a new frame each: late by %.1f us median, %.1f us p99, %.1f us max\n",
      Percentile(lateUs, 0.5), Percentile(lateUs, 0.99), Percentile(lateUs, 1.0));
  std::printf("present of a changed screen: %.0f us median, %.0f us p99\n",
              Percentile(presentUs, 0.5), Percentile(presentUs, 0.99));
}

// On null the reason is already printed; callers just return 1.
std::unique_ptr<host::Host> OpenWindow() {
  std::string failure;
  std::unique_ptr<host::Host> host = host::OpenWindowHost(&failure);
  if (!host) std::fprintf(stderr, "window_measure: no window: %s\n", failure.c_str());
  return host;
}

// The Sound Blaster at the device menu's first rate.
constexpr uint16_t SoundBlaster = 7;
constexpr uint16_t MenuRate = 10000;

// Begin notes the clock, the CPU time and the running present count; Print reports the differences
// up to its own call. Calling Begin again starts a new stretch.
struct Stretch {
  double StartSeconds = 0;
  double StartCpu = 0;
  int StartPresents = 0;
  void Begin() {
    StartSeconds = double(host::MonotonicNowUs()) / 1e6;
    StartCpu = CpuSeconds();
    StartPresents = test_support::WindowPresents;
  }
  void Print(const char* what) const {
    const double seconds = double(host::MonotonicNowUs()) / 1e6 - StartSeconds;
    std::printf("%s: %.4f s, %.1f %% of one core, %.1f presents a second\n", what, seconds,
                100 * (CpuSeconds() - StartCpu) / seconds,
                double(test_support::WindowPresents - StartPresents) / seconds);
  }
};

int MeasureIntro(const char* packDir, int phase2Seconds) {
  // The module is opened by its bare name below, so the pack folder must be current first.
  if (chdir(packDir) != 0) {
    std::fprintf(stderr, "window_measure: no pack folder %s\n", packDir);
    return 1;
  }
  std::unique_ptr<host::Host> host = OpenWindow();
  if (!host) return 1;
  bench_shared::StartConsoleForIntro(*host);
  screen::HideCursor();
  player::SdlOutput audio;
  // The engine player needs its output in place before InitPlayer and PlayModuleFile run.
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  uint16_t status = 0;
  music::SetChannelVolumes(255, 255, 255, 255);
  music::PlayModuleFile(status, SoundBlaster, MenuRate, 0, music::RepeatForever, "KOV1.DAT");
  if (status != music::play_status::Playing) {
    std::fprintf(stderr, "window_measure: KOV1.DAT does not play (status %u)\n", status);
    return 1;
  }
  app::StartIntro();
  Stretch stretch;
  stretch.Begin();
  bench_shared::RunIntroPhase1();
  stretch.Print("intro phase 1 with sound");
  // 810 x 15 ms + 6 x 20 ms = 12.27 s. This leaves out the 20 ms pause that RunIntroFrame adds to
  // each frame when the device is NoSound.
  std::printf("  nominal %.4f s\n", bench_shared::NominalPhase1Seconds);
  // Phase 2 goes on from the frame counter phase 1 left, with fresh readings so that nothing of
  // phase 1 is counted.
  stretch.Begin();
  const uint64_t endUs = host::MonotonicNowUs() + uint64_t(phase2Seconds) * 1'000'000;
  while (host::MonotonicNowUs() < endUs) app::RunIntroFrame();
  stretch.Print("intro phase 2 with sound");
  music::StopPlayer();
  audio.Close();
  host->Restore("");
  return 0;
}

// The first window named title on the X server, or 0.
Window FindWindow(Display* display, Window parent, const char* title) {
  Window root = 0;
  Window up = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // A window can vanish between two requests; a failed query counts as no match.
  if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name && std::strcmp(name, title) == 0)
      found = children[i];
    if (name) XFree(name);
    // Searches depth first, since a window manager often puts a program's window inside a frame
    // window of its own, below the root's direct children.
    if (found == 0) found = FindWindow(display, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// The window must be viewable before its pixels are asked for: XGetImage fails on an unmapped one.
// One pixel with any colour bit set is enough, and the mask drops the bits above the 24 colour
// bits.
bool ShowsSomething(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                            unsigned(attributes.height), AllPlanes, ZPixmap);
  if (!image) return false;
  bool lit = false;
  for (int y = 0; y < image->height && !lit; ++y)
    for (int x = 0; x < image->width && !lit; ++x) lit = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  XDestroyImage(image);
  return lit;
}

int MeasureFirstFrame(const char* programPath, const char* packDir) {
  // The program from the folder it runs in.
  char* absolute = realpath(programPath, nullptr);
  if (!absolute) {
    std::fprintf(stderr, "window_measure: no program %s\n", programPath);
    return 1;
  }
  // Resolved before the fork, because the child changes folder before it runs the program and a
  // relative path would then point elsewhere.
  const std::string program = absolute;
  std::free(absolute);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_measure: no X server on DISPLAY\n");
    return 1;
  }
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // a window gone meanwhile
  // Taken before the fork, so both times include the fork, the folder change and the exec.
  const uint64_t execUs = host::MonotonicNowUs();
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(packDir) != 0) _exit(126);
    const int quiet = open("/dev/null", O_RDWR);
    dup2(quiet, STDIN_FILENO);
    dup2(quiet, STDOUT_FILENO);
    // SDL's dummy driver lets the program run without a sound device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // _exit skips the parent's exit handlers and buffered output, which the forked child holds
    // copies of.
    _exit(127);
  }
  double windowMs = -1;
  double frameMs = -1;
  Window window = 0;
  // Polls without sleeping, so the times are as fine as one round of X requests. The window is
  // looked up until found, then kept; -1 marks a time not yet taken.
  while (frameMs < 0 && host::MonotonicNowUs() - execUs < 5'000'000) {
    if (window == 0) window = FindWindow(display, DefaultRootWindow(display), "kov0793");
    if (window != 0 && windowMs < 0) windowMs = double(host::MonotonicNowUs() - execUs) / 1000;
    if (window != 0 && ShowsSomething(display, window))
      frameMs = double(host::MonotonicNowUs() - execUs) / 1000;
  }
  // Done after a timeout as well, so the program is ended and reaped before the result is
  // reported.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XCloseDisplay(display);
  if (frameMs < 0) {
    std::fprintf(stderr, "window_measure: no frame showed within 5 s\n");
    return 1;
  }
  std::printf("exec to the window: %.1f ms, to its first visible frame: %.1f ms\n", windowMs,
              frameMs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Read first, so that adding the time from main to the first frame gives the time since the
  // process started: 30 ms before main and 50 ms after make 80 ms.
  const double startedUs = SinceProcessStartUs();
  const uint64_t mainUs = host::MonotonicNowUs();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "intro" && argc > 2) return MeasureIntro(argv[2], argc > 3 ? std::atoi(argv[3]) : 10);
  if (mode == "first-frame" && argc > 3) return MeasureFirstFrame(argv[2], argv[3]);
  // atoi gives 0 for text that is no number; the minimum of 1 keeps the measured time above zero.
  const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::unique_ptr<host::Host> host = OpenWindow();
  if (!host) return 1;
  screen::StartConsole(*host);
  DrawMenu(false);
  screen::KeyWaiting();  // presents
  const uint64_t shownUs = host::MonotonicNowUs() - mainUs;
  std::printf("first frame: %.1f ms after main, %.0f ms after the process started\n",
              double(shownUs) / 1000, (startedUs + double(shownUs)) / 1000);
  MeasureIdle("static screen", false, idleSeconds);
  MeasureIdle("blinking cells", true, idleSeconds);
  MeasureDelays();
  host->Restore("");
  return 0;
}
