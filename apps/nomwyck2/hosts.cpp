// hosts.cpp - the show handed to the window and terminal host libraries.
#include "hosts.h"

#include "nomwyck2.h"
#include "terminal_play.h"
#if NOMWYCK2_HAS_WINDOW
#include "window_host.h"
#endif

std::optional<int> play_in_window([[maybe_unused]] const HostOptions& options, std::string& why) {
#if NOMWYCK2_HAS_WINDOW
  const window::ShowOptions show{.program = nomwyck2_program, .fullscreen = options.fullscreen};
  if (auto report = window::play_show_in_window(show, why)) return report->exit_code;
#else
  why = "this build has no window host (built without SDL2)";
#endif
  return std::nullopt;
}

std::optional<int> play_in_terminal(std::string& why) { return term::play_on_terminal(nomwyck2_program, why); }
