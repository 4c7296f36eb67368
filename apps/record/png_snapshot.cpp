// png_snapshot.cpp - PNG snapshots through libpng.
#include "png_snapshot.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "png/screen_png.h"

// The lower bound of 0 gives a time before any frame has begun the first frame.
std::int64_t frame_on_screen_at(core::Ticks at) { return std::max<std::int64_t>(0, core::latest_frame_begun(at)); }

// The frame number is settled here, before the run. `out` is borrowed: it is not closed here and
// must stay open until its frame has been written.
void SnapshotTaker::add(core::Ticks at, std::FILE* out, std::string shown_path) {
  pending_.push_back({frame_on_screen_at(at), at, out, std::move(shown_path), false});
}

void SnapshotTaker::frame(const virt::FrameInfo& info, const vga::Screen& screen) {
  last_start_ = info.start;
  for (Pending& snap : pending_) {
    // The loop goes on after a match, since several snapshots may want the same frame.
    if (snap.taken || snap.frame != info.number) continue;
    // Marked before the error check, so a snapshot skipped after an earlier failure is not also
    // reported by unreached().
    snap.taken = true;
    if (error_) continue;
    if (auto failed = write_screen_png(snap.out, screen)) {
      error_ = "cannot write " + snap.shown_path + ": " + *failed;
    } else if (std::fflush(snap.out) != 0) {
      // Out of the buffer now, so that a full disk stops the capture here.
      error_ = "cannot write " + snap.shown_path + ": " + std::strerror(errno);
    }
  }
}

std::optional<std::string> SnapshotTaker::finish() const { return error_; }

std::string snapshot_past_the_end(core::Ticks at, const std::string& shown_path, core::Ticks last_start) {
  // Whole milliseconds, rounded down: a last frame at 67,325,900 microseconds is reported as 67325
  // ms.
  const std::int64_t end_ms = core::ticks_to_microseconds(last_start) / 1000;
  return "--snapshot " + std::to_string(at / core::kTicksPerMs) + ":" + shown_path + ": the recording ends at " +
         std::to_string(end_ms) + " ms (with --tail, it can be made longer)";
}

// Reports the first untaken snapshot in the order of add(), not of time.
std::optional<std::string> SnapshotTaker::unreached() const {
  for (const Pending& snap : pending_) {
    if (!snap.taken) return snapshot_past_the_end(snap.at, snap.shown_path, last_start_);
  }
  return std::nullopt;
}
