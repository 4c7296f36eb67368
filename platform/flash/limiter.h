// limiter.h - the reduced-flash filter: given the adapter's frames in the
// order of the frame clock, the palette to present for each, so that the
// presented sequence passes every rule of the flash analysis (WCAG 2.2
// SC 2.3.1, the older red measure, extended flashing) and counts the same
// in an analyser that counts steps. The pixels are presented as they are;
// only colours change.
//
// Each palette entry on screen is followed with the analysis's own Track,
// on what is presented, under three rules:
// - a counted transition (of any kind) comes a third of a second or more
//   after the entry's last one, and never a fourth in one second, so neither
//   the limit of six nor the extended rule's four is reached;
// - the presented luminance and red-saturation measure each stay, between
//   two counted transitions, within a band a tenth narrower than one
//   transition (0.09 of luminance, 18 of the red measure, so that a
//   recording's rounding cannot make it one), and leave it only in one
//   frame's jump of a whole transition the other way from the last one, in
//   a run that began at the last turning point (which counts when it adds
//   up to a transition), or going on in the run that counted. No run inside
//   the band can add up to a transition, for this analysis or for one that
//   counts steps and restarts its sum at every reversal; each way out is
//   one transition for both. So both count exactly the same. Nor does the
//   luminance go where it could not turn in one whole transition;
// - the background (the entry covering most of the screen) keeps the
//   contrast of every other entry on it, the captions, at least at
//   min(the true frame's contrast, 3:1); once it is at 3:1 or more it stays
//   there while the captions stay. Only where no colour keeps both does the
//   spacing of transitions give way, then their count of three a second (up
//   to six, and only while the extended rule's 4 s of any 5 s stay out of
//   reach); the rules win over the contrast.
// Within them each entry shows the colour closest to its true colour:
// first its hue (HSV), then its saturation, then its luminance, changing as
// seldom as the show does, at a level a little under what every recent hue
// reaches at full saturation. Its candidates are the true colour, the true
// colour scaled in linear light (the same hue, darker or lighter), the
// same with a red kept well short of a saturated red (a flashing red never
// becomes one; a red that has held still a third of a second may), mixed
// towards white where a dark caption needs a lighter background, the colour
// it shows, darker or lighter, greys, and the nearest neighbours of the
// best in the adapter's 6-bit levels.
//
// A pure, causal step function of the frames, using only exact tables and
// the four operations (the library builds without fused multiply-adds):
// every host that gives it the same frames gets the same palettes, bit for
// bit.
//
//   flash::Limiter limiter;
//   const vga::Palette& shown = limiter.step(frame_number, screen);
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "colour.h"
#include "track.h"
#include "vga/adapter.h"

namespace flash {

class Limiter {
 public:
  // Frame numbers of the adapter's frame clock (125875/1796 a second), each
  // frame once and in order; a frame given again returns what it returned.
  const vga::Palette& step(std::int64_t frame_number, const vga::Screen& screen);

 private:
  // The values one measure of the presented colour has taken since its
  // last counted transition.
  struct Band {
    double low = 0, high = 0;
    double last = 0;
    // The run it is on: the way it last moved (0 before any move), the
    // value the run began at, and whether it has counted a transition.
    int direction = 0;
    double run_start = 0;
    bool run_counted = false;
  };
  struct Entry {
    Track track;
    Band luminance, red_saturation;
    std::deque<std::int64_t> counted;  // frames of its counted transitions, the last second
    std::deque<std::int64_t> four;     // frames of the last 5 s with four or more in their second
    std::int64_t steady_since = 0;     // the frame its true colour last changed
    // The luminance each recent true colour reaches at its full saturation,
    // the last third of a second.
    std::deque<std::pair<std::int64_t, double>> reach;
    vga::Rgb shown{}, truth{};
    bool seen = false;
  };
  struct Caption {
    double luminance;  // as shown
    double wanted;     // the contrast it needs this frame
  };
  struct Candidate {
    vga::Rgb colour;
    Sample sample;
    Counted counted;
    double cost;
  };

  void present(int index, const vga::Palette& palette, bool background);
  // What an entry's candidates are measured against, this frame: worked
  // out once, not for each candidate.
  struct Aim {
    Hsv hue;            // of the true colour
    double luminance;   // of the true colour
    double reach;       // the lowest level the recent hues reach at full saturation, 1 for none
    bool reach_known;   // from more than one recent colour
    bool background;
    bool changed;       // the true colour changed this frame
  };
  void consider(const Entry& entry, const vga::Rgb& colour, const Aim& aim, std::vector<Candidate>& into) const;
  static bool stays_or_jumps(const Band& band, const Swing& swing, double from, double to, double change, bool strictly,
                             bool counts);
  void commit(int index, const vga::Rgb& colour);

  std::array<Entry, 256> entries_;
  vga::Palette shown_{};
  std::int64_t frame_ = -1;
  // What is on screen, worked out again only when the pixels change.
  std::uint64_t pixel_version_ = 0;
  bool have_pixels_ = false;
  std::vector<std::uint8_t> present_;  // indices with pixels, the background last
  // The background's captions, this frame, and whether it is at 3:1 with
  // all of them and must stay so.
  std::vector<Caption> captions_;
  bool keep_three_ = false;
  std::vector<Candidate> candidates_;
};

}  // namespace flash
