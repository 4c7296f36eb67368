// box_shrink.h - an 8-bit picture plane made smaller by averaging: each
// output sample is the rounded mean of the block of input samples it
// covers (blocks of whole samples, their edges at x * width / out_width),
// so that every input sample counts once and a flash in any part of the
// picture reaches the analysis at its true share.
//
// This is what the decoder does with a large video's planes before turning
// the small picture to RGB: FFmpeg's own area scaler does the same sums at
// several times the cost, more than decoding the video.
//
//   BoxShrink shrink;
//   shrink.setup(1600, 1200, 320, 240);       // once per size
//   shrink.run(src, src_stride, dst, dst_stride);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BoxShrink {
 public:
  // out_width <= width, out_height <= height, all positive; blocks of at
  // most 256 rows (pictures of up to 256 times the output's height).
  void setup(int width, int height, int out_width, int out_height);
  void run(const std::uint8_t* src, std::ptrdiff_t src_stride, std::uint8_t* dst, std::ptrdiff_t dst_stride);

 private:
  int width_ = 0, height_ = 0, out_width_ = 0, out_height_ = 0;
  std::vector<int> column_edges_;  // out_width_ + 1 input columns
  std::vector<int> row_edges_;     // out_height_ + 1 input rows
  std::vector<std::uint16_t> column_sums_;
};
