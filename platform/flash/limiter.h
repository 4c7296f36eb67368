// limiter.h - the reduced-flash filter: given the adapter's frames in the
// order of the frame clock, the palette to present for each, so that the
// presented sequence passes the flash analysis in every second. The pixels
// are presented as they are; only colours change.
//
// Each palette entry on screen is followed with the analysis's own Track,
// on what is presented. An entry takes its true colour whenever that is no
// transition, or a transition at least a third of a second after the last
// one of its kind (so at most three a second, where the analysis allows
// six). Otherwise it moves towards its true colour only as far as stays
// within half a transition of its last turning point, or takes the true
// colour's hue darker or lighter, or keeps the colour it shows: colours
// still follow the show's rhythm, dimmed. The background (the entry covering
// most of the screen) keeps the contrast of every other entry on it, the
// captions, at least at min(the true frame's contrast, 3:1); where that needs
// it, first the half-transition bound gives way, then the spacing, never
// the analysis's limit. Since the analysis follows each entry with the same
// Track on the same colours, no second it measures can hold more than six.
//
// A pure, causal step function of the frames: every host that gives it the
// same frames gets the same palettes.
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
  struct Entry {
    Track track;
    std::deque<std::int64_t> general, red;  // frames whose transitions were counted
    vga::Rgb shown{};
    bool seen = false;
  };
  // What a transition needs: the spacing since the last of its kind and room
  // under the limit, or only the room.
  enum class Permit { spaced, within_limit };

  void present(int index, const vga::Palette& palette, bool background);
  bool allowed(Entry& entry, const Counted& counted, Permit permit);  // forgets what has left the second
  bool contrast_kept(int index, const vga::Rgb& candidate, const vga::Palette& palette) const;
  void commit(int index, const vga::Rgb& colour);

  std::array<Entry, 256> entries_;
  vga::Palette shown_{};
  std::int64_t frame_ = -1;
  // What is on screen, worked out again only when the pixels change.
  std::uint64_t pixel_version_ = 0;
  bool have_pixels_ = false;
  std::vector<std::uint8_t> present_;  // indices with pixels, the background last
};

}  // namespace flash
