// picture_file.cpp - PNG pictures through libpng, under a new name.
#include "picture_file.h"

#include "png/screen_png.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace window {
namespace {

constexpr int kMostPictures = 9999;

std::string errno_text(int error) { return std::strerror(error); }

// Writes the PNG to `path`, a new file; returns what went wrong, if anything.
std::string write_picture(const vga::Screen& screen, const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno_text(errno);
  std::FILE* out = ::fdopen(fd, "wb");
  if (out == nullptr) {
    const int error = errno;
    ::close(fd);
    return errno_text(error);
  }
  const std::optional<std::string> failed = write_screen_png(out, screen);
  const bool flushed = std::fflush(out) == 0 && ::fsync(fd) == 0;
  const int flush_error = errno;
  const bool closed = std::fclose(out) == 0;
  if (failed) return *failed;
  if (!flushed) return errno_text(flush_error);
  if (!closed) return errno_text(errno);
  return {};
}

}  // namespace

SavedPicture save_picture(const vga::Screen& screen, const std::string& folder, const std::string& prefix) {
  const std::string in = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  const auto numbered = [&prefix](int n) {
    char number[16];
    std::snprintf(number, sizeof number, "-%03d.png", n);
    return prefix + number;
  };
  for (int n = 1; n <= kMostPictures; ++n) {
    const std::string name = numbered(n);
    const std::string path = in + name;
    // Claim the name first (an empty file is plainly not a picture), write
    // beside it, and put the complete file in its place.
    const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0) {
      if (errno == EEXIST) continue;
      return {path, "cannot create " + path + ": " + errno_text(errno)};
    }
    ::close(claim);
    const std::string partial = in + "." + name + ".part";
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
  return {{}, "cannot save the picture: " + numbered(1) + " to " + numbered(kMostPictures) + " all exist in " +
                  (folder.empty() ? std::string(".") : folder)};
}

}  // namespace window
