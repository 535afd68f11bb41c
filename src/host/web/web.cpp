#include "host/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "host/core/host_core.h"
#include "host/core/posix_files.h"
#include "host/picture/cp437.h"
#include "host/picture/renderer.h"
#include "host/web/web_keys.h"

// The page's side of the host, in web_host.js: the canvas, the timers, the keyboard.
EM_JS(void, kov_web_show, (const uint8_t* pixels, int flashAlpha),
      { Module.kovHost.show(pixels, flashAlpha); });
EM_JS(void, kov_web_flash, (int flashAlpha), { Module.kovHost.flash(flashAlpha); });
// A changed picture is drawn at the page's next frame (kov_web_draw), once however often it
// changed before then: the page paints at its display's rate, not at the VGA's 70 Hz.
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

uint64_t PageNowUs() {
  return static_cast<uint64_t>(emscripten_get_now() * 1000.0);
}

// Keys come only while the program yields: the waits are where the page hands them over.
void YieldUntil(uint64_t deadlineUs, bool wakeOnKey) {
  if (PageNowUs() >= deadlineUs) return;
  kov_web_wait_until(double(deadlineUs) / 1000.0, wakeOnKey ? 1 : 0);
}

// The web host: the page's time, keys and canvas under the host core.
class WebHost final : public CoreHost {
 public:
  explicit WebHost(std::function<void()> bellSound);
  ~WebHost() override;
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    if (!CoreHost::Present(cells, palette)) return false;
    kov_web_cells(cells.data());
    return true;
  }
  uint64_t NowUs() override { return PageNowUs(); }
  Files& FileAccess() override { return PosixFiles(); }
  void Restore(std::string_view reportLine) override;

  // The page's: its frame, a key typed on it.
  void DrawFrame();
  int TakeKey(const char* code, char32_t typed, int modifiers);

 private:
  // The platform under the core; keys are queued as the page hands them over.
  void TakeEvents() override {}
  void WaitForEvent(uint64_t deadlineUs) override { YieldUntil(deadlineUs, true); }
  void NapUntil(uint64_t deadlineUs) override { YieldUntil(deadlineUs, false); }
  void SleepUntil(uint64_t deadlineUs) override { YieldUntil(deadlineUs, false); }
  bool Show(const ShownPicture& picture, bool imageChanged, bool whole, uint64_t) override;
  void Beep() override {
    if (BellSound_) BellSound_();
  }

  static int FlashAlpha(const ShownPicture& picture) {
    return picture.Flashing() ? BellFlashAlpha : 0;
  }

  bool DrawPending_ = false;  // the picture changed since the page was given it
  std::vector<uint8_t> Pixels_ = std::vector<uint8_t>(ImageBytes);
  std::function<void()> BellSound_;
};

// The one host the page's calls reach.
WebHost* PageHost = nullptr;

// The core keeps the picture's cells and blink phase; its pixels are drawn at the page's frame
// only, once however often it changed, and not at all while the page is hidden.
WebHost::WebHost(std::function<void()> bellSound)
    : CoreHost(false), BellSound_(std::move(bellSound)) {
  PageHost = this;
}

WebHost::~WebHost() {
  Restore("");
  PageHost = nullptr;
}

// A new picture waits for the page's frame; the flash alone is a layer the page lays over it.
bool WebHost::Show(const ShownPicture& picture, bool imageChanged, bool, uint64_t) {
  if (imageChanged) {
    if (!DrawPending_) kov_web_draw_soon();
    DrawPending_ = true;
  } else {
    kov_web_flash(FlashAlpha(picture));
  }
  return true;
}

void WebHost::DrawFrame() {
  if (Core_.Stopped() || !DrawPending_) return;
  DrawPending_ = false;
  const ShownPicture& picture = Core_.Picture();
  RenderCells(picture.Cells(), picture.Palette(), VgaFont, picture.DrawnPhaseOn(),
              Image(Pixels_.data(), ImageBytes));
  kov_web_show(Pixels_.data(), FlashAlpha(picture));
}

int WebHost::TakeKey(const char* code, char32_t typed, int modifiers) {
  if (Core_.Stopped()) return 0;
  const WebModifiers mods{(modifiers & CtrlBit) != 0, (modifiers & AltBit) != 0,
                          (modifiers & ShiftBit) != 0, (modifiers & MetaBit) != 0,
                          (modifiers & AltGraphBit) != 0};
  const WebKeyAction action = MapWebKey(code, typed, mods);
  if (action.Queued) Core_.QueueKey(action.Key);
  return (action.PreventDefault ? PreventDefaultBit : 0) |
         (action.ToggleFullscreen ? ToggleFullscreenBit : 0) | (action.Queued ? QueuedBit : 0);
}

void WebHost::Restore(std::string_view reportLine) {
  if (Core_.Stopped()) return;
  Core_.Stop();
  kov_web_restore(std::string(reportLine).c_str());
}

}  // namespace

std::unique_ptr<Host> OpenWebHost(std::function<void()> bellSound) {
  return std::make_unique<WebHost>(std::move(bellSound));
}

void ShowWebEnd(int exitCode) {
  kov_web_end(exitCode);
}

}  // namespace host

// The page's frame: the picture changed since the last one, put on the page.
extern "C" EMSCRIPTEN_KEEPALIVE void kov_web_draw() {
  if (host::PageHost) host::PageHost->DrawFrame();
}

// A key from the page: queued for the program when it is one, and the page told what to do
// with the browser's own handling.
extern "C" EMSCRIPTEN_KEEPALIVE int kov_web_key(const char* code, uint32_t typed, int modifiers) {
  return host::PageHost ? host::PageHost->TakeKey(code, char32_t(typed), modifiers) : 0;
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
