// Any bytes as a text file, read as the viewer reads it, line by line against a plain model of
// the rules: a carriage return ends a line and takes a line feed after it along, at most 80
// characters of a line are kept, Ctrl-Z ends the file. The reader streams through a 64 KiB
// buffer; so that small inputs reach its refills, the first three bytes ask for a run of
// filler (up to 128 KiB of one byte) in front of the rest, which puts the rest's lines, line
// ends and Ctrl-Zs on the buffer's edges.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "browser/line_reader.h"
#include "fixture_file.h"
#include "host/headless/headless.h"
#include "screen/console.h"

namespace {

constexpr char CarriageReturn = 13;
constexpr char LineFeed = 10;
constexpr char CtrlZ = 26;

// The file the input describes: filler count (two bytes, in twos), filler byte, then the rest.
std::string FileOf(std::string_view input) {
  if (input.size() < 3) return std::string(input);
  const size_t filler = (uint8_t(input[0]) | size_t(uint8_t(input[1])) << 8) * 2;
  return std::string(filler, input[2]) + std::string(input.substr(3));
}

std::vector<std::string> ModelLines(std::string_view file) {
  file = file.substr(0, file.find(CtrlZ));
  std::vector<std::string> lines;
  size_t position = 0;
  while (position < file.size()) {
    const size_t end = std::min(file.find(CarriageReturn, position), file.size());
    lines.emplace_back(file.substr(position, std::min<size_t>(end - position, 80)));
    position = end + 1;
    if (position < file.size() && file[position] == LineFeed) ++position;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader takes its files from the console's host.
  static host::HeadlessHost host;
  static const bool started = (screen::StartConsole(host), true);
  (void)started;
  const std::string file = FileOf(std::string_view(reinterpret_cast<const char*>(data), size));
  WriteFixture(file.data(), file.size());

  const std::vector<std::string> expected = ModelLines(file);
  if (browser::OpenTextFile(FixturePath()) != 0) std::abort();
  size_t lines = 0;
  for (;;) {
    bool atEnd = false;
    if (browser::TextFileAtEnd(atEnd) != 0) std::abort();
    if (atEnd) break;
    browser::TextLine line;
    if (browser::ReadTextLine(line) != 0) std::abort();
    if (lines >= expected.size() || line.View() != expected[lines]) std::abort();
    ++lines;
  }
  if (lines != expected.size()) std::abort();
  if (browser::CloseTextFile() != 0) std::abort();
  return 0;
}
