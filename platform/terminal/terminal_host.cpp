// terminal_host.cpp - placeholder until the terminal host lands.
#include "hosts.h"

std::optional<int> play_in_terminal(std::string& why) {
  why = "this build has no terminal host";
  return std::nullopt;
}
