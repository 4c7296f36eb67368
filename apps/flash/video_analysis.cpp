// video_analysis.cpp - the per-frame loop.
#include "video_analysis.h"

VideoResult analyse_video(VideoDecoder& video, const VideoInfo& info, std::span<FrameConsumer* const> consumers) {
  for (FrameConsumer* consumer : consumers) consumer->begin_video(info);
  flash::Grid grid;
  flash::Analyser analyser(info.ticks_per_second);
  VideoResult result;
  VideoDecoder::Frame frame;
  for (std::int64_t number = 0; !result.stopped && video.next(frame); ++number) {
    const flash::Verdict verdict = analyser.add(frame.start, grid.cells(frame.picture));
    const AnalysedFrame analysed{number, frame.start, frame.picture, verdict};
    for (FrameConsumer* consumer : consumers) {
      consumer->frame(analysed);
      if (auto failed = consumer->failure()) {
        result.stopped = std::move(failed);
        break;
      }
    }
  }
  result.summary = analyser.summary();
  for (FrameConsumer* consumer : consumers) consumer->end_video(result.summary);
  return result;
}
