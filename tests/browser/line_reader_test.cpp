#include "browser/line_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "host/files.h"

namespace browser_test {
namespace {

using LineReaderTest = BrowserTest;

struct OpenCase {
  const char* Name;
  // Runs in the test body, when the temporary directory is already current. The case list itself
  // is built before any fixture exists.
  std::function<void()> Prepare;
  const char* FileName;
  uint16_t Code;
};

class OpenFailures : public LineReaderTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailures, GiveTheDosCode) {
  GetParam().Prepare();
  EXPECT_EQ(browser::OpenTextFile(GetParam().FileName), GetParam().Code);
}

// The system gives the same error for a missing file and a missing directory, so the reader has to
// tell them apart itself. A plain blocking open of a fifo for reading would wait for a writer, so
// that case would hang instead of failing.
INSTANTIATE_TEST_SUITE_P(
    Names, OpenFailures,
    ::testing::Values(
        OpenCase{"MissingFile", [] {}, "KOV-0793.NFO", browser::io::FileNotFound},
        OpenCase{"MissingDirectory", [] {}, "nowhere/KOV-0793.NFO", browser::io::PathNotFound},
        OpenCase{"FileAsDirectory", [] { WriteFile("plain", "x"); }, "plain/KOV-0793.NFO",
                 browser::io::PathNotFound},
        OpenCase{"MissingFileInExistingDirectory",
                 [] { std::filesystem::create_directory("texts"); }, "texts/KOV-0793.NFO",
                 browser::io::FileNotFound},
        OpenCase{"Directory", [] { std::filesystem::create_directory("KOV-0793.NFO"); },
                 "KOV-0793.NFO", browser::io::AccessDenied},
        OpenCase{"Fifo", [] { ASSERT_EQ(mkfifo("KOV-0793.NFO", 0600), 0); }, "KOV-0793.NFO",
                 browser::io::AccessDenied},
        OpenCase{"NullDevice", [] { std::filesystem::create_symlink("/dev/null", "KOV-0793.NFO"); },
                 "KOV-0793.NFO", browser::io::AccessDenied}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.Name; });

TEST_F(LineReaderTest, NoFreeDescriptorIsTooManyOpenFiles) {
  WriteFile("KOV-0793.NFO", "text\r\n");
  // The lowest free descriptor becomes the limit, so the next open has none left.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  // The sanitizers check a virtual call (the host's files) through a pipe of their own the
  // first time they see it: it is made once while a descriptor is free.
  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  ASSERT_EQ(browser::CloseTextFile(), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  const uint16_t code = browser::OpenTextFile("KOV-0793.NFO");
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(code, browser::io::TooManyOpenFiles);
}

TEST_F(LineReaderTest, FailedReadIsReadFault) {
  // A regular file by its type whose first read fails: reading address 0 of our own memory.
  std::filesystem::create_symlink("/proc/self/mem", "KOV-0793.NFO");
  // Opening succeeds, since the fault shows only when bytes are fetched. Asking for the end
  // already has to fetch some, so both calls below report it, and closing still works.
  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  bool atEnd = false;
  EXPECT_EQ(browser::TextFileAtEnd(atEnd), browser::io::ReadFault);
  browser::TextLine line;
  EXPECT_EQ(browser::ReadTextLine(line), browser::io::ReadFault);
  EXPECT_EQ(browser::CloseTextFile(), 0);
}

// On Linux this is in kilobytes and is a high-water mark that never falls, so a difference of two
// calls shows only new growth.
long PeakResidentKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST_F(LineReaderTest, FiftyMegabyteLineIsStreamedNotHeld) {
  // "AB", then 50 MB of NUL bytes (a hole, so writing it is free), then a second line.
  constexpr off_t LineBytes = 50 * 1024 * 1024;
  WriteFile("KOV-0793.NFO", "AB");
  std::filesystem::resize_file("KOV-0793.NFO", LineBytes);
  {
    std::ofstream out("KOV-0793.NFO", std::ios::binary | std::ios::app);
    out << "\r\nsecond\r\n";
  }
  const long peakBefore = PeakResidentKb();

  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  bool atEnd = true;
  browser::TextLine line;
  ASSERT_EQ(browser::TextFileAtEnd(atEnd), 0);
  ASSERT_FALSE(atEnd);
  ASSERT_EQ(browser::ReadTextLine(line), 0);
  // A line is cut at 80 characters, here the two letters and 78 NUL bytes.
  EXPECT_EQ(line.View(), "AB" + std::string(78, '\0'));
  // Reading the second line correctly shows that the first call consumed the whole long line and
  // not just the part it kept.
  ASSERT_EQ(browser::ReadTextLine(line), 0);
  EXPECT_EQ(line.View(), "second");
  ASSERT_EQ(browser::TextFileAtEnd(atEnd), 0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(browser::CloseTextFile(), 0);

  // The bound of 8 MB is far below the 50 MB that holding the line would take.
  EXPECT_LT(PeakResidentKb() - peakBefore, 8 * 1024) << "the line was held in memory";
}

// A host whose break request comes while a file is read, at the given check.
class BreakAtCheckHost final : public host::HeadlessHost {
 public:
  explicit BreakAtCheckHost(int breakAtCheck) : BreakAtCheck_(breakAtCheck) {}
  // Counts every check and answers yes from the given one on, so with 3 the first two checks
  // answer no.
  bool BreakWaiting() override { return ++Checks >= BreakAtCheck_; }
  int Checks = 0;

 private:
  int BreakAtCheck_;
};

TEST_F(LineReaderTest, BreakDuringALongLineEndsTheProgramAtTheNextRefill) {
  // One line of 1 MiB, 16 buffers; no carriage return in it.
  WriteFile("KOV-0793.NFO", "AB");
  std::filesystem::resize_file("KOV-0793.NFO", 1 << 20);
  BreakAtCheckHost host(3);
  // Replaces the console that SetUp started, so that break checks reach this host.
  screen::StartConsole(host);
  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  browser::TextLine line;
  std::optional<screen::ProgramEnd> end;
  try {
    browser::ReadTextLine(line);
  } catch (const screen::ProgramEnd& e) {
    end = e;
  }
  ASSERT_TRUE(end) << "the read ran on to the end of the file";
  EXPECT_EQ(end->ExitCode, 255);
  EXPECT_EQ(end->ReportLine, "^C");
  // Exactly three checks mean that the read stopped at the first one to report the break.
  EXPECT_EQ(host.Checks, 3);
}

// Files the host hands out: one text in memory, given a few bytes a read, the reads failing
// from the given one on.
class MemoryFiles final : public host::Files {
 public:
  MemoryFiles(std::string text, int failingRead)
      : Text_(std::move(text)), FailingRead_(failingRead) {}
  host::FileError Open(std::string_view name, int& handle) override {
    if (name != "KOV-0793.NFO") return host::FileError::NoFile;
    handle = 7;
    Opened.push_back(std::string(name));
    return host::FileError::Ok;
  }
  host::FileError Read(int handle, std::span<uint8_t> into, size_t& count) override {
    EXPECT_EQ(handle, 7);
    if (++Reads >= FailingRead_) return host::FileError::ReadFault;
    count = std::min({into.size(), Text_.size() - At_, size_t{3}});
    std::copy_n(Text_.begin() + ptrdiff_t(At_), count, into.begin());
    At_ += count;
    return host::FileError::Ok;
  }
  host::FileError Close(int handle) override {
    Closed.push_back(handle);
    return host::FileError::Ok;
  }
  std::vector<std::string> Opened;
  std::vector<int> Closed;
  int Reads = 0;

 private:
  std::string Text_;
  size_t At_ = 0;
  int FailingRead_;
};

class MemoryFilesHost final : public host::HeadlessHost {
 public:
  explicit MemoryFilesHost(MemoryFiles& files) : Files_(files) {}
  host::Files& FileAccess() override { return Files_; }

 private:
  MemoryFiles& Files_;
};

TEST_F(LineReaderTest, ReadsThroughTheHostsFiles) {
  MemoryFiles files("first\r\nsecond\r", 100);
  MemoryFilesHost host(files);
  screen::StartConsole(host);
  EXPECT_EQ(browser::OpenTextFile("MISSING.NFO"), browser::io::FileNotFound);
  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  browser::TextLine line;
  ASSERT_EQ(browser::ReadTextLine(line), 0);
  EXPECT_EQ(line.View(), "first");
  ASSERT_EQ(browser::ReadTextLine(line), 0);
  EXPECT_EQ(line.View(), "second");
  bool atEnd = false;
  ASSERT_EQ(browser::TextFileAtEnd(atEnd), 0);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(browser::CloseTextFile(), 0);
  EXPECT_EQ(files.Opened, std::vector<std::string>{"KOV-0793.NFO"});
  EXPECT_EQ(files.Closed, std::vector<int>{7});
}

TEST_F(LineReaderTest, AFailedReadIsAReadFaultAndTheFileIsClosedOnReset) {
  MemoryFiles files("first line\r\n", 2);
  MemoryFilesHost host(files);
  screen::StartConsole(host);
  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  browser::TextLine line;
  EXPECT_EQ(browser::ReadTextLine(line), browser::io::ReadFault);
  EXPECT_EQ(files.Reads, 2);
  browser::ZeroLineReaderState();
  EXPECT_EQ(files.Closed, std::vector<int>{7});
}

TEST_F(LineReaderTest, NothingIsReadPastCtrlZ) {
  WriteFile("KOV-0793.NFO", "one\x1atwo\r\nthree\r\n");
  ASSERT_EQ(browser::OpenTextFile("KOV-0793.NFO"), 0);
  browser::TextLine line;
  bool atEnd = false;
  ASSERT_EQ(browser::ReadTextLine(line), 0);
  EXPECT_EQ(line.View(), "one");
  // Asking repeatedly shows that the end is stable: each further read succeeds with an empty line
  // and never reaches the text after the Ctrl-Z.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(browser::TextFileAtEnd(atEnd), 0);
    EXPECT_TRUE(atEnd);
    ASSERT_EQ(browser::ReadTextLine(line), 0);
    EXPECT_EQ(line.View(), "");
  }
  EXPECT_EQ(browser::CloseTextFile(), 0);
}

}  // namespace
}  // namespace browser_test
