// hosts.cpp - the show handed to the window and terminal host libraries.
#include "hosts.h"

#include "nomwyck2.h"
#include "reduced_flashing.h"
#include "terminal_play.h"
#if NOMWYCK2_HAS_WINDOW
#include "show_window.h"
#include "window_icon.inc"  // kWindowIconSize, kWindowIconPixels: written by the build (apps/icon/)
#endif

namespace {

// How the hosts name the program: before their messages, in the names of
// the pictures the window saves, and in what they say of --sync.
const core::ProgramIdentity& identity() {
  static const core::ProgramIdentity program{.name = "nomwyck2", .sync_option = "--sync=display"};
  return program;
}

}  // namespace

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
  window::WindowMachine machine(identity());
  flash::ReducedFlashing reduced;
  const window::ShowOptions show{.program = identity(),
                                 .title = identity().name,
                                 .fullscreen = options.fullscreen,
                                 .filter = options.reduced_flashing ? &reduced : nullptr,
                                 .sync_display = options.sync_display,
                                 .stats = options.stats,
                                 .icon = {kWindowIconSize, kWindowIconSize, kWindowIconPixels},
                                 .presenter = presenter_choice(options.presenter)};
  if (auto report = window::play_show_in_window(machine, nomwyck2_program, show, why)) return report->exit_code;
#else
  why = "this build has no window host (built without SDL2)";
#endif
  return std::nullopt;
}

bool is_terminal_graphics(const std::string& name) { return term::graphics_request_named(name).has_value(); }

std::optional<int> play_in_terminal(const HostOptions& options, std::string& why) {
  flash::ReducedFlashing reduced;
  return term::play_on_terminal(nomwyck2_program, identity(), why, options.reduced_flashing ? &reduced : nullptr,
                                options.stats,
                                term::graphics_request_named(options.terminal_graphics)
                                    .value_or(term::GraphicsRequest::automatic));
}
