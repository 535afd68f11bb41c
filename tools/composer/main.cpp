// composer SCORE MODULE: writes the ProTracker module a text score describes.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "app/about.h"
#include "mod_file.h"
#include "score.h"

namespace {

// What --help prints.
constexpr std::string_view Usage = R"(usage: composer SCORE MODULE

Writes the ProTracker module that the text score SCORE describes (its samples as synthesis
recipes, its patterns as tracker rows, its order list) to MODULE. tools/composer/score.h
describes the score's form.
)";

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "composer", Usage)) return 0;
  if (argc != 3) {
    std::cerr << "usage: composer SCORE MODULE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "composer: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> module;
  try {
    module = composer::BuildModule(composer::ParseScore(text.str()));
  } catch (const composer::ScoreError& error) {
    std::cerr << argv[1] << ":" << error.Line() << ": " << error.Message() << "\n";
    return 1;
  }
  // Written beside the target and renamed, so a failed run never leaves half a module.
  std::string temporary = std::string(argv[2]) + ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(module.data()),
            static_cast<std::streamsize>(module.size()));
  out.close();
  if (!out || std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << "composer: cannot write " << argv[2] << "\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
