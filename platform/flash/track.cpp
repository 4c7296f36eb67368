// track.cpp - turning points and transitions of one area.
#include "track.h"

namespace flash {

Counted Track::update(const Sample& s) { return step(state_, s, 1.0); }

Counted Track::probe(const Sample& s, double scale) const {
  State scratch = state_;
  return step(scratch, s, scale);
}

Counted Track::step(State& st, const Sample& s, double scale) {
  Counted counted;
  if (!st.started) {
    st.started = true;
    st.last = s;
    st.lowest = st.highest = s.luminance;
    st.red_anchor = s;
    return counted;
  }
  st.last = s;

  // General: luminance against the turning point.
  const double l = s.luminance;
  const double change = kGeneralChange * scale;
  const auto count_general = [&](int direction) {
    counted.general = true;
    st.direction = direction;
    st.extreme = l;
  };
  if (st.direction > 0) {
    if (l > st.extreme) {
      st.extreme = l;
    } else if (st.extreme - l >= change && l < kDarkerBelow) {
      count_general(-1);
    }
  } else if (st.direction < 0) {
    if (l < st.extreme) {
      st.extreme = l;
    } else if (l - st.extreme >= change && st.extreme < kDarkerBelow) {
      count_general(+1);
    }
  } else if (l - st.lowest >= change && st.lowest < kDarkerBelow) {
    count_general(+1);
  } else if (st.highest - l >= change && l < kDarkerBelow) {
    count_general(-1);
  } else {
    st.lowest = l < st.lowest ? l : st.lowest;
    st.highest = l > st.highest ? l : st.highest;
  }

  // Red: chromaticity against the turning point. Every change of more than
  // the threshold is a chromaticity transition, and a red one when either of
  // its states is a saturated red. A colour that moves on in much the same
  // direction (within 45 degrees) carries the last transition on and becomes
  // the turning point; should it reach a saturated red, the transition
  // counts as red then.
  const double red_change = kRedChange * scale;
  const Sample& anchor = st.red_anchor;
  const Sample& origin = st.red_origin;
  const double along_u = anchor.u - origin.u, along_v = anchor.v - origin.v;
  const double step_u = s.u - anchor.u, step_v = s.v - anchor.v;
  const double dot = along_u * step_u + along_v * step_v;
  const bool carries_on = st.red_turned && dot > 0 &&
                          2 * dot * dot >= (along_u * along_u + along_v * along_v) * (step_u * step_u + step_v * step_v);
  if (carries_on) {
    if (s.saturated_red && !st.red_transition_counted) {
      counted.red = true;
      st.red_transition_counted = true;
    }
    st.red_anchor = s;
  } else if (chromaticity_distance_squared(s, anchor) > red_change * red_change) {
    counted.red = s.saturated_red || anchor.saturated_red;
    st.red_transition_counted = counted.red;
    st.red_origin = anchor;
    st.red_anchor = s;
    st.red_turned = true;
  }
  return counted;
}

}  // namespace flash
