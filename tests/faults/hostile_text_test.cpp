// A pack text made of terminal controls, shown by the real program in the viewer: every byte
// of it is a glyph in a cell, so the terminal changes in nothing but its grid. No title, no
// clipboard, no query answered, no mode switched, the cells as the console holds them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <vterm.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/picture/cp437.h"
#include "program_in_pty.h"
#include "screen/console.h"
#include "support/tmux.h"

namespace faults_test {
namespace {

using namespace std::string_literals;

// Lines that would take a terminal over if their bytes reached it: CSI cursor moves, colours
// and modes, OSC titles and clipboard writes, DCS, queries that make a terminal answer on the
// program's input, a bare Esc, C1 controls as bytes and as UTF-8, BEL and the other C0 codes.
// Each line ends in CR LF; Ctrl-Z and CR are left out, they end the file and lines.
std::vector<std::string> HostileLines() {
  return {
      "CSI: \x1b[2J\x1b[H\x1b[1;31mred\x1b[0m \x1b[10;10Hmoved \x1b[38;2;1;2;3mrgb \x1b[5mblink"s,
      "OSC titles: \x1b]0;owned title\x07 \x1b]2;second title\x1b\\ \x1b]1;icon name\x07"s,
      "OSC 52 clipboard: \x1b]52;c;aGVsbG8gd29ybGQ=\x07 ended by ST \x1b]52;c;aGk=\x1b\\ read back \x1b]52;p;?\x07"s,
      "DCS: \x1bP1$qm\x1b\\ sixel \x1bPq#0;2;0;0;0~-\x1b\\ tmux \x1bPtmux;\x1b\x1b]2;t\x07\x1b\\"s,
      "queries: \x1b[6n \x1b[c \x1b[>c \x1b[5n \x1b]10;?\x07 \x1b[21t \x1b[14t \x05"s,
      "modes: \x1b[?1049l\x1b[?25h\x1b[?7h\x1b[?1000h\x1b[?2004h\x1b[4h\x1b[20h \x1b="s,
      "reset and charsets: \x1b"
      "c \x1b(0 lqqk \x1b)0 \x0e shifted \x0f \x1b#8 \x1bN \x1bO"s,
      "C1 bytes: \x9b"
      "2J \x9b"
      "31m \x9d"
      "0;c1 title\x9c \x90q\x9c \x9e \x9f \x85 \x8d \x84"s,
      "C1 in UTF-8: \xc2\x9b"
      "2J \xc2\x9d"
      "0;t\xc2\x9c \xc2\x90q\xc2\x9c"s,
      "bells: \x07\x07 and one more \x07"s,
      "C0: NUL \0 DEL \x7f backspace \x08\x08 tab \t form feed \x0c vt \x0b so \x0e si \x0f"s,
      "a bare line feed\nin the middle of a line"s,
      "a bare Esc at the end \x1b"s,
      std::string(40, '\x1b') + std::string(60, '['),
      "\x1b[999;999H\x1b[1J\x1b[3J\x1b[r\x1b[5;10r\x1b"
      "D\x1bM\x1b[L\x1b[M\x1b[@\x1b[P\x1b[S\x1b[T"s,
  };
}

std::string HostileText() {
  const std::vector<std::string> lines = HostileLines();
  std::string text;
  // Enough lines to page through: the same lines again, numbered.
  for (int copy = 0; copy < 3; ++copy) {
    for (const std::string& line : lines) text += std::to_string(copy) + " " + line + "\r\n";
  }
  return text;
}

// A terminal emulator that notes what a program did to it beyond its cells: properties set
// (title, icon name, modes), sequences it did not know, answers it would send back, bells.
class WatchedTerminal {
 public:
  WatchedTerminal() : Vt_(vterm_new(screen::Rows, screen::Columns)) {
    vterm_set_utf8(Vt_, 1);
    VTermScreen* vtScreen = vterm_obtain_screen(Vt_);
    vterm_screen_enable_altscreen(vtScreen, 1);
    vterm_screen_set_callbacks(vtScreen, &Callbacks, this);
    vterm_screen_set_unrecognised_fallbacks(vtScreen, &Fallbacks, this);
    vterm_output_set_callback(Vt_, OnAnswer, this);
    vterm_screen_reset(vtScreen, 1);
    Changes.clear();  // the reset's own settings
  }
  ~WatchedTerminal() { vterm_free(Vt_); }
  WatchedTerminal(const WatchedTerminal&) = delete;
  WatchedTerminal& operator=(const WatchedTerminal&) = delete;

  void Feed(std::string_view bytes) { vterm_input_write(Vt_, bytes.data(), bytes.size()); }

  // Everything but the host's own alternate screen and hidden cursor.
  std::vector<std::string> Changes;
  std::string Answers;
  int Bells = 0;

 private:
  static int OnProperty(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<WatchedTerminal*>(user);
    if (prop == VTERM_PROP_ALTSCREEN || prop == VTERM_PROP_CURSORVISIBLE) return 1;
    std::string change = "property " + std::to_string(int(prop));
    if ((prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) && value->string)
      change += std::string(" \"") + value->string + "\"";
    self->Changes.push_back(change);
    return 1;
  }
  static int OnBell(void* user) {
    ++static_cast<WatchedTerminal*>(user)->Bells;
    return 1;
  }
  static void OnAnswer(const char* bytes, size_t length, void* user) {
    static_cast<WatchedTerminal*>(user)->Answers.append(bytes, length);
  }
  static int OnUnknownControl(unsigned char control, void* user) {
    static_cast<WatchedTerminal*>(user)->Changes.push_back("control " + std::to_string(control));
    return 1;
  }
  static int OnUnknownCsi(const char*, const long[], int, const char*, char command, void* user) {
    static_cast<WatchedTerminal*>(user)->Changes.push_back(std::string("CSI ") + command);
    return 1;
  }
  static int OnOsc(const char* command, size_t length, void* user) {
    static_cast<WatchedTerminal*>(user)->Changes.push_back("OSC " + std::string(command, length));
    return 1;
  }
  static int OnDcs(const char* command, size_t length, void* user) {
    static_cast<WatchedTerminal*>(user)->Changes.push_back("DCS " + std::string(command, length));
    return 1;
  }

  static constexpr VTermScreenCallbacks Callbacks = {
      nullptr, nullptr, nullptr, OnProperty, OnBell, nullptr, nullptr, nullptr,
  };
  static constexpr VTermParserCallbacks Fallbacks = {
      nullptr, OnUnknownControl, nullptr, OnUnknownCsi, OnOsc, OnDcs, nullptr,
  };

  VTerm* Vt_;
};

// Control codes in the output beyond what the host sends: it writes CSI sequences, BEL and
// UTF-8 text of the code page's glyphs, and nothing else. A C1 control is one too, as a raw
// byte or as UTF-8.
std::vector<std::string> UnexpectedControls(std::string_view output) {
  std::vector<std::string> found;
  const auto note = [&](size_t at, const char* what) {
    char line[64];
    std::snprintf(line, sizeof line, "%s at byte %zu", what, at);
    if (found.size() < 10) found.emplace_back(line);
  };
  for (size_t i = 0; i < output.size(); ++i) {
    const auto b = uint8_t(output[i]);
    if (b == 0x1B) {
      if (i + 1 < output.size() && output[i + 1] == '[') {
        // Parameters, then one final byte.
        size_t end = i + 2;
        while (end < output.size() &&
               (std::isdigit(uint8_t(output[end])) || output[end] == ';' || output[end] == '?'))
          ++end;
        i = end;
        continue;
      }
      note(i, "Esc not opening a CSI");
    } else if (b == 0x07) {
      continue;
    } else if (b < 0x20 || b == 0x7F) {
      note(i, "C0 control");
    } else if (b == 0xC2 && i + 1 < output.size() && uint8_t(output[i + 1]) >= 0x80 &&
               uint8_t(output[i + 1]) <= 0x9F) {
      note(i, "C1 control in UTF-8");
    } else if (b >= 0x80 && b <= 0xBF) {
      // A continuation byte is only ever read as part of a sequence below.
      note(i, "byte outside UTF-8");
    } else if (b >= 0xC0) {
      const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
      i += length - 1;
    }
  }
  return found;
}

constexpr uint64_t ViewerShownMs = 7000;
constexpr uint64_t KeyGapMs = 500;

struct Step {
  const char* Name;
  std::string_view TypedKey;  // what the terminal sends
  host::Key Key;              // what the headless run types
};

TEST(HostileText, ChangesNothingButTheGrid) {
  const PackCopy pack;
  pack.Replace("KOV-0793.NFO", HostileText());
  // No sound: Enter on the device menu; a key ends the intro; Enter opens the file; then the
  // steps' keys.
  const std::vector<Step> steps = {
      {"the first page", "", host::Key{}},
      {"a page down", "\x1b[6~", host::ExtendedKey(screen::keys::PgDn)},
      {"a line down", "\x1b[B", host::ExtendedKey(screen::keys::Down)},
      {"the bottom", "\x1b[6~", host::ExtendedKey(screen::keys::PgDn)},
  };
  std::vector<host::HeadlessHost::ScriptedKey> script = {
      {1000, host::CharKey(screen::keys::Enter)},
      {3000, host::CharKey('x')},
      {6000, host::CharKey(screen::keys::Enter)},
  };

  ProgramOptions options;
  options.Dir = pack.Dir();
  ProgramInPty program(options);
  ToFileMenu(program);
  if (HasFatalFailure()) return;
  program.Type(keys::Enter);
  // Not fatal: a viewer taken over by its text is better described by the checks below.
  EXPECT_TRUE(program.WaitForScreen(
      [](const VtermPeer& peer) { return ShowsViewerOf(peer, "KOV-0793.NFO"); }));

  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(steps[i].Name);
    if (i > 0) {
      program.Type(steps[i].TypedKey);
      script.push_back({ViewerShownMs + i * KeyGapMs, steps[i].Key});
    }
    program.WaitUntilQuiet();
    const Shown expected =
        HeadlessScreenBefore(pack.Dir(), script, ViewerShownMs + i * KeyGapMs + KeyGapMs / 2);
    const VtermPeer& shown = program.Screen();
    EXPECT_TRUE(terminal_test::ShowsGrid(shown, expected.Grid, expected.Palette));
    EXPECT_TRUE(shown.AltScreen);
    EXPECT_FALSE(shown.CursorVisible);

    const std::string output = program.Terminal().Output();
    WatchedTerminal watched;
    watched.Feed(output);
    EXPECT_EQ(watched.Changes, std::vector<std::string>{});
    // The only answers are to the host's own questions: where its test glyph left the cursor
    // at the start (before it, and one column on: UTF-8), and status reports.
    std::string answers = watched.Answers;
    for (size_t at = answers.find("\x1b[0n"); at != std::string::npos; at = answers.find("\x1b[0n"))
      answers.erase(at, 4);
    EXPECT_EQ(answers, "\x1b[2;1R\x1b[2;2R");
    EXPECT_GT(expected.Bells, 0) << "the first page holds bells";
    EXPECT_EQ(watched.Bells, expected.Bells) << "the file's bells ring, nothing else does";
    EXPECT_EQ(UnexpectedControls(output), std::vector<std::string>{});
  }

  program.Type(keys::Esc);
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  program.Type(keys::Esc);
  program.WaitUntilQuiet();
  program.Type(keys::Enter);
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(program.Errors(), "");
}

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The text rows of a grid as tmux prints them: glyphs in UTF-8, trailing blanks dropped.
std::string TextRows(const Cells& cells, int firstRow, int lastRow) {
  std::string text;
  for (int row = firstRow; row <= lastRow; ++row) {
    std::string line;
    for (int column = 1; column <= screen::Columns; ++column)
      line += host::Cp437ToUtf8(cells[screen::CellOffset(column, row)]);
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

TEST(HostileText, InTmuxSetsNoTitleAndFillsNoClipboard) {
  if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  const PackCopy pack;
  pack.Replace("KOV-0793.NFO", HostileText());
  const Shown expected = HeadlessScreenBefore(pack.Dir(),
                                              {{1000, host::CharKey(screen::keys::Enter)},
                                               {3000, host::CharKey('x')},
                                               {6000, host::CharKey(screen::keys::Enter)}},
                                              ViewerShownMs);
  // tmux takes OSC 2 as the pane's title and, with set-clipboard on, OSC 52 as a paste buffer.
  const test_support::TmuxServer tmux(pack.Dir());
  tmux.Run("new-session -d -x 80 -y 25 -c '" + pack.Dir().string() + "' '" + KOV_PROGRAM +
           "; sleep 60'");
  tmux.Run("set-option -g set-clipboard on");
  const std::string title = tmux.Run("display-message -p '#{pane_title}'");

  ASSERT_TRUE(
      tmux.WaitForScreen([](const std::string& s) { return Has(s, "Select your device"); }));
  tmux.Run("send-keys Enter");
  ASSERT_TRUE(
      tmux.WaitForScreen([](const std::string& s) { return !Has(s, "Select your device"); }));
  tmux.Run("send-keys x");
  ASSERT_TRUE(tmux.WaitForScreen([](const std::string& s) { return Has(s, "Information File"); }));
  tmux.Run("send-keys Enter");
  const std::string rows = TextRows(expected.Grid, 4, 22);
  EXPECT_TRUE(tmux.WaitForScreen([&](const std::string& s) { return Has(s, rows); }));

  const std::string shown = tmux.Run("capture-pane -p");
  const size_t textStart = [&] {
    size_t at = 0;
    for (int row = 1; row < 4; ++row) at = shown.find('\n', at) + 1;
    return at;
  }();
  EXPECT_EQ(shown.substr(textStart, TextRows(expected.Grid, 4, 22).size()),
            TextRows(expected.Grid, 4, 22));
  EXPECT_EQ(tmux.Run("display-message -p '#{pane_title}'"), title);
  EXPECT_EQ(tmux.Run("list-buffers"), "") << "a clipboard write reached tmux";
  EXPECT_EQ(tmux.Run("display-message -p '#{alternate_on} #{cursor_flag}'"), "1 0\n");
}

}  // namespace
}  // namespace faults_test
