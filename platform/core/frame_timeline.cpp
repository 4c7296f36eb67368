// frame_timeline.cpp - the published screens.
#include "frame_timeline.h"

#include "screen_change.h"

namespace core {

void FrameTimeline::publish(Ticks at, const vga::Adapter& adapter, Ticks until) {
  std::lock_guard lock(mutex_);
  settled_until_ = until;
  ++waits_;
  bool same = false;
  adapter.inspect([&](const vga::Screen& screen) { same = !published_last_.differs(screen); });
  if (same) return;
  const int slot = (newest_ + 1) % kKept;
  Entry& entry = ring_[slot];
  adapter.copy_screen(entry.screen);
  published_last_.take(entry.screen);
  entry.since = at;
  newest_ = slot;
  if (count_ < kKept) ++count_;
  ++published_;
}

bool FrameTimeline::screen_at(Ticks start, vga::Screen& out) const {
  std::lock_guard lock(mutex_);
  if (newest_ < 0) return false;
  const Entry* chosen = nullptr;
  for (int back = 0; back < count_; ++back) {
    chosen = &ring_[(newest_ - back + kKept) % kKept];
    if (chosen->since < start) break;
  }
  copy_screen(chosen->screen, out);
  return true;
}

bool FrameTimeline::latest(vga::Screen& out) const {
  std::lock_guard lock(mutex_);
  if (newest_ < 0) return false;
  copy_screen(ring_[newest_].screen, out);
  return true;
}

bool FrameTimeline::settled_at(Ticks t) const {
  std::lock_guard lock(mutex_);
  return settled_until_ >= t;
}

std::uint64_t FrameTimeline::published() const {
  std::lock_guard lock(mutex_);
  return published_;
}

FrameTimeline::LatestWait FrameTimeline::latest_wait() const {
  std::lock_guard lock(mutex_);
  return {waits_, newest_ >= 0 ? ring_[newest_].since : 0, settled_until_ == kNever};
}

}  // namespace core
