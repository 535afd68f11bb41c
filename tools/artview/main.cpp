// kov0793-artview OUTDIR
// Writes every embedded picture as a PNG, decoded onto a cleared screen and drawn by the
// cell renderer, so the art can be looked at as it will be shown.

#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "assets/assets.h"
#include "host/picture/png_file.h"
#include "host/picture/renderer.h"
#include "pc/text_mode.h"
#include "screen/uncrunch.h"

namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

Cells ClearedScreen() {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[i] = 32;
    cells[i + 1] = 0x07;
  }
  return cells;
}

// Decodes the image with its top-left cell at column 1 of the row, as the program does.
void Draw(Cells& cells, screen::CrunchedImage image, int row) {
  screen::Uncrunch(image, std::span(cells).subspan(screen::CellOffset(1, row)));
}

// A font-scroller glyph as the band shows it: a blank column, then image columns 1-7.
void DrawBandGlyph(Cells& cells, uint8_t ch, int topRow, int column) {
  Cells glyph{};
  Draw(glyph, assets::GlyphFor(ch), 1);
  for (int r = 0; r < 5; ++r) {
    for (int c = 1; c < 8 && column + c <= screen::Columns; ++c) {
      const int to = screen::CellOffset(column + c, topRow + r);
      const int from = screen::CellOffset(c, r + 1);
      cells[to] = glyph[from];
      cells[to + 1] = glyph[from + 1];
    }
  }
}

void DrawBandText(Cells& cells, std::string_view text, int topRow) {
  for (size_t i = 0; i < text.size() && i < 10; ++i) {
    DrawBandGlyph(cells, static_cast<uint8_t>(text[i]), topRow, 1 + static_cast<int>(i) * 8);
  }
}

void Save(const std::filesystem::path& dir, const std::string& name, const Cells& cells) {
  std::vector<uint8_t> pixels(host::ImageBytes);
  host::RenderCells(cells, screen::StartupPalette(), host::VgaFont, true, host::Image(pixels));
  host::WritePng((dir / (name + ".png")).string(), pixels, host::ImageWidth, host::ImageHeight);
  std::cout << (dir / (name + ".png")).string() << "\n";
}

}  // namespace

namespace {

// What --help prints.
constexpr std::string_view Usage = R"(usage: kov0793-artview OUTDIR

Writes every picture built into the program as a PNG into OUTDIR, drawn by the cell renderer
as the program shows it.
)";

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "kov0793-artview", Usage)) return 0;
  if (argc != 2) {
    std::cerr << "usage: kov0793-artview OUTDIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  try {
    std::filesystem::create_directories(dir);
    const auto single = [&](const std::string& name, screen::CrunchedImage image) {
      Cells cells = ClearedScreen();
      Draw(cells, image, 1);
      Save(dir, name, cells);
    };
    single("device_menu", assets::DeviceMenuScreen);
    single("file_menu", assets::FileMenuScreen);
    single("viewer_frame", assets::ViewerFrame);
    for (size_t n = 0; n < assets::LogoAnimation.size(); ++n) {
      Cells cells = ClearedScreen();
      Draw(cells, assets::LogoAnimation[n], 3);
      Save(dir, "logo_" + std::to_string(n), cells);
    }

    // Every glyph as the band shows it, ten to a band, three bands to a sheet.
    std::vector<uint8_t> glyphs;
    for (int ch = 0; ch < 256; ++ch) {
      if (!assets::GlyphFor(static_cast<uint8_t>(ch)).empty())
        glyphs.push_back(static_cast<uint8_t>(ch));
    }
    for (size_t sheet = 0; sheet * 30 < glyphs.size(); ++sheet) {
      Cells cells{};
      for (size_t i = sheet * 30; i < glyphs.size() && i < sheet * 30 + 30; ++i) {
        const int band = static_cast<int>(i % 30) / 10;
        DrawBandGlyph(cells, glyphs[i], 2 + band * 8, 1 + static_cast<int>(i % 10) * 8);
      }
      Save(dir, "glyphs_" + std::to_string(sheet + 1), cells);
    }

    // The intro's second phase as it looks after the slide: the band and the logo below it.
    Cells intro{};
    DrawBandText(intro, "the KOV pa", 3);
    Draw(intro, assets::LogoAnimation[0], 9);
    Save(dir, "intro", intro);
  } catch (const std::exception& e) {
    std::cerr << "kov0793-artview: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
