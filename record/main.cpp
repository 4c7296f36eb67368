// main.cpp - nomwyck2-record: plays the show on the virtual clock and
// writes what it displays: the frame trace, a video file, PNG snapshots.
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "nomwyck2.h"
#include "options.h"
#include "pending_file.h"
#include "trace.h"
#include "virtual_machine.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWrite = 3;

// Hands every frame to each of the outputs.
class FanOut : public vga::FrameSink {
 public:
  void add(vga::FrameSink* sink) { sinks_.push_back(sink); }
  void frame(const vga::FrameInfo& info, const vga::Screen& screen) override {
    for (vga::FrameSink* sink : sinks_) sink->frame(info, screen);
  }

 private:
  std::vector<vga::FrameSink*> sinks_;
};

void on_fatal_signal(int signal_number) {
  PendingFile::remove_all_pending_from_signal();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "nomwyck2-record: %s\nTry 'nomwyck2-record --help'.\n", message.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  RecordOptions options;
  if (auto error = parse_options(argc, argv, options)) return usage_error(*error);
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!options.trace_path && !options.output_path && options.snapshots.empty()) {
    return usage_error("nothing to write: give --trace FILE, an output file or --snapshot");
  }
  if (options.output_path) return usage_error("video output is not available in this build");
  if (!options.snapshots.empty()) return usage_error("snapshots are not available in this build");

  std::signal(SIGINT, on_fatal_signal);
  std::signal(SIGTERM, on_fatal_signal);

  FanOut outputs;
  std::unique_ptr<PendingFile> trace_file;
  std::unique_ptr<TraceWriter> trace;
  if (options.trace_path) {
    std::FILE* stream = stdout;
    if (*options.trace_path != "-") {
      PendingFile::Failure failure;
      std::string message;
      trace_file = PendingFile::create(*options.trace_path, options.force, failure, message);
      if (!trace_file) {
        std::fprintf(stderr, "nomwyck2-record: %s\n", message.c_str());
        return failure == PendingFile::Failure::exists ? kExitUsage : kExitWrite;
      }
      stream = trace_file->stream();
    }
    trace = std::make_unique<TraceWriter>(stream);
    outputs.add(trace.get());
  }

  vga::VirtualMachine machine({.script = std::move(options.script)}, &outputs);
  const int exit_code = machine.run(nomwyck2_program);
  machine.advance_to(machine.now() + options.tail);

  if (trace_file) {
    if (auto error = trace_file->commit()) {
      std::fprintf(stderr, "nomwyck2-record: %s\n", error->c_str());
      return kExitWrite;
    }
  } else if (trace && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    std::fprintf(stderr, "nomwyck2-record: cannot write the trace to standard output\n");
    return kExitWrite;
  }
  return exit_code;
}
