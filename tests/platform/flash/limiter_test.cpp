// limiter_test.cpp - the reduced-flash filter on random colours at any
// pace, with and without a caption over part of the screen: what it
// presents breaks no rule, an analyser that counts steps (restarting at
// every reversal) counts on its background what ours counts, and captions
// stay readable but for a few frames. The filter on the whole show is
// tested with the recorder's runs (tests/apps/record).
#include <gtest/gtest.h>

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
