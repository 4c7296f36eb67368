// tool_run.h - running the recorder and FFmpeg's tools from the capture
// tests (with the child-process runner and scratch folder of the support
// folder).
//
//   ScratchFolder dir;
//   ToolRun run = run_tool(recorder({"--trace", dir.path("t.csv")}));
//   EXPECT_EQ(run.exit_code, 0) << run.err;
#pragma once

#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"

// The recorder under test, then its arguments.
inline std::vector<std::string> recorder(std::vector<std::string> args) {
  args.insert(args.begin(), NOMWYCK2_RECORD);
  return args;
}
