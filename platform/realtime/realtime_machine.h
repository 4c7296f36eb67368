// realtime_machine.h - a machine on the real clock, the base of the hosts a
// person watches (window, terminal). The waits keep the frame clock's
// guarantees on real time: retrace returns at the first boundary after the
// call, a delay n ms after it. Frames are sampled by a ticker thread at each
// frame start (1.1 ms after its boundary), whether or not the program is
// inside a wait, and handed to the host's on_frame.
//
//   class MyHost : public vga::RealtimeMachine {
//     void on_frame(std::int64_t k, const vga::Screen& screen) override;
//   };
//   MyHost pc;
//   pc.start_frames();                 // the ticker thread
//   std::thread show([&] { code = pc.run(nomwyck2_program); });
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "frame_clock.h"
#include "machine.h"

namespace vga {

// Lateness of every wait, for the pacing benchmark.
struct WaitLog {
  std::vector<Nanoseconds> retrace_lateness;
  std::vector<Nanoseconds> delay_lateness;
};

class RealtimeMachine : public Machine {
 public:
  explicit RealtimeMachine(StartupScreen screen = {});
  ~RealtimeMachine() override;

  const FrameClock& clock() const { return clock_; }

  void wait_retrace_end() override;
  void wait_milliseconds(std::uint16_t ms) override;

  // Whether the ticker meets each frame start to the microsecond, spinning
  // the last stretch (the default), or only sleeps to it, late by the
  // scheduler's wake-up latency but at next to no CPU: a host whose output
  // cannot show the difference (the terminal) takes the sleep. Set before
  // start_frames().
  void set_precise_frame_starts(bool precise) { precise_frame_starts_ = precise; }

  // Starts the ticker thread that calls on_frame at every frame start.
  void start_frames();
  void stop_frames();

  // Records every wait's lateness into `log` (owned by the caller, read
  // after the program has ended); nullptr stops recording.
  void record_waits(WaitLog* log) { wait_log_ = log; }

 protected:
  // On the ticker thread, at frame k's start, with the screen as it stands.
  virtual void on_frame(std::int64_t /*k*/, const Screen& /*screen*/) {}

 private:
  void tick();

  FrameClock clock_;
  std::thread ticker_;
  std::atomic<bool> ticking_{false};
  WaitLog* wait_log_ = nullptr;
  bool precise_frame_starts_ = true;
  Screen sampled_;
};

}  // namespace vga
