// The hand-over of frames from the sampling thread to the presenting
// thread: the presenter sees whole frames, never one made of two, and
// frames only move forward. Labelled `threads`, so that it also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "frame_slot.h"

namespace {

// Frame k: pixels all k % 256 from frame k on when k is even (pixels change
// every other frame), palette entry 0 holding k's low bits.
vga::Screen frame(std::int64_t k) {
  vga::Screen s;
  const auto pixel_frame = k - k % 2;
  s.pixels.fill(static_cast<std::uint8_t>(pixel_frame % 256));
  s.pixel_version = static_cast<std::uint64_t>(pixel_frame);
  s.palette[0] = {static_cast<std::uint8_t>(k % 64), static_cast<std::uint8_t>(k / 64 % 64), 0};
  return s;
}

TEST(FrameSlot, ThePresenterTakesWholeFramesInOrder) {
  constexpr std::int64_t kFrames = 4000;
  window::FrameSlot slot;
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    for (std::int64_t k = 0; k < kFrames; ++k) slot.publish(k, frame(k));
    done.store(true);
  });
  std::int64_t taken = -1, last = -1, takes = 0, torn = 0;
  vga::Screen picture;
  while (!done.load() || taken < kFrames - 1) {
    if (!slot.take_newer(taken, picture)) continue;
    ++takes;
    EXPECT_GT(taken, last);
    last = taken;
    const vga::Screen expected = frame(taken);
    if (picture.palette[0] != expected.palette[0] || picture.pixel_version != expected.pixel_version ||
        picture.pixels.front() != expected.pixels.front() || picture.pixels.back() != expected.pixels.back()) {
      ++torn;
    }
  }
  sampler.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(taken, kFrames - 1);
  EXPECT_GT(takes, 0);
  EXPECT_FALSE(slot.take_newer(taken, picture));
}

}  // namespace
