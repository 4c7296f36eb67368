// main.cpp - nomwyck2-record: plays the show on the virtual clock and
// writes what it displays: the frame trace, a video file, PNG snapshots,
// a flash report; --reduced-flashing filters all but the trace.
//
// Every output file is reserved under a temporary name before the show
// starts and moved into place only once all of them are complete, so a
// refusal costs nothing and a failure leaves nothing that looks finished.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "flash_report.h"
#include "nomwyck2.h"
#include "nomwyck2_version.h"
#include "options.h"
#include "pending_file.h"
#include "png_snapshot.h"
#include "presented_frames.h"
#include "progress.h"
#include "trace.h"
#include "video_writer.h"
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

volatile std::sig_atomic_t g_progress_on_terminal = 0;

void on_fatal_signal(int signal_number) {
  PendingFile::remove_all_pending_from_signal();
  if (g_progress_on_terminal) {
    [[maybe_unused]] const auto ignored = ::write(STDERR_FILENO, "\n", 1);
  }
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

int usage_error(const std::string& message) {
  std::fprintf(stderr, "nomwyck2-record: %s\nTry 'nomwyck2-record --help'.\n", message.c_str());
  return kExitUsage;
}

int write_error(const std::string& message) {
  std::fprintf(stderr, "nomwyck2-record: %s\n", message.c_str());
  return kExitWrite;
}

// The outputs as the command line names them, for spotting one given twice.
std::vector<std::string> named_outputs(const RecordOptions& options) {
  std::vector<std::string> paths;
  if (options.trace_path && *options.trace_path != "-") paths.push_back(*options.trace_path);
  if (options.output_path) paths.push_back(*options.output_path);
  if (options.flash_report_path && *options.flash_report_path != "-") paths.push_back(*options.flash_report_path);
  for (const Snapshot& snap : options.snapshots) paths.push_back(snap.path);
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  RecordOptions options;
  if (auto error = parse_options(argc, argv, options)) return usage_error(*error);
  if (options.help) return print_or_fail("nomwyck2-record", kUsage);
  if (options.version) return print_or_fail("nomwyck2-record", "nomwyck2-record " NOMWYCK2_VERSION_FULL "\n");
  if (!options.trace_path && !options.output_path && options.snapshots.empty() && !options.flash_report_path) {
    return usage_error("nothing to write: give --trace FILE, an output file, --snapshot or --flash-report FILE");
  }
  if (options.trace_path == "-" && options.flash_report_path == "-") {
    return usage_error("--trace and --flash-report cannot both write to standard output");
  }
  std::optional<VideoKind> video_kind;
  if (options.output_path) {
    video_kind = video_kind_for(*options.output_path);
    if (!video_kind) {
      return usage_error("'" + *options.output_path +
                         "': the output file must end in .avi (lossless archive) or .mp4 (H.264)");
    }
  }
  const std::vector<std::string> paths = named_outputs(options);
  for (std::size_t a = 0; a < paths.size(); ++a) {
    for (std::size_t b = a + 1; b < paths.size(); ++b) {
      if (paths[a] == paths[b]) return usage_error("'" + paths[a] + "' is given for two outputs");
    }
  }

  std::signal(SIGINT, on_fatal_signal);
  std::signal(SIGTERM, on_fatal_signal);
  std::signal(SIGHUP, on_fatal_signal);
  std::signal(SIGPIPE, on_fatal_signal);  // a reader of --trace - that goes away

  int refusal = 0;
  const auto reserve = [&](const std::string& path) {
    PendingFile::Failure failure;
    std::string message;
    auto file = PendingFile::create(path, options.force, failure, message);
    if (!file) {
      std::fprintf(stderr, "nomwyck2-record: %s\n", message.c_str());
      refusal = failure == PendingFile::Failure::exists ? kExitUsage : kExitWrite;
    }
    return file;
  };

  // The trace records the adapter; the other outputs what is presented,
  // which --reduced-flashing filters.
  FanOut outputs;
  FanOut shown;
  std::unique_ptr<PresentedFrames> reduced;
  if (options.reduced_flashing) {
    reduced = std::make_unique<PresentedFrames>(&shown);
    outputs.add(reduced.get());
  } else {
    outputs.add(&shown);
  }
  std::unique_ptr<PendingFile> trace_file;
  std::unique_ptr<TraceWriter> trace;
  if (options.trace_path) {
    std::FILE* stream = stdout;
    if (*options.trace_path != "-") {
      trace_file = reserve(*options.trace_path);
      if (!trace_file) return refusal;
      stream = trace_file->stream();
    }
    trace = std::make_unique<TraceWriter>(stream);
    outputs.add(trace.get());
  }

  std::unique_ptr<PendingFile> video_file;
  std::unique_ptr<VideoWriter> video;
  if (options.output_path) {
    video_file = reserve(*options.output_path);
    if (!video_file) return refusal;
    std::string error;
    video = VideoWriter::open(*video_kind, video_file->temp_path(), *options.output_path, error);
    if (!video) return write_error(error);
    shown.add(video.get());
  }

  std::vector<std::unique_ptr<PendingFile>> snapshot_files;
  SnapshotTaker snapshots;
  for (const Snapshot& snap : options.snapshots) {
    snapshot_files.push_back(reserve(snap.path));
    if (!snapshot_files.back()) return refusal;
    snapshots.add(snap.at, snapshot_files.back()->stream(), snap.path);
  }
  if (!options.snapshots.empty()) shown.add(&snapshots);

  std::unique_ptr<PendingFile> report_file;
  std::unique_ptr<FlashReport> report;
  if (options.flash_report_path) {
    std::FILE* stream = stdout;
    if (*options.flash_report_path != "-") {
      report_file = reserve(*options.flash_report_path);
      if (!report_file) return refusal;
      stream = report_file->stream();
    }
    report = std::make_unique<FlashReport>(stream);
    shown.add(report.get());
  }

  std::unique_ptr<Progress> progress;
  if (video || !options.snapshots.empty()) {
    progress = std::make_unique<Progress>(stderr);
    g_progress_on_terminal = ::isatty(STDERR_FILENO) == 1;
    shown.add(progress.get());
  }

  vga::VirtualMachine machine({.script = std::move(options.script)}, &outputs);
  const int exit_code = machine.run(nomwyck2_program);
  machine.advance_to(machine.now() + options.tail);

  // Everything is written before anything is moved into place: a failure
  // here discards all the temporary files.
  if (video) {
    if (auto error = video->finish()) return write_error(*error);
  }
  if (auto error = snapshots.finish()) return write_error(*error);
  if (auto late = snapshots.unreached()) return usage_error(*late);

  std::vector<PendingFile*> files;
  for (PendingFile* file : {trace_file.get(), video_file.get(), report_file.get()}) {
    if (file != nullptr) files.push_back(file);
  }
  for (auto& file : snapshot_files) files.push_back(file.get());
  for (PendingFile* file : files) {
    if (auto error = file->close_written()) return write_error(*error);
  }
  for (PendingFile* file : files) {
    if (auto error = file->move_into_place()) return write_error(*error);
  }
  if (trace && !trace_file && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    return write_error("cannot write the trace to standard output");
  }
  if (report && !report_file && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    return write_error("cannot write the flash report to standard output");
  }
  if (progress) progress->finish();
  if (report) std::fprintf(stderr, "%s\n", report->summary().line().c_str());
  return exit_code;
}
