// Where the picture goes in the window, the sharp scaling on the CPU, and
// the PNG files that PrintScreen saves.
#include <gtest/gtest.h>

#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files.h"
#include "png_file.h"
#include "window/picture_file.h"
#include "window/picture_geometry.h"

namespace {

using window::Area;
using window::Factors;

// Checks the path from the 320 x 200 frame to what a user sees or saves: the 4:3 area inside a
// window, the scaling into it, and the PNG written to disk. The geometry functions are compared
// with fixed rectangles. SharpScaler is compared with a slow floating-point model built on the
// same prescale factors, then probed with stripes and with an exact multiple. The file tests save
// into a scratch folder and read the result back, covering name choice, pixel shape and failures.
TEST(PictureArea, TheLargestCentred4By3Area) {
  EXPECT_EQ(window::picture_area(1280, 960), (Area{0, 0, 1280, 960}));
  EXPECT_EQ(window::picture_area(1920, 1080), (Area{240, 0, 1440, 1080}));  // bars left and right
  EXPECT_EQ(window::picture_area(800, 1000), (Area{0, 200, 800, 600}));     // bars above and below
  EXPECT_EQ(window::picture_area(641, 480), (Area{0, 0, 640, 480}));
  EXPECT_EQ(window::picture_area(0, 480), (Area{}));  // a minimised window
}

TEST(PictureArea, EnlargementReachesTheAreaInWholeNumbers) {
  // The factors are rounded up: 1440 / 320 = 4.5 gives 5 and 1080 / 200 = 5.4 gives 6. The linear
  // step then has to shrink the picture slightly and never stretch it.
  EXPECT_EQ(window::prescale_factors({0, 0, 1440, 1080}), (Factors{5, 6}));
  EXPECT_EQ(window::prescale_factors({0, 0, 1600, 1200}), (Factors{5, 6}));  // exactly 5 x 6
  EXPECT_EQ(window::prescale_factors({0, 0, 960, 720}), (Factors{3, 4}));
  // An area smaller than the frame still gets a factor of 1, since 0 would leave nothing to
  // sample.
  EXPECT_EQ(window::prescale_factors({0, 0, 200, 150}), (Factors{1, 1}));
}

TEST(DefaultWindowSize, AWholeMultipleOf320By240ThatLeavesRoomOnTheDesktop) {
  EXPECT_EQ(window::default_window_size(1920, 1080), (Area{0, 0, 1280, 960}));
  // Four times 320 x 240 is 1280 x 960, which would fit but take the full width of the desktop, so
  // three times is expected.
  EXPECT_EQ(window::default_window_size(1280, 1024), (Area{0, 0, 960, 720}));
  EXPECT_EQ(window::default_window_size(3840, 2160), (Area{0, 0, 2560, 1920}));
  EXPECT_EQ(window::default_window_size(800, 600), (Area{0, 0, 640, 480}));
  EXPECT_EQ(window::default_window_size(640, 480), (Area{0, 0, 512, 384}));  // too small for 640 x 480
}

// The picture as the GPU draws it, in floating point: enlarged by whole
// numbers with nearest-neighbour, then filtered linearly.
double reference(const vga::Pixels& pixels, const std::uint32_t (&colours)[256], int w, int h, int x, int y,
                 int shift) {
  const Factors f = window::prescale_factors({0, 0, w, h});
  const auto tap = [](int k, int output, int enlarged) {
    // Maps the centre of an output pixel to enlarged coordinates. With 1600 enlarged columns for
    // 1440 output ones, pixel 1 gives 1.5 * 1600 / 1440 - 0.5 = 1.17: texel 1, with a weight of
    // 0.17 for texel 2.
    double u = (k + 0.5) * enlarged / output - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(enlarged - 1));
    const int first = static_cast<int>(std::floor(u));
    return std::pair{first, u - first};
  };
  const auto [i0, a] = tap(x, w, vga::kWidth * f.x);
  const auto [j0, b] = tap(y, h, vga::kHeight * f.y);
  const auto texel = [&](int i, int j) {
    // The right-hand neighbour of the last texel lies outside the picture, so the edge texel is
    // used again.
    i = std::min(i, vga::kWidth * f.x - 1);
    j = std::min(j, vga::kHeight * f.y - 1);
    // Integer division leads back to the source pixel: with a factor of 5, enlarged columns 0 to 4
    // all read source column 0. The shift picks one 8-bit channel.
    return static_cast<double>((colours[pixels[static_cast<std::size_t>(j / f.y * vga::kWidth + i / f.x)]] >> shift) & 0xFF);
  };
  return (1 - b) * ((1 - a) * texel(i0, j0) + a * texel(i0 + 1, j0)) + b * ((1 - a) * texel(i0, j0 + 1) + a * texel(i0 + 1, j0 + 1));
}

struct Scaled {
  int w, h, pitch;
  std::vector<std::uint32_t> out;
  // Column w is allowed too: it reads the first padding word after the row.
  std::uint32_t at(int x, int y) const { return out[static_cast<std::size_t>(y * pitch + x)]; }
};

Scaled scale(const vga::Pixels& pixels, const std::uint32_t (&colours)[256], int w, int h) {
  // The pitch is counted in 32-bit pixels and is 3 more than the width, leaving guard words that a
  // row written too long would overwrite.
  Scaled s{w, h, w + 3, {}};
  s.out.assign(static_cast<std::size_t>(s.pitch * h), 0xDEADBEEF);
  window::SharpScaler(w, h).scale(pixels, colours, s.out.data(), s.pitch);
  return s;
}

TEST(SharpScaler, MatchesNearestEnlargementThenLinearFiltering) {
  std::mt19937 random(7);
  vga::Pixels pixels{};
  // Text-like rows of random pixels between rows of one colour, as in captions.
  for (int y = 0; y < vga::kHeight; ++y) {
    for (int x = 0; x < vga::kWidth; ++x) {
      pixels[static_cast<std::size_t>(y * vga::kWidth + x)] =
          (y / 8) % 3 == 1 ? static_cast<std::uint8_t>(random() % 256) : static_cast<std::uint8_t>(y % 7);
    }
  }
  std::uint32_t colours[256];
  // All 32 bits are random, so the comparison covers the top byte as well as the other three
  // channels.
  for (std::uint32_t& c : colours) c = static_cast<std::uint32_t>(random());
  for (const auto& [w, h] : {std::pair{960, 720}, {1440, 1080}, {1000, 750}, {333, 250}, {1600, 1200}}) {
    const Scaled s = scale(pixels, colours, w, h);
    double worst = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        for (int shift : {0, 8, 16, 24}) {
          worst = std::max(worst, std::abs(static_cast<double>((s.at(x, y) >> shift) & 0xFF) -
                                           reference(pixels, colours, w, h, x, y, shift)));
        }
      }
      EXPECT_EQ(s.at(w, y), 0xDEADBEEF) << "wrote past the row, " << w << "x" << h;
    }
    // The reference isn't rounded while the scaler returns whole levels, so rounding alone can
    // differ by 0.5; the limit allows one level more.
    EXPECT_LE(worst, 1.5) << w << "x" << h;
  }
}

TEST(SharpScaler, RowsAndColumnsAreEvenAndOnlySeamsBlend) {
  // Stripes one pixel wide, across and down: every source row and column
  // must come out as a run of pure output pixels of the same length, give
  // or take one, with at most one blended pixel between runs.
  std::uint32_t colours[256] = {};
  colours[1] = 0xFFFFFFFF;
  for (const bool across : {true, false}) {
    vga::Pixels pixels{};
    for (int y = 0; y < vga::kHeight; ++y) {
      for (int x = 0; x < vga::kWidth; ++x) pixels[static_cast<std::size_t>(y * vga::kWidth + x)] = static_cast<std::uint8_t>((across ? y : x) % 2);
    }
    for (const auto& [w, h] : {std::pair{960, 720}, {1440, 1080}, {1100, 825}}) {
      const Scaled s = scale(pixels, colours, w, h);
      const int length = across ? h : w;
      std::vector<int> runs;  // lengths of runs of one pure colour
      int blended_in_a_row = 0, worst_blend_run = 0;
      // Matches neither stripe colour, so the first pure pixel opens a run and back() is not
      // called on an empty vector.
      std::uint32_t previous = 0x12345678;
      for (int k = 0; k < length; ++k) {
        // The stripes don't vary along their length, so one line through the middle stands for the
        // whole picture.
        const std::uint32_t p = across ? s.at(w / 2, k) : s.at(k, h / 2);
        if (p != 0 && p != 0xFFFFFFFF) {
          worst_blend_run = std::max(worst_blend_run, ++blended_in_a_row);
        } else if (p == previous) {
          // The blend counter needs no reset here: after a blended pixel, previous holds the
          // blend, so the next pure pixel takes the branch below.
          ++runs.back();
        } else {
          runs.push_back(1);
          blended_in_a_row = 0;
        }
        previous = p;
      }
      // One run for each source row or column; the outermost two may be cut.
      ASSERT_EQ(runs.size(), static_cast<std::size_t>(across ? vga::kHeight : vga::kWidth)) << w << "x" << h;
      const auto [shortest, longest] = std::minmax_element(runs.begin() + 1, runs.end() - 1);
      // At 1440 wide a source column covers 4.5 output pixels, which gives runs of 4 pure pixels
      // with one blended pixel at every second seam.
      EXPECT_LE(*longest - *shortest, 1) << (across ? "rows " : "columns ") << w << "x" << h;
      EXPECT_LE(worst_blend_run, 1) << w << "x" << h;
    }
  }
}

TEST(SharpScaler, AWholeMultipleIsExactNearestNeighbour) {
  vga::Pixels pixels{};
  // Bits 24 to 31 of the product scatter neighbouring values: pixel 0 gets 0 and pixel 1 gets
  // 0x9E, so a sample taken one pixel off is likely to show.
  for (std::size_t k = 0; k < pixels.size(); ++k) pixels[k] = static_cast<std::uint8_t>(k * 2654435761u >> 24);
  std::uint32_t colours[256];
  for (int k = 0; k < 256; ++k) colours[k] = static_cast<std::uint32_t>(k) * 0x01010101u;
  const Scaled s = scale(pixels, colours, 1600, 1200);  // 5 x 6 per pixel
  // Steps of 7 and 3 share no factor with the 6 x 5 block, so the samples reach every position
  // inside a block without testing every pixel.
  for (int y = 0; y < 1200; y += 7) {
    for (int x = 0; x < 1600; x += 3) {
      ASSERT_EQ(s.at(x, y), colours[pixels[static_cast<std::size_t>(y / 6 * vga::kWidth + x / 5)]]) << x << "," << y;
    }
  }
}

// --- PNG files ---------------------------------------------------------------

class PictureFile : public ::testing::Test {
 protected:
  std::vector<std::string> files() const { return scratch_.names(); }

  // Must be declared before folder_, which is initialised from it; members are built in
  // declaration order.
  ScratchFolder scratch_{"nomwyck2-picture"};
  const std::string folder_ = scratch_.root().string();
};


TEST_F(PictureFile, SavesThePictureThroughThePaletteWithPixels5By6UnderANewName) {
  vga::Screen screen;
  screen.palette[0] = {63, 0, 32};
  screen.palette[12] = {63, 21, 21};
  for (std::size_t k = 0; k < 320; ++k) screen.pixels[k] = 12;  // the top row
  // A file of that name is already there: it is kept, and the next name taken.
  { std::FILE* existing = std::fopen((folder_ + "/nomwyck2-001.png").c_str(), "w"); std::fclose(existing); }

  const window::SavedPicture saved = window::save_picture(screen, folder_, "nomwyck2");
  ASSERT_EQ(saved.error, "");
  EXPECT_EQ(saved.path, folder_ + "/nomwyck2-002.png");
  EXPECT_EQ(files(), (std::vector<std::string>{"nomwyck2-001.png", "nomwyck2-002.png"}));
  // Still empty, so the earlier file was not overwritten.
  EXPECT_EQ(std::filesystem::file_size(folder_ + "/nomwyck2-001.png"), 0u);

  const PngPicture png = read_png(saved.path);
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.width, 320);
  EXPECT_EQ(png.height, 200);
  // Pixels per unit 6 across, 5 down: each pixel 1.2 times as tall as wide.
  EXPECT_EQ(png.x_per_unit, 6u);
  EXPECT_EQ(png.y_per_unit, 5u);
  EXPECT_EQ(png.unit, PNG_RESOLUTION_UNKNOWN);
  ASSERT_EQ(png.pixels.size(), 320u * 200);
  EXPECT_EQ(png.at(0, 0), (PngPicture::Rgb{255, 85, 85}));
  // Levels are widened from 0..63 to 0..255: 63 gives 255, 21 gives 85, and 32 gives 129.5,
  // expected as 130.
  EXPECT_EQ(png.at(0, 100), (PngPicture::Rgb{255, 0, 130}));

  EXPECT_EQ(window::save_picture(screen, folder_, "nomwyck2").path, folder_ + "/nomwyck2-003.png");
}

TEST_F(PictureFile, AnUnwritableFolderIsReportedAndLeavesNothing) {
  // Permission bits don't stop root, so the save would succeed and the test would fail for no good
  // reason.
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ASSERT_EQ(chmod(folder_.c_str(), 0500), 0);
  const window::SavedPicture saved = window::save_picture(vga::Screen{}, folder_, "nomwyck2");
  // Write permission comes back before the checks, so that the scratch folder can be cleaned up
  // whatever their outcome.
  chmod(folder_.c_str(), 0700);
  EXPECT_NE(saved.error.find("nomwyck2-001.png"), std::string::npos) << saved.error;
  EXPECT_NE(saved.error.find("Permission denied"), std::string::npos) << saved.error;
  EXPECT_TRUE(files().empty());
}

TEST_F(PictureFile, AMissingFolderIsReported) {
  const window::SavedPicture saved = window::save_picture(vga::Screen{}, folder_ + "/gone", "nomwyck2");
  // The message must name the file that was tried, not just the folder, together with the system's
  // reason.
  EXPECT_NE(saved.error.find("gone/nomwyck2-001.png"), std::string::npos) << saved.error;
  EXPECT_NE(saved.error.find("No such file"), std::string::npos) << saved.error;
}

}  // namespace
