// window_host.cpp - placeholder until the SDL window host lands.
#include "hosts.h"

std::optional<int> play_in_window(std::string& why) {
  why = "this build has no window host";
  return std::nullopt;
}
