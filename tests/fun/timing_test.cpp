// The frame clock and the waits, on the virtual clock where they are exact:
// boundaries every 800 * 449 / 25.175 MHz, retrace returning at the first
// boundary after the call, Delay lasting exactly its milliseconds.
#include <gtest/gtest.h>

#include "fun.h"
#include "crt.h"
#include "virtual/virtual_machine.h"

namespace {

using core::kFramePeriod;
using core::kTicksPerMs;
using core::Ticks;
// Wide enough for any product of two times: the reference for the frame
// clock's split arithmetic.
__extension__ typedef __int128 Wide;

TEST(FrameClock, PeriodIsTheModesRefresh) {
  // 14.268123 ms, 70.086 Hz.
  EXPECT_EQ(kFramePeriod * 25'175, 800LL * 449 * kTicksPerMs);
  EXPECT_EQ(core::ticks_to_microseconds(kFramePeriod), 14'268);
  EXPECT_EQ(core::ticks_to_microseconds(core::frame_start(0)), 1'100);
}

TEST(FrameClock, FramesBoundariesAndNanosecondsAgreeAtAnyTime) {
  // Up to a hundred years on: past the 106 days at which a product of
  // frames and nanoseconds would overflow 64 bits.
  constexpr std::int64_t kDay = 86'400LL * core::kTicksPerSecond;
  for (const Ticks t : {Ticks{0}, Ticks{1}, core::kFrameStartDelay - 1, core::kFrameStartDelay,
                              core::frame_start(7) + 3, 106 * kDay + 12'345, 107 * kDay, 36'500 * kDay + 1}) {
    SCOPED_TRACE(t);
    const std::int64_t k = core::latest_frame_begun(t);
    if (k >= 0) {
      EXPECT_LE(core::frame_start(k), t);
    } else {
      EXPECT_LT(t, core::frame_start(0));
    }
    EXPECT_GT(core::frame_start(k + 1), t);
    const Ticks next = core::next_boundary_after(t);
    EXPECT_GT(next, t);
    EXPECT_LE(next - t, kFramePeriod);
    EXPECT_EQ(next % kFramePeriod, 0);
    // A tick is 100,000 / 1,007 ns: to nanoseconds rounded up, back exactly.
    const core::Nanoseconds ns = core::ticks_to_ns(t);
    EXPECT_EQ(core::ns_to_ticks(ns), t);
    EXPECT_GE(static_cast<Wide>(ns) * 1007, static_cast<Wide>(t) * 100'000);
    EXPECT_LT(static_cast<Wide>(ns - 1) * 1007, static_cast<Wide>(t) * 100'000);
    EXPECT_EQ(core::ticks_to_microseconds(t),
              static_cast<std::int64_t>((static_cast<Wide>(t) * 1000 + kTicksPerMs / 2) / kTicksPerMs));
  }
  EXPECT_EQ(core::ticks_to_ns(kFramePeriod * 1007), 14'368'000'000LL) << "1,007 frames are 14.368 s";
}

// Runs `body` on a fresh virtual machine from time `start` and returns how
// long it took. The program goes on from a key's time: it waits for one
// typed at `start`.
Ticks elapsed(Ticks start, void (*body)()) {
  virt::VirtualMachine machine({.script = {{start, virt::ScriptedInput::Kind::key, {13, 0x1C}}}});
  Ticks took = -1;
  machine.run([&] {
    host::keyboard_read();
    body();
    took = machine.now() - start;
  });
  return took;
}

struct WaitCase {
  const char* name;
  Ticks start;
  void (*body)();
  Ticks expected;
};

TEST(Waits, TakeTheirExactTime) {
  const Ticks T = kFramePeriod;
  const WaitCase cases[] = {
      {"retrace at a boundary waits a whole frame", 0, [] { retrace(); }, T},
      {"two retraces in a row are one frame apart", 0, [] { retrace(); retrace(); }, 2 * T},
      {"retrace just after a boundary waits almost a frame", T + 1, [] { retrace(); }, T - 1},
      {"retrace just before a boundary waits for it", 2 * T - 1, [] { retrace(); }, 1},
      {"set_pal, Delay(70), retrace: five frames", T, [] { set_pal(0, 1, 1, 1); Delay(70); retrace(); }, 5 * T},
      {"set_pal, Delay(60), retrace: five frames", T, [] { set_pal(0, 1, 1, 1); Delay(60); retrace(); }, 5 * T},
      {"Delay(16) and retrace: two frames", T, [] { set_pal(0, 1, 1, 1); Delay(16); retrace(); }, 2 * T},
      {"Delay(17) and retrace: two frames", T, [] { set_pal(0, 1, 1, 1); Delay(17); retrace(); }, 2 * T},
      {"Delay(18) and retrace: two frames", T, [] { set_pal(0, 1, 1, 1); Delay(18); retrace(); }, 2 * T},
      {"Delay(0) returns at once", 12345, [] { Delay(0); }, 0},
      {"Delay(3000) is 3000 ms", 12345, [] { Delay(3000); }, 3000 * kTicksPerMs},
      {"Delay(65535) is 65535 ms", 0, [] { Delay(65535); }, 65535 * kTicksPerMs},
      {"set_pal and clr_gfx take no time", 7, [] { set_pal(0, 63, 63, 63); clr_gfx(); mode(19); }, 0},
  };
  for (const WaitCase& c : cases) EXPECT_EQ(elapsed(c.start, c.body), c.expected) << c.name;
}

// A frame shows the adapter as it stands 1.1 ms after its boundary.
class FrameLog : public virt::FrameSink {
 public:
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    starts.push_back(info.start);
    entry0.push_back(screen.palette[0]);
  }
  std::vector<Ticks> starts;
  std::vector<vga::Rgb> entry0;
};

TEST(Frames, AChangeRightAfterRetraceShowsInTheNextFrame) {
  FrameLog log;
  virt::VirtualMachine machine({}, &log);
  machine.run([] {
    mode(19);
    retrace();               // boundary 1
    set_pal(0, 63, 0, 0);    // shown by frame 1
    retrace();               // boundary 2
    set_pal(0, 0, 63, 0);    // frame 2
    Delay(3000);             // no retrace: still renewed every frame
    set_pal(0, 0, 0, 63);
    retrace();
  });
  machine.advance_to(machine.now() + kFramePeriod);
  ASSERT_GE(log.entry0.size(), 3u);
  EXPECT_EQ(log.entry0[0], (vga::Rgb{0, 0, 0}));
  EXPECT_EQ(log.entry0[1], (vga::Rgb{63, 0, 0}));
  EXPECT_EQ(log.entry0[2], (vga::Rgb{0, 63, 0}));
  // 3,000 ms of the delay are frames of green, one after another.
  const auto green_frames = std::count(log.entry0.begin(), log.entry0.end(), vga::Rgb{0, 63, 0});
  EXPECT_EQ(green_frames, 211);  // frames 2..212 begin by 2T + 3000 ms
  EXPECT_EQ(log.entry0.back(), (vga::Rgb{0, 0, 63}));
  for (std::size_t k = 0; k < log.starts.size(); ++k) EXPECT_EQ(log.starts[k], core::frame_start(k));
}

}  // namespace
