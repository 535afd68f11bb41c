/*
 * Starts an Xvfb server and an openbox window manager as child processes, and drives windows on
 * them through xdotool, ImageMagick's import and plain Xlib. What ties the parts together is the
 * DISPLAY variable: Xvfb sets it for this process, and the window manager, the shell tools and
 * XOpenDisplay(nullptr) pick it up from there. So the server has to be created before the manager
 * or a window, and outlive them. Windows are looked up by title on each call, and an empty id
 * means there is no such window.
 */
#include "window_peer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace window_test {
namespace {

constexpr int XvfbStartMs = 10'000;

// The first window of that exact name, as a decimal X window id; empty when there is none.
std::string WindowId(const std::string& windowName) {
  // The anchors keep a longer title that merely contains windowName from matching.
  const std::string ids =
      test_support::CommandOutput("xdotool search --name '^" + windowName + "$' 2>/dev/null");
  return ids.substr(0, ids.find('\n'));
}

}  // namespace

void UseDummyVideo() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}

SDL_Event KeyDown(SDL_Keycode sym, uint16_t mod, bool repeat) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym.sym = sym;
  // The scancode is derived from sym through SDL's current key map, so code that reads either
  // field sees the same key.
  event.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  event.key.keysym.mod = mod;
  return event;
}

SDL_Event Quit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  return event;
}

// Forks the server and waits on a pipe for the display number it picked. The environment changes
// only after that number has arrived whole, so a failed start leaves DISPLAY as it was.
Xvfb::Xvfb(int width, int height) {
  int ready[2];
  if (pipe(ready) != 0) {
    Failure_ = "no pipe";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string readyFd = std::to_string(ready[1]);
  Pid_ = fork();
  if (Pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test killed by its timeout leaves no server behind
    close(ready[0]);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    // -displayfd: it picks a free display number and writes it there once it listens.
    execlp("Xvfb", "Xvfb", "-displayfd", readyFd.c_str(), "-screen", "0", screen.c_str(),
           "-nolisten", "tcp", static_cast<char*>(nullptr));
    // _exit rather than exit: the child must not run the parent's exit handlers or flush its
    // copied stdio buffers.
    _exit(127);
  }
  // The parent gives up its write end, so a server that dies early shows as end of file at once
  // instead of a wait for the full timeout.
  close(ready[1]);
  if (Pid_ < 0) {
    close(ready[0]);
    Failure_ = "no fork";
    return;
  }
  std::string number;
  pollfd fd{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&fd, 1, XvfbStartMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  // Without the newline the number may be cut short, such as 1 for 12, so it counts as a failure.
  // Pid_ stays set, and the destructor still reaps the child.
  if (number.empty() || c != '\n') {
    Failure_ = "Xvfb did not start";
    return;
  }
  Display_ = ":" + number;
  if (const char* outer = getenv("DISPLAY")) OuterDisplay_ = outer;
  setenv("DISPLAY", Display_.c_str(), 1);
  // A value left by UseDummyVideo would keep SDL off the new server.
  unsetenv("SDL_VIDEODRIVER");
}

Xvfb::~Xvfb() {
  if (OuterDisplay_) {
    setenv("DISPLAY", OuterDisplay_->c_str(), 1);
  } else if (!Display_.empty()) {
    unsetenv("DISPLAY");
  }
  if (Pid_ > 0) {
    kill(Pid_, SIGTERM);
    // Waits for the exit, so no zombie is left behind.
    waitpid(Pid_, nullptr, 0);
  }
}

namespace {

// A window manager that follows the EWMH says so on the root window.
bool ManagerAnswers() {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  // For a missing property the call still returns Success, with no items; only the count tells
  // whether a manager has set it.
  const bool set =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                         &type, &format, &count, &left, &data) == Success &&
      count == 1;
  if (data) XFree(data);
  XCloseDisplay(display);
  return set;
}

}  // namespace

WindowManager::WindowManager() {
  Pid_ = fork();
  if (Pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, STDOUT_FILENO);
    dup2(quiet, STDERR_FILENO);
    execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Up to 100 tries 50 ms apart, so about 5 seconds before Running_ stays false. A failed exec
  // also ends this way, because the fork itself succeeded.
  for (int i = 0; i < 100 && Pid_ > 0 && !Running_; ++i) {
    usleep(50'000);
    Running_ = ManagerAnswers();
  }
  usleep(300'000);  // it says so before it has taken the screen over
}

WindowManager::~WindowManager() {
  if (Pid_ > 0) {
    kill(Pid_, SIGTERM);
    waitpid(Pid_, nullptr, 0);
  }
}

std::optional<Shot> Screenshot(const std::string& windowName) {
  const std::string id = WindowId(windowName);
  if (id.empty()) return std::nullopt;
  // An array, since mkstemp writes the unique name over the X's. The file is closed at once and
  // only reserves the name for import to fill.
  char path[] = "/tmp/kov0793-shot-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return std::nullopt;
  close(fd);
  const std::string command = "import -window " + id + " -depth 8 ppm:" + path + " >/dev/null 2>&1";
  const bool taken = std::system(command.c_str()) == 0;
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  Shot shot;
  int maxValue = 0;
  in >> magic >> shot.Width >> shot.Height >> maxValue;
  in.get();  // the one blank after the header
  shot.Rgb.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  unlink(path);
  // Checked after the unlink, so a bad picture leaves no file either. The pixels must fill the
  // header's size exactly: 640 by 480 needs 921600 bytes.
  if (!taken || magic != "P6" || maxValue != 255 ||
      shot.Rgb.size() != size_t(shot.Width) * shot.Height * 3)
    return std::nullopt;
  return shot;
}

bool ResizeWindow(const std::string& windowName, int width, int height) {
  const std::string id = WindowId(windowName);
  // To the top left first: the X server shows (and import takes) only what is on the screen.
  const std::string command = "xdotool windowmove --sync " + id + " 0 0 windowsize --sync " + id +
                              " " + std::to_string(width) + " " + std::to_string(height);
  return !id.empty() && std::system(command.c_str()) == 0;
}

bool AskToClose(const std::string& windowName) {
  const std::string id = WindowId(windowName);
  if (id.empty()) return false;
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = std::stoul(id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With no event mask the server hands the event to the client that created the window. A true
  // result means only that it was sent, not that the window has closed.
  const bool sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
  XCloseDisplay(display);  // flushes
  return sent;
}

void SendToAGoneWindow() {
  ::Display* display = XOpenDisplay(nullptr);
  if (!display) return;
  const ::Window gone =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, gone);
  // Requests on two connections have no order between them; this waits until the server has
  // carried out the destroy before the other one sends.
  XSync(display, False);
  if (::Display* sender = XOpenDisplay(nullptr)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = gone;
    event.xclient.format = 8;
    XSendEvent(sender, gone, False, NoEventMask, &event);
    XCloseDisplay(sender);
  }
  XCloseDisplay(display);
}

}  // namespace window_test
