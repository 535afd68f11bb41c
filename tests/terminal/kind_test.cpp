// What the host makes of the terminal before it draws: the colours from the environment, a
// terminal that cannot place the cursor refused before it is touched, and a terminal that is
// not UTF-8 found by where a test glyph leaves the cursor.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "host/terminal.h"
#include "host/terminal_kind.h"
#include "support/rows.h"
#include "terminal_peer.h"

namespace terminal_test {
namespace {

using host::ColourDepth;

struct KindCase {
  const char* Name;
  host::terminal::Environment Environment;
  bool IsTerminal;
  ColourDepth Colours;
  const char* Refusal;  // a part of the reason, or null when the terminal is used
};

using test_support::PrintTo;

class TerminalKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(TerminalKind, ColoursFromTheEnvironment) {
  const KindCase& c = GetParam();
  const host::terminal::TerminalKind kind = host::terminal::KindOf(c.Environment, c.IsTerminal);
  if (c.Refusal) {
    EXPECT_NE(kind.Refusal.find(c.Refusal), std::string::npos) << kind.Refusal;
  } else {
    EXPECT_EQ(kind.Refusal, "");
    EXPECT_EQ(int(kind.Colours), int(c.Colours));
  }
}

const KindCase KindCases[] = {
    {"xterm", {"xterm-256color", nullptr, nullptr, nullptr}, true, ColourDepth::Direct, nullptr},
    {"ssh_without_colorterm",
     {"xterm", nullptr, nullptr, nullptr},
     true,
     ColourDepth::Direct,
     nullptr},
    {"tmux",
     {"screen", nullptr, "/tmp/tmux-0/default,1,0", nullptr},
     true,
     ColourDepth::Direct,
     nullptr},
    {"tmux_256color",
     {"tmux-256color", nullptr, nullptr, nullptr},
     true,
     ColourDepth::Direct,
     nullptr},
    {"screen_by_sty",
     {"xterm", "1234.pts-0.host", nullptr, nullptr},
     true,
     ColourDepth::Indexed256,
     nullptr},
    {"screen_by_term",
     {"screen.xterm-256color", nullptr, nullptr, nullptr},
     true,
     ColourDepth::Indexed256,
     nullptr},
    {"screen_in_tmux",
     {"screen", "1234.pts-0.host", "/tmp/tmux-0/default,1,0", nullptr},
     true,
     ColourDepth::Indexed256,
     nullptr},
    {"linux_console",
     {"linux", nullptr, nullptr, nullptr},
     true,
     ColourDepth::ConsolePalette,
     nullptr},
    {"override_16", {"xterm", nullptr, nullptr, "16"}, true, ColourDepth::Indexed16, nullptr},
    {"override_256", {"linux", nullptr, nullptr, "256"}, true, ColourDepth::Indexed256, nullptr},
    {"override_24bit", {"screen", "1.a", nullptr, "24bit"}, true, ColourDepth::Direct, nullptr},
    {"override_unknown",
     {"xterm", nullptr, nullptr, "lots"},
     true,
     ColourDepth::Direct,
     "KOV0793_COLOURS is \"lots\""},
    {"dumb", {"dumb", nullptr, nullptr, nullptr}, true, ColourDepth::Direct, "TERM is dumb"},
    {"unknown",
     {"unknown", nullptr, nullptr, nullptr},
     true,
     ColourDepth::Direct,
     "TERM is unknown"},
    {"no_term", {nullptr, nullptr, nullptr, nullptr}, true, ColourDepth::Direct, "TERM is not set"},
    {"dumb_into_a_pipe", {"dumb", nullptr, nullptr, nullptr}, false, ColourDepth::Direct, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Environments, TerminalKind, ::testing::ValuesIn(KindCases),
                         test_support::RowName());

// Sets a variable for one scope, then puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : Name_(name) {
    const char* old = std::getenv(name);
    if (old) Old_ = old;
    Had_ = old != nullptr;
    setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (Had_) {
      setenv(Name_, Old_.c_str(), 1);
    } else {
      unsetenv(Name_);
    }
  }

 private:
  const char* Name_;
  std::string Old_;
  bool Had_ = false;
};

// The host does not start: one line on standard error, the terminal's modes as they were.
void ExpectRefused(Pty& pty, const std::string& line) {
  termios before{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &before), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(host::OpenTerminalHost(OnPty(pty, 0)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), line);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.Slave(), &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

// One line on standard error and nothing on the terminal, its modes as they were.
TEST(TerminalRefused, DumbTerminalGetsOneLineAndIsNotTouched) {
  const ScopedVariable term("TERM", "dumb");
  Pty pty(25, 80);
  ExpectRefused(pty,
                "kov0793: cannot use the terminal: the terminal cannot place the cursor (TERM is "
                "dumb)\n");
  EXPECT_EQ(pty.SettledOutput(), "");
}

// The glyph code 176 (a light shade) as the terminal gets it.
std::string ShadeGlyphAsSent(host::Host& host, Pty& pty) {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[size_t(i)] = 176;
    cells[size_t(i + 1)] = 7;
  }
  const size_t from = pty.SettledOutput().size();
  host.Present(cells, screen::StartupPalette());
  host::Key key;
  host.PollKey(key, 300);
  return pty.SettledOutput().substr(from);
}

// A C locale on a UTF-8 terminal (the usual ssh case) gets UTF-8: the terminal says so.
TEST(TerminalGlyphs, Utf8TerminalInTheCLocaleGetsUtf8) {
  const ScopedVariable locale("LC_ALL", "C");
  Pty pty(25, 80);
  pty.AnswerCursorReports("\x1b[1;2R");  // the test glyph took one column
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  EXPECT_TRUE(pty.WaitForOutput("\xe2\x96\x91\x1b[6n", 2000));
  const std::string frame = ShadeGlyphAsSent(*host, pty);
  EXPECT_NE(frame.find("\xe2\x96\x91\xe2\x96\x91"), std::string::npos);
  host->Restore("");
}

// No answer in time (a terminal that does not report): UTF-8, as before.
TEST(TerminalGlyphs, NoAnswerMeansUtf8) {
  Pty pty(25, 80);
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  const std::string frame = ShadeGlyphAsSent(*host, pty);
  EXPECT_NE(frame.find("\xe2\x96\x91\xe2\x96\x91"), std::string::npos);
  host->Restore("");
}

// The Linux console in its 8-bit mode shows its font, in code page 437 order, byte for byte.
TEST(TerminalGlyphs, LinuxConsoleIn8BitModeGetsCodePage437Bytes) {
  const ScopedVariable term("TERM", "linux");
  Pty pty(25, 80);
  pty.AnswerCursorReports("\x1b[1;4R");  // three bytes, three glyphs
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  EXPECT_TRUE(pty.WaitForOutput("\x1b[11m", 2000)) << "the font straight";
  const std::string frame = ShadeGlyphAsSent(*host, pty);
  EXPECT_NE(frame.find("\xb0\xb0\xb0\xb0"), std::string::npos);
  EXPECT_EQ(frame.find("\xe2\x96\x91"), std::string::npos);
  host->Restore("");
  const std::string all = pty.SettledOutput();
  EXPECT_NE(all.find("\x1b[10m", all.rfind("\x1b[?1049l")), std::string::npos);
  EXPECT_NE(all.find("\x1b]R"), std::string::npos) << "the console's palette reset";
}

// Any other terminal that is not UTF-8 is refused with one line, after it is put back.
TEST(TerminalGlyphs, OtherTerminalNotUtf8IsRefused) {
  Pty pty(25, 80);
  pty.AnswerCursorReports("\x1b[1;4R");
  ExpectRefused(pty,
                "kov0793: cannot use the terminal: it does not show UTF-8 (a test glyph took 3 "
                "columns): set it to UTF-8\n");
  VtermPeer peer;
  peer.Feed(pty.SettledOutput());
  EXPECT_FALSE(peer.AltScreen);
  EXPECT_TRUE(peer.CursorVisible);
}

// Keys typed before the terminal's answer are kept.
TEST(TerminalGlyphs, KeysTypedAheadOfTheAnswerAreKept) {
  Pty pty(25, 80);
  pty.Type("q");
  pty.AnswerCursorReports("\x1b[1;2R");
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  host::Key key;
  ASSERT_TRUE(host->PollKey(key, 500));
  EXPECT_EQ(key.Char, 'q');
  EXPECT_FALSE(host->PollKey(key, 100)) << "the answer is not a key";
  host->Restore("");
}

}  // namespace
}  // namespace terminal_test
