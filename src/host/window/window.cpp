#include "host/window/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xproto.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <vector>

#include "host/core/clock.h"
#include "host/core/host_core.h"
#include "host/core/posix_files.h"
#include "host/picture/renderer.h"
#include "host/window/scaler.h"
#include "host/window/window_keys.h"

namespace host {
namespace {

constexpr const char* Title = "kov0793";

// Window sizes: 640 x 480, 800 x 600, then steps of 320 x 240 (960 x 720, 1280 x 960, ...).
// The default is the largest that leaves a tenth of the desktop's height for the window's
// frame and panels; from 800 x 600 up every dot column of the 720-dot picture has a pixel.
constexpr int SmallestWidth = 640;
constexpr int MinimumWidth = 320;  // what a user may shrink it to

int NextWindowWidth(int width) {
  return width < 800 ? 800 : width < 960 ? 960 : width + 320;
}

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib's own handler, for every other error; it belongs to the process, not to one window.
int (*XlibsErrorHandler)(Display*, XErrorEvent*) = nullptr;

// SDL wakes a thread waiting for events with a message to the window, on a connection of its
// own. The X server may take the window's destruction on the main connection before that
// message, and the error it answers is read only when SDL closes that connection, where
// Xlib's handler would end the program with code 1 instead of its own.
int IgnoreLateWakeups(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  return XlibsErrorHandler(display, error);
}
#endif

void TakeLateWakeupsCalmly() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!XlibsErrorHandler) XlibsErrorHandler = XSetErrorHandler(IgnoreLateWakeups);
#endif
}

// SDL falls back to its offscreen driver when no display answers: a window nobody would see.
// Such a driver serves only when asked for by name (the tests ask for dummy).
bool ShowsNothing(const char* driver) {
  const std::string_view name = driver ? driver : "";
  if (name != "offscreen" && name != "dummy") return false;
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  return asked == nullptr || std::string_view(asked).find(name) == std::string_view::npos;
}

void DefaultWindowSize(int& width, int& height) {
  SDL_Rect usable{0, 0, SmallestWidth, SmallestWidth * 3 / 4};
  SDL_GetDisplayUsableBounds(0, &usable);
  width = SmallestWidth;
  for (int next = NextWindowWidth(width);
       next <= usable.w && next * 3 / 4 <= usable.h - usable.h / 10; next = NextWindowWidth(next))
    width = next;
  height = width * 3 / 4;
}

// The window host: SDL's window and events under the host core.
class WindowHost final : public CoreHost {
 public:
  WindowHost();
  ~WindowHost() override;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  // Opens the window; false with SDL's reason when it cannot.
  bool Open();
  void SetBellSound(std::function<void()> sound) { BellSound_ = std::move(sound); }

  uint64_t NowUs() override { return MonotonicNowUs(); }
  Files& FileAccess() override { return PosixFiles(); }
  void Restore(std::string_view reportLine) override;

 private:
  // The platform under the core.
  void TakeEvents() override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) Handle(event);
  }
  void WaitForEvent(uint64_t deadlineUs) override {
    const uint64_t now = MonotonicNowUs();
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, int((std::max(deadlineUs, now) - now + 999) / 1000)))
      Handle(event);
  }
  void NapUntil(uint64_t deadlineUs) override { NapUntilMonotonicUs(deadlineUs); }
  void SleepUntil(uint64_t deadlineUs) override { SleepUntilMonotonicUs(deadlineUs); }
  bool Show(const ShownPicture& picture, bool imageChanged, bool whole, uint64_t) override;
  void Beep() override {
    if (BellSound_) BellSound_();
  }

  void TakeRealSize();
  bool FitSurface(SDL_Surface* surface);
  void TakeImage(const std::vector<uint8_t>& drawn);
  bool ShowImage(bool flashing);
  void ToggleFullscreen();
  void Handle(const SDL_Event& event);
  void ShowUntilDismissed();
  void CloseWindow();

  SDL_Window* Window_ = nullptr;
  // The image at the view's size, drawn into the window's own surface: no GPU needed.
  SDL_Surface* Scaled_ = nullptr;
  ScaledView View_{};
  ViewRect Rect_{};
  int AreaWidth_ = 0;
  int AreaHeight_ = 0;
  // The window's size as its display server has it, when it says: SDL's own may be what it
  // asked for (a fullscreen nobody granted) rather than what the window got.
  int RealWidth_ = 0;
  int RealHeight_ = 0;
  // Where the window was before fullscreen, to go back to without a window manager.
  SDL_Rect Windowed_{};
  std::vector<uint8_t> Pixels_;  // the image the window shows
  RowSpan StaleRows_{};          // image rows changed since they were scaled
  bool ScreenStale_ = false;     // the whole window needs drawing again
  uint16_t ShownLighten_ = 0;
  bool EndAsked_ = false;  // the window was closed or a signal came: the program ends at once
  std::function<void()> BellSound_{};
};

// One window at a time: SDL hands the events of every window to whoever asks first.
WindowHost* OpenWindow = nullptr;

WindowHost::WindowHost() : Pixels_(ImageBytes, 0) {
  OpenWindow = this;
  // Opaque black, as the window starts.
  for (size_t alpha = 3; alpha < ImageBytes; alpha += 4) Pixels_[alpha] = 255;
}

WindowHost::~WindowHost() {
  Restore("");
  OpenWindow = nullptr;
}

bool WindowHost::Open() {
  int width = 0;
  int height = 0;
  DefaultWindowSize(width, height);
  Window_ = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!Window_ || !SDL_GetWindowSurface(Window_)) return false;
  SDL_SetWindowMinimumSize(Window_, MinimumWidth, MinimumWidth * 3 / 4);
  SDL_StartTextInput();
  // Black until the first present, through the core, which then knows its retrace.
  Core_.ShowWhole();
  Core_.Refresh(MonotonicNowUs());
  return true;
}

// --- Drawing.

// Asks the X server how large the window really is; 0 x 0 where there is no X.
void WindowHost::TakeRealSize() {
  RealWidth_ = 0;
  RealHeight_ = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(Window_, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height,
                   &border, &depth)) {
    RealWidth_ = int(width);
    RealHeight_ = int(height);
  }
#endif
}

// The view for the window as it is now, within its surface; false when there is nothing to
// draw on.
bool WindowHost::FitSurface(SDL_Surface* surface) {
  if (!surface) return false;
  const int width = RealWidth_ > 0 ? std::min(surface->w, RealWidth_) : surface->w;
  const int height = RealHeight_ > 0 ? std::min(surface->h, RealHeight_) : surface->h;
  if (width == AreaWidth_ && height == AreaHeight_ && Scaled_) return true;
  AreaWidth_ = width;
  AreaHeight_ = height;
  Rect_ = FitView(width, height);
  ResizeView(View_, Rect_.Width, Rect_.Height);
  if (Scaled_) SDL_FreeSurface(Scaled_);
  Scaled_ = SDL_CreateRGBSurfaceWithFormat(0, std::max(Rect_.Width, 1), std::max(Rect_.Height, 1),
                                           32, SDL_PIXELFORMAT_RGB888);
  StaleRows_ = {0, ImageHeight};
  ScreenStale_ = true;
  return Scaled_ != nullptr;
}

// The picture's new pixels into the image; only rows whose pixels changed are stale (a
// palette entry no cell shows changes nothing).
void WindowHost::TakeImage(const std::vector<uint8_t>& drawn) {
  constexpr size_t RowBytes = size_t{ImageWidth} * 4;
  const auto row = [](auto& pixels, int y) { return pixels.begin() + ptrdiff_t(y * RowBytes); };
  int first = 0;
  while (first < ImageHeight &&
         std::equal(row(drawn, first), row(drawn, first + 1), row(Pixels_, first)))
    ++first;
  if (first == ImageHeight) return;
  int end = ImageHeight;
  while (std::equal(row(drawn, end - 1), row(drawn, end), row(Pixels_, end - 1))) --end;
  std::copy(row(drawn, first), row(drawn, end), row(Pixels_, first));
  if (StaleRows_.End == 0) {
    StaleRows_ = {first, end};
  } else {
    StaleRows_ = {std::min(first, StaleRows_.First), std::max(end, StaleRows_.End)};
  }
}

bool WindowHost::Show(const ShownPicture& picture, bool imageChanged, bool whole, uint64_t) {
  if (imageChanged) TakeImage(picture.Pixels());
  if (whole) ScreenStale_ = true;
  if (!ScreenStale_ && StaleRows_.End == 0) return false;
  return ShowImage(picture.Flashing());
}

// What changed of the image, scaled, into the window and on the screen: the whole window
// when it is stale, else only the rows that changed. True when the screen changed.
bool WindowHost::ShowImage(bool flashing) {
  SDL_Surface* surface = SDL_GetWindowSurface(Window_);
  if (ScreenStale_) TakeRealSize();
  if (!FitSurface(surface)) return false;
  const uint16_t lighten = flashing ? BellFlashAlpha : 0;
  const bool allRows = ScreenStale_ || lighten != ShownLighten_;
  const RowSpan rows =
      ScaleRows(View_, Pixels_.data(), StaleRows_.First, StaleRows_.End, allRows, lighten,
                static_cast<uint32_t*>(Scaled_->pixels), Scaled_->pitch / 4);
  StaleRows_ = {};
  ShownLighten_ = lighten;
  const bool whole = ScreenStale_;
  ScreenStale_ = false;
  const SDL_Rect from{0, rows.First, Rect_.Width, rows.End - rows.First};
  SDL_Rect changed{Rect_.X, Rect_.Y + rows.First, from.w, from.h};
  if (whole) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    changed = SDL_Rect{0, 0, surface->w, surface->h};
  }
  if (from.w > 0 && from.h > 0) {
    SDL_Rect to{Rect_.X, Rect_.Y + from.y, 0, 0};
    SDL_BlitSurface(Scaled_, &from, surface, &to);
  }
  if (changed.w <= 0 || changed.h <= 0) return false;
  SDL_UpdateWindowSurfaceRects(Window_, &changed, 1);
  return true;
}

// --- Events.

// Without a window manager nobody resizes the X window for fullscreen: it would stay at its
// old size while SDL draws for the desktop's, so it is moved and sized here, and back.
void WindowHost::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(Window_) & SDL_WINDOW_FULLSCREEN) != 0;
  if (!full) {
    SDL_GetWindowPosition(Window_, &Windowed_.x, &Windowed_.y);
    SDL_GetWindowSize(Window_, &Windowed_.w, &Windowed_.h);
  }
  SDL_SetWindowFullscreen(Window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  SDL_Rect to = Windowed_;
  if (SDL_GetWindowWMInfo(Window_, &info) && info.subsystem == SDL_SYSWM_X11 &&
      (full || SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(Window_), &to) == 0) && to.w > 0) {
    XMoveResizeWindow(info.info.x11.display, info.info.x11.window, to.x, to.y, unsigned(to.w),
                      unsigned(to.h));
    XSync(info.info.x11.display, False);
  }
#endif
  Core_.ShowWhole();
}

void WindowHost::Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:  // the window closed, or SIGINT or SIGTERM
      EndAsked_ = true;
      Core_.QueueKey(Key{0, 0, true});
      break;
    case SDL_KEYDOWN:
      if (TakeWindowKey(event.key.keysym, Core_) == WindowKeyPress::ToggleFullscreen)
        ToggleFullscreen();
      break;
    case SDL_TEXTINPUT:
      TakeWindowText(event.text.text, Core_);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        Core_.ShowWhole();
      break;
    default:
      break;
  }
}

void WindowHost::CloseWindow() {
  if (Scaled_) SDL_FreeSurface(Scaled_);
  if (Window_) SDL_DestroyWindow(Window_);
  Scaled_ = nullptr;
  Window_ = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// An early end's report stays on the screen, as it did on the PC, until a key is pressed or
// the window is closed; a closed window or a signal ends the program at once.
void WindowHost::ShowUntilDismissed() {
  // Longest asleep at a time: a signal's quit event is looked for in between.
  constexpr int LongestWaitMs = 100;
  Core_.ClearKeys();
  while (!EndAsked_) {
    const uint64_t now = MonotonicNowUs();
    Core_.Refresh(now);
    const uint64_t wakeUs = std::min(Core_.NextRefreshUs(now), now + LongestWaitMs * 1000);
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, int((wakeUs - now + 999) / 1000))) continue;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      const SDL_Scancode scan = event.key.keysym.scancode;
      if (scan < SDL_SCANCODE_LCTRL || scan > SDL_SCANCODE_RGUI) return;  // not a modifier
    }
    Handle(event);
  }
}

void WindowHost::Restore(std::string_view reportLine) {
  if (Core_.Stopped()) return;
  if (!reportLine.empty() && Window_) ShowUntilDismissed();
  Core_.Stop();
  CloseWindow();
  if (!reportLine.empty()) {
    const std::string line = std::string(reportLine) + "\n";
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
      // nowhere left to say it
    }
  }
}

}  // namespace

ViewRect FitView(int areaWidth, int areaHeight) {
  areaWidth = std::max(areaWidth, 0);
  areaHeight = std::max(areaHeight, 0);
  int width = areaWidth;
  int height = areaWidth * 3 / 4;
  if (height > areaHeight) {
    height = areaHeight;
    width = areaHeight * 4 / 3;
  }
  return ViewRect{(areaWidth - width) / 2, (areaHeight - height) / 2, width, height};
}

void SetWindowBellSound(std::function<void()> sound) {
  if (OpenWindow) OpenWindow->SetBellSound(std::move(sound));
}

std::unique_ptr<Host> OpenWindowHost(std::string* failure) {
  const auto fail = [failure](const std::string& why) {
    if (failure) *failure = why;
    return nullptr;
  };
  if (OpenWindow) return fail("a window is already open");
  // The window's own surface, not one SDL puts on a GPU texture: a software rasteriser (no
  // GPU, or a remote X display) would spend more on each present than the whole program.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  TakeLateWakeupsCalmly();  // before SDL, which hands errors on to the handler it found
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(SDL_GetError());
  if (ShowsNothing(SDL_GetCurrentVideoDriver())) {
    const std::string driver = SDL_GetCurrentVideoDriver();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail("no display answers (SDL offers only its " + driver + " driver)");
  }
  auto host = std::make_unique<WindowHost>();
  if (!host->Open()) return fail(SDL_GetError());  // the host's end closes what was opened
  return host;
}

}  // namespace host
