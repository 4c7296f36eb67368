// progress.cpp - the capture's progress and summary lines.
#include "progress.h"

#include <unistd.h>

namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

Progress::Progress(std::FILE* out)
    : out_(out), redraw_(::isatty(::fileno(out)) == 1), started_(Clock::now()), next_redraw_(started_) {}

std::string Progress::describe(std::int64_t frames, double seconds_taken) {
  const double show_seconds = static_cast<double>(frames * vga::kFramePeriod) / vga::kTicksPerSecond;
  char text[160];
  if (seconds_taken > 0) {
    std::snprintf(text, sizeof text, "%lld frames, %.1f s of the show in %.2f s, %.1f x real time",
                  static_cast<long long>(frames), show_seconds, seconds_taken, show_seconds / seconds_taken);
  } else {
    std::snprintf(text, sizeof text, "%lld frames, %.1f s of the show", static_cast<long long>(frames), show_seconds);
  }
  return text;
}

void Progress::frame(const vga::FrameInfo&, const vga::Screen&) {
  ++frames_;
  if (!redraw_) return;
  const auto now = Clock::now();
  if (now < next_redraw_) return;
  next_redraw_ = now + kRedrawEvery;
  std::fprintf(out_, "\r%s\x1b[K", describe(frames_, seconds_since(started_)).c_str());
  std::fflush(out_);
}

void Progress::finish() {
  const std::string summary = describe(frames_, seconds_since(started_));
  std::fprintf(out_, "%snomwyck2-record: %s\n", redraw_ ? "\r\x1b[K" : "", summary.c_str());
  std::fflush(out_);
}
