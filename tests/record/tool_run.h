// tool_run.h - running the recorder and FFmpeg's tools from a test: a
// scratch folder that removes itself, programs run with their output caught
// in files, and a run that can be signalled while it goes on.
//
//   ScratchFolder dir;
//   ToolRun run = run_tool({"ffprobe", "-v", "error", dir.path("show.avi")});
//   EXPECT_EQ(run.exit_code, 0) << run.err;
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

// A fresh folder under the test's temporary folder, removed with what it holds.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::string path(const std::string& name) const { return (root_ / name).string(); }
  // The names in the folder, sorted (hidden ones included).
  std::vector<std::string> names() const;

 private:
  std::filesystem::path root_;
};

struct ToolRun {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it, or 0
  std::string out, err;
};

// The recorder under test, then its arguments.
std::vector<std::string> recorder(std::vector<std::string> args);

// Whether a program of that name is on PATH.
bool tool_on_path(const std::string& name);

// Starts `argv` (argv[0] looked up on PATH) with standard input from
// /dev/null and its output caught in files, or its standard error on
// `stderr_fd` when one is given; wait() collects it.
class RunningTool {
 public:
  explicit RunningTool(const std::vector<std::string>& argv, int stderr_fd = -1);
  ~RunningTool();
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;

  void send(int signal_number) const;
  ToolRun wait();

 private:
  ScratchFolder io_;
  pid_t pid_ = -1;
};

ToolRun run_tool(const std::vector<std::string>& argv);
