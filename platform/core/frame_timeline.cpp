// frame_timeline.cpp - the published screens.
#include "frame_timeline.h"

#include "vga/screen_change.h"

namespace core {

void FrameTimeline::publish(Ticks at, const vga::Adapter& adapter, Ticks until) {
  std::unique_lock lock(mutex_);
  settled_until_ = until;
  // A presenter waiting for the frame to settle looks again; with none
  // waiting this costs next to nothing.
  struct Notify {
    std::unique_lock<std::mutex>& lock;
    std::condition_variable& more;
    ~Notify() {
      lock.unlock();
      more.notify_all();
    }
  } notify{lock, published_more_};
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

std::int64_t FrameTimeline::first_frame_of_latest() const {
  std::lock_guard lock(mutex_);
  if (newest_ < 0) return -1;
  return latest_frame_begun(ring_[newest_].since) + 1;
}

bool FrameTimeline::settled_at(Ticks t) const {
  std::lock_guard lock(mutex_);
  return settled_until_ >= t;
}

bool FrameTimeline::wait_settled(Ticks t, std::chrono::steady_clock::time_point give_up) const {
  std::unique_lock lock(mutex_);
  return published_more_.wait_until(lock, give_up, [&] { return settled_until_ >= t; });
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
