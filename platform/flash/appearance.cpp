// appearance.cpp - CIE L*a*b*, other decoders' matrices and pure gammas.
#include "appearance.h"

#include <cmath>

#include "colour.h"

namespace flash {

namespace {

// x^(1/3) and x^(1/5) for x in 0 to 1 by Newton's method from above, a fixed
// number of steps: the same result on every platform, whatever its libm.
double cube_root(double x) {
  if (x <= 0) return 0;
  // x = m 2^e with e a multiple of 3 and m in [1/8, 1): a first guess good
  // to a few per cent, then Newton's steps, each doubling the digits.
  int e = 0;
  double m = std::frexp(x, &e);
  while (e % 3 != 0) {
    m /= 2;
    ++e;
  }
  double y = 0.45 + 0.6 * m;
  for (int k = 0; k < 6; ++k) y = (2 * y + m / (y * y)) / 3;
  return std::ldexp(y, e / 3);
}
double fifth_root(double x) {
  if (x <= 0) return 0;
  double y = 1;
  for (int k = 0; k < 96; ++k) {
    const double y2 = y * y;
    y = (4 * y + x / (y2 * y2)) / 5;
  }
  return y;
}

struct GammaTables {
  double g22[256], g24[256];
  GammaTables() {
    for (int v = 0; v < 256; ++v) {
      const double x = v / 255.0;
      const double fifth = fifth_root(x);  // x^0.2
      g22[v] = x * x * fifth;
      g24[v] = x * x * fifth * fifth;
    }
  }
};
const GammaTables& gamma_tables() {
  static const GammaTables tables;
  return tables;
}

constexpr double kWhiteX = 0.95047, kWhiteZ = 1.08883;
constexpr double kDelta = 6.0 / 29.0;

double lab_f(double t) { return t > kDelta * kDelta * kDelta ? cube_root(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0; }
double lab_f_inverse(double f) { return f > kDelta ? f * f * f : 3 * kDelta * kDelta * (f - 4.0 / 29.0); }

struct Matrix {
  double kr, kb;
};
constexpr Matrix kBt709{0.2126, 0.0722};
constexpr Matrix kBt601{0.299, 0.114};

std::uint8_t to_8bit(double v) {
  if (v <= 0) return 0;
  if (v >= 1) return 255;
  return static_cast<std::uint8_t>(std::floor(v * 255 + 0.5));
}

}  // namespace

Lab lab_of_linear(double r, double g, double b) {
  // The luminance row is the analysis's own, so that L* and the flash
  // measures agree on how light a colour is.
  const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  const double fx = lab_f(x / kWhiteX), fy = lab_f(y), fz = lab_f(z / kWhiteZ);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

void linear_of_lab(const Lab& lab, double& r, double& g, double& b) {
  const double fy = (lab.l + 16) / 116;
  const double x = kWhiteX * lab_f_inverse(fy + lab.a / 500);
  const double y = lab_f_inverse(fy);
  const double z = kWhiteZ * lab_f_inverse(fy - lab.b / 200);
  r = 3.2404542 * x - 1.5371385 * y - 0.4985314 * z;
  g = -0.9692660 * x + 1.8760108 * y + 0.0415560 * z;
  b = 0.0556434 * x - 0.2040259 * y + 1.0572252 * z;
}

Lab lab_of_level(vga::Rgb c) {
  const vga::Rgb8 e = vga::to_rgb8({static_cast<std::uint8_t>(c.r & 63), static_cast<std::uint8_t>(c.g & 63),
                                    static_cast<std::uint8_t>(c.b & 63)});
  return lab_of_linear(linear_of_srgb8(e.r), linear_of_srgb8(e.g), linear_of_srgb8(e.b));
}

double lightness_of_luminance(double luminance) { return 116 * lab_f(luminance) - 16; }

vga::Rgb8 decoded(vga::Rgb8 c, Decoding decoding) {
  if (decoding == Decoding::kAsEncoded) return c;
  const Matrix& in = decoding == Decoding::kBt709ReadAsBt601 ? kBt709 : kBt601;
  const Matrix& out = decoding == Decoding::kBt709ReadAsBt601 ? kBt601 : kBt709;
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  const double y = in.kr * r + (1 - in.kr - in.kb) * g + in.kb * b;
  const double cb = (b - y) / (2 * (1 - in.kb));
  const double cr = (r - y) / (2 * (1 - in.kr));
  const double r2 = y + 2 * (1 - out.kr) * cr;
  const double b2 = y + 2 * (1 - out.kb) * cb;
  const double g2 = (y - out.kr * r2 - out.kb * b2) / (1 - out.kr - out.kb);
  return {to_8bit(r2), to_8bit(g2), to_8bit(b2)};
}

ViewLinear view_linear_of_srgb8(vga::Rgb8 colour, View view) {
  const vga::Rgb8 c = decoded(colour, view.decoding);
  switch (view.display) {
    case Display::kGamma22: {
      const double* t = gamma_tables().g22;
      return {t[c.r], t[c.g], t[c.b]};
    }
    case Display::kGamma24: {
      const double* t = gamma_tables().g24;
      return {t[c.r], t[c.g], t[c.b]};
    }
    case Display::kSrgb:
      break;
  }
  return {linear_of_srgb8(c.r), linear_of_srgb8(c.g), linear_of_srgb8(c.b)};
}

ViewSample view_of_srgb8(vga::Rgb8 colour, View view) {
  const ViewLinear l = view_linear_of_srgb8(colour, view);
  const double sum = l.r + l.g + l.b;
  return {0.2126 * l.r + 0.7152 * l.g + 0.0722 * l.b, sum > 0 ? l.r / sum : 0};
}

ViewSample view_of_level(vga::Rgb c, View view) {
  return view_of_srgb8(vga::to_rgb8({static_cast<std::uint8_t>(c.r & 63), static_cast<std::uint8_t>(c.g & 63),
                                     static_cast<std::uint8_t>(c.b & 63)}),
                       view);
}

}  // namespace flash
