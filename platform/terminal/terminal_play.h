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
//   if (auto code = term::play_on_terminal(program, identity, why)) return *code;
//   complain(why);                         // no terminal to play on
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "frame_filter.h"
#include "program_identity.h"
#include "graphics_probe.h"

namespace term {

// Plays `program` and returns its exit code once the terminal has been
// given back, or nothing, with `why` saying why, when there is no terminal.
// `identity` names the program in the messages; with `filter`, the frames
// present what it chooses; `graphics` says how the picture is drawn.
std::optional<int> play_on_terminal(const std::function<void()>& program, const core::ProgramIdentity& identity,
                                    std::string& why, core::FrameFilter* filter = nullptr, bool stats = false,
                                    GraphicsRequest graphics = GraphicsRequest::automatic);

}  // namespace term
