// flash_program.cpp - nomwyck2-flash's run: the checks that refuse a
// command line before anything is read or written, then every video in
// turn, then the report moved into place.
//
// The report is reserved under a temporary name before the first video is
// opened (so an existing file refuses the run at once) and renamed into
// place only when every video has been read to its end: a video that
// cannot be read leaves no report, since one without it would look whole.
#include "flash_program.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "flash_options.h"
#include "nomwyck2_version.h"
#include "pending_file.h"
#include "printable.h"
#include "process_guards.h"
#include "progress_line.h"
#include "report_writer.h"
#include "video_analysis.h"
#include "video_decoder.h"

namespace {

constexpr const char* kProgram = "nomwyck2-flash";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
  return kExitUsage;
}

void say(const std::string& message) { std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str()); }

std::string shown_video(const std::string& path) { return path == "-" ? "standard input" : core::printable(path); }

// What refuses the command line before anything is read: nothing to
// analyse, standard input twice, the report over one of the videos.
std::optional<std::string> refusal(const FlashOptions& options) {
  if (options.videos.empty()) return "no video to analyse: give one or more VIDEO files";
  int from_stdin = 0;
  for (const std::string& video : options.videos) from_stdin += video == "-" ? 1 : 0;
  if (from_stdin > 1) return "standard input ('-') is given as a video more than once";
  if (options.report_path && *options.report_path != "-") {
    const auto report = file_identity(*options.report_path);
    for (const std::string& video : options.videos) {
      if (video == "-") continue;
      if (video == *options.report_path || (report && file_identity(video) == report)) {
        return "'" + core::printable(*options.report_path) + "' is both a video and the report";
      }
    }
  }
  return std::nullopt;
}

}  // namespace

int run_flash_program(int argc, char** argv) {
  const bool standard_output_closed = hold_closed_standard_descriptors();
  FlashOptions options;
  if (auto error = parse_flash_options(argc, argv, options)) return usage_error(*error);
  if (options.help) return print_or_fail(kProgram, kFlashUsage);
  if (options.version) return print_or_fail(kProgram, "nomwyck2-flash " NOMWYCK2_VERSION_FULL "\n");
  if (auto refused = refusal(options)) return usage_error(*refused);

  const bool report_to_stdout = options.report_path == "-";
  if (report_to_stdout && standard_output_closed) {
    say("cannot write the report to standard output: it is closed");
    return kExitUnreadable;
  }
  // The summaries go where the report does not.
  std::FILE* summaries = report_to_stdout ? stderr : stdout;

  PendingFile::reserve_cleanup(1);
  handle_fatal_signals();
  std::unique_ptr<PendingFile> report_file;
  std::unique_ptr<ReportWriter> report;
  if (options.report_path) {
    std::FILE* stream = stdout;
    std::string shown = "the report to standard output";
    if (!report_to_stdout) {
      PendingFile::Failure failure;
      std::string message;
      report_file = PendingFile::create(*options.report_path, options.force, failure, message);
      if (!report_file) {
        say(message);
        return failure == PendingFile::Failure::exists ? kExitUsage : kExitUnreadable;
      }
      stream = report_file->stream();
      shown = core::printable(*options.report_path);
      if (stream == nullptr) {
        say("cannot write " + shown + ": " + std::strerror(errno != 0 ? errno : EIO));
        return kExitUnreadable;
      }
    }
    report = std::make_unique<ReportWriter>(stream, options.strict, options.videos.size() > 1, shown);
  }

  // Every frame goes to each of these in turn; a plot of the analysis
  // would be one more.
  ProgressLine progress(stderr);
  std::vector<FrameConsumer*> consumers;
  if (report) consumers.push_back(report.get());
  consumers.push_back(&progress);

  bool unreadable = false, hazardous = false;
  for (const std::string& path : options.videos) {
    const std::string shown = shown_video(path);
    std::string error;
    auto video = VideoDecoder::open(path, shown, error);
    if (!video) {
      say(error);
      unreadable = true;
      continue;
    }
    const VideoInfo info{path, shown, video->ticks_per_second(), video->expected_seconds()};
    const VideoResult result = analyse_video(*video, info, consumers);
    progress.clear();
    if (result.stopped) {
      say(*result.stopped);
      return kExitUnreadable;  // the report is discarded with its temporary file
    }
    if (video->error()) {
      say(*video->error());
      unreadable = true;
      continue;
    }
    std::fprintf(summaries, "%s: %s\n", shown.c_str(), result.summary.line().c_str());
    std::fflush(summaries);
    hazardous = hazardous || (options.strict ? result.summary.strict : result.summary.hazardous) > 0;
  }

  if (report_to_stdout && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    say(std::string("cannot write the report to standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return kExitUnreadable;
  }
  if (report_file) {
    if (unreadable) {
      say("the report " + core::printable(*options.report_path) +
          " is not written: it would lack a video that could not be read");
      return kExitUnreadable;
    }
    if (auto failed = report_file->close_written()) {
      say(*failed);
      return kExitUnreadable;
    }
    const sigset_t held = fatal_signal_set();
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &held, &before);
    const auto committed = PendingFile::commit_together({report_file.get()});
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (committed) {
      say(*committed);
      return kExitUnreadable;
    }
  }
  if (!report_to_stdout && (std::fflush(stdout) != 0 || std::ferror(stdout))) {
    say(std::string("cannot write to standard output: ") + std::strerror(errno != 0 ? errno : EIO));
    return kExitUnreadable;
  }
  if (unreadable) return kExitUnreadable;
  return hazardous ? kExitHazard : kExitPass;
}
