// png_file.cpp - reads a PNG with libpng's sequential reader; libpng
// reports errors by longjmp, so everything it owns is freed on both paths.
#include "png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

void keep_message(png_structp png, png_const_charp message) {
  *static_cast<std::string*>(png_get_error_ptr(png)) = message;
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

// Everything that outlives a longjmp out of libpng lives in the caller's
// frame, made before its setjmp, so that no destructor is skipped.
struct Buffers {
  std::vector<png_byte> rgb;
  std::vector<png_bytep> rows;
};

void decode(png_structp png, png_infop info, std::FILE* in, Buffers& buffers, PngPicture& picture) {
  png_init_io(png, in);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  png_uint_32 x = 0, y = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &x, &y, &unit) != 0) {
    picture.x_per_unit = x;
    picture.y_per_unit = y;
    picture.unit = unit;
  }
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  buffers.rgb.resize(static_cast<std::size_t>(width) * height * 3);
  buffers.rows.resize(height);
  for (png_uint_32 r = 0; r < height; ++r) buffers.rows[r] = buffers.rgb.data() + static_cast<std::size_t>(r) * width * 3;
  png_read_image(png, buffers.rows.data());
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::size_t k = 0; k < picture.pixels.size(); ++k) {
    picture.pixels[k] = {buffers.rgb[3 * k], buffers.rgb[3 * k + 1], buffers.rgb[3 * k + 2]};
  }
}

}  // namespace

PngPicture read_png(const std::string& path) {
  PngPicture picture;
  const std::unique_ptr<std::FILE, FileCloser> in(std::fopen(path.c_str(), "rb"));
  if (!in) {
    picture.error = path + ": " + std::strerror(errno);
    return picture;
  }
  std::string message;
  Buffers buffers;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &message, keep_message, ignore_warning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    decode(png, info, in.get(), buffers, picture);
    png_destroy_read_struct(&png, &info, nullptr);
    return picture;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  PngPicture failed;
  failed.error = path + ": " + message;
  return failed;
}
