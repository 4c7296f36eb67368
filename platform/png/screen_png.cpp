// screen_png.cpp - the screen as a palette PNG, through libpng.
#include "screen_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <vector>

namespace {

struct PngFailure {
  char message[200];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so nothing here has a destructor.
bool write_png_rows(std::FILE* out, int width, int height, bool vga_pixel_shape, const png_color* palette,
                    png_bytep* rows, PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, on_png_error, on_png_warning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, palette, 256);
  // pHYs counts pixels per unit along each axis: a pixel 5 wide for 6 tall
  // is 6 to a unit across and 5 to a unit down.
  if (vga_pixel_shape) png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Palette indices, one byte a pixel, row after row.
std::optional<std::string> write_png(std::FILE* out, int width, int height, const std::uint8_t* pixels,
                                     const vga::Palette& levels, bool vga_pixel_shape) {
  png_color palette[256];
  for (int index = 0; index < 256; ++index) {
    const vga::Rgb8 c = vga::to_rgb8(levels[index]);
    palette[index] = {c.r, c.g, c.b};
  }
  // libpng only reads the rows; it takes them as non-const.
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * width);
  PngFailure failure{};
  errno = 0;
  if (!write_png_rows(out, width, height, vga_pixel_shape, palette, rows.data(), &failure)) {
    if (errno != 0 && std::ferror(out)) return std::string(std::strerror(errno));
    return failure.message[0] != '\0' ? std::string(failure.message) : std::string("out of memory");
  }
  if (std::ferror(out)) return std::string(std::strerror(errno != 0 ? errno : EIO));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_screen_png(std::FILE* out, const vga::Screen& screen) {
  return write_png(out, vga::kWidth, vga::kHeight, screen.pixels.data(), screen.palette, true);
}

std::optional<std::string> write_indexed_png(std::FILE* out, int width, int height, const std::uint8_t* pixels,
                                             const vga::Palette& palette) {
  return write_png(out, width, height, pixels, palette, false);
}
