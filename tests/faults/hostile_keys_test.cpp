// Hostile bytes typed and pasted into the real program on a pseudo-terminal: the sequences
// that crashed the key decoder we used to have (libtermkey), and classes of our own. Sequences
// that are no key of ours change nothing on the device menu or in the viewer; escape-like
// noise may move the viewer but no more; either way the program goes on and ends through
// Exit with code 0 and nothing on standard error.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pc/keys.h"
#include "program_in_pty.h"
#include "support/decoded_keys.h"
#include "support/rows.h"

namespace faults_test {
namespace {

using namespace std::string_literals;

struct Case {
  const char* Name;
  std::vector<std::string> Sequences;
  bool Dropped;  // no key at all; else the keys they make move the viewer at most
};

enum class Delivery { Typed, Pasted };

using test_support::PrintTo;
void PrintTo(Delivery delivery, std::ostream* os) {
  *os << (delivery == Delivery::Typed ? "typed" : "pasted");
}

// Escape-like noise whose keys only scroll the viewer: no break, Enter or Esc among them.
std::vector<std::string> Noise() {
  std::mt19937 random(17);
  const std::string alphabet = "\x1b[O;:0123456789 !$*-<?ABCDHMPZ~^@\x9b\x8f\xc3\xff";
  std::vector<std::string> noise;
  while (noise.size() < 2000) {
    std::string sequence = "\x1b["s.substr(0, 1 + random() % 2);
    for (int length = int(random() % 8); length > 0; --length)
      sequence += alphabet[random() % alphabet.size()];
    // Esc P and Esc ^ start strings, which take the sequences after them along.
    bool harmless = sequence.size() < 2 || (sequence[1] != 'P' && sequence[1] != '^');
    for (const host::Key& key : test_support::KeysDecoded(sequence))
      harmless = harmless && !key.Break && key.Char == 0;
    if (harmless) noise.push_back(sequence);
  }
  return noise;
}

const std::vector<Case> Cases = {
    {"libtermkey crash: Esc [ - 1 A", {"\x1b[-1A"}, true},
    {"libtermkey crash: Esc [ space A", {"\x1b[ A"}, true},
    {"libtermkey crash: 8-bit CSI space A", {"\x9b A"}, true},
    {"libtermkey crash: Esc [ 04::3*D", {"\x1b[04::3*D"}, true},
    {"intermediate bytes", {"\x1b[!p", "\x1b[1*x", "\x1b[2 q", "\x1b[1;2\"p"}, true},
    {"private markers and SGR mouse",
     {"\x1b[?1;2c", "\x1b[>0;1c", "\x1b[<0;10;10M", "\x1b[<0;10;10m", "\x1b[=5u"},
     true},
    {"sub-parameters", {"\x1b[1:5A", "\x1b[38:2:1:2:3m", "\x1b[:A"}, true},
    {"a parameter of 3000 digits", {"\x1b[" + std::string(3000, '9') + "A"}, true},
    {"many parameters", {"\x1b[1;2;3;4;5;6;7;8;9;10;11;12A"}, true},
    {"numbers past any key",
     {"\x1b[99999999999999999999~", "\x1b[27;5;1114112~", "\x1b[1114112u"},
     true},
    {"unknown finals",
     {"\x1b[5y", "\x1b[z", "\x1bOz", "\x1b[[Z",
      "\x9b"
      "5y"},
     true},
    {"broken UTF-8",
     {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf8\x88\x80\x80\x80", "\xff\xfe", "\x80\xbf"},
     true},
    {"C1 controls", {"\x80\x85\x90\x9c\x9d\x9e\x9f", "\x9b?25l", "\x8fz"}, true},
    {"mouse report never asked for", {"\x1b[M"}, true},
    // the terminal's replies and strings, 7-bit and 8-bit: nobody asked for them here
    {"OSC colour replies",
     {"\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1b]10;rgb:ffff/ffff/ffff\a",
      "\x9d"
      "11;rgb:0/0/0\x9c"},
     true},
    {"DECRQSS replies",
     {"\x1bP1$r0;1m\x1b\\", "\x1bP0$r\x1b\\",
      "\x90"
      "1$r2 q\x9c"},
     true},
    {"mode reports", {"\x1b[?2026;2$y", "\x1b[2026;1$y", "\x1b[12$y", "\x1b[?1049;0$y"}, true},
    {"unasked cursor and status reports", {"\x1b[12;40R", "\x1b[2;2R", "\x1b[0n", "\x1b[3n"}, true},
    {"APC, PM and SOS strings",
     {"\x1b_Gi=1;OK\x1b\\", "\x1b^pm\x1b\\", "\x1bXsos\x1b\\",
      "\x9f"
      "a\x9c",
      "\x9e"
      "b\x9c",
      "\x98"
      "c\x9c"},
     true},
    {"strings cancelled and cut",
     {"\x1b]0;title\x18", "\x1bPdata\x1a", "\x1b]2;\xe2\x96\x91\x9c\x1b\\"},
     true},
    {"paste and focus marks", {"\x1b[200~\x1b[201~", "\x1b[I\x1b[O"}, true},
    {"escape-like noise", Noise(), false},
};

bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t name = line.rfind(')');
  return name != std::string::npos && name + 2 < line.size() && line[name + 2] != 'Z';
}

std::string ScreenText(const VtermPeer& peer) {
  std::string text;
  for (int row = 0; row < screen::Rows; ++row) text += peer.RowText(row) + "\n";
  return text;
}

// A clipboard of the sequences, 64 KiB at least.
std::string Pasted(const Case& c) {
  std::string paste;
  while (paste.size() < 64 * 1024)
    for (const std::string& sequence : c.Sequences) paste += sequence;
  return paste;
}

void Deliver(ProgramInPty& program, const Case& c, Delivery delivery) {
  if (delivery == Delivery::Typed) {
    // One key press a write, as a terminal sends them.
    for (const std::string& sequence : c.Sequences) {
      program.Type(sequence);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return;
  }
  // A clipboard of them, 64 KiB at least, in one write.
  program.Type(Pasted(c));
}

class HostileKeys : public ::testing::TestWithParam<std::tuple<Case, Delivery>> {};

TEST_P(HostileKeys, LeaveTheProgramRunningToExit) {
  const auto& [c, delivery] = GetParam();
  // What the bytes make, side by side as they arrive: at most scrolling keys.
  for (const host::Key& key : test_support::KeysDecoded(Pasted(c))) {
    ASSERT_FALSE(key.Break || key.Char != 0)
        << "the table's bytes make a key that leaves the viewer";
    ASSERT_FALSE(c.Dropped) << "the bytes make a key";
  }
  ProgramInPty program;
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.WaitUntilQuiet();
  if (c.Dropped) {
    const std::string menu = ScreenText(program.Screen());
    Deliver(program, c, delivery);
    program.WaitUntilQuiet();
    EXPECT_EQ(ScreenText(program.Screen()), menu) << "the device menu changed";
  }
  program.Type(keys::Enter);  // no sound
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  if (c.Dropped) {
    // Any key ends the intro: these are none.
    Deliver(program, c, delivery);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(ShowsIntro(program.Screen())) << "the intro ended";
  }
  program.Type("x");
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  if (c.Dropped) {
    program.WaitUntilQuiet();
    const std::string menu = ScreenText(program.Screen());
    Deliver(program, c, delivery);
    program.WaitUntilQuiet();
    EXPECT_EQ(ScreenText(program.Screen()), menu) << "the file menu changed";
  }
  program.Type(keys::Enter);
  const auto viewer = [](const VtermPeer& peer) { return ShowsViewerOf(peer, "KOV-0793.NFO"); };
  ASSERT_TRUE(program.WaitForScreen(viewer));
  program.WaitUntilQuiet();
  const std::string page = ScreenText(program.Screen());

  Deliver(program, c, delivery);
  program.WaitUntilQuiet();
  ASSERT_TRUE(Running(program.Pid())) << "the program ended on the bytes";
  EXPECT_TRUE(viewer(program.Screen()));
  if (c.Dropped) {
    EXPECT_EQ(ScreenText(program.Screen()), page) << "the viewer changed";
  }

  program.Type(keys::Esc);
  ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  program.Type(keys::Esc);  // the bar to Exit
  program.WaitUntilQuiet();
  program.Type(keys::Enter);
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status && WIFEXITED(*status)) << "it did not end through Exit";
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(program.Errors(), "");
  EXPECT_EQ(program.Modes(), program.ModesAtStart());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileKeys,
                         ::testing::Combine(::testing::ValuesIn(Cases),
                                            ::testing::Values(Delivery::Typed, Delivery::Pasted)),
                         [](const ::testing::TestParamInfo<std::tuple<Case, Delivery>>& info) {
                           return test_support::TestName(std::get<0>(info.param).Name) +
                                  (std::get<1>(info.param) == Delivery::Typed ? "_typed"
                                                                              : "_pasted");
                         });

}  // namespace
}  // namespace faults_test
