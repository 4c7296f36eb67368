// analyser.h - the flash analysis of a sequence of frames: for each frame,
// how many general and red transitions fall in the one second that ends at
// its start, and whether that second is hazardous.
//
// A frame is a set of areas, each named by a number below 256 (a palette
// index, for the adapter's screen) with its share of the screen and its
// colour. Each area is followed on its own (a Track), so a caption that
// keeps its colour does not hide the background flashing behind it; the
// transitions of an area count towards a hazard while its share exceeds the
// area threshold. Areas flashing together under different names are not
// added up.
//
// Time is exact: frame start times are whole ticks of a rate the caller
// gives (30 a second for 30 fps media; the adapter's frames by number), and
// the second that ends at a frame's start holds the frames that began after
// start - 1 s and up to start. A transition belongs to the frame that
// completes it: a second of 30 frames holds the 30 changes into them.
//
//   flash::Analyser analyser(30);            // ticks per second
//   flash::Area whole{0, 1.0, flash::sample_of_srgb8(r, g, b)};
//   const flash::Verdict v = analyser.add(frame_number, {&whole, 1});
//   v.hazard ...
//   analyser.summary();                      // hazardous seconds
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <span>
#include <string>

#include "adapter.h"
#include "colour.h"
#include "track.h"

namespace flash {

// 25 % of a 10 degree field at a typical viewing distance: 341 x 256 pixels
// of a 1024 x 768 screen.
inline constexpr double kAreaThreshold = (341.0 * 256.0) / (1024.0 * 768.0);
// More than three flashes: seven or more alternating transitions.
inline constexpr int kHazardTransitions = 7;
inline constexpr int kMaxAreas = 256;

struct Area {
  int id;        // 0 to 255
  double share;  // of the whole screen, 0 to 1
  Sample colour;
};

struct Verdict {
  double luminance = 0;         // of the whole screen, share-weighted
  int general_transitions = 0;  // the most of any area over the threshold, in the second to this frame
  int red_transitions = 0;
  bool general_hazard = false;
  bool red_hazard = false;
  bool hazard() const { return general_hazard || red_hazard; }
};

// Whole seconds of the sequence (second k: frames that begin at k s or later
// and before k + 1 s) that hold a hazardous frame.
struct Summary {
  std::int64_t frames = 0;
  std::int64_t seconds = 0;          // seconds the sequence reaches into
  std::int64_t hazardous = 0;        // general or red
  std::int64_t general = 0, red = 0;
  std::int64_t first = -1, last = -1; // the first and last hazardous second, -1 if none
  std::string line() const;           // one line of text, no line end
};

class Analyser {
 public:
  explicit Analyser(std::int64_t ticks_per_second);

  // Frames must come in order of their start, each area id at most once in a
  // frame.
  Verdict add(std::int64_t start, std::span<const Area> areas);
  // The adapter's screen: one area for each palette index present.
  Verdict add(std::int64_t start, const vga::Palette& palette, const vga::IndexCounts& counts);

  const Summary& summary() const { return summary_; }

 private:
  struct AreaState {
    Track track;
    std::deque<std::int64_t> general, red;  // the starts of the frames that completed its transitions
  };
  void note_second(std::int64_t start, const Verdict& verdict);

  std::int64_t ticks_per_second_;
  std::array<AreaState, kMaxAreas> areas_;
  std::array<Area, kMaxAreas> scratch_;
  Summary summary_;
  std::int64_t general_second_ = -1, red_second_ = -1, any_second_ = -1;  // last counted
};

}  // namespace flash
