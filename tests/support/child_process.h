// child_process.h - programs run from a test: started with their standard
// streams where the test wants them, their output caught, waited for with
// or without a time limit, signalled while they run, and killed if the test
// leaves them running (or dies: a test time-out leaves no child behind).
//
//   ToolRun probe = run_tool({"ffprobe", "-v", "error", file});
//   EXPECT_EQ(probe.exit_code, 0) << probe.err;
//
//   RunningTool show({NOMWYCK2_BINARY}, {.environment = env, .folder = folder.root().string()});
//   show.send(SIGTERM);
//   const std::optional<ToolRun> ended = show.wait_for(std::chrono::seconds(5));
//   ASSERT_TRUE(ended);
//   EXPECT_EQ(ended->signal, SIGTERM) << *ended;
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "files.h"

// How a program ended and what it wrote.
struct ToolRun {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out, err;
};

// "exit code N" or "signal N", for failure messages.
std::ostream& operator<<(std::ostream& os, const ToolRun& run);

struct ToolOptions {
  enum class Input { null, closed, text };
  Input input = Input::null;  // standard input from /dev/null, closed, or `input_text`
  std::string input_text;
  bool output_to_pipe = false;  // standard output a pipe rather than a file
  int error_fd = -1;            // standard error on this descriptor rather than caught
  // "NAME=value" entries; this process's environment when not given.
  std::optional<std::vector<std::string>> environment;
  std::string folder;  // the working folder; this process's when empty
};

// Whether a program of that name is on PATH.
bool tool_on_path(const std::string& name);

// Starts `argv` (argv[0] looked up on PATH); throws if it cannot be started.
// The child is killed when the thread that started it ends, so start it on
// one that outlives it.
class RunningTool {
 public:
  explicit RunningTool(const std::vector<std::string>& argv, const ToolOptions& options = {});
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  void send(int signal_number) const;
  // How it ended, once it has; nothing if it runs on after `limit`.
  std::optional<ToolRun> wait_for(std::chrono::duration<double> limit);
  ToolRun wait();
  // What it has written to standard error so far (when caught).
  std::string err_so_far() const { return read_file(io_.path("err")); }

 private:
  // Takes what the pipe holds; with `to_the_end`, waits for its end.
  void read_pipe(bool to_the_end);
  ToolRun ended(int status);

  ScratchFolder io_{"nomwyck2-io"};
  pid_t pid_ = -1;
  bool output_to_pipe_ = false;
  int out_pipe_ = -1;  // until it reaches its end
  std::string piped_;
  std::optional<ToolRun> ended_;
};

ToolRun run_tool(const std::vector<std::string>& argv, const ToolOptions& options = {});

// Starts an X server of the test's own (Xvfb, 1280x1024, 24 bits, no TCP)
// in `server`, on a display number it picks itself: its name (":N"), or
// "" when it did not say one (server->err_so_far() tells why).
std::string start_xvfb(std::optional<RunningTool>& server);
