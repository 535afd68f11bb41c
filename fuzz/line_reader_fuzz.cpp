// Any bytes as a text file, read as the viewer reads it: at most 80 characters a line, no
// carriage return or Ctrl-Z kept, and the read always comes to an end.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "browser/line_reader.h"

namespace {

const std::string& FixturePath() {
  static const std::string path = [] {
    char name[] = "/tmp/kov-line-reader-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = FixturePath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();

  if (browser::OpenTextFile(path) != 0) std::abort();
  size_t lines = 0;
  for (;;) {
    bool atEnd = false;
    if (browser::TextFileAtEnd(atEnd) != 0) std::abort();
    if (atEnd) break;
    browser::TextLine line;
    if (browser::ReadTextLine(line) != 0) std::abort();
    if (line.Length > browser::MaxLineLength) std::abort();
    for (char c : line.View()) {
      if (c == '\r' || c == 26) std::abort();
    }
    // Every line but an empty one at a line end uses up at least one byte of the file.
    if (++lines > size + 1) std::abort();
  }
  if (browser::CloseTextFile() != 0) std::abort();
  return 0;
}
