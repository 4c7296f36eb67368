// icon_main.cpp - nomwyck2_icon, run while building: draws the program's
// icons from the show's own title frame. It plays the show on the virtual
// host, keeps the frame where the title has faded in fully, takes the
// character cells that are lit, sets them side by side and enlarges them by
// whole numbers (each pixel 6:5 taller than wide where the size allows, as
// on the monitor), their lit part centred on the frame's background. The
// result is a sharp square palette PNG in the show's colours, or, for a
// FILE.inc, the same pixels as a C++ array of red, green, blue and alpha
// bytes that a program compiles in (nomwyck2's window icon). One run draws
// every size asked for: the desktop's, the web page's and the window's.
//
//   nomwyck2_icon 48 hicolor/48x48/apps/nomwyck2.png 192 web/nomwyck2-192.png
//   nomwyck2_icon 64 generated/window_icon.inc   # kWindowIconSize, kWindowIconPixels
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "nomwyck2.h"
#include "png/screen_png.h"
#include "virtual/virtual_machine.h"

namespace {

// Keeps the first frame in which the title (palette entry 1) is at its brightest.
class TitleFrame : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo&, const vga::Screen& screen) override {
    if (screen.counts[1] == 0) return;
    const vga::Rgb& c = screen.palette[1];
    const int brightness = c.r + c.g + c.b;
    if (brightness > best_) {
      best_ = brightness;
      screen_ = screen;
    }
  }
  bool found() const { return best_ > 0; }
  const vga::Screen& screen() const { return screen_; }

 private:
  int best_ = 0;
  vga::Screen screen_{};
};

bool cell_is_lit(const vga::Screen& screen, int row, int column) {
  for (int y = 0; y < vga::kCellSize; ++y) {
    for (int x = 0; x < vga::kCellSize; ++x) {
      const int at = (row * vga::kCellSize + y) * vga::kWidth + column * vga::kCellSize + x;
      if (screen.pixels[at] != 0) return true;
    }
  }
  return false;
}

struct Cell {
  int row, column;
};

// The lit cells, in reading order, enlarged and centred in a size x size
// square: the factors are those that fit the cells, and what is centred is
// the lit part of them, so that the font's blank columns and rows at the
// cells' edges do not push the title off the middle.
std::vector<std::uint8_t> draw_icon(const vga::Screen& screen, const std::vector<Cell>& cells, int size) {
  const int across = static_cast<int>(cells.size()) * vga::kCellSize;
  const auto strip = [&](int x, int y) {  // the cells side by side, 'across' x kCellSize pixels
    const Cell& cell = cells[x / vga::kCellSize];
    return screen.pixels[(cell.row * vga::kCellSize + y) * vga::kWidth + cell.column * vga::kCellSize +
                         x % vga::kCellSize];
  };
  int lit_left = across, lit_right = 0, lit_top = vga::kCellSize, lit_bottom = 0;  // right and bottom exclusive
  for (int y = 0; y < vga::kCellSize; ++y) {
    for (int x = 0; x < across; ++x) {
      if (strip(x, y) == 0) continue;
      lit_left = std::min(lit_left, x);
      lit_right = std::max(lit_right, x + 1);
      lit_top = std::min(lit_top, y);
      lit_bottom = std::max(lit_bottom, y + 1);
    }
  }
  const int scale_x = size / across;
  const int scale_y = std::max(1, std::min(size / vga::kCellSize, static_cast<int>(std::lround(scale_x * 1.2))));
  const int left = (size - (lit_right - lit_left) * scale_x) / 2;
  const int top = (size - (lit_bottom - lit_top) * scale_y) / 2;
  std::vector<std::uint8_t> icon(static_cast<std::size_t>(size) * size, 0);
  for (int y = 0; y < (lit_bottom - lit_top) * scale_y; ++y) {
    for (int x = 0; x < (lit_right - lit_left) * scale_x; ++x) {
      icon[static_cast<std::size_t>(top + y) * size + left + x] = strip(lit_left + x / scale_x, lit_top + y / scale_y);
    }
  }
  return icon;
}

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The icon as C++: its size and its pixels, 4 bytes each, opaque.
std::optional<std::string> write_icon_source(std::FILE* out, int size, const std::vector<std::uint8_t>& pixels,
                                             const vga::Palette& palette) {
  std::fprintf(out,
               "// Written by nomwyck2_icon (apps/icon/): the title icon, %d x %d pixels of red, green, blue and\n"
               "// alpha, row after row.\n"
               "constexpr int kWindowIconSize = %d;\n"
               "constexpr unsigned char kWindowIconPixels[] = {\n",
               size, size, size);
  for (std::size_t k = 0; k < pixels.size(); ++k) {
    const vga::Rgb8 c = vga::to_rgb8(palette[pixels[k]]);
    std::fprintf(out, "%d,%d,%d,255,%s", c.r, c.g, c.b, k % 8 == 7 ? "\n" : "");
  }
  std::fprintf(out, "};\n");
  if (std::ferror(out) != 0) return std::string(std::strerror(errno));
  return std::nullopt;
}

// Written beside its destination and renamed, so a failed build leaves no icon that looks whole.
std::optional<std::string> write_icon(const std::string& path, int size, const std::vector<std::uint8_t>& pixels,
                                      const vga::Palette& palette) {
  const std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return path + ": " + std::strerror(errno);
  auto failed = ends_with(path, ".inc") ? write_icon_source(out, size, pixels, palette)
                                        : write_indexed_png(out, size, size, pixels.data(), palette);
  if (std::fclose(out) != 0 && !failed) failed = std::strerror(errno);
  if (!failed && std::rename(temporary.c_str(), path.c_str()) != 0) failed = std::strerror(errno);
  if (failed) {
    std::remove(temporary.c_str());
    return path + ": " + *failed;
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc % 2 == 0) {
    std::fprintf(stderr, "usage: nomwyck2_icon SIZE FILE.png|FILE.inc [SIZE FILE.png|FILE.inc ...]\n");
    return 2;
  }
  TitleFrame title;
  virt::VirtualMachine machine({.standard_output = [](std::string_view) {}}, &title);
  machine.run(nomwyck2_program);
  if (!title.found()) {
    std::fprintf(stderr, "nomwyck2_icon: the show drew no title\n");
    return 1;
  }
  const vga::Screen& screen = title.screen();
  std::vector<Cell> cells;
  for (int row = 0; row < vga::kGridRows; ++row) {
    for (int column = 0; column < vga::kGridColumns; ++column) {
      if (cell_is_lit(screen, row, column)) cells.push_back({row, column});
    }
  }
  for (int k = 2; k < argc; k += 2) {
    if (!ends_with(argv[k], ".png") && !ends_with(argv[k], ".inc")) {
      std::fprintf(stderr, "nomwyck2_icon: '%s' is neither a FILE.png nor a FILE.inc\n", argv[k]);
      return 2;
    }
  }
  for (int k = 1; k + 1 < argc; k += 2) {
    const std::string_view size_text = argv[k];
    int size = 0;
    const auto [end, ec] = std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (ec != std::errc() || end != size_text.data() + size_text.size() ||
        size < static_cast<int>(cells.size()) * vga::kCellSize || size > 1024) {
      std::fprintf(stderr, "nomwyck2_icon: '%s' is not a size from %zu to 1024 pixels\n", argv[k],
                   cells.size() * vga::kCellSize);
      return 2;
    }
    if (auto failed = write_icon(argv[k + 1], size, draw_icon(screen, cells, size), screen.palette)) {
      std::fprintf(stderr, "nomwyck2_icon: %s\n", failed->c_str());
      return 1;
    }
  }
  return 0;
}
