// appearance.h - how a presented colour looks to the people and the tools
// that judge it: its CIE L*a*b* (for keeping a hue's angle while giving up
// chroma), and its luminance and red share as other decoders and displays
// show it. A recording tagged BT.709 is read by some tools as BT.601 (and
// the other way round), and a display may follow a pure gamma of 2.2 or 2.4
// instead of the sRGB curve; the reduced-flash filter keeps its margins in
// every one of these views at once.
//
//   const flash::Lab lab = flash::lab_of_level({0, 0, 63});
//   const flash::ViewSample v = flash::view_of_level({63, 20, 20}, flash::kViews[4]);
//   v.luminance; v.red_fraction;
//
// Only the four operations, exact tables and a fixed number of Newton steps:
// every platform gets the same numbers, bit for bit, as the filter needs.
#pragma once

#include <array>
#include <cstdint>

#include "vga/adapter.h"

namespace flash {

struct Lab {
  double l = 0, a = 0, b = 0;  // CIE 1976 L*a*b*, D65 white
};

// From linear-light sRGB components (0 to 1), and back; the colour back may
// lie outside 0 to 1 where the Lab colour is outside the sRGB gamut.
Lab lab_of_linear(double r, double g, double b);
void linear_of_lab(const Lab& lab, double& r, double& g, double& b);
// A palette colour of 6-bit levels as the adapter shows it.
Lab lab_of_level(vga::Rgb colour);
// L* of a relative luminance.
double lightness_of_luminance(double luminance);

// How a decoder reads the picture's Y'CbCr, and how the display turns the
// decoded values into light.
enum class Decoding { kAsEncoded, kBt709ReadAsBt601, kBt601ReadAsBt709 };
enum class Display { kSrgb, kGamma22, kGamma24 };
struct View {
  Decoding decoding;
  Display display;
};
inline constexpr int kViewCount = 9;
// The first is the picture as the analysis sees it: sRGB, decoded as encoded.
inline constexpr std::array<View, kViewCount> kViews = {{
    {Decoding::kAsEncoded, Display::kSrgb},
    {Decoding::kAsEncoded, Display::kGamma22},
    {Decoding::kAsEncoded, Display::kGamma24},
    {Decoding::kBt709ReadAsBt601, Display::kSrgb},
    {Decoding::kBt709ReadAsBt601, Display::kGamma22},
    {Decoding::kBt709ReadAsBt601, Display::kGamma24},
    {Decoding::kBt601ReadAsBt709, Display::kSrgb},
    {Decoding::kBt601ReadAsBt709, Display::kGamma22},
    {Decoding::kBt601ReadAsBt709, Display::kGamma24},
}};

struct ViewLinear {
  double r = 0, g = 0, b = 0;  // linear light as shown
};
struct ViewSample {
  double luminance = 0;     // relative luminance as shown
  double red_fraction = 0;  // R / (R + G + B) in linear light, 0 for black
};

// The 8-bit values a decoder gives for an 8-bit sRGB colour encoded with one
// matrix and read with another (full range, rounded to 8 bits, as decoders
// output them).
vga::Rgb8 decoded(vga::Rgb8 colour, Decoding decoding);
ViewLinear view_linear_of_srgb8(vga::Rgb8 colour, View view);
ViewSample view_of_srgb8(vga::Rgb8 colour, View view);
ViewSample view_of_level(vga::Rgb colour, View view);

}  // namespace flash
