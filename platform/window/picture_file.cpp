// picture_file.cpp - PNG pictures through libpng, under a new name.
#include "picture_file.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace window {
namespace {

// pHYs counts pixels per unit: 6 across and 5 down make each pixel 1.2
// times as tall as it is wide.
constexpr png_uint_32 kPixelsPerUnitX = 6;
constexpr png_uint_32 kPixelsPerUnitY = 5;
constexpr int kMostPictures = 9999;

struct PngFailure {
  char message[160];
};

void on_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->message, sizeof failure->message, "%s", message);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so nothing in here has a destructor.
bool write_png(std::FILE* out, const png_color* colours, png_bytep* rows, PngFailure* failure) {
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
  png_set_IHDR(png, info, vga::kWidth, vga::kHeight, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, colours, 256);
  png_set_pHYs(png, info, kPixelsPerUnitX, kPixelsPerUnitY, PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::string errno_text(int error) { return std::strerror(error); }

// Writes the PNG to `path`, a new file; returns what went wrong, if anything.
std::string write_picture(const vga::Screen& screen, const std::string& path) {
  png_color colours[256];
  for (int k = 0; k < 256; ++k) {
    const vga::Rgb c = screen.palette[static_cast<std::size_t>(k)];
    colours[k] = {vga::level_to_8bit(c.r), vga::level_to_8bit(c.g), vga::level_to_8bit(c.b)};
  }
  vga::Pixels pixels = screen.pixels;
  png_bytep rows[vga::kHeight];
  for (int y = 0; y < vga::kHeight; ++y) rows[y] = pixels.data() + y * vga::kWidth;

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    const int error = errno;
    ::close(fd);
    return errno_text(error);
  }
  PngFailure failure{};
  errno = 0;
  const bool encoded = write_png(out, colours, rows, &failure);
  const int write_error = errno;
  const bool flushed = std::fflush(out) == 0 && ::fsync(fd) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(out) == 0;
  if (!encoded) return failure.message[0] != '\0' ? failure.message : errno_text(write_error);
  if (!flushed) return errno_text(flush_error);
  if (!closed) return errno_text(errno);
  return {};
}

}  // namespace

SavedPicture save_picture(const vga::Screen& screen, const std::string& folder) {
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  for (int n = 1; n <= kMostPictures; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "nomwyck2-%03d.png", n);
    const std::string path = prefix + name;
    // Claim the name first (an empty file is plainly not a picture), write
    // beside it, and put the complete file in its place.
    const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0) {
      if (errno == EEXIST) continue;
      return {path, "cannot create " + path + ": " + errno_text(errno)};
    }
    ::close(claim);
    const std::string partial = prefix + "." + name + ".part";
    ::unlink(partial.c_str());
    std::string error = write_picture(screen, partial);
    if (error.empty() && ::rename(partial.c_str(), path.c_str()) != 0) error = errno_text(errno);
    if (!error.empty()) {
      ::unlink(partial.c_str());
      ::unlink(path.c_str());
      return {path, "cannot write " + path + ": " + error};
    }
    return {path, {}};
  }
  return {{}, "cannot save the picture: nomwyck2-001.png to nomwyck2-" + std::to_string(kMostPictures) +
                  ".png all exist in " + (folder.empty() ? std::string(".") : folder)};
}

}  // namespace window
