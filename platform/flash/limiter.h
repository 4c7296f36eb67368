// limiter.h - the reduced-flash filter: given the adapter's frames in the
// order of the frame clock, the palette to present for each, so that the
// presented sequence passes every rule of the flash analysis. The pixels
// are presented as they are; only colours change.
//
// Each palette entry on screen is followed with the analysis's own Track,
// on what is presented, and the entry makes a counted transition (of any
// kind) only a third of a second or more after its last one: no second
// holds more than three, so neither the limit of six nor the extended
// rule's four can be reached. Between two counted transitions the
// presented luminance and red-saturation measure each hold or go on the way
// they were going; they turn back only once the run they are on has
// counted, so an analyser that restarts its sum at every reversal counts
// what this one counts.
//
// What is presented is the true colour scaled in linear light (its hue and
// saturation, darker), at a level the recent true colours of the
// background can all reach: while the show flashes, its colours keep their
// hues at one slowly moving luminance instead of flashing. A saturated red
// that has not held for a third of a second is given just enough of the
// other primaries to stop being a saturated red. Colours without a hue
// (greys, near black) are shown as greys at that level. The background aims
// at the contrast of every other entry on it, the captions, of min(the true
// frame's contrast, 3:1), keeping its level on the side of them it is on;
// where the rules and its runs leave no colour that keeps it, the rules
// win. It keeps the colour it shows unless another is clearly better.
//
// A pure, causal step function of the frames, with exact tables and no
// library maths: every host that gives it the same frames gets the same
// palettes, bit for bit.
//
//   flash::Limiter limiter;
//   const vga::Palette& shown = limiter.step(frame_number, screen);
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "adapter.h"
#include "track.h"

namespace flash {

class Limiter {
 public:
  // Frame numbers of the adapter's frame clock (125875/1796 a second), each
  // frame once and in order; a frame given again returns what it returned.
  const vga::Palette& step(std::int64_t frame_number, const vga::Screen& screen);

 private:
  // Which way one measure last moved, and whether that run has counted.
  struct Run {
    int direction = 0;
    bool counted = false;
  };
  // A recent true colour of an entry: the level it can be shown at with
  // its hue, or none (no hue), and its luminance.
  struct Recent {
    std::int64_t frame;
    double reach;  // negative: no hue
    double lightened_reach;  // as far as its captions need it lighter
    double luminance;
    double under;  // the lightest background its captions allow under them, or 2
    double over;   // the darkest they allow over them, or 0
  };
  struct Entry {
    Track track;
    Run luminance, red_saturation;
    std::int64_t last_counted = -1000;
    std::int64_t steady_since = 0;  // the frame the true colour last changed
    vga::Rgb shown{}, truth{};
    bool seen = false;
    std::deque<Recent> recent;  // the background's last second
    std::deque<std::int64_t> counted_frames;  // of the last second
  };
  struct Wanted {  // a caption's contrast, this frame
    double luminance, contrast;
  };
  enum class Permit { spaced, within_second };

  void present(int index, const vga::Palette& palette, bool background);
  bool permitted(const Entry& entry, const Counted& counted, Permit permit) const;
  void commit(int index, const vga::Rgb& colour);

  std::array<Entry, 256> entries_;
  vga::Palette shown_{};
  std::int64_t frame_ = -1;
  // What is on screen, worked out again only when the pixels change.
  std::uint64_t pixel_version_ = 0;
  bool have_pixels_ = false;
  std::vector<std::uint8_t> present_;  // indices with pixels, the background last
  std::vector<Wanted> wanted_;
  double light_side_ = 0;  // the darkest background over every caption that keeps its contrast
  std::vector<vga::Rgb> candidates_;
  struct Scored {
    double cost;
    vga::Rgb colour;
    Sample sample;
  };
  std::vector<Scored> scored_;
};

}  // namespace flash
