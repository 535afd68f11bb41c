#include "host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xproto.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "host/clock.h"
#include "host/cp437.h"
#include "host/posix_files.h"
#include "host/renderer.h"
#include "host/scaler.h"
#include "host/shown_picture.h"
#include "screen/keys.h"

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

struct ScanKey {
  SDL_Keycode Sym;
  uint8_t Scan;
};

namespace keys = screen::keys;

// Keys the PC's keyboard service queues as 0 and a scan code.
constexpr std::array<ScanKey, 22> ExtendedKeys = {{
    {SDLK_UP, keys::Up},         {SDLK_DOWN, keys::Down},   {SDLK_LEFT, keys::Left},
    {SDLK_RIGHT, keys::Right},   {SDLK_PAGEUP, keys::PgUp}, {SDLK_PAGEDOWN, keys::PgDn},
    {SDLK_HOME, keys::Home},     {SDLK_END, keys::End},     {SDLK_INSERT, keys::Insert},
    {SDLK_DELETE, keys::Delete}, {SDLK_F1, keys::F1},       {SDLK_F2, keys::F2},
    {SDLK_F3, keys::F3},         {SDLK_F4, keys::F4},       {SDLK_F5, keys::F5},
    {SDLK_F6, keys::F6},         {SDLK_F7, keys::F7},       {SDLK_F8, keys::F8},
    {SDLK_F9, keys::F9},         {SDLK_F10, keys::F10},     {SDLK_F11, keys::F11},
    {SDLK_F12, keys::F12},
}};

// The keypad with Num Lock off is the cursor block (with Num Lock on it types digits).
constexpr std::array<ScanKey, 11> KeypadKeys = {{
    {SDLK_KP_8, keys::Up},
    {SDLK_KP_2, keys::Down},
    {SDLK_KP_4, keys::Left},
    {SDLK_KP_6, keys::Right},
    {SDLK_KP_9, keys::PgUp},
    {SDLK_KP_3, keys::PgDn},
    {SDLK_KP_7, keys::Home},
    {SDLK_KP_1, keys::End},
    {SDLK_KP_0, keys::Insert},
    {SDLK_KP_PERIOD, keys::Delete},
    {SDLK_KP_5, keys::KeypadCentre},
}};

struct WindowState {
  bool Open = false;
  bool Restored = false;
  SDL_Window* Window = nullptr;
  // The image at the view's size, drawn into the window's own surface: no GPU needed.
  SDL_Surface* Scaled = nullptr;
  ScaledView View{};
  ViewRect Rect{};
  int AreaWidth = 0;
  int AreaHeight = 0;
  // The window's size as its display server has it, when it says: SDL's own may be what it
  // asked for (a fullscreen nobody granted) rather than what the window got.
  int RealWidth = 0;
  int RealHeight = 0;
  ShownPicture Picture{};
  std::vector<uint8_t> Pixels{};  // the image the window shows
  RowSpan StaleRows{};            // image rows changed since they were scaled
  bool ImageStale = false;        // the cells or the palette changed since the image was drawn
  bool ScreenStale = false;  // the whole window needs drawing again (exposed, resized, a flash)
  uint16_t ShownLighten = 0;
  uint64_t PresentedRetrace = NeverUs;
  uint64_t RefreshCostUs = 0;
  std::deque<Key> Queue{};
  bool EndAsked = false;  // the window was closed or a signal came: the program ends at once
  std::function<void()> BellSound{};
};

WindowState State;

// --- Drawing.

// Asks the X server how large the window really is; 0 x 0 where there is no X.
void TakeRealSize() {
  State.RealWidth = 0;
  State.RealHeight = 0;
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(State.Window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &width, &height,
                   &border, &depth)) {
    State.RealWidth = int(width);
    State.RealHeight = int(height);
  }
#endif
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

// The view for the window as it is now, within its surface; false when there is nothing to
// draw on.
bool FitSurface(SDL_Surface* surface) {
  if (!surface) return false;
  const int width = State.RealWidth > 0 ? std::min(surface->w, State.RealWidth) : surface->w;
  const int height = State.RealHeight > 0 ? std::min(surface->h, State.RealHeight) : surface->h;
  if (width == State.AreaWidth && height == State.AreaHeight && State.Scaled) return true;
  State.AreaWidth = width;
  State.AreaHeight = height;
  State.Rect = FitView(width, height);
  ResizeView(State.View, State.Rect.Width, State.Rect.Height);
  if (State.Scaled) SDL_FreeSurface(State.Scaled);
  State.Scaled = SDL_CreateRGBSurfaceWithFormat(
      0, std::max(State.Rect.Width, 1), std::max(State.Rect.Height, 1), 32, SDL_PIXELFORMAT_RGB888);
  State.StaleRows = {0, ImageHeight};
  State.ScreenStale = true;
  return State.Scaled != nullptr;
}

// What changed of the image, scaled, into the window and on the screen: the whole window
// when it is stale, else only the rows that changed.
void Show(uint64_t nowUs) {
  SDL_Surface* surface = SDL_GetWindowSurface(State.Window);
  if (State.ScreenStale) TakeRealSize();
  if (!FitSurface(surface)) return;
  const uint16_t lighten = State.Picture.Flashing() ? BellFlashAlpha : 0;
  const bool allRows = State.ScreenStale || lighten != State.ShownLighten;
  const RowSpan rows = ScaleRows(
      State.View, State.Pixels.data(), State.StaleRows.First, State.StaleRows.End, allRows, lighten,
      static_cast<uint32_t*>(State.Scaled->pixels), State.Scaled->pitch / 4);
  State.StaleRows = {};
  State.ShownLighten = lighten;
  const bool whole = State.ScreenStale;
  State.ScreenStale = false;
  const SDL_Rect from{0, rows.First, State.Rect.Width, rows.End - rows.First};
  SDL_Rect changed{State.Rect.X, State.Rect.Y + rows.First, from.w, from.h};
  if (whole) {
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    changed = SDL_Rect{0, 0, surface->w, surface->h};
  }
  if (from.w > 0 && from.h > 0) {
    SDL_Rect to{State.Rect.X, State.Rect.Y + from.y, 0, 0};
    SDL_BlitSurface(State.Scaled, &from, surface, &to);
  }
  if (changed.w <= 0 || changed.h <= 0) return;
  SDL_UpdateWindowSurfaceRects(State.Window, &changed, 1);
  State.PresentedRetrace = RetraceAt(nowUs);
}

// The cells into the image in the blink phase of the moment; only rows whose pixels changed
// are stale (a palette entry no cell shows changes nothing).
void DrawImage(uint64_t nowUs) {
  State.Picture.Draw(nowUs);
  State.ImageStale = false;
  const std::vector<uint8_t>& drawn = State.Picture.Pixels();
  constexpr size_t RowBytes = size_t{ImageWidth} * 4;
  const auto row = [](auto& pixels, int y) { return pixels.begin() + ptrdiff_t(y * RowBytes); };
  int first = 0;
  while (first < ImageHeight &&
         std::equal(row(drawn, first), row(drawn, first + 1), row(State.Pixels, first)))
    ++first;
  if (first == ImageHeight) return;
  int end = ImageHeight;
  while (std::equal(row(drawn, end - 1), row(drawn, end), row(State.Pixels, end - 1))) --end;
  std::copy(row(drawn, first), row(drawn, end), row(State.Pixels, first));
  if (State.StaleRows.End == 0) {
    State.StaleRows = {first, end};
  } else {
    State.StaleRows = {std::min(first, State.StaleRows.First), std::max(end, State.StaleRows.End)};
  }
}

// When the window is next to be brought up to date, NeverUs when it is: as soon as something
// changed, but not twice in one retrace (the monitor would never show the first).
uint64_t NextRefreshUs(uint64_t nowUs) {
  uint64_t dueUs = State.Picture.NextChangeUs(nowUs);
  if (State.ImageStale || State.ScreenStale) dueUs = nowUs;
  if (dueUs != NeverUs && RetraceAt(dueUs) == State.PresentedRetrace)
    dueUs = RetraceStartUs(State.PresentedRetrace + 1);
  return dueUs;
}

// Brings the window up to date when that is due.
void Refresh(uint64_t nowUs) {
  if (NextRefreshUs(nowUs) > nowUs) return;
  if (State.Picture.FlashOver(nowUs)) {
    State.Picture.EndFlash();
    State.ScreenStale = true;
  }
  if (State.ImageStale || State.Picture.BlinkDue(nowUs)) DrawImage(nowUs);
  if (!State.ScreenStale && State.StaleRows.End == 0) return;
  Show(nowUs);
  // The dearest of late, slowly forgotten: a whole redraw costs more than a row's.
  State.RefreshCostUs = std::max(MonotonicNowUs() - nowUs, State.RefreshCostUs * 15 / 16);
}

// --- Keys.

void ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(State.Window) & SDL_WINDOW_FULLSCREEN) != 0;
  SDL_SetWindowFullscreen(State.Window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_ShowCursor(full ? SDL_ENABLE : SDL_DISABLE);
  State.ScreenStale = true;
}

template <size_t N>
bool QueueScanKey(const std::array<ScanKey, N>& table, SDL_Keycode sym) {
  for (const ScanKey& k : table) {
    if (k.Sym != sym) continue;
    State.Queue.push_back(Key{0, k.Scan, false});
    return true;
  }
  return false;
}

// Keys that type no text. Characters come as text input, so the keyboard layout and the
// input method decide what a key types.
void OnKeyDown(const SDL_Keysym& keysym) {
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_ALT) != 0;
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (alt) {
        ToggleFullscreen();
      } else {
        State.Queue.push_back(Key{keys::Enter, 0, false});
      }
      return;
    case SDLK_ESCAPE:
      State.Queue.push_back(Key{keys::Esc, 0, false});
      return;
    case SDLK_BACKSPACE:
      State.Queue.push_back(Key{keys::Backspace, 0, false});
      return;
    case SDLK_TAB:
      State.Queue.push_back(shift ? Key{0, keys::ShiftTab, false} : Key{keys::Tab, 0, false});
      return;
    case SDLK_PAUSE:  // X reports Ctrl+Break as Ctrl+Pause
      if (ctrl) State.Queue.push_back(Key{0, 0, true});
      return;
    default:
      break;
  }
  if (ctrl && !alt && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
    State.Queue.push_back(Key{keys::CtrlOf(char(keysym.sym)), 0, false});
    return;
  }
  if (QueueScanKey(ExtendedKeys, keysym.sym)) return;
  if ((keysym.mod & KMOD_NUM) == 0) QueueScanKey(KeypadKeys, keysym.sym);
}

// Typed text, UTF-8, as code page 437 characters; one without a code there is dropped.
void OnText(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    int length = 1;
    char32_t c = *p;
    if ((*p & 0xE0) == 0xC0) {
      length = 2;
      c = *p & 0x1F;
    } else if ((*p & 0xF0) == 0xE0) {
      length = 3;
      c = *p & 0x0F;
    } else if ((*p & 0xF8) == 0xF0) {
      length = 4;
      c = *p & 0x07;
    } else if (*p >= 0x80) {
      ++p;  // not the start of a character
      continue;
    }
    int i = 1;
    for (; i < length && (p[i] & 0xC0) == 0x80; ++i) c = c << 6 | (p[i] & 0x3F);
    p += i;
    if (i < length) continue;  // cut short
    const int code = TypedToCp437(c);
    if (code > 0) State.Queue.push_back(Key{uint8_t(code), 0, false});
  }
}

void Handle(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:  // the window closed, or SIGINT or SIGTERM
      State.EndAsked = true;
      State.Queue.push_back(Key{0, 0, true});
      break;
    case SDL_KEYDOWN:
      OnKeyDown(event.key.keysym);
      break;
    case SDL_TEXTINPUT:
      OnText(event.text.text);
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
        State.ScreenStale = true;
      break;
    default:
      break;
  }
}

void TakeEvents() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) Handle(event);
}

void CloseWindow() {
  if (State.Scaled) SDL_FreeSurface(State.Scaled);
  if (State.Window) SDL_DestroyWindow(State.Window);
  State.Scaled = nullptr;
  State.Window = nullptr;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// An early end's report stays on the screen, as it did on the PC, until a key is pressed or
// the window is closed; a closed window or a signal ends the program at once.
void ShowUntilDismissed() {
  // Longest asleep at a time: a signal's quit event is looked for in between.
  constexpr int LongestWaitMs = 100;
  State.Queue.clear();
  while (!State.EndAsked) {
    const uint64_t now = MonotonicNowUs();
    Refresh(now);
    const uint64_t wakeUs = std::min(NextRefreshUs(now), now + LongestWaitMs * 1000);
    SDL_Event event;
    if (!SDL_WaitEventTimeout(&event, int((wakeUs - now + 999) / 1000))) continue;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      const SDL_Scancode scan = event.key.keysym.scancode;
      if (scan < SDL_SCANCODE_LCTRL || scan > SDL_SCANCODE_RGUI) return;  // not a modifier
    }
    Handle(event);
  }
}

// --- The host.

class WindowHost final : public Host {
 public:
  ~WindowHost() override {
    Restore("");
    State = WindowState{};
  }

  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    if (State.Restored) return false;
    const uint64_t now = MonotonicNowUs();
    if (!State.Picture.Take(cells, palette)) {
      Refresh(now);
      return false;
    }
    State.ImageStale = true;
    Refresh(now);
    return true;
  }

  bool PollKey(Key& key, int waitMs) override {
    if (State.Restored) return false;
    const uint64_t until = MonotonicNowUs() + uint64_t(std::max(waitMs, 0)) * 1000;
    for (;;) {
      TakeEvents();
      const uint64_t now = MonotonicNowUs();
      Refresh(now);
      if (!State.Queue.empty()) {
        key = State.Queue.front();
        State.Queue.pop_front();
        return true;
      }
      if (now >= until) return false;
      // Asleep until input comes, the picture changes by itself, or the time is up.
      const uint64_t wakeUs = std::min(until, NextRefreshUs(now));
      const int waitMsLeft = int((wakeUs - now + 999) / 1000);
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, waitMsLeft)) Handle(event);
    }
  }

  bool BreakWaiting() override {
    if (State.Restored) return false;
    TakeEvents();
    return std::any_of(State.Queue.begin(), State.Queue.end(),
                       [](const Key& k) { return k.Break; });
  }

  uint64_t NowUs() override { return MonotonicNowUs(); }

  void SleepUntilUs(uint64_t deadlineUs) override {
    const auto fits = [deadlineUs](uint64_t atUs) {
      return RedrawFits(atUs, State.RefreshCostUs, deadlineUs);
    };
    while (!State.Restored) {
      const uint64_t refreshUs = NextRefreshUs(MonotonicNowUs());
      if (!fits(refreshUs)) break;
      NapUntilMonotonicUs(refreshUs);
      const uint64_t nowUs = MonotonicNowUs();
      if (!fits(nowUs)) break;
      Refresh(nowUs);
    }
    SleepUntilMonotonicUs(deadlineUs);
  }

  void Bell() override {
    if (State.Restored) return;
    if (State.BellSound) State.BellSound();
    // A run of bells (a text full of them) keeps one flash going rather than a present each.
    if (!State.Picture.StartFlash(MonotonicNowUs())) return;
    State.ScreenStale = true;
    Refresh(MonotonicNowUs());
  }

  Files& FileAccess() override { return PosixFiles(); }

  void Restore(std::string_view reportLine) override {
    if (State.Restored) return;
    if (!reportLine.empty()) ShowUntilDismissed();
    State.Restored = true;
    CloseWindow();
    if (!reportLine.empty()) {
      const std::string line = std::string(reportLine) + "\n";
      if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
        // nowhere left to say it
      }
    }
  }
};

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
  State.BellSound = std::move(sound);
}

std::unique_ptr<Host> OpenWindowHost(std::string* failure) {
  const auto fail = [failure](const std::string& why) {
    if (failure) *failure = why;
    return nullptr;
  };
  if (State.Open) return fail("a window is already open");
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
  State = WindowState{};
  State.Open = true;
  // Opaque black, as the window starts.
  State.Pixels.assign(ImageBytes, 0);
  for (size_t alpha = 3; alpha < ImageBytes; alpha += 4) State.Pixels[alpha] = 255;
  auto host = std::make_unique<WindowHost>();
  int width = 0;
  int height = 0;
  DefaultWindowSize(width, height);
  State.Window = SDL_CreateWindow(Title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                  height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!State.Window || !SDL_GetWindowSurface(State.Window))
    return fail(SDL_GetError());  // the host's end closes what was opened
  SDL_SetWindowMinimumSize(State.Window, MinimumWidth, MinimumWidth * 3 / 4);
  SDL_StartTextInput();
  Show(MonotonicNowUs());  // black until the first present
  return host;
}

}  // namespace host
