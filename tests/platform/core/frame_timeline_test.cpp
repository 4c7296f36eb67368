// The frame timeline and the presenters' walk along it: a frame shows what
// was published before it began; a presenter takes, at any moment, exactly
// the frame that has most recently begun, waits for one the program is
// still drawing, and sees whole screens while the program publishes on
// another thread. Labelled `threads`, so that it also runs under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/frame_follower.h"
#include "core/frame_timeline.h"
#include "vga/adapter.h"

namespace {

using core::Ticks;

TEST(FrameTimeline, AFrameShowsWhatWasPublishedBeforeItBegan) {
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  vga::Screen shown;
  EXPECT_FALSE(timeline.frame(0, shown));

  adapter.dac_write(0, 63, 0, 0);
  timeline.publish(0, adapter);
  adapter.dac_write(0, 0, 63, 0);
  timeline.publish(core::frame_start(1), adapter);  // exactly at frame 1's start
  adapter.dac_write(0, 0, 63, 0);
  timeline.publish(core::frame_start(1) + 5, adapter);  // no change: nothing new

  ASSERT_TRUE(timeline.frame(0, shown));
  EXPECT_EQ(shown.palette[0], (vga::Rgb{63, 0, 0}));
  ASSERT_TRUE(timeline.frame(1, shown));
  EXPECT_EQ(shown.palette[0], (vga::Rgb{63, 0, 0})) << "a change at a frame's start shows from the next frame";
  ASSERT_TRUE(timeline.frame(2, shown));
  EXPECT_EQ(shown.palette[0], (vga::Rgb{0, 63, 0}));
  EXPECT_EQ(timeline.published(), 2u);
}

TEST(FrameTimeline, KeepsTheLastFewAndFallsBackToTheOldest) {
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  const int published = core::FrameTimeline::kKept + 3;
  for (int k = 0; k < published; ++k) {
    adapter.dac_write(0, static_cast<std::uint8_t>(k), 0, 0);
    timeline.publish(core::frame_start(10 + k) - 1, adapter);
  }
  vga::Screen shown;
  for (int k = published - core::FrameTimeline::kKept; k < published; ++k) {
    ASSERT_TRUE(timeline.frame(10 + k, shown));
    EXPECT_EQ(shown.palette[0].r, k);
  }
  ASSERT_TRUE(timeline.frame(10, shown));
  EXPECT_EQ(shown.palette[0].r, published - core::FrameTimeline::kKept)
      << "older than every kept screen: the oldest kept";
}

TEST(FrameTimeline, IsSettledAsFarAsTheProgramsWaitReaches) {
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  EXPECT_FALSE(timeline.settled_at(0));
  timeline.publish(100, adapter, 5000);
  EXPECT_TRUE(timeline.settled_at(5000));
  EXPECT_FALSE(timeline.settled_at(5001));
  timeline.publish(5000, adapter, core::kNever);  // waiting for a key
  EXPECT_TRUE(timeline.settled_at(core::frame_start(1'000'000'000)));
}

// A program on a simulated clock: frame boundaries and delays of random
// length, a palette change at the start of every wait and a pixel change
// at every fourth; the screen each frame must show, as the virtual host
// would show it.
struct SimulatedProgram {
  struct Wait {
    Ticks from, until;
  };
  std::vector<Wait> waits;
  std::vector<std::uint8_t> red_of_frame;  // palette entry 0's red, by frame

  explicit SimulatedProgram(std::int64_t frames) {
    std::mt19937 random(7);
    Ticks now = 0;
    while (now < core::frame_start(frames)) {
      const Ticks until = random() % 3 == 0 ? now + static_cast<Ticks>(random() % 40 + 1) * core::kTicksPerMs
                                            : core::next_boundary_after(now);
      waits.push_back({now, until});
      now = until;
    }
    for (std::int64_t k = 0; k < frames; ++k) {
      std::size_t w = 0;
      while (w + 1 < waits.size() && waits[w + 1].from < core::frame_start(k)) ++w;
      red_of_frame.push_back(static_cast<std::uint8_t>(w % 64));
    }
  }

  // Draws the screen of wait `w` and publishes it.
  void publish(std::size_t w, vga::Adapter& adapter, core::FrameTimeline& timeline) const {
    adapter.dac_write(0, static_cast<std::uint8_t>(w % 64), 0, 0);
    if (w % 4 == 0) adapter.fill_words(0, 1, static_cast<std::uint16_t>(w));
    timeline.publish(waits[w].from, adapter, waits[w].until);
  }
};

TEST(FrameFollower, TakesTheFrameBegunAtEachLookAndNoOther) {
  constexpr std::int64_t kFrames = 600;
  const SimulatedProgram program(kFrames);
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  core::FrameFollower frames(timeline);
  std::mt19937 random(11);
  std::size_t next_wait = 0;
  int taken = 0, changes = 0;
  // The presenter looks when a frame is due, late by up to a frame, and
  // now and then at other moments (an event woke it).
  for (Ticks now = 0; now < core::frame_start(kFrames - 1);) {
    // The program has published every wait that began by now.
    while (next_wait < program.waits.size() && program.waits[next_wait].from <= now) {
      program.publish(next_wait++, adapter, timeline);
    }
    const std::int64_t before = frames.frame();
    const bool changed = frames.look(now);
    if (frames.frame() != before) {
      ++taken;
      changes += changed;
      ASSERT_EQ(frames.frame(), core::latest_frame_begun(now)) << "at " << now;
      ASSERT_EQ(frames.screen().palette[0].r, program.red_of_frame[frames.frame()]) << "frame " << frames.frame();
    } else {
      ASSERT_FALSE(changed);
    }
    now = random() % 4 == 0 ? now + static_cast<Ticks>(random() % 30'000)
                            : std::max(now + 1, frames.due()) + static_cast<Ticks>(random() % core::kFramePeriod);
  }
  EXPECT_GT(taken, 300);
  EXPECT_GT(changes, 200);
}

TEST(FrameFollower, WaitsForAFrameTheProgramIsStillDrawing) {
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  core::FrameFollower frames(timeline);
  // The program's wait ended at frame 1's boundary, and it has not yet
  // published what it drew after it.
  adapter.dac_write(0, 10, 0, 0);
  timeline.publish(0, adapter, core::frame_boundary(1));
  ASSERT_TRUE(frames.look(core::frame_start(0)));
  EXPECT_FALSE(frames.look(core::frame_start(1)));
  EXPECT_EQ(frames.due(), core::frame_start(1) + core::FrameFollower::kSettleRetry) << "looked at again shortly";
  adapter.dac_write(0, 20, 0, 0);
  timeline.publish(core::frame_boundary(1), adapter, core::frame_boundary(2));
  ASSERT_TRUE(frames.look(frames.due()));
  EXPECT_EQ(frames.frame(), 1);
  EXPECT_EQ(frames.screen().palette[0].r, 20);

  // A program that stays away past the allowance: the frame shows what there is.
  const Ticks late = core::frame_start(2) + core::FrameFollower::kSettleWait;
  EXPECT_FALSE(frames.look(core::frame_start(2)));
  EXPECT_FALSE(frames.look(late)) << "unchanged";
  EXPECT_EQ(frames.frame(), 2);
  EXPECT_EQ(frames.due(), core::frame_start(3));
}

TEST(FrameFollower, TakesTheProgramsLastScreenFromTheFrameAfterItWasDrawn) {
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  core::FrameFollower frames(timeline);
  EXPECT_FALSE(frames.take_latest()) << "nothing published";
  adapter.dac_write(0, 10, 0, 0);
  timeline.publish(0, adapter, core::frame_boundary(5));
  ASSERT_TRUE(frames.look(core::frame_start(3)));
  // The program's last output came after frame 5 began, then it ended.
  adapter.dac_write(0, 20, 0, 0);
  timeline.publish(core::frame_start(5) + 10, adapter, core::kNever);
  ASSERT_TRUE(frames.take_latest());
  EXPECT_EQ(frames.frame(), 6);
  EXPECT_EQ(frames.screen().palette[0].r, 20);
  EXPECT_FALSE(frames.take_latest()) << "taken already";

  core::FrameFollower later(timeline);
  later.look(core::frame_start(9));
  EXPECT_FALSE(later.take_latest()) << "a frame taken already shows it";
  EXPECT_EQ(later.screen().palette[0].r, 20);
}

TEST(FrameFollower, OnAThreadOfItsOwnWaitsForTheProgramToPublishAndNoLongerThanTheAllowance) {
  using Clock = std::chrono::steady_clock;
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  core::FrameFollower frames(timeline);
  adapter.dac_write(0, 10, 0, 0);
  timeline.publish(0, adapter, core::frame_boundary(1));

  // The program publishes frame 1's screen from its own thread: the wait
  // wakes on it, long before it would give up.
  std::thread program([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    adapter.dac_write(0, 20, 0, 0);
    timeline.publish(core::frame_boundary(1), adapter, core::frame_boundary(2));
  });
  const Clock::time_point asked = Clock::now();
  EXPECT_TRUE(timeline.wait_settled(core::frame_start(1), asked + std::chrono::seconds(20)));
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10)) << "woken by the publish, not by giving up";
  program.join();
  ASSERT_TRUE(frames.take_when_settled(1));
  EXPECT_EQ(frames.screen().palette[0].r, 20);

  // A stalled program: the frame shows what there is, after the allowance.
  const Clock::time_point stalled = Clock::now();
  ASSERT_TRUE(frames.take_when_settled(2));
  EXPECT_GE(Clock::now() - stalled, std::chrono::nanoseconds(core::ticks_to_ns(core::FrameFollower::kSettleWait)));
  EXPECT_EQ(frames.screen().palette[0].r, 20);
}

// Frame k of the threaded test: palette entry 0 holds k's low bits, and
// the pixels change at every even k to k's low byte.
void draw_frame(std::int64_t k, vga::Adapter& adapter) {
  adapter.dac_write(0, static_cast<std::uint8_t>(k % 64), static_cast<std::uint8_t>(k / 64 % 64), 0);
  if (k % 2 == 0) {
    const auto byte = static_cast<std::uint16_t>(k / 2 % 256);
    adapter.fill_words(0, vga::kFrameBytes / 2, static_cast<std::uint16_t>(byte | byte << 8));
  }
}

TEST(FrameTimeline, APresenterOnAnotherThreadSeesWholeScreensInOrder) {
  constexpr std::int64_t kFrames = 3000;
  vga::Adapter adapter;
  core::FrameTimeline timeline;
  std::atomic<std::int64_t> published{-1};
  std::thread program([&] {
    for (std::int64_t k = 0; k < kFrames; ++k) {
      draw_frame(k, adapter);
      timeline.publish(core::frame_boundary(k), adapter, core::frame_boundary(k + 1));
      published.store(k);
    }
  });
  vga::Screen shown;
  std::int64_t last = -1;
  int torn = 0, out_of_order = 0, looks = 0;
  while (last < kFrames - 1) {
    const std::int64_t k = published.load();
    if (k < 0 || !timeline.frame(k, shown)) continue;
    ++looks;
    // Frame k shows what was published at boundary k, or a later screen if
    // the program has gone on meanwhile: never an earlier one.
    const std::int64_t seen = shown.palette[0].r + 64 * shown.palette[0].g;
    if (seen < k) ++out_of_order;
    const auto byte = static_cast<std::uint8_t>((seen - seen % 2) / 2 % 256);
    if (shown.pixels.front() != byte || shown.pixels.back() != byte) ++torn;
    last = k;
  }
  program.join();
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_GT(looks, 0);
}

}  // namespace
