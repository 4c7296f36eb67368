// main.cpp - nomwyck2-record: plays the show on the virtual clock and
// writes what it displays: the frame trace, any number of video files, PNG
// snapshots, a flash report and plot; --reduced-flashing filters all but the
// trace.
//
// Every output file is reserved under a temporary name before the show
// starts; the capture stops at the first write that fails; and only once
// every output is complete and synced are they all moved into place
// together, with the terminating signals held off, or none of them is. A
// refusal costs nothing and a failure leaves nothing that looks finished.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "flash_plot.h"
#include "flash_report.h"
#include "nomwyck2.h"
#include "nomwyck2_version.h"
#include "options.h"
#include "pending_file.h"
#include "png_snapshot.h"
#include "presented_frames.h"
#include "printable.h"
#include "process_guards.h"
#include "progress.h"
#include "trace.h"
#include "video_writer.h"
#include "virtual_machine.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitWrite = 3;

// A script that keeps the show going longer than this past its own end is
// announced before the capture starts.
constexpr core::VirtualTime kLongPastTheEnd = 10 * 60 * core::kTicksPerSecond;

// An output that failed: the capture stops at once.
struct CaptureStopped {
  std::string message;
};

// Hands every frame to each of the outputs, then asks each whether it has
// failed.
class FanOut : public virt::FrameSink {
 public:
  using FailureCheck = std::function<std::optional<std::string>()>;
  void add(virt::FrameSink* sink, FailureCheck failed = {}) { sinks_.push_back({sink, std::move(failed)}); }
  void frame(const virt::FrameInfo& info, const vga::Screen& screen) override {
    for (const Output& output : sinks_) {
      output.sink->frame(info, screen);
      if (output.failed) {
        if (auto message = output.failed()) throw CaptureStopped{*message};
      }
    }
  }

 private:
  struct Output {
    virt::FrameSink* sink;
    FailureCheck failed;
  };
  std::vector<Output> sinks_;
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "nomwyck2-record: %s\nTry 'nomwyck2-record --help'.\n", message.c_str());
  return kExitUsage;
}

int write_error(const std::string& message) {
  std::fprintf(stderr, "nomwyck2-record: %s\n", message.c_str());
  return kExitWrite;
}

// The outputs that name files, as the command line gives them.
std::vector<std::string> named_outputs(const RecordOptions& options) {
  std::vector<std::string> paths;
  if (options.trace_path) paths.push_back(*options.trace_path);
  paths.insert(paths.end(), options.video_paths.begin(), options.video_paths.end());
  if (options.flash_report_path) paths.push_back(*options.flash_report_path);
  if (options.flash_plot_path) paths.push_back(*options.flash_plot_path);
  for (const Snapshot& snap : options.snapshots) paths.push_back(snap.path);
  return paths;
}

// An output named by a standard descriptor that was closed: its bytes would
// go to the /dev/null held in its place.
std::optional<std::string> names_closed_descriptor(const std::vector<std::string>& paths) {
  constexpr const char* kNames[] = {"standard input", "standard output", "standard error"};
  for (const std::string& path : paths) {
    const int fd = path == "-" ? -1 : standard_descriptor_named(path);
    if (standard_descriptor_was_closed(fd)) {
      return "cannot write " + core::printable(path) + ": " + kNames[fd] + " is closed";
    }
  }
  return std::nullopt;
}

// Two outputs that would write one file: the same name, or two names for
// one file (through a link, a hard link, another spelling of its folder).
std::optional<std::string> one_file_twice(const std::vector<std::string>& paths) {
  std::vector<std::optional<FileIdentity>> identities;
  for (const std::string& path : paths) {
    identities.push_back(path == "-" ? descriptor_identity(STDOUT_FILENO) : file_identity(path));
  }
  for (std::size_t a = 0; a < paths.size(); ++a) {
    for (std::size_t b = a + 1; b < paths.size(); ++b) {
      if (paths[a] == paths[b]) return "'" + core::printable(paths[a]) + "' is given for two outputs";
      if (identities[a] && identities[a] == identities[b]) {
        return "'" + core::printable(paths[a]) + "' and '" + core::printable(paths[b]) +
               "' are one file; give each output a file of its own";
      }
    }
  }
  return std::nullopt;
}

// An MP4 named for a FIFO or a pipe (/dev/stdout into one): the format
// goes back to the start once the video is done, which a stream cannot.
std::optional<std::string> mp4_into_a_stream(const std::vector<std::string>& paths, const std::vector<VideoKind>& kinds) {
  for (std::size_t k = 0; k < paths.size(); ++k) {
    struct stat info {};
    if (kinds[k] != VideoKind::sharing || ::stat(paths[k].c_str(), &info) != 0) continue;
    if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) {
      return "cannot write " + core::printable(paths[k]) +
             ": an MP4 file is finished at its start once the video is done, which a pipe or FIFO cannot take; "
             "write the .avi archive there, or the MP4 to a file";
    }
  }
  return std::nullopt;
}

// How long the capture will be: the show run once on a clock of its own
// with nothing to display, which takes a few milliseconds however long the
// script keeps it going.
struct CaptureLength {
  core::VirtualTime show_end;
  std::int64_t frames;
};
CaptureLength measure(const std::vector<virt::ScriptedInput>& script, core::VirtualTime tail) {
  virt::VirtualMachine machine({.script = script, .standard_output = [](std::string_view) {}});
  machine.run(nomwyck2_program);
  // On the display's clock, which a scripted pause puts ahead of the show's.
  const core::VirtualTime end = machine.display_time();
  machine.advance_to(machine.now() + tail);
  return {end, machine.frames_shown()};
}

// One line before a capture that a script item stretches far past the
// show's own end.
void announce_long_capture(const RecordOptions& options, const CaptureLength& length) {
  if (length.show_end <= kLongPastTheEnd) return;
  const core::VirtualTime own_end = measure({}, 0).show_end;
  if (length.show_end - own_end <= kLongPastTheEnd) return;
  const ScriptItem* last = nullptr;
  for (const ScriptItem& item : options.script_items) {
    if (item.at <= length.show_end && (last == nullptr || item.at >= last->at)) last = &item;
  }
  const auto seconds = [](core::VirtualTime t) { return static_cast<double>(t) / core::kTicksPerSecond; };
  const double capture = static_cast<double>(length.frames * core::kFramePeriod) / core::kTicksPerSecond;
  std::fprintf(stderr, "nomwyck2-record: %s keeps the show going %s past its end: the capture will cover %s of it\n",
               last != nullptr ? core::printable(last->text).c_str() : "the key script",
               duration_text(seconds(length.show_end - own_end)).c_str(), duration_text(capture).c_str());
}

// "a", "a and b", "a, b and c"
std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t k = 0; k < items.size(); ++k) {
    if (k > 0) text += k + 1 == items.size() ? " and " : ", ";
    text += items[k];
  }
  return text;
}

std::string errno_text(int error) { return std::strerror(error != 0 ? error : EIO); }

// The whole run but for the files it could not put back or clean up.
// `commit_held` holds the terminating signals from the moment the files
// begin to go into place.
int record(int argc, char** argv, std::optional<FatalSignalsHeld>& commit_held) {
  const bool standard_output_closed = hold_closed_standard_descriptors();
  RecordOptions options;
  if (auto error = parse_options(argc, argv, options)) return usage_error(*error);
  if (options.help) return print_or_fail("nomwyck2-record", kUsage, standard_output_closed);
  if (options.version) {
    return print_or_fail("nomwyck2-record", "nomwyck2-record " NOMWYCK2_VERSION_FULL "\n", standard_output_closed);
  }
  if (!options.trace_path && options.video_paths.empty() && options.snapshots.empty() && !options.flash_report_path &&
      !options.flash_plot_path) {
    return usage_error(
        "nothing to write: give --trace FILE, an output file, --snapshot, --flash-report FILE or --flash-plot FILE.svg");
  }
  {
    std::vector<std::string> to_stdout;
    if (options.trace_path == "-") to_stdout.push_back("--trace");
    if (options.flash_report_path == "-") to_stdout.push_back("--flash-report");
    if (options.flash_plot_path == "-") to_stdout.push_back("--flash-plot");
    if (to_stdout.size() > 1) {
      return usage_error(listed(to_stdout) + (to_stdout.size() == 2 ? " cannot both" : " cannot all") +
                         " write to standard output");
    }
  }
  std::vector<VideoKind> video_kinds;
  for (const std::string& path : options.video_paths) {
    const auto kind = video_kind_for(path);
    if (!kind) {
      return usage_error("'" + core::printable(path) +
                         "': the output file must end in .avi (lossless archive) or .mp4 (H.264)");
    }
    video_kinds.push_back(*kind);
  }
  const std::vector<std::string> paths = named_outputs(options);
  if (auto twice = one_file_twice(paths)) return usage_error(*twice);
  const bool trace_to_stdout = options.trace_path && *options.trace_path == "-";
  const bool report_to_stdout = options.flash_report_path && *options.flash_report_path == "-";
  const bool plot_to_stdout = options.flash_plot_path && *options.flash_plot_path == "-";
  // What goes to standard output, if anything: at most one output.
  const char* const stdout_output = trace_to_stdout    ? "the trace"
                                    : report_to_stdout ? "the flash report"
                                    : plot_to_stdout   ? "the flash plot"
                                                       : nullptr;
  if (stdout_output != nullptr && standard_output_closed) {
    return write_error(std::string("cannot write ") + stdout_output + " to standard output: it is closed");
  }
  if (auto closed = names_closed_descriptor(paths)) return write_error(*closed);

  if (auto unseekable = mp4_into_a_stream(options.video_paths, video_kinds)) return write_error(*unseekable);

  // The length is needed for the time left on a terminal, for a script
  // that may run on far past the end and for the snapshots' times; a plain
  // run does without.
  const bool redraw = (!options.video_paths.empty() || !options.snapshots.empty()) && ::isatty(STDERR_FILENO) == 1;
  const bool far_item = std::any_of(options.script_items.begin(), options.script_items.end(),
                                    [](const ScriptItem& item) { return item.at > kLongPastTheEnd; });
  CaptureLength length{};
  if (redraw || far_item || !options.snapshots.empty()) {
    length = measure(options.script, options.tail);
    for (const Snapshot& snap : options.snapshots) {
      if (frame_on_screen_at(snap.at) >= length.frames) {
        return usage_error(
            snapshot_past_the_end(snap.at, core::printable(snap.path), core::frame_start(length.frames - 1)));
      }
    }
    announce_long_capture(options, length);
  }

  PendingFile::reserve_cleanup(paths.size());
  handle_fatal_signals();

  int refusal = 0;
  const auto reserve = [&](const std::string& path) {
    PendingFile::Failure failure;
    std::string message;
    auto file = PendingFile::create(path, options.force, failure, message, [](const std::string& waiting) {
      std::fprintf(stderr, "nomwyck2-record: %s\n", waiting.c_str());
    });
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
  std::vector<std::unique_ptr<PendingFile>> files;  // every output's file, in command-line order
  // A CSV output's stream: standard output, or a reserved file (nullptr
  // when it is refused).
  const auto csv_stream = [&](const std::string& path, bool to_stdout) -> std::FILE* {
    if (to_stdout) return stdout;
    files.push_back(reserve(path));
    return files.back() ? files.back()->stream() : nullptr;
  };
  // What stops the capture when a CSV writer's write has failed.
  const auto csv_failure = [](const auto& writer, const std::string& named) {
    return [&writer, named]() -> std::optional<std::string> {
      if (writer->write_error() == 0) return std::nullopt;
      return "cannot write " + named + ": " + errno_text(writer->write_error());
    };
  };

  std::unique_ptr<TraceWriter> trace;
  if (options.trace_path) {
    std::FILE* stream = csv_stream(*options.trace_path, trace_to_stdout);
    if (stream == nullptr) return refusal;
    trace = std::make_unique<TraceWriter>(stream);
    outputs.add(trace.get(), csv_failure(trace, trace_to_stdout ? "the trace to standard output"
                                                                : core::printable(*options.trace_path)));
  }

  std::vector<std::unique_ptr<VideoWriter>> videos;
  for (std::size_t k = 0; k < options.video_paths.size(); ++k) {
    files.push_back(reserve(options.video_paths[k]));
    if (!files.back()) return refusal;
    std::string error;
    videos.push_back(VideoWriter::open(video_kinds[k], files.back()->write_path(),
                                       core::printable(options.video_paths[k]), error));
    if (!videos.back()) return write_error(error);
    VideoWriter* video = videos.back().get();
    shown.add(video, [video] { return video->error(); });
  }

  SnapshotTaker snapshots;
  for (const Snapshot& snap : options.snapshots) {
    files.push_back(reserve(snap.path));
    if (!files.back()) return refusal;
    snapshots.add(snap.at, files.back()->stream(), core::printable(snap.path));
  }
  if (!options.snapshots.empty()) shown.add(&snapshots, [&snapshots] { return snapshots.finish(); });

  std::unique_ptr<FlashReport> report;
  if (options.flash_report_path) {
    std::FILE* stream = csv_stream(*options.flash_report_path, report_to_stdout);
    if (stream == nullptr) return refusal;
    report = std::make_unique<FlashReport>(stream);
    shown.add(report.get(), csv_failure(report, report_to_stdout ? "the flash report to standard output"
                                                                  : core::printable(*options.flash_report_path)));
  }

  // The plot is drawn once the show has ended; its file is reserved now, so
  // that a refusal costs nothing.
  std::unique_ptr<FlashPlotOutput> plot;
  PendingFile* plot_file = nullptr;
  if (options.flash_plot_path) {
    if (!plot_to_stdout) {
      files.push_back(reserve(*options.flash_plot_path));
      if (!files.back()) return refusal;
      plot_file = files.back().get();
    }
    plot = std::make_unique<FlashPlotOutput>(options.reduced_flashing ? "nomwyck2, reduced flashing"
                                                                      : "nomwyck2, faithful");
    shown.add(plot.get());
    outputs.add(&plot->marks());
  }

  Progress progress(stderr, redraw, length.frames);
  set_progress_line_standing(progress.redraws());
  shown.add(&progress);

  int exit_code = 0;
  try {
    virt::VirtualMachine machine({.script = std::move(options.script)}, &outputs);
    exit_code = machine.run(nomwyck2_program);
    machine.advance_to(machine.now() + options.tail);
  } catch (const CaptureStopped& stopped) {
    if (progress.redraws()) std::fputs("\n", stderr);
    return write_error(stopped.message);
  }

  // Everything is written, synced and checked before anything is moved
  // into place: a failure here discards all the temporary files.
  for (auto& video : videos) {
    if (auto error = video->finish()) return write_error(*error);
  }
  videos.clear();  // the encoders' threads end here, before the signals are held
  if (auto error = snapshots.finish()) return write_error(*error);
  if (auto late = snapshots.unreached()) return usage_error(*late);
  if (plot) {
    if (const int error = plot->write(plot_to_stdout ? stdout : plot_file->stream())) {
      return write_error("cannot write " +
                         (plot_to_stdout ? std::string("the flash plot to standard output")
                                         : core::printable(*options.flash_plot_path)) +
                         ": " + errno_text(error));
    }
  }
  for (auto& file : files) {
    if (auto error = file->close_written()) return write_error(*error);
  }
  if (stdout_output != nullptr && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    return write_error(std::string("cannot write ") + stdout_output + " to standard output: " + errno_text(errno));
  }

  std::vector<PendingFile*> committing;
  for (auto& file : files) committing.push_back(file.get());
  commit_held.emplace();
  if (auto failed = PendingFile::commit_together(committing)) return write_error(*failed);

  std::vector<std::string> written;
  for (const std::string& path : options.video_paths) written.push_back(core::printable(path));
  if (options.trace_path) written.push_back(trace_to_stdout ? "the trace to standard output" : core::printable(*options.trace_path));
  if (options.flash_report_path) {
    written.push_back(report_to_stdout ? "the flash report to standard output" : core::printable(*options.flash_report_path));
  }
  if (options.flash_plot_path) {
    written.push_back(plot_to_stdout ? "the flash plot to standard output" : core::printable(*options.flash_plot_path));
  }
  for (const Snapshot& snap : options.snapshots) {
    written.push_back(core::printable(snap.path) + " (the frame at " + std::to_string(snap.at / core::kTicksPerMs) + " ms)");
  }
  progress.finish(listed(written), trace || report || plot || !options.video_paths.empty());
  set_progress_line_standing(false);
  if (report || plot) {
    std::fprintf(stderr, "%s\n", (report ? report->summary() : plot->summary()).line().c_str());
  }
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // A signal that comes once the files have begun to go into place waits
  // until they all are and the run has said so; then it ends the process
  // as it would have.
  std::optional<FatalSignalsHeld> commit_held;
  int exit_code = record(argc, argv, commit_held);
  // Every output file is in place or gone by now.
  for (const std::string& line : PendingFile::take_left_behind()) {
    std::fprintf(stderr, "nomwyck2-record: %s\n", line.c_str());
    exit_code = kExitWrite;
  }
  std::fflush(stderr);
  commit_held.reset();
  return exit_code;
}
