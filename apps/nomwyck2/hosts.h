// hosts.h - the hosts that nomwyck2 can play the show on. Each plays the
// whole show and returns its exit code, or returns nothing when it cannot
// run here, with `why` saying why in a few words.
#pragma once

#include <optional>
#include <string>

// How the window opens, and what either host presents.
struct HostOptions {
  bool fullscreen = false;
  bool reduced_flashing = false;  // the reduced-flash filter's picture
  bool sync_display = false;  // pace the show by the display's refresh
  bool stats = false;         // print the frames shown, skipped, repeated at exit
  enum class Presenter { automatic, gpu, cpu } presenter = Presenter::automatic;  // how the window draws
  // How the terminal draws the picture: auto, kitty, sixel or cells
  // (checked by the command line).
  std::string terminal_graphics = "auto";
};

// Whether `name` is one of the terminal's ways of drawing, as above.
bool is_terminal_graphics(const std::string& name);

std::optional<int> play_in_window(const HostOptions& options, std::string& why);
std::optional<int> play_in_terminal(const HostOptions& options, std::string& why);
