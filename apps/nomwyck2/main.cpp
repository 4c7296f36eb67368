// main.cpp - nomwyck2: plays the show on this machine's display. It takes a
// window where a graphical display can be opened and the terminal where
// there is none; NOMWYCK2_HOST=window or NOMWYCK2_HOST=terminal chooses.
// Empty, it counts as unset, as every variable that nomwyck2 reads does.
// Arguments are ignored.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "hosts.h"

int main() {
  const char* chosen = std::getenv("NOMWYCK2_HOST");
  const std::string_view choice = chosen != nullptr ? chosen : "";
  if (!choice.empty() && choice != "window" && choice != "terminal") {
    std::fprintf(stderr, "nomwyck2: NOMWYCK2_HOST=%s is not a host; use window or terminal\n", chosen);
    return 1;
  }
  std::string window_why;
  if (choice != "terminal") {
    if (auto code = play_in_window(window_why)) return *code;
    if (choice == "window") {
      std::fprintf(stderr, "nomwyck2: cannot open a window: %s (nomwyck2-record plays the show without a display)\n",
                   window_why.c_str());
      return 1;
    }
  }
  std::string terminal_why;
  if (auto code = play_in_terminal(terminal_why)) return *code;
  if (choice == "terminal") {
    std::fprintf(stderr, "nomwyck2: cannot use the terminal: %s (nomwyck2-record plays the show without a display)\n",
                 terminal_why.c_str());
  } else {
    std::fprintf(stderr,
                 "nomwyck2: no graphical display: %s; and no terminal: %s "
                 "(nomwyck2-record plays the show without a display)\n",
                 window_why.c_str(), terminal_why.c_str());
  }
  return 1;
}
