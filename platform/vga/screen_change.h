// screen_change.h - whether the picture changed: a screen's pixel version
// and palette are all it takes to tell, without comparing pixels; and the
// copy that moves the pixels only when their version changed (during the
// flashes only the palette does).
//
//   core::ScreenStamp drawn;
//   if (drawn.differs(screen)) { draw(screen); drawn.take(screen); }
//   core::copy_screen(from, to);      // palette always, pixels when changed
#pragma once

#include <cstdint>

#include "adapter.h"

namespace vga {

class ScreenStamp {
 public:
  // Whether `screen` shows anything other than the screen taken last (true
  // when none was taken).
  bool differs(const vga::Screen& screen) const { return pixels_differ(screen) || screen.palette != palette_; }
  bool pixels_differ(const vga::Screen& screen) const { return !taken_ || screen.pixel_version != pixel_version_; }
  void take(const vga::Screen& screen) {
    taken_ = true;
    pixel_version_ = screen.pixel_version;
    palette_ = screen.palette;
  }
  // The next screen differs, whatever it shows.
  void forget() { taken_ = false; }

 private:
  bool taken_ = false;
  std::uint64_t pixel_version_ = 0;
  vga::Palette palette_{};
};

// Copies `from` into `to`: the palette always, the pixels and their counts
// only when their version differs.
inline void copy_screen(const vga::Screen& from, vga::Screen& to) {
  to.palette = from.palette;
  if (to.pixel_version != from.pixel_version) {
    to.pixels = from.pixels;
    to.counts = from.counts;
    to.pixel_version = from.pixel_version;
  }
}

}  // namespace vga
