// terminal_play.h - a program played on the controlling terminal, where
// there is no graphical display. The picture and the keys use /dev/tty,
// whatever standard input and output are. SIGINT is the break key, as
// Ctrl+C is; SIGTSTP gives the terminal back and stops the process, which
// takes the terminal again and redraws the picture when continued; SIGTERM
// and SIGHUP give the terminal back and end the process
// by the signal; crash signals do the same. How the picture is drawn comes
// from `graphics`: for `automatic`, the terminal is asked what it can draw
// (graphics_probe.h), except inside tmux or screen and on the Linux
// console, which draw characters.
//
//   std::string why;
//   if (auto report = term::play(program, {.program = identity}, why)) return report->exit_code;
//   complain(why);                         // no terminal to play on
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/frame_filter.h"
#include "core/host_report.h"
#include "core/program_identity.h"
#include "graphics_probe.h"

namespace term {

struct Options {
  core::ProgramIdentity program;         // who the messages name
  core::FrameFilter* filter = nullptr;   // what the frames present, when not the faithful picture
  bool stats = false;                    // at the end, however it comes, the stats line on standard error
  GraphicsRequest graphics = GraphicsRequest::automatic;  // how the picture is drawn
};

// Plays `program` and returns its report once the terminal has been given
// back, or nothing, with `why` saying why, when there is no terminal.
std::optional<core::HostReport> play(const std::function<void()>& program, const Options& options, std::string& why);

}  // namespace term
