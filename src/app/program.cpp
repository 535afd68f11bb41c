#include "app/program.h"

#include <string>

#include "app/driver.h"
#include "browser/file_menu.h"
#include "browser/line_reader.h"
#include "browser/text_viewer.h"
#include "intro/colour_scroller.h"
#include "intro/font_scroller.h"
#include "intro/frame_counter.h"
#include "music/device_menu.h"
#include "music/module_player.h"
#include "music/music_control.h"
#include "screen/console.h"
#include "screen/palette_fader.h"

namespace app {
namespace {

// All program-wide state starts as zero bytes.
void ZeroProgramState() {
  screen::ZeroFaderState();
  intro::SetFrameCounter(0);
  intro::ZeroColourScrollerState();
  intro::ZeroFontScrollerState();
  music::ZeroDeviceMenuState();
  music::ZeroMusicControlState();
  ZeroDriverState();
  browser::ZeroFileMenuState();
  browser::ZeroViewerState();
  browser::ZeroLineReaderState();
}

}  // namespace

int RunProgram(host::Host& host) {
  ZeroProgramState();
  screen::StartConsole(host);
  int exitCode = 0;
  std::string reportLine;
  try {
    RunPresenter();
  } catch (const screen::ProgramEnd& end) {
    exitCode = end.ExitCode;
    reportLine = end.ReportLine;
  }
  // No music outlives the program, whichever way it ended.
  music::StopPlayer();
  // What the program left on the screen, its final clear above all, is shown before the host
  // is put back: where the terminal has no alternate screen it is what stays.
  screen::PresentScreen();
  host.Restore(reportLine);
  return exitCode;
}

}  // namespace app
