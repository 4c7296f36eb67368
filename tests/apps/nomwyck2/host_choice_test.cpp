// host_choice_test.cpp - nomwyck2's choice of host where no show can run: a
// NOMWYCK2_HOST that names no host, and the terminal asked for where the
// process has none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "child_process.h"

namespace {

struct Ran {
  int code = -1;
  std::string output;
};

// Runs a shell command line, its standard error with its output.
Ran run(const std::string& command) {
  const ToolRun ran = run_tool({"sh", "-c", command + " 2>&1"});
  return {ran.exit_code, ran.out};
}

TEST(HostChoice, AVariableWithAValueItDoesNotTakeIsRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"NOMWYCK2_HOST=teletype", "nomwyck2: NOMWYCK2_HOST=teletype is not a host; use window or terminal\n"},
      {"NOMWYCK2_PRESENTER=bogus", "nomwyck2: NOMWYCK2_PRESENTER=bogus is not a way of drawing; use gpu or cpu\n"},
      {"NOMWYCK2_SYNC=often", "nomwyck2: NOMWYCK2_SYNC=often is not a pacing; use exact or display\n"},
      {"NOMWYCK2_REDUCED_FLASHING=yes", "nomwyck2: NOMWYCK2_REDUCED_FLASHING=yes is not 0 or 1\n"},
  };
  for (const auto& [variable, says] : cases) {
    SCOPED_TRACE(variable);
    // Refused before any host is tried: no display and no terminal would say more.
    const Ran ran = run(std::string("setsid -w env -u DISPLAY -u WAYLAND_DISPLAY TERM=dumb ") + variable + " '" +
                        NOMWYCK2_BINARY "'");
    EXPECT_EQ(ran.code, 1);
    EXPECT_EQ(ran.output, says);
  }
}

TEST(HostChoice, AnEmptyChoiceCountsAsUnsetAndEveryCauseIsSaidOnce) {
  // No display and no terminal: the choice of host is nomwyck2's, and its
  // one line names each cause once.
  const Ran ran = run("setsid -w env -u DISPLAY -u WAYLAND_DISPLAY NOMWYCK2_HOST= TERM=dumb '" NOMWYCK2_BINARY "'");
  EXPECT_EQ(ran.code, 1);
  EXPECT_EQ(ran.output.find("is not a host"), std::string::npos) << ran.output;
  EXPECT_EQ(ran.output.rfind("nomwyck2: no graphical display: "), 0u) << ran.output;
  EXPECT_EQ(ran.output.find("graphical display", 20), std::string::npos) << "said twice: " << ran.output;
  EXPECT_NE(ran.output.find("; and no terminal: TERM=dumb cannot move the cursor"), std::string::npos) << ran.output;
  EXPECT_EQ(std::count(ran.output.begin(), ran.output.end(), '\n'), 1) << ran.output;
}

TEST(HostChoice, TheTerminalWhereThereIsNone) {
  // setsid: a new session, without a controlling terminal.
  const Ran ran = run("setsid -w env NOMWYCK2_HOST=terminal TERM=xterm '" NOMWYCK2_BINARY "'");
  EXPECT_EQ(ran.code, 1);
  EXPECT_NE(ran.output.find("cannot use the terminal: cannot open /dev/tty"), std::string::npos) << ran.output;

  const Ran dumb = run("setsid -w env NOMWYCK2_HOST=terminal TERM=dumb '" NOMWYCK2_BINARY "'");
  EXPECT_EQ(dumb.code, 1);
  EXPECT_NE(dumb.output.find("TERM=dumb cannot move the cursor"), std::string::npos) << dumb.output;
}

}  // namespace
