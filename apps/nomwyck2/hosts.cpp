// hosts.cpp - the show handed to the window and terminal host libraries.
#include "hosts.h"

#include "nomwyck2.h"
#include "reduced_flashing.h"
#include "terminal_play.h"
#if NOMWYCK2_HAS_WINDOW
#include "show_window.h"
#endif

std::optional<int> play_in_window([[maybe_unused]] const HostOptions& options, std::string& why) {
#if NOMWYCK2_HAS_WINDOW
  window::WindowMachine machine;
  flash::ReducedFlashing reduced;
  const window::ShowOptions show{.title = "nomwyck2",
                                 .fullscreen = options.fullscreen,
                                 .filter = options.reduced_flashing ? &reduced : nullptr,
                                 .sync_display = options.sync_display,
                                 .stats = options.stats};
  if (auto report = window::play_show_in_window(machine, nomwyck2_program, show, why)) return report->exit_code;
#else
  why = "this build has no window host (built without SDL2)";
#endif
  return std::nullopt;
}

bool is_terminal_graphics(const std::string& name) { return term::graphics_request_named(name).has_value(); }

std::optional<int> play_in_terminal(const HostOptions& options, std::string& why) {
  flash::ReducedFlashing reduced;
  return term::play_on_terminal(nomwyck2_program, why, options.reduced_flashing ? &reduced : nullptr, options.stats,
                                term::graphics_request_named(options.terminal_graphics)
                                    .value_or(term::GraphicsRequest::automatic));
}
