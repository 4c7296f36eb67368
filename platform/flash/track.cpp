// track.cpp - turning points and transitions of one area.
#include "track.h"

namespace flash {

namespace {

// Moves `swing` on to `value`; true when that completes a transition: a move
// of `change` or more (more than `change`, when `strictly`) from the turning
// point, with the darker state below `darker_below`.
bool swing_to(Swing& swing, double value, double change, bool strictly, double darker_below) {
  const auto enough = [&](double moved) { return strictly ? moved > change : moved >= change; };
  const auto count = [&](int direction) {
    swing.direction = direction;
    swing.extreme = value;
    return true;
  };
  if (swing.direction > 0) {
    if (value > swing.extreme) {
      swing.extreme = value;
    } else if (enough(swing.extreme - value) && value < darker_below) {
      return count(-1);
    }
  } else if (swing.direction < 0) {
    if (value < swing.extreme) {
      swing.extreme = value;
    } else if (enough(value - swing.extreme) && swing.extreme < darker_below) {
      return count(+1);
    }
  } else if (enough(value - swing.lowest) && swing.lowest < darker_below) {
    return count(+1);
  } else if (enough(swing.highest - value) && value < darker_below) {
    return count(-1);
  } else {
    swing.lowest = value < swing.lowest ? value : swing.lowest;
    swing.highest = value > swing.highest ? value : swing.highest;
  }
  return false;
}

}  // namespace

Counted Track::update(const Sample& s) {
  // The colour it already shows changes nothing: the swings stay at their
  // extremes and the chromaticity at its turning point. A video's still
  // areas take this way, most of the time.
  if (state_.started && s == state_.last) return {};
  return step(state_, s, 1.0);
}

Counted Track::probe(const Sample& s, double scale) const {
  State scratch = state_;
  return step(scratch, s, scale);
}

Counted Track::step(State& st, const Sample& s, double scale) {
  Counted counted;
  if (!st.started) {
    st.started = true;
    st.last = s;
    st.luminance.lowest = st.luminance.highest = s.luminance;
    st.red_saturation.lowest = st.red_saturation.highest = s.red_saturation;
    st.red_anchor = s;
    return counted;
  }
  st.last = s;

  counted.general = swing_to(st.luminance, s.luminance, kGeneralChange * scale, false, kDarkerBelow);
  // The older red measure has no darker-state condition.
  counted.red_saturation = swing_to(st.red_saturation, s.red_saturation, kRedSaturationChange * scale, true, 1e300);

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
