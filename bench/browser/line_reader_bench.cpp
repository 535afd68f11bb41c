// Reading a text file the way the viewer loads it: up to 200 lines, then close.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "browser/line_reader.h"

namespace {

// A file in a fresh temporary directory, removed with it.
class TempFile {
 public:
  TempFile() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kov-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Dir_ = pattern;
  }
  ~TempFile() { std::filesystem::remove_all(Dir_); }
  std::string Path() const { return (Dir_ / "KOV-0793.NFO").string(); }

 private:
  std::filesystem::path Dir_;
};

void LoadWhole(const std::string& path, benchmark::State& state) {
  browser::TextLine line;
  for (auto _ : state) {
    if (browser::OpenTextFile(path) != 0) state.SkipWithError("open failed");
    int count = 0;
    bool atEnd = false;
    while (browser::TextFileAtEnd(atEnd) == 0 && !atEnd && count < 200) {
      browser::ReadTextLine(line);
      ++count;
    }
    browser::CloseTextFile();
    benchmark::DoNotOptimize(count);
  }
}

// One line of 50 MB: everything past its 80th character is skipped.
void FiftyMegabyteLine(benchmark::State& state) {
  TempFile file;
  {
    std::ofstream out(file.Path(), std::ios::binary);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 50; ++i) out << chunk;
    out << "\r\n";
  }
  LoadWhole(file.Path(), state);
  state.SetBytesProcessed(state.iterations() * (50LL << 20));
}
BENCHMARK(FiftyMegabyteLine)->Unit(benchmark::kMillisecond);

// A pack text at its limit: 200 lines of 79 characters.
void TwoHundredLines(benchmark::State& state) {
  TempFile file;
  {
    std::ofstream out(file.Path(), std::ios::binary);
    for (int i = 0; i < 200; ++i) out << std::string(79, 'a' + i % 26) << "\r\n";
  }
  LoadWhole(file.Path(), state);
}
BENCHMARK(TwoHundredLines)->Unit(benchmark::kMicrosecond);

}  // namespace
