// kov0793-site-files OUTDIR [TEXT_FILE...]
// kov0793-site-files --icons OUTDIR: the desktop's icons, the same logo in the hicolor theme's
// layout (OUTDIR/NxN/apps/kov0793.png, and scalable/apps/kov0793.svg drawn dot by dot).
// The web site's own files beside the program: the logo drawn by the cell renderer as the
// icons (favicon.png, apple-touch-icon.png, icon-192.png, icon-512.png) and as the link
// preview (preview.png); the intro's two scroll texts as prose (intro.txt); and each text
// file given, code page 437, as UTF-8 (NAME.txt), for reading without the program.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "assets/assets.h"
#include "host/picture/cp437.h"
#include "host/picture/png_file.h"
#include "host/picture/renderer.h"
#include "pc/text_mode.h"
#include "screen/uncrunch.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgba;
};

// The logo's first frame as the intro draws it, rendered, cut to the dots it lights.
Picture Logo() {
  std::array<uint8_t, screen::ScreenBytes> cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = 0x07;
  }
  screen::Uncrunch(assets::LogoAnimation[0], std::span(cells).subspan(screen::CellOffset(1, 1)));
  std::vector<uint8_t> pixels(host::ImageBytes);
  host::RenderCells(cells, screen::StartupPalette(), host::VgaFont, true, host::Image(pixels));
  int left = host::ImageWidth, right = 0, top = host::ImageHeight, bottom = 0;
  for (int y = 0; y < host::ImageHeight; ++y) {
    for (int x = 0; x < host::ImageWidth; ++x) {
      const uint8_t* p = &pixels[(size_t(y) * host::ImageWidth + x) * 4];
      if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (right <= left) throw std::runtime_error("the logo draws no dot");
  Picture logo{right - left, bottom - top, {}};
  for (int y = top; y < bottom; ++y) {
    const auto row = pixels.begin() + (ptrdiff_t(y) * host::ImageWidth + left) * 4;
    logo.Rgba.insert(logo.Rgba.end(), row, row + ptrdiff_t(logo.Width) * 4);
  }
  return logo;
}

// The logo centred on black, as large as fits with a margin; each dot of the picture the
// average of a 4 x 4 grid of samples, so a small icon stays smooth.
Picture OnBlack(const Picture& logo, int width, int height, double marginShare) {
  Picture out{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
  const double scale = std::min(width * (1 - 2 * marginShare) / logo.Width,
                                height * (1 - 2 * marginShare) / logo.Height);
  const double left = (width - logo.Width * scale) / 2;
  const double top = (height - logo.Height * scale) / 2;
  constexpr int Samples = 4;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::array<int, 3> sum{};
      for (int sy = 0; sy < Samples; ++sy) {
        for (int sx = 0; sx < Samples; ++sx) {
          const double lx = (x + (sx + 0.5) / Samples - left) / scale;
          const double ly = (y + (sy + 0.5) / Samples - top) / scale;
          if (lx < 0 || ly < 0 || lx >= logo.Width || ly >= logo.Height) continue;
          const uint8_t* p = &logo.Rgba[(size_t(ly) * logo.Width + size_t(lx)) * 4];
          for (int c = 0; c < 3; ++c) sum[c] += p[c];
        }
      }
      uint8_t* q = &out.Rgba[(size_t(y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) q[c] = uint8_t(sum[c] / (Samples * Samples));
      q[3] = 255;
    }
  }
  return out;
}

void Save(const fs::path& path, const Picture& picture) {
  host::WritePng(path.string(), picture.Rgba, picture.Width, picture.Height);
}

// The logo's dots as an SVG on a square of black: one rectangle for each run of a colour
// along a row, so it scales as crisply as the cells it came from.
std::string Svg(const Picture& logo) {
  const int side = std::max(logo.Width, logo.Height) * 9 / 8;
  const int left = (side - logo.Width) / 2, top = (side - logo.Height) / 2;
  const std::string size = std::to_string(side);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" +
                    size + "\" viewBox=\"0 0 " + size + " " + size +
                    "\" shape-rendering=\"crispEdges\">\n<rect width=\"" + std::to_string(side) +
                    "\" height=\"" + std::to_string(side) + "\" fill=\"#000\"/>\n";
  for (int y = 0; y < logo.Height; ++y) {
    for (int x = 0; x < logo.Width;) {
      const uint8_t* p = &logo.Rgba[(size_t(y) * logo.Width + x) * 4];
      int end = x + 1;
      while (end < logo.Width &&
             std::equal(p, p + 3, &logo.Rgba[(size_t(y) * logo.Width + end) * 4])) {
        ++end;
      }
      if (p[0] || p[1] || p[2]) {
        char rect[96];
        std::snprintf(
            rect, sizeof rect,
            "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n",
            left + x, top + y, end - x, p[0], p[1], p[2]);
        svg += rect;
      }
      x = end;
    }
  }
  return svg + "</svg>\n";
}

// A scroll text's lines run on into one another; its blanks at the ends only pad its window.
std::string Prose(const assets::ScrollText& text) {
  std::string all;
  for (std::string_view line : text) all += line;
  const size_t first = all.find_first_not_of(' ');
  const size_t last = all.find_last_not_of(' ');
  return first == std::string::npos ? "" : all.substr(first, last - first + 1);
}

// Code page 437 to UTF-8 through the program's table; line ends and tabs stay what they are,
// and DOS's end-of-file mark ends the text.
std::string Utf8Text(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto code = uint8_t(c);
    if (code == 0x1A) break;
    if (code == '\r') continue;
    if (code == '\n' || code == '\t') {
      text += char(code);
    } else {
      text += host::Cp437ToUtf8(code);
    }
  }
  return text;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

void WriteIcons(const fs::path& dir, const Picture& logo) {
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const fs::path apps = dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    fs::create_directories(apps);
    Save(apps / "kov0793.png", OnBlack(logo, size, size, size < 48 ? 0.0 : 0.06));
  }
  fs::create_directories(dir / "scalable/apps");
  WriteText(dir / "scalable/apps/kov0793.svg", Svg(logo));
}

}  // namespace

namespace {

// What --help prints.
constexpr std::string_view Usage = R"(usage: kov0793-site-files OUTDIR [TEXT_FILE...]
       kov0793-site-files --icons OUTDIR

Writes the web site's own files into OUTDIR: the logo as icons, favicon and link preview,
the intro's scroll texts as intro.txt, and each TEXT_FILE (code page 437) as UTF-8. With
--icons, the desktop's icons in the hicolor theme's layout.
)";

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "kov0793-site-files", Usage))
    return 0;
  if (argc < 2 || (std::string_view(argv[1]) == "--icons" && argc != 3)) {
    std::cerr << "usage: kov0793-site-files OUTDIR [TEXT_FILE...]\n"
                 "       kov0793-site-files --icons OUTDIR\n";
    return 2;
  }
  try {
    if (std::string_view(argv[1]) == "--icons") {
      WriteIcons(argv[2], Logo());
      return 0;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    const Picture logo = Logo();
    Save(dir / "favicon.png", OnBlack(logo, 32, 32, 0.02));
    Save(dir / "apple-touch-icon.png", OnBlack(logo, 180, 180, 0.08));
    Save(dir / "icon-192.png", OnBlack(logo, 192, 192, 0.08));
    // Room for the mask a launcher may cut an icon to.
    Save(dir / "icon-512.png", OnBlack(logo, 512, 512, 0.12));
    Save(dir / "preview.png", OnBlack(logo, 1200, 630, 0.1));
    WriteText(dir / "intro.txt", "The intro's scroll texts.\n\nThe colour scroller:\n" +
                                     Prose(assets::ColourScrollText) + "\n\nThe big scroller:\n" +
                                     Prose(assets::FontScrollText) + "\n");
    for (int i = 2; i < argc; ++i) {
      const fs::path source = argv[i];
      std::ifstream in(source, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + source.string());
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      WriteText(dir / (source.filename().string() + ".txt"), Utf8Text(bytes));
    }
  } catch (const std::exception& error) {
    std::cerr << "kov0793-site-files: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
