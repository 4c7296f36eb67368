// hosts.h - the hosts that nomwyck2 can play the show on. Each plays the
// whole show and returns its exit code, or returns nothing when it cannot
// run here, with `why` saying why in a few words.
#pragma once

#include <optional>
#include <string>

std::optional<int> play_in_window(std::string& why);
std::optional<int> play_in_terminal(std::string& why);
