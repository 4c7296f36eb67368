// track.h - the transitions of one area of the screen, one frame at a time.
//
// A transition is a change from the last turning point, not from the frame
// before. A general transition is counted when the relative luminance has
// moved 0.1 or more away from the extreme it reached since the last counted
// transition (in the opposite direction to that transition), with the darker
// of the two states below 0.8; a red-saturation transition (WCAG 2.0 and
// 2.1) likewise when the red-saturation measure has moved more than 20. A
// red transition (WCAG 2.2) is counted when the chromaticity has moved more
// than 0.2 in u'v' from the last turning point and one of the two states is
// a saturated red. So a flash made of several smaller steps counts once,
// when its whole change is enough, and a colour that goes on changing the
// same way after a transition is part of it, not a new one. In u'v', "the
// same way" is within 45 degrees of the transition's direction; a
// chromaticity change past the threshold between two colours neither of
// which is a saturated red is not counted but is a turning point all the
// same.
//
//   flash::Track track;
//   const flash::Counted c = track.update(sample);   // c.general, c.red, c.red_saturation
//   track.probe(candidate);                          // what update would count
#pragma once

#include "colour.h"

namespace flash {

inline constexpr double kGeneralChange = 0.1;  // relative luminance, "0.1 or more"
inline constexpr double kDarkerBelow = 0.8;    // the darker state must be below this
inline constexpr double kRedChange = 0.2;      // u'v' distance, "more than 0.2"

struct Counted {
  bool general = false;
  bool red = false;
  bool red_saturation = false;
  bool any() const { return general || red || red_saturation; }
  friend bool operator==(const Counted&, const Counted&) = default;
};

// The turning points of one measure along a line (luminance, or the
// red-saturation measure).
struct Swing {
  // Direction of the last counted transition (+1 up, -1 down, 0 none yet)
  // and the extreme since it; before the first, both extremes.
  int direction = 0;
  double extreme = 0;
  double lowest = 0, highest = 0;
  friend bool operator==(const Swing&, const Swing&) = default;
};

class Track {
 public:
  // Feeds the next frame's colour; returns the transitions it completes.
  Counted update(const Sample& s);
  // What update(s) would count, with the change thresholds multiplied by
  // `scale`, leaving the track as it is.
  Counted probe(const Sample& s, double scale = 1.0) const;

  bool started() const { return state_.started; }
  const Sample& last() const { return state_.last; }
  const Swing& luminance() const { return state_.luminance; }
  const Swing& red_saturation() const { return state_.red_saturation; }

  friend bool operator==(const Track&, const Track&) = default;

 private:
  struct State {
    bool started = false;
    Sample last;
    Swing luminance;
    Swing red_saturation;
    // Chromaticity: the last turning point, and the one before it (where
    // the last chromaticity transition began), and whether that transition
    // was counted as red.
    Sample red_anchor;
    Sample red_origin;
    bool red_turned = false;
    bool red_transition_counted = false;
    friend bool operator==(const State&, const State&) = default;
  };
  static Counted step(State& state, const Sample& s, double scale);

  State state_;
};

}  // namespace flash
