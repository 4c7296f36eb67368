// terminal_host.cpp - nomwyck2 on the controlling terminal, where there is
// no graphical display. The picture and the keys use /dev/tty, whatever
// standard input and output are. SIGINT is the break key, as Ctrl+C is;
// SIGTERM and SIGHUP give the terminal back and end the process by the
// signal; crash signals do the same through CrashRestore.
#include <signal.h>

#include <cstdlib>
#include <memory>

#include "frame_encoder.h"
#include "hosts.h"
#include "nomwyck2.h"
#include "signal_watch.h"
#include "terminal_show.h"
#include "tty.h"

std::optional<int> play_in_terminal(std::string& why) {
  std::unique_ptr<term::Tty> tty = term::Tty::open_controlling(why);
  if (!tty) return std::nullopt;
  const term::ColourDepth depth =
      term::colour_depth_for(std::getenv("COLORTERM"), std::getenv("TERM"), std::getenv("TERM_PROGRAM"));
  auto show = std::make_unique<term::TerminalShow>(*tty, depth);
  // Watched before the terminal goes raw, so that no moment of raw mode is
  // without it, and before the show's threads start, so that they inherit
  // the blocked signals and only the watcher sees them.
  const vga::SignalWatch signals([&](int sig) {
    if (sig == SIGINT) {
      show->press_break();
      return;
    }
    tty->give_back(show->farewell());
    vga::die_by_signal(sig);
  });
  if (!tty->enter_raw(why)) return std::nullopt;
  const term::CrashRestore on_crash(*tty);
  return show->play(nomwyck2_program);
}
