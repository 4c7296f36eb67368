// frame_timeline.h - what each frame shows, for every presenter.
//
// The program changes the adapter only between its waits, so the screen it
// leaves when a wait begins holds until that wait ends. The machine
// publishes the screen at the start of every wait and before a wait for a
// key, stamped with the program's own time (on the frame clock) and with
// the time the wait lasts until; the frame that begins at time s shows the
// newest screen published strictly before s (a change made exactly at a
// frame's start is seen from the next frame on). What a frame shows is
// settled once the program has published up to its start: until then the
// program may still be drawing it.
//
// Thread-safe: the program's thread publishes, any thread asks, and a
// presenter on a thread of its own may wait for a frame to settle. Answers
// are copies, the pixels copied only when their version differs from the
// caller's, so following every frame costs a palette per frame.
//
//   core::FrameTimeline timeline;
//   timeline.publish(now, adapter, deadline);             // program thread
//   vga::Screen shown;
//   if (timeline.frame(k, shown)) present(shown);         // presenter
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "frame_clock.h"
#include "vga/adapter.h"
#include "vga/screen_change.h"

namespace core {

class FrameTimeline {
 public:
  // Published screens kept: a presenter more than this many changes behind
  // the program sees the oldest kept one.
  static constexpr int kKept = 16;

  // Publishes the adapter's screen at program time `at` (never earlier than
  // the last), unless it is the screen published last, and says that it
  // holds until `until` (kNever while a key is awaited).
  void publish(Ticks at, const vga::Adapter& adapter, Ticks until);
  void publish(Ticks at, const vga::Adapter& adapter) { publish(at, adapter, at); }

  // The screen shown by the frame that begins at `start` into `out` (the
  // oldest kept if every kept one is newer); false before the first publish.
  bool screen_at(Ticks start, vga::Screen& out) const;
  bool frame(std::int64_t k, vga::Screen& out) const { return screen_at(frame_start(k), out); }
  // The first frame that shows the screen published last (what the frames
  // show for good once the program has ended); -1 before the first publish.
  std::int64_t first_frame_of_latest() const;

  // Whether the program has published its screen up to time `t`.
  bool settled_at(Ticks t) const;
  // Blocks until it has, or until `give_up`; returns settled_at(t).
  bool wait_settled(Ticks t, std::chrono::steady_clock::time_point give_up) const;
  // How many changed screens have been published.
  std::uint64_t published() const;

  // The program's latest wait: how many it has begun (each publishes, a
  // changed screen or not), when the screen it shows was published, and
  // whether it waits for a key (until kNever), which nothing but a key or
  // the program's end can change.
  struct LatestWait {
    std::uint64_t count = 0;
    Ticks screen_since = 0;
    bool for_a_key = false;
  };
  LatestWait latest_wait() const;

 private:
  struct Entry {
    Ticks since = 0;
    vga::Screen screen;
  };
  mutable std::mutex mutex_;
  mutable std::condition_variable published_more_;  // settled further
  std::array<Entry, kKept> ring_{};
  int count_ = 0;
  int newest_ = -1;
  std::uint64_t published_ = 0;
  std::uint64_t waits_ = 0;
  vga::ScreenStamp published_last_;
  Ticks settled_until_ = -1;
};

}  // namespace core
