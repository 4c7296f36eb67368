// window_host.h - the show in a window, on the real clock.
//
// Three threads: the show runs on its own, straight through; the frame
// ticker samples the adapter at every frame start (1.1 ms after each
// boundary of the frame clock); the calling thread owns SDL, turns window
// events into keys and presents the newest sampled frame. Closing the window
// ends the process at once with exit code 255, as do a second break while
// the first is pending and a lost X display; SIGINT is the break key;
// SIGTERM and SIGHUP close the window and end the process by that signal.
//
//   std::string why;
//   if (auto report = window::play_show_in_window({.program = entry}, why)) return report->exit_code;
//   complain(why);                          // no display could be opened
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "realtime_machine.h"

namespace window {

struct ShowOptions {
  std::function<void()> program;     // what the show thread runs
  vga::WaitLog* wait_log = nullptr;  // every wait's lateness, for the pacing benchmark
  bool fullscreen = false;           // open in full screen (Alt+Enter and F11 still leave it)
};

// What the run cost, from the program's start to its end.
struct ShowReport {
  int exit_code = 0;
  std::string presenter;            // how frames were drawn
  vga::Nanoseconds wall = 0;
  vga::Nanoseconds show_cpu = 0;     // the show's thread
  vga::Nanoseconds ticker_cpu = 0;   // the frame ticker
  vga::Nanoseconds main_cpu = 0;     // events and presenting
  vga::Nanoseconds process_cpu = 0;  // every thread, the driver's included
  std::int64_t frames = 0;           // frames the ticker sampled
  std::int64_t presented = 0;        // frames drawn and shown
};

// Plays the program in a window and returns when it has ended, or returns
// nothing, with `why` naming the cause, when no window can be opened.
std::optional<ShowReport> play_show_in_window(const ShowOptions& options, std::string& why);

}  // namespace window
