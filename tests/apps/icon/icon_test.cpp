// icon_test.cpp - nomwyck2_icon as the build runs it: the desktop's and the
// web page's icons in one run, each the same title picture enlarged by
// whole factors (sharp), white on black and in the middle; the window's
// icon as C++, the same pixels as the PNG of its size; and command lines it
// refuses without leaving a file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "png_file.h"

namespace {

using Rgb = std::array<std::uint8_t, 3>;

using Picture = PngPicture;

// The icon's pixels; a file that cannot be read fails the test.
Picture read_icon(const std::string& path) {
  Picture picture = read_png(path);
  if (!picture.error.empty()) ADD_FAILURE() << picture.error;
  return picture;
}

constexpr Rgb kBlack{0, 0, 0}, kWhite{255, 255, 255};

// What an icon shows: where its white is, and the size of the picture that
// was enlarged, with the factors (the greatest that every run of one colour
// along a row or a column is a multiple of).
struct Seen {
  int left, right, top, bottom;  // right and bottom exclusive
  int factor_x = 0, factor_y = 0;
  int source_width() const { return (right - left) / factor_x; }
  int source_height() const { return (bottom - top) / factor_y; }
};

Seen look_at(const Picture& icon) {
  Seen seen{icon.width, 0, icon.height, 0};
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      if (icon.at(x, y) == kBlack) continue;
      seen.left = std::min(seen.left, x);
      seen.right = std::max(seen.right, x + 1);
      seen.top = std::min(seen.top, y);
      seen.bottom = std::max(seen.bottom, y + 1);
    }
  }
  for (int y = seen.top; y < seen.bottom; ++y) {
    for (int x = seen.left, run = 1; x < seen.right; ++x, ++run) {
      if (x + 1 == seen.right || icon.at(x + 1, y) != icon.at(x, y)) {
        seen.factor_x = std::gcd(seen.factor_x, run);
        run = 0;
      }
    }
  }
  for (int x = seen.left; x < seen.right; ++x) {
    for (int y = seen.top, run = 1; y < seen.bottom; ++y, ++run) {
      if (y + 1 == seen.bottom || icon.at(x, y + 1) != icon.at(x, y)) {
        seen.factor_y = std::gcd(seen.factor_y, run);
        run = 0;
      }
    }
  }
  return seen;
}

TEST(IconDrawer, DrawsTheTitleSharpAndCentredAtTheDesktopsAndTheWebPagesSizes) {
  ScratchFolder folder("nomwyck2-icons");
  const std::vector<int> sizes = {48, 256, 192, 512};
  std::vector<std::string> argv = {NOMWYCK2_ICON};
  for (const int size : sizes) {
    argv.push_back(std::to_string(size));
    argv.push_back(folder.path(std::to_string(size) + ".png"));
  }
  const ToolRun run = run_tool(argv);
  ASSERT_EQ(run.exit_code, 0) << run << run.err;

  std::optional<std::pair<int, int>> title;  // the enlarged picture's size, the same at every size
  for (const int size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const Picture icon = read_icon(folder.path(std::to_string(size) + ".png"));
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    const std::set<Rgb> colours(icon.pixels.begin(), icon.pixels.end());
    EXPECT_EQ(colours, (std::set<Rgb>{kBlack, kWhite})) << "white on black, nothing smoothed in between";

    const Seen seen = look_at(icon);
    EXPECT_LE(std::abs(seen.left - (size - seen.right)), 1) << "left " << seen.left << ", right " << seen.right;
    EXPECT_LE(std::abs(seen.top - (size - seen.bottom)), 1) << "top " << seen.top << ", bottom " << seen.bottom;
    EXPECT_GE(seen.right - seen.left, size * 3 / 4) << "the title fills the width";
    if (!title) title = {seen.source_width(), seen.source_height()};
    EXPECT_EQ(std::make_pair(seen.source_width(), seen.source_height()), *title)
        << "factors " << seen.factor_x << " x " << seen.factor_y;
    if (size >= 192) {  // large enough for the monitor's 6:5 pixels
      EXPECT_NEAR(static_cast<double>(seen.factor_y) / seen.factor_x, 1.2, 0.1)
          << "factors " << seen.factor_x << " x " << seen.factor_y;
    }
  }
}

TEST(IconDrawer, WritesTheWindowsIconAsCxxWithThePixelsOfThePngOfItsSize) {
  ScratchFolder folder("nomwyck2-icons");
  const ToolRun run = run_tool({NOMWYCK2_ICON, "64", folder.path("64.png"), "64", folder.path("window_icon.inc")});
  ASSERT_EQ(run.exit_code, 0) << run << run.err;
  std::ifstream in(folder.path("window_icon.inc"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string source = text.str();
  EXPECT_NE(source.find("constexpr int kWindowIconSize = 64;"), std::string::npos) << source.substr(0, 300);
  const std::size_t open = source.find("kWindowIconPixels[] = {");
  ASSERT_NE(open, std::string::npos);
  std::string list = source.substr(open + 23, source.find("};", open) - open - 23);
  std::replace(list.begin(), list.end(), ',', ' ');
  std::istringstream numbers(list);
  std::vector<int> bytes;
  for (int byte = 0; numbers >> byte;) bytes.push_back(byte);
  const Picture png = read_icon(folder.path("64.png"));
  ASSERT_EQ(bytes.size(), png.pixels.size() * 4);
  for (std::size_t k = 0; k < png.pixels.size(); ++k) {
    const Rgb pixel{static_cast<std::uint8_t>(bytes[4 * k]), static_cast<std::uint8_t>(bytes[4 * k + 1]),
                    static_cast<std::uint8_t>(bytes[4 * k + 2])};
    ASSERT_EQ(pixel, png.pixels[k]) << "pixel " << k;
    ASSERT_EQ(bytes[4 * k + 3], 255) << "pixel " << k << " is opaque";
  }
}

TEST(IconDrawer, RefusesABadCommandLineAndLeavesNoFile) {
  ScratchFolder folder("nomwyck2-icons");
  const std::string icon = folder.path("icon.png");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  } cases[] = {
      {{}, 2, "usage"},
      {{"48"}, 2, "usage"},
      {{"48", icon, "256"}, 2, "usage"},
      {{"big", icon}, 2, "'big' is not a size"},
      {{"48px", icon}, 2, "'48px' is not a size"},
      {{"8", icon}, 2, "'8' is not a size"},
      {{"2048", icon}, 2, "'2048' is not a size"},
      {{"48", folder.path("missing/icon.png")}, 1, folder.path("missing/icon.png")},
      {{"48", icon, "64", folder.path("icon.bmp")}, 2, "neither a FILE.png nor a FILE.inc"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), NOMWYCK2_ICON);
    const ToolRun run = run_tool(argv);
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(run.exit_code, c.exit_code) << run;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
  }
}

}  // namespace
