#include "host/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/cp437.h"
#include "host/posix_files.h"
#include "host/shown_picture.h"
#include "host/web_keys.h"

// The page's side of the host, in web_host.js: the canvas, the timers, the keyboard.
EM_JS(void, kov_web_show, (const uint8_t* pixels, int flashAlpha),
      { Module.kovHost.show(pixels, flashAlpha); });
EM_JS(void, kov_web_flash, (int flashAlpha), { Module.kovHost.flash(flashAlpha); });
// A changed screen is drawn at the page's next frame (kov_web_draw), once however often it
// changed before then: the program presents up to twice a 70 Hz frame, the page paints at its
// display's rate.
EM_JS(void, kov_web_draw_soon, (), { Module.kovHost.drawSoon(); });
// The cells of a changed screen, for the page's text of it.
EM_JS(void, kov_web_cells, (const uint8_t* cells), { Module.kovHost.cells(cells); });
// Yields to the browser until deadlineMs on performance.now(), or a key when wakeOnKey.
EM_JS(void, kov_web_wait_until, (double deadlineMs, int wakeOnKey), {
  Asyncify.handleSleep(
      function(wakeUp) { Module.kovHost.waitUntil(deadlineMs, wakeOnKey, wakeUp); });
});
EM_JS(void, kov_web_restore, (const char* reportLine),
      { Module.kovHost.restore(UTF8ToString(reportLine)); });
EM_JS(void, kov_web_end, (int exitCode), { Module.kovHost.end(exitCode); });

namespace host {
namespace {

// Modifier bits as web_host.js packs them.
enum ModifierBit { CtrlBit = 1, AltBit = 2, ShiftBit = 4, MetaBit = 8, AltGraphBit = 16 };
// What kov_web_key answers.
enum AnswerBit { PreventDefaultBit = 1, ToggleFullscreenBit = 2, QueuedBit = 4 };

struct WebState {
  bool Open = false;
  bool Restored = false;
  ShownPicture Picture{};
  bool DrawPending = false;
  uint64_t RefreshCostUs = 0;
  std::deque<Key> Queue{};
  std::function<void()> BellSound{};
};

WebState State;

uint64_t NowMicroseconds() {
  return static_cast<uint64_t>(emscripten_get_now() * 1000.0);
}

void WaitUntil(uint64_t deadlineUs, bool wakeOnKey) {
  if (NowMicroseconds() >= deadlineUs) return;
  kov_web_wait_until(double(deadlineUs) / 1000.0, wakeOnKey ? 1 : 0);
}

void Draw(uint64_t nowUs) {
  State.Picture.Draw(nowUs);
  State.DrawPending = false;
  kov_web_show(State.Picture.Pixels().data(), State.Picture.Flashing() ? BellFlashAlpha : 0);
}

void Refresh(uint64_t nowUs) {
  if (State.Picture.FlashOver(nowUs)) {
    State.Picture.EndFlash();
    kov_web_flash(0);
  }
  if (State.Picture.BlinkDue(nowUs)) Draw(nowUs);
  State.RefreshCostUs = NowMicroseconds() - nowUs;
}

class WebHost final : public Host {
 public:
  ~WebHost() override {
    Restore("");
    State = WebState{};
  }

  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    if (State.Restored) return false;
    const uint64_t now = NowMicroseconds();
    if (!State.Picture.Take(cells, palette)) {
      if (State.Picture.NextChangeUs(now) == now) Refresh(now);
      return false;
    }
    if (!State.DrawPending) kov_web_draw_soon();
    State.DrawPending = true;
    kov_web_cells(cells.data());
    return true;
  }

  bool PollKey(Key& key, int waitMs) override {
    if (State.Restored) return false;
    const uint64_t until = NowMicroseconds() + uint64_t(std::max(waitMs, 0)) * 1000;
    for (;;) {
      const uint64_t now = NowMicroseconds();
      if (State.Picture.NextChangeUs(now) == now) Refresh(now);
      if (!State.Queue.empty()) {
        key = State.Queue.front();
        State.Queue.pop_front();
        return true;
      }
      if (now >= until) return false;
      // Yields until a key comes, the picture changes by itself, or the time is up.
      WaitUntil(std::min(until, State.Picture.NextChangeUs(now)), true);
    }
  }

  // Keys come only while the program yields, so this looks at what came by then.
  bool BreakWaiting() override {
    if (State.Restored) return false;
    return std::any_of(State.Queue.begin(), State.Queue.end(),
                       [](const Key& k) { return k.Break; });
  }

  uint64_t NowUs() override { return NowMicroseconds(); }

  void SleepUntilUs(uint64_t deadlineUs) override {
    const auto fits = [deadlineUs](uint64_t atUs) {
      return RedrawFits(atUs, State.RefreshCostUs, deadlineUs);
    };
    while (!State.Restored) {
      const uint64_t refreshUs = State.Picture.NextChangeUs(NowMicroseconds());
      if (!fits(refreshUs)) break;
      WaitUntil(refreshUs, false);
      const uint64_t nowUs = NowMicroseconds();
      if (!fits(nowUs)) break;
      Refresh(nowUs);
    }
    WaitUntil(deadlineUs, false);
  }

  void Bell() override {
    if (State.Restored) return;
    if (State.BellSound) State.BellSound();
    // A run of bells (a text full of them) keeps one flash going rather than a redraw each.
    if (State.Picture.StartFlash(NowMicroseconds())) kov_web_flash(BellFlashAlpha);
  }

  Files& FileAccess() override { return PosixFiles(); }

  void Restore(std::string_view reportLine) override {
    if (State.Restored) return;
    State.Restored = true;
    State.Queue.clear();
    kov_web_restore(std::string(reportLine).c_str());
  }
};

}  // namespace

std::unique_ptr<Host> OpenWebHost() {
  State = WebState{};
  State.Open = true;
  return std::make_unique<WebHost>();
}

void SetWebBellSound(std::function<void()> sound) {
  State.BellSound = std::move(sound);
}

void ShowWebEnd(int exitCode) {
  kov_web_end(exitCode);
}

}  // namespace host

// The page's frame: the screen presented since the last one, drawn.
extern "C" EMSCRIPTEN_KEEPALIVE void kov_web_draw() {
  using namespace host;
  if (State.Open && !State.Restored && State.DrawPending) Draw(NowMicroseconds());
}

// A key from the page: queued for the program when it is one, and the page told what to do
// with the browser's own handling.
extern "C" EMSCRIPTEN_KEEPALIVE int kov_web_key(const char* code, uint32_t typed, int modifiers) {
  using namespace host;
  if (!State.Open || State.Restored) return 0;
  const WebModifiers mods{(modifiers & CtrlBit) != 0, (modifiers & AltBit) != 0,
                          (modifiers & ShiftBit) != 0, (modifiers & MetaBit) != 0,
                          (modifiers & AltGraphBit) != 0};
  const WebKeyAction action = MapWebKey(code, char32_t(typed), mods);
  if (action.Queued) State.Queue.push_back(action.Key);
  return (action.PreventDefault ? PreventDefaultBit : 0) |
         (action.ToggleFullscreen ? ToggleFullscreenBit : 0) | (action.Queued ? QueuedBit : 0);
}

// The page's text of the screen maps the cells' codes through this table: code page 437's
// 256 glyphs as Unicode code points.
extern "C" EMSCRIPTEN_KEEPALIVE const uint32_t* kov_web_cp437() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> codes{};
    for (int code = 0; code < 256; ++code) codes[code] = host::Cp437ToUnicode(uint8_t(code));
    return codes;
  }();
  return table.data();
}
