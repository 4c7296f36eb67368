// command_line_test.cpp - the command lines of nomwyck2, nomwyck2-record and
// nomwyck2-flash, run as programs: --help and --version answer on standard
// output and exit 0, a bad option is named on standard error with the usage
// hint and exit code 2, "--opt=value" works as "--opt value", a long option
// may be shortened while it names one alone, and "--" ends the options.
// nomwyck2 runs without a display or a terminal (setsid, no DISPLAY), so a
// case that wrongly got past its options fails instead of playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

std::vector<std::string> player(const std::string& environment, std::vector<std::string> args) {
  std::vector<std::string> argv = {"setsid", "-w", "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u",
                                   "NOMWYCK2_HOST"};
  if (!environment.empty()) argv.push_back(environment);
  argv.push_back(NOMWYCK2_BINARY);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(CommandLine, HelpVersionAndBadOptions) {
  const std::string version = NOMWYCK2_EXPECTED_VERSION;
  struct Case {
    std::vector<std::string> argv;
    int code;
    std::string out;  // must appear on standard output; standard error must then be empty
    std::string err;  // must appear on standard error; standard output must then be empty
    std::string summary;  // with `out`: the one line standard error holds instead
  };
  const Case cases[] = {
      {player("", {"--help"}), 0, "usage: nomwyck2 [OPTIONS]", ""},
      {player("", {"-h"}), 0, "--fullscreen", ""},
      {player("", {"--version"}), 0, "nomwyck2 " + version, ""},
      {player("", {"--frobnicate"}), 2, "", "nomwyck2: unknown option '--frobnicate'\nTry 'nomwyck2 --help'.\n"},
      {player("", {"-x"}), 2, "", "nomwyck2: unknown option '-x'"},
      {player("", {"--fullscreen=yes"}), 2, "", "nomwyck2: option '--fullscreen' takes no value"},
      {player("", {"--help", "--frobnicate"}), 2, "", "unknown option '--frobnicate'"},
      // "--" ends the options: what follows is the show's, which ignores it.
      {player("NOMWYCK2_HOST=teletype", {"--", "--frobnicate"}), 1, "", "NOMWYCK2_HOST=teletype is not a host"},
      // The option wins over the environment.
      {player("NOMWYCK2_HOST=teletype", {"--terminal"}), 1, "", "cannot use the terminal: cannot open /dev/tty"},
      {player("NOMWYCK2_HOST=terminal", {"--window"}), 1, "", "cannot open a window"},
      {player("", {"--reduced-flashing=yes"}), 2, "", "nomwyck2: option '--reduced-flashing' takes no value"},
      // Reduced flashing: 1 or 0, empty as unset, anything else refused
      // before any host is tried; the option wins.
      {player("NOMWYCK2_REDUCED_FLASHING=yes", {}), 1, "", "nomwyck2: NOMWYCK2_REDUCED_FLASHING=yes is not 0 or 1\n"},
      {player("NOMWYCK2_REDUCED_FLASHING=yes", {"--reduced-flashing", "--terminal"}), 1, "",
       "cannot use the terminal: cannot open /dev/tty"},
      {player("NOMWYCK2_REDUCED_FLASHING=1", {"--terminal"}), 1, "", "cannot use the terminal"},
      {player("NOMWYCK2_REDUCED_FLASHING=", {"--terminal"}), 1, "", "cannot use the terminal"},
      {player("", {"--sync=vsync"}), 2, "", "nomwyck2: --sync=vsync is not a pacing; use exact or display"},
      {player("", {"--sync"}), 2, "", "option '--sync' needs a value"},
      {player("", {"--stats=yes"}), 2, "", "option '--stats' takes no value"},
      {player("", {"--sync=exact", "--sync", "display"}), 2, "", "option '--sync' is given twice"},
      // "--sync display" takes its value.
      {player("NOMWYCK2_HOST=teletype", {"--sync", "display", "--stats"}), 1, "", "NOMWYCK2_HOST=teletype is not a host"},
      {player("NOMWYCK2_SYNC=vsync", {}), 1, "", "NOMWYCK2_SYNC=vsync is not a pacing"},
      // The terminal's way of drawing: refused before any host is tried,
      // the option over the variable.
      {player("", {"--terminal-graphics=ascii"}), 2, "",
       "nomwyck2: --terminal-graphics=ascii is not a way of drawing; use auto, kitty, sixel or cells"},
      {player("", {"--terminal-graphics"}), 2, "", "option '--terminal-graphics' needs a value"},
      {player("", {"--terminal-graphics=sixel", "--terminal-graphics", "cells"}), 2, "",
       "option '--terminal-graphics' is given twice"},
      {player("NOMWYCK2_TERMINAL_GRAPHICS=ascii", {}), 1, "",
       "nomwyck2: NOMWYCK2_TERMINAL_GRAPHICS=ascii is not a way of drawing; use auto, kitty, sixel or cells\n"},
      {player("NOMWYCK2_TERMINAL_GRAPHICS=ascii", {"--terminal-graphics", "kitty", "--terminal"}), 1, "",
       "cannot use the terminal: cannot open /dev/tty"},
      {player("NOMWYCK2_TERMINAL_GRAPHICS=sixel", {"--terminal"}), 1, "", "cannot use the terminal"},
      {recorder({"--help"}), 0, "usage: nomwyck2-record [OPTIONS]", ""},
      {recorder({"--version"}), 0, "nomwyck2-record " + version, ""},
      {recorder({"--frobnicate"}), 2, "",
       "nomwyck2-record: unknown option '--frobnicate'\nTry 'nomwyck2-record --help'.\n"},
      {recorder({"--force=yes", "--trace", "-"}), 2, "", "option '--force' takes no value"},
      {recorder({"--tail=soon", "--trace", "-"}), 2, "", "--tail 'soon': expected a time"},
      {recorder({"--trace="}), 2, "", "--trace needs a value"},
      {recorder({"--trace=-", "--tail=0", "--break=0"}), 255, "frame,start_ms,r0,g0,b0,r1,g1,b1,indices\n0,1.100,", "",
       "nomwyck2-record: wrote the trace to standard output: "},
      {recorder({"--trace", "-", "--", "--frobnicate"}), 2, "", "'--frobnicate': the output file must end in .avi"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.argv) shown += a + " ";
    const ToolRun run = run_tool(c.argv);
    EXPECT_EQ(run.exit_code, c.code) << shown << "\n" << run.err;
    if (!c.out.empty()) {
      EXPECT_TRUE(has(run.out, c.out)) << shown << "\nout: " << run.out;
      if (c.summary.empty()) {
        EXPECT_EQ(run.err, "") << shown;
      } else {
        EXPECT_EQ(run.err.rfind(c.summary, 0), 0u) << shown << "\nerr: " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << shown << "\nerr: " << run.err;
      }
    }
    if (!c.err.empty()) {
      EXPECT_TRUE(has(run.err, c.err)) << shown << "\nerr: " << run.err;
      EXPECT_EQ(run.out, "") << shown;
    }
  }
}

std::vector<std::string> analyser(std::vector<std::string> args) {
  args.insert(args.begin(), NOMWYCK2_FLASH);
  return args;
}

// The three programs take a prefix of a long option for the option, as
// getopt_long does, with or without its value; one that begins several
// options is refused, naming them all, before anything is played or read.
TEST(CommandLine, LongOptionsTakeUnambiguousPrefixes) {
  const std::string version = NOMWYCK2_EXPECTED_VERSION;
  struct Case {
    std::vector<std::string> argv;
    int code;
    std::string says;  // on standard output for 0, else on standard error
  };
  const Case cases[] = {
      {player("", {"--vers"}), 0, "nomwyck2 " + version},
      {player("", {"--h"}), 0, "usage: nomwyck2 [OPTIONS]"},
      {player("", {"--full=yes"}), 2, "option '--fullscreen' takes no value"},
      {player("", {"--sy=vsync"}), 2, "--sync=vsync is not a pacing"},
      {player("", {"--terminal-g", "ascii"}), 2, "--terminal-graphics=ascii is not a way of drawing"},
      {player("", {"--s"}), 2, "nomwyck2: option '--s' is ambiguous; possibilities: '--stats' '--sync'\n"},
      {player("", {"--term"}), 2, "option '--term' is ambiguous; possibilities: '--terminal-graphics' '--terminal'"},
      {player("", {"--fullscreenx"}), 2, "unknown option '--fullscreenx'"},
      // A whole option that begins a longer one is itself.
      {player("NOMWYCK2_HOST=window", {"--terminal"}), 1, "cannot use the terminal"},
      {recorder({"--vers"}), 0, "nomwyck2-record " + version},
      {recorder({"--snap=3s"}), 2, "--snapshot '3s': expected TIME:FILE.png"},
      {recorder({"--bre", "soon"}), 2, "--break 'soon': 'soon' is not a time"},
      {recorder({"--fo=yes"}), 2, "option '--force' takes no value"},
      {recorder({"--t", "-"}), 2, "option '--t' is ambiguous; possibilities: '--trace' '--tail' '--type'"},
      {recorder({"--flash-", "x"}), 2, "option '--flash-' is ambiguous; possibilities: '--flash-report' '--flash-plot'"},
      {recorder({"--tr=-", "--tai=0", "--br=0"}), 255, "frame,start_ms,"},
      {analyser({"--vers"}), 0, "nomwyck2-flash " + version},
      {analyser({"--str=1", "x.mp4"}), 2, "option '--strict' takes no value"},
      {analyser({"--st", "x.mp4"}), 2, "option '--st' is ambiguous; possibilities: '--standard' '--strict'"},
      {analyser({"--stan=itu", "--stand", "wcag22", "x.mp4"}), 2, "--standard 'wcag22': another standard is already chosen"},
      {analyser({"--rep"}), 2, "--report needs a value"},
      {analyser({"--f", "x.mp4"}), 2, "nomwyck2-flash: option '--f' is ambiguous; possibilities: '--flash-plot' '--force'"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.argv) shown += a + " ";
    const ToolRun run = run_tool(c.argv);
    EXPECT_EQ(run.exit_code, c.code) << shown << "\n" << run.err;
    EXPECT_TRUE(has(c.code == 0 || c.code == 255 ? run.out : run.err, c.says))
        << shown << "\nout: " << run.out << "\nerr: " << run.err;
  }
}

// The help or version that cannot be written is a failure, not a silent 0.
TEST(CommandLine, HelpToAFullDiskFails) {
  for (const std::string binary : {NOMWYCK2_BINARY, NOMWYCK2_RECORD, NOMWYCK2_FLASH}) {
    for (const char* option : {"--help", "--version"}) {
      const ToolRun run = run_tool({"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", binary, option});
      EXPECT_EQ(run.exit_code, 1) << binary << " " << option;
      EXPECT_TRUE(has(run.err, "cannot write to standard output: No space left on device")) << run.err;
    }
  }
}

}  // namespace
