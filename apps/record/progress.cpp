// progress.cpp - the capture's progress and summary lines.
#include "progress.h"

#include <unistd.h>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Progress::Progress(std::FILE* out, bool redraw, std::int64_t expected_frames)
    : out_(out),
      redraw_(redraw && ::isatty(::fileno(out)) == 1),
      expected_frames_(expected_frames),
      started_(Clock::now()),
      next_redraw_(started_) {}

std::string Progress::describe(std::int64_t frames, double seconds_taken) {
  const double show_seconds = static_cast<double>(frames * core::kFramePeriod) / core::kTicksPerSecond;
  char text[160];
  if (seconds_taken > 0) {
    std::snprintf(text, sizeof text, "%lld frames, %.1f s of the show in %.2f s, %.1f x real time",
                  static_cast<long long>(frames), show_seconds, seconds_taken, show_seconds / seconds_taken);
  } else {
    std::snprintf(text, sizeof text, "%lld frames, %.1f s of the show", static_cast<long long>(frames), show_seconds);
  }
  return text;
}

void Progress::frame(const virt::FrameInfo&, const vga::Screen&) {
  ++frames_;
  if (!redraw_) return;
  const auto now = Clock::now();
  if (now < next_redraw_) return;
  next_redraw_ = now + kRedrawEvery;
  const double taken = seconds_since(started_);
  std::string line = describe(frames_, taken);
  if (expected_frames_ > frames_ && taken > 0) {
    const double left = taken * static_cast<double>(expected_frames_ - frames_) / static_cast<double>(frames_);
    line += ", about " + duration_text(left) + " left";
  }
  std::fprintf(out_, "\r%s\x1b[K", line.c_str());
  std::fflush(out_);
}

void Progress::finish(const std::string& what, bool with_frames) {
  std::string summary = "wrote " + what;
  if (with_frames) summary += ": " + describe(frames_, seconds_since(started_));
  std::fprintf(out_, "%snomwyck2-record: %s\n", redraw_ ? "\r\x1b[K" : "", summary.c_str());
  std::fflush(out_);
}
