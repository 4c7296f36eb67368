// title_icon.cpp - draws the web page's icons from the show's title: runs
// the show on the virtual host to the first frame in which the title has
// faded fully in, takes the lit part of that picture and writes it, scaled
// sharp (nearest neighbour by a whole factor) and centred on a square of the
// picture's background, as a PNG for each size asked for.
//
//   nomwyck2_title_icon OUT_DIR 192 512   # OUT_DIR/nomwyck2-192.png, nomwyck2-512.png
//
// The web build runs it under node during the build.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nomwyck2.h"
#include "stored_png.h"
#include "virtual_machine.h"

namespace {

// The title's picture: the frame buffer and palette of the first frame in
// which palette entry 1, the title's colour, is full white.
class TitleCatcher final : public vga::FrameSink {
 public:
  void frame(const vga::FrameInfo&, const vga::Screen& screen) override {
    const vga::Rgb& title = screen.palette[1];
    if (!title_ && title.r == 63 && title.g == 63 && title.b == 63) title_ = screen;
  }
  const std::optional<vga::Screen>& title() const { return title_; }

 private:
  std::optional<vga::Screen> title_;
};

stored_png::Rgb rgb_of(const vga::Screen& screen, std::uint8_t index) {
  const vga::Rgb& c = screen.palette[index];
  return {vga::level_to_8bit(c.r), vga::level_to_8bit(c.g), vga::level_to_8bit(c.b)};
}

struct Box {
  int left = vga::kWidth, top = vga::kHeight, right = 0, bottom = 0;  // right and bottom exclusive
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// Where the picture shows anything but its background colour.
std::optional<Box> lit_box(const vga::Screen& screen) {
  const stored_png::Rgb background = rgb_of(screen, 0);
  Box box;
  for (int y = 0; y < vga::kHeight; ++y) {
    for (int x = 0; x < vga::kWidth; ++x) {
      if (rgb_of(screen, screen.pixels[y * vga::kWidth + x]) == background) continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  if (box.right == 0) return std::nullopt;
  return box;
}

// The icon of `size` pixels square: the lit part of the picture scaled by
// the largest whole factor that leaves a margin of an eighth on each side.
std::optional<stored_png::Image> draw_icon(const vga::Screen& screen, const Box& lit, int size) {
  const int room = size - size / 4;
  const int factor = std::min(room / lit.width(), room / lit.height());
  if (factor < 1) return std::nullopt;
  stored_png::Image icon{.width = size, .height = size, .palette = {rgb_of(screen, 0)}, .indices = {}};
  icon.indices.assign(static_cast<std::size_t>(size) * size, 0);
  std::map<stored_png::Rgb, std::uint8_t> index_of{{icon.palette[0], 0}};
  const int left = (size - lit.width() * factor) / 2;
  const int top = (size - lit.height() * factor) / 2;
  for (int y = 0; y < lit.height() * factor; ++y) {
    for (int x = 0; x < lit.width() * factor; ++x) {
      const std::uint8_t source = screen.pixels[(lit.top + y / factor) * vga::kWidth + lit.left + x / factor];
      const stored_png::Rgb colour = rgb_of(screen, source);
      auto [it, added] = index_of.try_emplace(colour, static_cast<std::uint8_t>(icon.palette.size()));
      if (added) icon.palette.push_back(colour);
      icon.indices[static_cast<std::size_t>(top + y) * size + left + x] = it->second;
    }
  }
  return icon;
}

// Writes `bytes` to `path` through a temporary file, so that a file at
// `path` is always a whole one.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string temporary = path + ".part";
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) {
    std::perror(temporary.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(temporary.c_str());
    std::remove(temporary.c_str());
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::perror(path.c_str());
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT_DIR SIZE...\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int k = 2; k < argc; ++k) {
    char* end = nullptr;
    const long size = std::strtol(argv[k], &end, 10);
    if (end == argv[k] || *end != '\0' || size < 16 || size > 4096) {
      std::fprintf(stderr, "%s: bad icon size '%s' (16 to 4096 pixels)\n", argv[0], argv[k]);
      return 2;
    }
    sizes.push_back(static_cast<int>(size));
  }

  TitleCatcher catcher;
  // With no keys to give, the virtual host ends the end screen with Enter.
  vga::VirtualMachine machine({.standard_output = [](std::string_view) {}}, &catcher);
  machine.run(nomwyck2_program);
  const std::optional<Box> lit = catcher.title() ? lit_box(*catcher.title()) : std::nullopt;
  if (!lit) {
    std::fprintf(stderr, "%s: the show never showed its title in white\n", argv[0]);
    return 1;
  }
  for (const int size : sizes) {
    const std::optional<stored_png::Image> icon = draw_icon(*catcher.title(), *lit, size);
    if (!icon) {
      std::fprintf(stderr, "%s: the title (%d x %d pixels) does not fit an icon of %d pixels\n", argv[0],
                   lit->width(), lit->height(), size);
      return 1;
    }
    const std::string path = std::string(argv[1]) + "/nomwyck2-" + std::to_string(size) + ".png";
    if (!write_file(path, stored_png::encode(*icon))) return 1;
  }
  return 0;
}
