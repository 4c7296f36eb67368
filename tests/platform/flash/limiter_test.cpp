// limiter_test.cpp - the reduced-flash filter on random colours at any
// pace, with and without a caption over part of the screen: what it
// presents breaks no rule, an analyser that counts steps (restarting at
// every reversal) counts on its background what ours counts, and captions
// stay readable but for a few frames; and an entry's transitions come a
// third of a second apart, where the input asks for more. The filter on the whole show is
// tested with the recorder's runs (tests/apps/record).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "filter_watch.h"

namespace {

TEST(ReducedFlashing, HoldsForAnyColoursAtAnyPace) {
  // Random whole-screen colours held 1 to 6 frames, with a caption over part
  // of it for a third of the time, in a light red, a grey, a dark grey and a
  // light blue; the same watch as for the show.
  const vga::Rgb captions[] = {{63, 21, 21}, {42, 42, 42}, {8, 8, 8}, {21, 21, 63}};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % below;
  };
  for (const vga::Rgb& caption_colour : captions) {
    SCOPED_TRACE(testing::Message() << "caption " << int{caption_colour.r} << "," << int{caption_colour.g} << ","
                                    << int{caption_colour.b});
    FilterWatch watch;
    watch.unreadable_allowed = true;
    vga::Screen screen;
    screen.counts[0] = vga::kFrameBytes;
    std::uint32_t hold = 0;
    for (std::int64_t frame = 0; frame < 3000; ++frame) {
      if (hold-- == 0) {
        hold = next(6);
        screen.palette[0] = {static_cast<std::uint8_t>(next(64)), static_cast<std::uint8_t>(next(64)),
                             static_cast<std::uint8_t>(next(64))};
      }
      if (frame == 1000 || frame == 2000) {
        const std::uint32_t caption = frame == 1000 ? 400 : 0;
        screen.counts[0] = vga::kFrameBytes - caption;
        screen.counts[12] = caption;
        for (std::uint32_t p = 0; p < vga::kFrameBytes; ++p) screen.pixels[p] = p < caption ? 12 : 0;
        screen.palette[12] = caption_colour;
        ++screen.pixel_version;
      }
      watch.frame(frame, core::frame_start(frame), screen);
    }
    EXPECT_GT(watch.faithful.summary().hazardous, 30);
    EXPECT_EQ(watch.presented.summary().strict, 0) << watch.presented.summary().line();
    EXPECT_EQ(watch.step_disagreements, 0);
    EXPECT_EQ(watch.caption_frames, 1000);
    // A caption that comes while a random background is on its way the
    // other side of it may wait a few frames: the background may turn only
    // in a whole transition, the other way from its last and a third of a
    // second after it. The show's own captions never wait (above).
    EXPECT_LE(watch.unreadable, 3);
  }
}

}  // namespace

namespace {

// The presented background's counted transitions: the least time between
// two, in frames.
struct Gaps {
  std::int64_t least = 1 << 30;
  int transitions = 0;
};

template <class Colour>
Gaps gaps_of(Colour&& colour_at) {
  flash::Limiter limiter;
  flash::Track track;
  vga::Screen screen;
  screen.counts[0] = vga::kFrameBytes;
  Gaps gaps;
  std::int64_t last = -1;
  for (std::int64_t frame = 0; frame < 2000; ++frame) {
    screen.palette[0] = colour_at(frame);
    if (track.update(flash::sample_of_level(limiter.step(frame, screen)[0])).any()) {
      ++gaps.transitions;
      if (last >= 0) gaps.least = std::min(gaps.least, frame - last);
      last = frame;
    }
  }
  return gaps;
}

TEST(ReducedFlashing, ATransitionComesAThirdOfASecondAfterTheLast) {
  std::uint32_t seed = 777;
  const auto random_colour = [&seed](std::int64_t) {
    seed = seed * 1664525u + 1013904223u;
    return vga::Rgb{static_cast<std::uint8_t>((seed >> 8) & 63), static_cast<std::uint8_t>((seed >> 14) & 63),
                    static_cast<std::uint8_t>((seed >> 20) & 63)};
  };
  // Bursts of black and white every frame between half seconds of black:
  // each burst wants a jump up and one down as soon as they may come.
  const auto bursts = [](std::int64_t frame) {
    const bool burst = frame % 105 >= 35;
    return burst && frame % 2 == 0 ? vga::Rgb{63, 63, 63} : vga::Rgb{0, 0, 0};
  };
  const struct {
    const char* name;
    Gaps gaps;
    bool spacing_holds_them;
  } cases[] = {{"random colours every frame", gaps_of(random_colour), false}, {"bursts", gaps_of(bursts), true}};
  // A third of a second of the frame clock (125875/1796 a second), whatever
  // the filter's own constants say.
  const std::int64_t third = (125875 + 3 * 1796 - 1) / (3 * 1796);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_GT(c.gaps.transitions, 1);
    EXPECT_GE(c.gaps.least, third);
    // In bursts the spacing is what holds them apart: with less of it they
    // would come sooner.
    if (c.spacing_holds_them) {
      EXPECT_GT(c.gaps.transitions, 20);
      EXPECT_LE(c.gaps.least, third + 2);
    }
  }
}

}  // namespace
