// program_identity.h - the program a host plays, as the program itself
// (in apps/) names it: the platform names none of its own. The name goes
// before every message a host gives the user and into the names of the
// files it saves; the option that asks for display-locked pacing is named in
// the messages about that pacing; and the messages go to `log`, or where
// it is empty, to standard error as "name: line", written only when
// standard error can take the line at once: a message never holds up a
// host (a pipe nobody reads, a terminal stopped with Ctrl+S).
//
//   const core::ProgramIdentity program{.name = "demo", .sync_option = "--sync=display"};
//   program.say("saved the picture on screen as demo-001.png");   // any thread
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

struct ProgramIdentity {
  std::string name = "program";
  // How the user asks for display-locked pacing.
  std::string sync_option = "display-locked pacing";
  // One message, without the name before it; any thread.
  std::function<void(std::string_view line)> log;

  void say(std::string_view line) const;
};

// `text` and a line end on standard error if it can take them at once, else
// nothing; standard error's own flags are left alone (they are shared with
// whoever started us). Any thread.
void say_without_waiting(std::string_view text);

}  // namespace core
