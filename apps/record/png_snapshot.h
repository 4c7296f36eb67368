// png_snapshot.h - still pictures of the show: the frame on screen at a
// given virtual time, as a 320x200 palette PNG (indices and palette as the
// adapter holds them, levels widened to 8 bits) whose pHYs chunk gives the
// 5:6 pixel shape of a 4:3 monitor.
//
//   SnapshotTaker snaps;
//   snaps.add(at, file.stream(), "title.png");   // before the run
//   machine's sink -> snaps.frame(...) for every frame ...
//   if (auto failed = snaps.finish()) { ... }     // a write that failed
//   if (auto late = snaps.unreached()) { ... }    // a time the recording never reached
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "virtual/virtual_machine.h"

// The frame on screen at `at`: the last one begun by then (the first one,
// for a time before any has begun).
std::int64_t frame_on_screen_at(core::Ticks at);

// Why a snapshot at `at` is refused from a recording whose last frame
// begins at `last_start`.
std::string snapshot_past_the_end(core::Ticks at, const std::string& shown_path, core::Ticks last_start);

class SnapshotTaker : public virt::FrameSink {
 public:
  void add(core::Ticks at, std::FILE* out, std::string shown_path);
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override;

  // The first snapshot that failed to write.
  std::optional<std::string> finish() const;
  // A snapshot whose time the recording never reached.
  std::optional<std::string> unreached() const;

 private:
  struct Pending {
    std::int64_t frame;
    core::Ticks at;
    std::FILE* out;
    std::string shown_path;
    bool taken;
  };
  std::vector<Pending> pending_;
  core::Ticks last_start_ = 0;
  std::optional<std::string> error_;
};
