// window_placeholder.cpp - the window host of a build without SDL2 (or with
// NOMWYCK2_WINDOW=OFF): it never opens, and nomwyck2 goes on to the terminal.
#include "hosts.h"

std::optional<int> play_in_window(std::string& why) {
  why = "this build has no window host (built without SDL2)";
  return std::nullopt;
}
