// colour.h - what the flash analysis needs to know of a colour: its relative
// luminance and its saturated-red measures, in linear light (sRGB primaries,
// D65 white), and the WCAG contrast ratio between two colours.
//
//   const flash::Sample s = flash::sample_of_level({63, 0, 0});  // a VGA 6-bit colour
//   s.luminance;     // 0.2126
//   s.saturated_red; // true: R / (R + G + B) >= 0.8
//   s.red_saturation; // 320: (R - G - B) x 320
#pragma once

#include <cstdint>

#include "vga/adapter.h"

namespace flash {

// The older red measure's threshold: a change of more than 20.
inline constexpr double kRedSaturationChange = 20;
// The linear light of sRGB's encoded 0.04045 (level 10 of 255), where its
// curve turns from a power law to a straight line: the standard puts that
// toe where a display's own black and the light it reflects swamp the
// signal. A red no brighter than this shows as black.
inline constexpr double kShownAsBlack = 0.04045 / 12.92;

struct Sample {
  double luminance = 0;       // relative luminance, 0 (black) to 1 (white)
  double red_fraction = 0;    // R / (R + G + B) in linear light; 0 for black
  double u = 0, v = 0;        // CIE 1976 u'v' chromaticity; black takes the white point's
  // red_fraction >= 0.8 at any brightness a display shows: only a red
  // whose light is within the toe of the sRGB curve (kShownAsBlack), which
  // a display cannot tell from its black, is not one.
  bool saturated_red = false;
  // The red-saturation measure of WCAG 2.0 and 2.1: (R - G - B) x 320 in
  // linear light where the colour is a saturated red, else 0. A change of
  // more than 20 is a red transition under those versions.
  double red_saturation = 0;

  friend bool operator==(const Sample&, const Sample&) = default;
};

// From linear-light components, 0 to 1.
Sample sample_of_linear(double r, double g, double b);
// Linear light of an 8-bit sRGB level, 0 to 1.
double linear_of_srgb8(std::uint8_t level);
// From 8-bit sRGB components.
Sample sample_of_srgb8(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// From a palette colour of 6-bit levels, as the adapter shows it (each level
// widened to 8 bits as round(v * 255 / 63)).
Sample sample_of_level(vga::Rgb colour);

// The square of the distance between two chromaticities in u'v' (squares
// are compared, so that no platform's rounding of a square root matters).
double chromaticity_distance_squared(const Sample& a, const Sample& b);

// The HSV hue and saturation of a palette colour as shown (its levels
// widened to 8 bits). It has a hue where the saturation is 0.2 or more and
// the brightest component 24 or more; otherwise it is near grey (or near
// black). What the reduced-flash filter keeps and its figures measure.
struct Hsv {
  bool hued = false;
  double hue = 0;         // degrees, 0 to 360
  double saturation = 0;  // 0 to 1
};
Hsv hsv_of_level(vga::Rgb colour);

// (lighter + 0.05) / (darker + 0.05): 1 for equal luminances, 21 for black on white.
double contrast_ratio(double luminance_a, double luminance_b);

}  // namespace flash
