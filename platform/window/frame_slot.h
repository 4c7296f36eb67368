// frame_slot.h - the most recent frame, handed from the thread that samples
// the adapter at each frame start to the thread that presents: the
// presenter always takes the newest frame and skips any it had no time for.
//
//   window::FrameSlot slot;
//   slot.publish(k, screen);                      // sampling thread
//   std::int64_t shown = -1; vga::Screen picture;
//   if (slot.take_newer(shown, picture)) draw(picture);  // presenting thread
#pragma once

#include <cstdint>
#include <mutex>

#include "adapter.h"

namespace window {

class FrameSlot {
 public:
  void publish(std::int64_t frame, const vga::Screen& screen) {
    std::lock_guard lock(mutex_);
    copy(screen, latest_);
    frame_ = frame;
  }

  // Copies the newest frame into `out` if it is newer than `frame`, and
  // sets `frame` to its number.
  bool take_newer(std::int64_t& frame, vga::Screen& out) const {
    std::lock_guard lock(mutex_);
    if (frame_ <= frame) return false;
    copy(latest_, out);
    frame = frame_;
    return true;
  }

 private:
  // The pixels only when they changed: most frames change the palette alone.
  static void copy(const vga::Screen& from, vga::Screen& to) {
    to.palette = from.palette;
    if (to.pixel_version != from.pixel_version) {
      to.pixels = from.pixels;
      to.counts = from.counts;
      to.pixel_version = from.pixel_version;
    }
  }

  mutable std::mutex mutex_;
  vga::Screen latest_;
  std::int64_t frame_ = -1;
};

}  // namespace window
