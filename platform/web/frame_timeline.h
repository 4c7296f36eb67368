// frame_timeline.h - what each frame of the web page shows.
//
// The program changes the adapter only between its waits, so the screen it
// leaves when a wait begins holds until that wait ends. The web host
// publishes the screen at the start of every wait, stamped with the
// program's time; the frame that begins at time s shows the newest screen
// published strictly before s (a change made exactly at a frame's start is
// seen from the next frame on, as on the virtual host). The program may run
// a little ahead of the page's clock, so a few recent screens are kept.
//
//   web::FrameTimeline timeline;
//   timeline.publish(program_time, machine.adapter());   // at each wait
//   const web::Published* shown = timeline.at(vga::frame_start(k));
//
//   web::Picture picture;                                 // RGBA for a canvas
//   if (shown && picture.update(*shown)) upload(picture.rgba());
#pragma once

#include <array>
#include <cstdint>

#include "adapter.h"
#include "virtual_machine.h"

namespace web {

struct Published {
  vga::VirtualTime since = 0;  // the program time it was published at
  std::uint64_t serial = 0;    // 1, 2, ...: one more for every published change
  vga::Screen screen;
};

class FrameTimeline {
 public:
  static constexpr int kKept = 8;

  // Publishes the adapter's screen at program time `at` (never earlier than
  // the last), unless it is the one published last.
  void publish(vga::VirtualTime at, const vga::Adapter& adapter);

  // The screen the frame beginning at `frame_start` shows; the oldest kept
  // if every kept one is newer, nullptr before the first publish.
  const Published* at(vga::VirtualTime frame_start) const;

  const Published* latest() const;

 private:
  std::array<Published, kKept> ring_{};
  int count_ = 0;
  int newest_ = -1;
  std::uint64_t serial_ = 0;
};

// A published screen as 320 x 200 RGBA pixels (bytes R, G, B, 255 in
// memory order), the form a canvas takes.
class Picture {
 public:
  // Redraws from `shown` unless it is the screen already drawn; returns
  // whether anything changed.
  bool update(const Published& shown);
  const std::uint8_t* rgba() const { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }
  std::uint64_t serial() const { return serial_; }
  // Draws again on the next update, whatever it shows (for a new timeline).
  void forget() { serial_ = 0; }

 private:
  std::array<std::uint32_t, vga::kFrameBytes> pixels_{};
  std::uint64_t serial_ = 0;
};

}  // namespace web
