// video_analysis.h - one video through the flash analysis, frame by frame:
// each decoded frame becomes flash::Grid's cells, goes through a
// flash::Analyser at the stream's own tick rate, and is then handed, with
// its verdict, to every consumer in turn (the report, the progress line; a
// plot is one more). Nothing is kept from frame to frame but the analysis's
// own state.
//
//   ReportWriter report(stream, strict, false);
//   FrameConsumer* consumers[] = {&report, &progress};
//   const VideoResult result = analyse_video(*video, {"show.mp4", "show.mp4"}, consumers);
//   result.summary.line() ... result.stopped (a consumer failed) ... video->error()
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "flash/analyser.h"
#include "flash/grid.h"
#include "video_decoder.h"

// The video a consumer is about to be given the frames of.
struct VideoInfo {
  std::string path;   // as the command line gave it
  std::string shown;  // the same, printable, for messages
  std::int64_t ticks_per_second = 1;
  double expected_seconds = 0;  // 0 when unknown
};

// One frame as the analysis saw it; valid during the call it is given to.
struct AnalysedFrame {
  std::int64_t number;  // from 0 in each video
  std::int64_t start;   // ticks of VideoInfo::ticks_per_second, from the video's start
  const flash::RgbPicture& picture;  // what was analysed
  const flash::Verdict& verdict;
};

class FrameConsumer {
 public:
  virtual ~FrameConsumer() = default;
  virtual void begin_video(const VideoInfo&) {}
  virtual void frame(const AnalysedFrame& frame) = 0;
  // After the last frame of the video (or of what could be read of it).
  virtual void end_video(const flash::Summary&) {}
  // The consumer cannot go on (a write that failed): the analysis stops.
  virtual std::optional<std::string> failure() const { return std::nullopt; }
};

struct VideoResult {
  flash::Summary summary;
  std::optional<std::string> stopped;  // a consumer's failure, when one stopped the analysis
};

// Reads `video` to its end (or its first failure, see video.error()).
VideoResult analyse_video(VideoDecoder& video, const VideoInfo& info, std::span<FrameConsumer* const> consumers);
