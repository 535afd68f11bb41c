#pragma once
// The host in a web page (the WebAssembly build): the cells drawn by the cell renderer into
// the page's 720 x 400 canvas, keys from the page's keyboard events, delays that yield to the
// browser until their deadlines.

#include <functional>
#include <memory>

#include "host/host.h"

namespace host {

// The page must have given the module its canvas (see web_host.js). bellSound is what the bell
// sounds besides its flash (the audio output's beep, as the window's); none when empty.
std::unique_ptr<Host> OpenWebHost(std::function<void()> bellSound);

// Tells the page the program has ended with exitCode; the report line of an early end came
// with Restore.
void ShowWebEnd(int exitCode);

}  // namespace host
