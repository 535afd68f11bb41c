#pragma once
// The host in a window: the cells drawn as the VGA draws its text mode (9 x 16 dots a cell,
// 720 x 400) and shown at 4:3 as a monitor showed them, keys as the PC's keyboard codes them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/host.h"

namespace host {

// One window host at a time. Returns nullptr when no window can be opened (no display, or
// one is already open); failure, when given, then says why.
std::unique_ptr<Host> OpenWindowHost(std::string* failure = nullptr);

// What the open window's bell sounds besides its flash (the audio output's beep, wired where
// the program is assembled); nothing when never set.
void SetWindowBellSound(std::function<void()> sound);

// Where the 720 x 400 image goes in a drawable area: as large as fits at 4:3, centred, the
// rest black.
struct ViewRect {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};
ViewRect FitView(int areaWidth, int areaHeight);

}  // namespace host
