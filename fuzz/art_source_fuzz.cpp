// Any bytes as an art source, read as the cruncher reads a group's own: ArtError, naming the
// file and line, is the only way to refuse one, and the pictures taken fit the grid: at most
// 25 rows, each written from its first cell on (only a row's end is left untouched), with
// foregrounds 0-15 and backgrounds 0-7, or left open.
#include <cstdlib>
#include <string>
#include <string_view>

#include "cruncher/art_source.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<cruncher::ArtImage> images;
  try {
    images =
        cruncher::ParseArt(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.art");
  } catch (const cruncher::ArtError& error) {
    Check(std::string_view(error.what()).starts_with("fuzz.art:"));
    return 0;
  }
  for (const cruncher::ArtImage& image : images) {
    Check(image.Art.Rows.size() <= size_t(cruncher::Rows));
    Check(image.Length >= 0 && image.Length <= 65535);
    Check(!image.Label().empty());
    for (const cruncher::CellRow& row : image.Art.Rows) {
      bool untouched = false;
      for (const cruncher::Cell& cell : row) {
        if (!cell.Written) {
          untouched = true;
          continue;
        }
        Check(!untouched);
        Check(cell.Fore == cruncher::AnyColour || (cell.Fore >= 0 && cell.Fore <= 15));
        Check(cell.Back == cruncher::AnyColour || (cell.Back >= 0 && cell.Back <= 7));
      }
    }
  }
  return 0;
}
