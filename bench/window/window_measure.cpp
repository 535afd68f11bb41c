// The window host under the console, measured: how long until the first frame shows, the
// CPU a menu's key poll costs while nobody types (with and without blinking cells), and how
// closely 15 ms delays keep their time while every frame changes the screen.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/window.h"
#include "screen/console.h"

namespace {

constexpr int DelayFrames = 1000;
constexpr uint16_t FrameMs = 15;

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
  for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
  const double startTicks = std::strtod(stat.c_str() + at + 1, nullptr);
  timespec boot{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  return (double(boot.tv_sec) + boot.tv_nsec / 1e9 - startTicks / sysconf(_SC_CLK_TCK)) * 1e6;
}

// A menu-like screen: a frame, text in several colours, blinking text when asked.
void DrawMenu(bool blinking) {
  screen::SetTextAttr(0x1F);
  screen::ClearScreen();
  for (int row = 3; row <= 22; row += 3) {
    screen::MoveCursor(20, uint8_t(row));
    screen::SetTextColour(uint8_t(9 + row % 7));
    screen::WriteText("  Sound Blaster   22050 Hz   press Enter  ");
  }
  if (blinking) {
    screen::MoveCursor(30, 24);
    screen::SetTextColour(14 + 16);  // + 16: the blink bit
    screen::WriteText("* choose a device *");
  }
}

void MeasureIdle(const char* what, bool blinking, int seconds) {
  DrawMenu(blinking);
  const uint64_t endUs = host::MonotonicNowUs() + uint64_t(seconds) * 1'000'000;
  const double cpuBefore = CpuSeconds();
  const uint64_t startUs = host::MonotonicNowUs();
  while (host::MonotonicNowUs() < endUs)
    if (screen::KeyWaiting()) screen::ReadKey();
  const double wallSeconds = double(host::MonotonicNowUs() - startUs) / 1e6;
  std::printf("idle key poll, %s: %.2f %% of one core over %.1f s\n", what,
              100.0 * (CpuSeconds() - cpuBefore) / wallSeconds, wallSeconds);
}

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
  for (int frame = 1; frame <= DelayFrames; ++frame) {
    // A new frame every time, as the intro draws one.
    screen::TextScreen()[screen::CellOffset(1 + frame % 80, 1)] = uint8_t('0' + frame / 80 % 10);
    const uint64_t beforeUs = host::MonotonicNowUs();
    screen::ConsoleHost().Present(screen::TextScreen(), [] {
      screen::Palette palette;
      screen::ReadPalette(palette);
      return palette;
    }());
    presentUs.push_back(double(host::MonotonicNowUs() - beforeUs));
    screen::DelayMs(FrameMs);
    const uint64_t dueUs = firstUs + uint64_t(frame) * FrameMs * 1000;
    lateUs.push_back(double(host::MonotonicNowUs()) - double(dueUs));
  }
  std::printf(
      "15 ms delay with a new frame each: late by %.1f us median, %.1f us p99, %.1f us max\n",
      Percentile(lateUs, 0.5), Percentile(lateUs, 0.99), Percentile(lateUs, 1.0));
  std::printf("present of a changed screen: %.0f us median, %.0f us p99\n",
              Percentile(presentUs, 0.5), Percentile(presentUs, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  const double startedUs = SinceProcessStartUs();
  const uint64_t mainUs = host::MonotonicNowUs();
  const int idleSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::string failure;
  std::unique_ptr<host::Host> host = host::OpenWindowHost(&failure);
  if (!host) {
    std::fprintf(stderr, "window_measure: no window: %s\n", failure.c_str());
    return 1;
  }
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
