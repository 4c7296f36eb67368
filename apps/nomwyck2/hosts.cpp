// hosts.cpp - the show handed to the window and terminal host libraries.
#include "hosts.h"

#include "nomwyck2.h"
#include "reduced_flashing.h"
#include "terminal_play.h"
#if NOMWYCK2_HAS_WINDOW
#include "show_window.h"
#endif

#if NOMWYCK2_HAS_WINDOW
namespace {

window::PresenterChoice presenter_choice(HostOptions::Presenter presenter) {
  switch (presenter) {
    case HostOptions::Presenter::gpu:
      return window::PresenterChoice::gpu;
    case HostOptions::Presenter::cpu:
      return window::PresenterChoice::cpu;
    case HostOptions::Presenter::automatic:
      break;
  }
  return window::PresenterChoice::automatic;
}

}  // namespace
#endif

std::optional<int> play_in_window([[maybe_unused]] const HostOptions& options, std::string& why) {
#if NOMWYCK2_HAS_WINDOW
  window::WindowMachine machine;
  flash::ReducedFlashing reduced;
  const window::ShowOptions show{.title = "nomwyck2",
                                 .fullscreen = options.fullscreen,
                                 .filter = options.reduced_flashing ? &reduced : nullptr,
                                 .sync_display = options.sync_display,
                                 .stats = options.stats,
                                 .presenter = presenter_choice(options.presenter)};
  if (auto report = window::play_show_in_window(machine, nomwyck2_program, show, why)) return report->exit_code;
#else
  why = "this build has no window host (built without SDL2)";
#endif
  return std::nullopt;
}

std::optional<int> play_in_terminal(const HostOptions& options, std::string& why) {
  flash::ReducedFlashing reduced;
  return term::play_on_terminal(nomwyck2_program, why, options.reduced_flashing ? &reduced : nullptr,
                                options.stats);
}
