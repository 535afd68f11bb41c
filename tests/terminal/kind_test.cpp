// What the host makes of the terminal before it draws: the colours from the environment, a
// terminal that cannot place the cursor refused before it is touched, and a terminal that is
// not UTF-8 found by where a test glyph leaves the cursor.

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/terminal/terminal.h"
#include "host/terminal/terminal_kind.h"
#include "pc/keys.h"
#include "support/keys.h"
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
    {"rxvt_unicode",
     {"rxvt-unicode-256color", nullptr, nullptr, nullptr},
     true,
     ColourDepth::Indexed256,
     nullptr},
    {"rxvt", {"rxvt", nullptr, nullptr, nullptr}, true, ColourDepth::Indexed256, nullptr},
    {"override_of_terminal_controls",
     {"xterm", nullptr, nullptr, "\x1b[2J\x1b]0;x\a\\"},
     true,
     ColourDepth::Direct,
     "KOV0793_COLOURS is \"\\x1b[2J\\x1b]0;x\\x07\\x5c\", not"},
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

PtyReader Emulating(Answering answers) {
  PtyReader reader;
  reader.Answers = answers;
  return reader;
}

// A C locale on a UTF-8 terminal (the usual ssh case) gets UTF-8: the terminal says so.
TEST(TerminalGlyphs, Utf8TerminalInTheCLocaleGetsUtf8) {
  const ScopedVariable locale("LC_ALL", "C");
  Pty pty(25, 80, Emulating(Answering::Utf8Emulator));
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  EXPECT_TRUE(pty.WaitForOutput("\xc2\xa2\x1b[6n", 2000));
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
  Pty pty(25, 80, Emulating(Answering::Latin1Emulator));  // each byte a glyph
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  EXPECT_TRUE(pty.WaitForOutput("\x1b[11m", 2000)) << "the font straight";
  const std::string frame = ShadeGlyphAsSent(*host, pty);
  EXPECT_NE(frame.find("\xb0\xb0\xb0\xb0"), std::string::npos);
  EXPECT_EQ(frame.find("\xe2\x96\x91"), std::string::npos);
  host->Bell();
  host->Restore("");
  const std::string all = pty.SettledOutput();
  EXPECT_NE(all.find("\x1b]R"), std::string::npos) << "the console's palette reset";
  // The 8-bit mode draws every control but NUL, BS, LF, FF, CR, SO, SI and Esc as a glyph:
  // the bell and the end's CAN are written outside it. (The frame's glyphs are all 0xB0.)
  bool eightBit = false;
  int controls = 0;
  for (size_t at = 0; at < all.size(); ++at) {
    if (all.compare(at, 5, "\x1b[11m") == 0) eightBit = true;
    if (all.compare(at, 5, "\x1b[10m") == 0) eightBit = false;
    const auto byte = uint8_t(all[at]);
    if (byte == 0x07 || byte == 0x18) {
      ++controls;
      EXPECT_FALSE(eightBit) << "control " << int(byte) << " at byte " << at << " of "
                             << all.size();
    }
  }
  EXPECT_EQ(controls, 2) << "the bell and the end's CAN";
  EXPECT_FALSE(eightBit) << "the 8-bit mode left at the end";
}

// Screen content that holds Esc and the 8-bit CSI, on the console's 8-bit path: neither goes
// out raw, or the next cell's "c" would reset the terminal.
TEST(TerminalGlyphs, LinuxConsoleNeverGetsContentAsAControl) {
  const ScopedVariable term("TERM", "linux");
  Pty pty(25, 80, Emulating(Answering::Latin1Emulator));
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  ASSERT_TRUE(pty.WaitForOutput("\x1b[11m", 2000));
  Cells cells{};
  const uint8_t content[] = {27, 'c', 155, 'c'};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[size_t(i)] = content[size_t(i / 2) % 4];
    cells[size_t(i + 1)] = 7;
  }
  const size_t from = pty.SettledOutput().size();
  host->Present(cells, screen::StartupPalette());
  host::Key key;
  host->PollKey(key, 300);
  const std::string frame = pty.SettledOutput().substr(from);
  EXPECT_NE(frame.find("\xfe"
                       "c"
                       "\xfe"
                       "c"),
            std::string::npos)
      << "look-alikes stand in";
  EXPECT_EQ(frame.find("\x1b"
                       "c"),
            std::string::npos);
  EXPECT_EQ(frame.find('\x9b'), std::string::npos);
  host->Restore("");
}

// Any other terminal that is not UTF-8 is refused with one line, after it is put back: an
// ISO 8859 terminal (luit, GNU screen in the C locale) shows the glyph's two bytes as two.
TEST(TerminalGlyphs, Iso8859TerminalIsRefused) {
  Pty pty(25, 80, Emulating(Answering::Latin1Emulator));
  ExpectRefused(pty,
                "kov0793: cannot use the terminal: it does not show UTF-8 (a test glyph took 2 "
                "columns): set it to UTF-8\n");
  VtermPeer peer;
  peer.Feed(pty.SettledOutput());
  EXPECT_FALSE(peer.AltScreen);
  EXPECT_TRUE(peer.CursorVisible);
}

// What a user types before the terminal's answer, however much it looks like a report, is
// kept for the program; the probe is not misled by it, nor by reports no probe asked for.
struct TypedAhead {
  const char* Name;
  std::string Bytes;
  std::vector<host::Key> Keys;
};

void PrintTo(const TypedAhead& c, std::ostream* os) {
  *os << c.Name;
}

const TypedAhead TypedAheadCases[] = {
    {"a letter", "q", {host::CharKey('q')}},
    {"Alt+F3", "\x1b[1;3R", {host::ExtendedKey(screen::keys::F3)}},
    {"Ctrl+F3 and a letter",
     "\x1b[1;5Rq",
     {host::ExtendedKey(screen::keys::F3), host::CharKey('q')}},
    {"a report of another row", "\x1b[12;40R", {}},
    {"a report of the probe's row and a column past any int", "\x1b[2;2147483648R", {}},
    {"a report of the probe's row at a wide column", "\x1b[2;1R\x1b[2;80R", {}},
};

class TerminalProbe : public ::testing::TestWithParam<TypedAhead> {};

TEST_P(TerminalProbe, KeepsTypedKeysAndTakesOnlyItsOwnAnswer) {
  Pty pty(25, 80, Emulating(Answering::Utf8Emulator));
  pty.Type(GetParam().Bytes);
  ::testing::internal::CaptureStderr();
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(host) << "refused";
  std::vector<host::Key> keys;
  host::Key key;
  while (host->PollKey(key, 200)) keys.push_back(key);
  EXPECT_EQ(keys, GetParam().Keys);
  // It answered the probe's status report, so frames wait for their answers.
  Cells cells{};
  host->Present(cells, screen::StartupPalette());
  host->PollKey(key, 100);
  EXPECT_TRUE(pty.WaitForOutput("\x1b[?2026l\x1b[5n", 2000));
  host->Restore("");
  EXPECT_EQ(pty.Output().find("\xe2\x96\x91"), std::string::npos) << "no old probe";
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalProbe, ::testing::ValuesIn(TypedAheadCases),
                         test_support::RowName());

}  // namespace
}  // namespace terminal_test
