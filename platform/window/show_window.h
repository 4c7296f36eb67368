// show_window.h - a program in a window, on the real clock.
//
// Two threads: the program runs on its own, straight through (a present
// with vsync blocks, and must not hold up its waits); the calling thread
// owns SDL: it waits for the next frame start or the next window event,
// whichever comes first, turns events into keys, and presents the frame
// that the machine's timeline says has begun. The Pause key pauses the
// program and its clock until the next key (see key_map.h); meanwhile the
// window's title says so. Closing the window ends the
// process at once with exit code 255, as do a second break while the first
// is pending and a lost X display; SIGINT is the break key; SIGTERM and
// SIGHUP close the window and end the process by that signal.
//
//   const core::ProgramIdentity identity{.name = "demo", .sync_option = "--sync=display"};
//   window::WindowMachine machine(identity);
//   std::string why;
//   if (auto report = window::play_show_in_window(machine, program, {.program = identity}, why)) return report->exit_code;
//   complain(why);                          // no display could be opened
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "frame_filter.h"
#include "pacing_clock.h"
#include "program_identity.h"
#include "presenter.h"
#include "realtime_machine.h"
#include "window_machine.h"

namespace window {

// A picture for the window's icon: width x height pixels of red, green,
// blue and alpha bytes, row after row. The bytes are the caller's and must
// outlive the call; none (the default) leaves the system's icon.
struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;
};

struct ShowOptions {
  // Who the window's messages and saved pictures name.
  core::ProgramIdentity program;
  std::string title;  // the window's title; " (paused)" is added to it while paused
  bool fullscreen = false;  // open in full screen (Alt+Enter and F11 still leave it)
  core::FrameFilter* filter = nullptr;  // what the frames present, when not the faithful picture
  // Display-locked pacing (see pacing_clock.h), when the display's refresh
  // rate is known and lockable and presents wait for it; else it says so
  // on standard error and keeps the exact clock.
  bool sync_display = false;
  // At the end, however it comes, print stats_line to standard error.
  bool stats = false;
  WindowIcon icon;
  PresenterChoice presenter = PresenterChoice::automatic;  // how frames are drawn
};

struct ShowReport {
  int exit_code = 0;
  std::string presenter;       // how frames were drawn
  std::int64_t frames = 0;     // frames taken from the timeline
  std::int64_t presented = 0;  // frames drawn and shown
  bool display_locked = false;  // the pacing played
  double refresh_hz = 0;        // the display's refresh rate, 0 when unknown
  core::FrameTally::Figures figures;  // the show's frames shown, skipped, repeated
};

// The figures of `report` in one line, for --stats.
std::string stats_line(const ShowReport& report);

// Plays `program` on `machine` (which must not have run yet) in a window
// and returns when it has ended, or returns nothing, with `why` naming the
// cause, when no window can be opened.
std::optional<ShowReport> play_show_in_window(realtime::RealtimeMachine& machine, const std::function<void()>& program,
                                              const ShowOptions& options, std::string& why);

}  // namespace window
