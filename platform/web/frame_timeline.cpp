// frame_timeline.cpp - the published screens and their RGBA picture.
#include "frame_timeline.h"

#include <cstring>

namespace web {

void FrameTimeline::publish(vga::VirtualTime at, const vga::Adapter& adapter) {
  if (const Published* last = latest()) {
    bool same = false;
    adapter.inspect([&](const vga::Screen& screen) {
      same = screen.pixel_version == last->screen.pixel_version && screen.palette == last->screen.palette;
    });
    // Publishing an unchanged screen would use up a slot and raise the serial, making Picture
    // redraw for nothing.
    if (same) return;
  }
  // Wraps from slot 7 to 0, so the eighth change after an entry overwrites it, along with whatever
  // a pointer from at() or latest() still refers to.
  const int slot = (newest_ + 1) % kKept;
  Published& entry = ring_[slot];
  // Cheap when only the palette changed: the pixels of one adapter's
  // version are always the same.
  adapter.copy_screen(entry.screen);
  entry.since = at;
  entry.serial = ++serial_;
  newest_ = slot;
  if (count_ < kKept) ++count_;
}

const Published* FrameTimeline::latest() const { return newest_ < 0 ? nullptr : &ring_[newest_]; }

const Published* FrameTimeline::at(vga::VirtualTime frame_start) const {
  if (newest_ < 0) return nullptr;
  const Published* oldest = nullptr;
  for (int back = 0; back < count_; ++back) {
    // Adding kKept keeps the index from going negative: newest_ 1 and back 3 give slot 6.
    const Published& entry = ring_[(newest_ - back + kKept) % kKept];
    if (entry.since < frame_start) return &entry;
    oldest = &entry;
  }
  return oldest;
}

bool Picture::update(const Published& shown) {
  // Published serials start at 1, so a serial_ of 0 forces a draw.
  if (shown.serial == serial_) return false;
  std::array<std::uint32_t, 256> colour;
  for (int index = 0; index < 256; ++index) {
    const vga::Rgb& level = shown.screen.palette[index];
    const std::uint8_t bytes[4] = {vga::level_to_8bit(level.r), vga::level_to_8bit(level.g),
                                   vga::level_to_8bit(level.b), 255};
    // Copying the bytes keeps R, G, B, 255 in memory order on either endianness.
    std::memcpy(&colour[index], bytes, sizeof bytes);
  }
  for (int k = 0; k < vga::kFrameBytes; ++k) pixels_[k] = colour[shown.screen.pixels[k]];
  serial_ = shown.serial;
  return true;
}

}  // namespace web
