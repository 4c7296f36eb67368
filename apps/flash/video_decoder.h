// video_decoder.h - the frames of a video file, decoded through FFmpeg's
// libraries, each as a small RGB picture for the flash analysis with its
// exact start time.
//
// Times are the stream's own: ticks of its time base (ticks_per_second() is
// the time base's denominator, so a frame starts at pts x numerator ticks),
// counted from the stream's start, so variable frame rates and rates such
// as 125875/1796 stay exact. A frame with no timestamp starts one nominal
// frame after the one before; a timestamp that goes backwards is held at
// the one before, so frames come in order.
//
// Pictures are made as small as flash::Grid's cells (at most kMaxWidth x
// kMaxHeight), so each pixel is one cell: a large 8-bit Y'CbCr picture is
// averaged down plane by plane (BoxShrink), then turned to 8-bit sRGB with
// the matrix and range the stream gives; any other format goes through
// FFmpeg's area scaler. The means are of the encoded values, as a player's
// scaler takes them, not of linear light; only a pattern finer than a cell
// (1/160 of the width) can tell the two apart. Made smaller first, the
// picture costs less to convert and to analyse than the video costs to
// decode (docs/flash-analysis.md has the figures).
//
//   std::string error;
//   auto video = VideoDecoder::open("show.mp4", "show.mp4", error);
//   if (!video) { ... error names the file and the cause ... }
//   flash::Analyser analyser(video->ticks_per_second());
//   VideoDecoder::Frame frame;
//   while (video->next(frame)) analyser.add(frame.start, grid.areas(frame.picture));
//   if (video->error()) { ... the file could not be read to its end ... }
//
// One frame at a time is kept: memory does not grow with the video's length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "flash/grid.h"

class VideoDecoder {
 public:
  static constexpr int kMaxWidth = flash::Grid::kMaxColumns;
  static constexpr int kMaxHeight = flash::Grid::kMaxRows;

  struct Frame {
    std::int64_t start = 0;  // ticks of ticks_per_second(), from the stream's start
    flash::RgbPicture picture;  // valid until the next call of next()
  };

  // Opens `path` ("-" for standard input), naming `shown` in messages. On
  // failure returns nothing, with `error` saying why.
  static std::unique_ptr<VideoDecoder> open(const std::string& path, const std::string& shown, std::string& error);
  ~VideoDecoder();
  VideoDecoder(const VideoDecoder&) = delete;
  VideoDecoder& operator=(const VideoDecoder&) = delete;

  std::int64_t ticks_per_second() const;
  // How long the stream says it is, in seconds; 0 when it does not say.
  double expected_seconds() const;

  // The next frame; false at the end of the stream or at a failure.
  bool next(Frame& frame);
  // Why the stream could not be read to its end, if it could not.
  const std::optional<std::string>& error() const;

  struct State;  // the FFmpeg side, kept out of this header
  explicit VideoDecoder(std::unique_ptr<State> state);

 private:
  std::unique_ptr<State> state_;
};
