// pixel_terminal_test.cpp - nomwyck2 in real terminals that draw pixels,
// under Xvfb, on the real clock: Debian's xterm as a VT340 with 256 colour
// registers (sixel), and kitty where it is installed and runs there. At
// each caption screen's hold the terminal's window is read back, the
// picture found in it and scaled back by its whole-number factor, and
// compared pixel for pixel with the recorder's snapshot of the same moment;
// text typed at the end screen shows as the recorder shows it; the
// terminal's settings come back as they were.
//
// Needs Xvfb and xdotool, and xterm or kitty (scripts/install-deps installs
// them); skipped with a message where one is missing, or where kitty cannot
// run (it needs OpenGL 3.3).
#include <gtest/gtest.h>
// After gtest, whose names X11's macros would replace.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "files.h"
#include "png_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << "(" << c.r << "," << c.g << "," << c.b << ")"; }

struct Image {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// A snapshot as an Image, to compare with a shot of the window.
Image read_snapshot(const std::string& path) {
  const PngPicture png = read_png(path);
  Image out{png.width, png.height, {}};
  for (const PngPicture::Rgb& p : png.pixels) out.pixels.push_back({p[0], p[1], p[2]});
  return out;
}

// The moments of the show (ms) at which a caption screen holds still, and
// the recorder's snapshot of each; the last after "hi" was typed.
struct Moment {
  const char* name;
  int ms;
};
constexpr Moment kMoments[] = {{"title", 5200},      {"presents", 34300}, {"show name", 37300},
                               {"credits", 57400},   {"end screen", 66000}, {"typed", 70000}};
constexpr int kTypeAt = 68000;
constexpr int kEnterAt = 71000;

// The environment with DISPLAY set and the host chosen.
std::vector<std::string> environment_for(const std::string& display) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    for (const char* drop : {"DISPLAY=", "NOMWYCK2_", "TMUX=", "WAYLAND_DISPLAY=", "TERM="}) {
      if (entry.rfind(drop, 0) == 0) goto next;
    }
    env.push_back(entry);
  next:;
  }
  env.push_back("DISPLAY=" + display);
  env.push_back("TERM=xterm");
  return env;
}

// Xvfb, started and stopped by the test, and the terminal on it.
class PixelTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tool_on_path("Xvfb") || !tool_on_path("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
    display_name_ = start_xvfb(server_);
    ASSERT_FALSE(display_name_.empty()) << (server_ ? server_->err_so_far() : "no pipe");
    display_ = XOpenDisplay(display_name_.c_str());
    ASSERT_NE(display_, nullptr);
    // A terminal starting up makes and destroys windows of its own: one
    // gone between listing the windows and asking for its name is no
    // failure (Xlib's own handler would end the test).
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  void TearDown() override {
    terminal_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
    if (server_) {
      server_->send(SIGTERM);
      server_->wait_for(Seconds(5));
      server_.reset();
    }
    if (HasFailure()) folder_.keep();
  }

  // The recorder's snapshots of kMoments, typing as the terminal's run does.
  void record_snapshots() {
    std::vector<std::string> argv{NOMWYCK2_RECORD_BINARY, "--type", std::to_string(kTypeAt) + ":hi", "--type",
                                  std::to_string(kEnterAt) + ":\\r"};
    for (const Moment& m : kMoments) {
      argv.push_back("--snapshot");
      argv.push_back(std::to_string(m.ms) + ":" + folder_.path(std::to_string(m.ms) + ".png"));
    }
    const ToolRun recorded = run_tool(argv);
    ASSERT_EQ(recorded.exit_code, 0) << recorded << recorded.err;
  }

  // The top-level window named `title`, or 0.
  Window find_window(const std::string& title) const {
    Window root = DefaultRootWindow(display_), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display_, root, &root, &parent, &children, &count) == 0) return 0;
    for (unsigned k = 0; k < count && found == 0; ++k) {
      char* name = nullptr;
      XWindowAttributes attributes{};
      if (XFetchName(display_, children[k], &name) != 0 && name != nullptr) {
        if (title == name && XGetWindowAttributes(display_, children[k], &attributes) != 0 &&
            attributes.map_state == IsViewable) {
          found = children[k];
        }
        XFree(name);
      }
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  Image shoot() const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    Image shot{attributes.width, attributes.height, {}};
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(shot.width),
                              static_cast<unsigned>(shot.height), AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    shot.pixels.reserve(static_cast<std::size_t>(shot.width * shot.height));
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        shot.pixels.push_back({static_cast<int>((p >> 16) & 255), static_cast<int>((p >> 8) & 255),
                               static_cast<int>(p & 255)});
      }
    }
    XDestroyImage(image);
    return shot;
  }

  // Starts `argv` (a terminal titled `title` running `command`) and waits
  // for the show's first picture: the terminal's white turned black at its
  // centre.
  // A terminal that may not run here (`may_fail`) and ends before its
  // window shows skips the test.
  void start_terminal(const std::vector<std::string>& argv, const std::string& title, bool may_fail) {
    terminal_.emplace(argv, ToolOptions{.environment = environment_for(display_name_), .folder = folder_.root().string()});
    const auto until = Clock::now() + std::chrono::seconds(15);
    while ((window_ = find_window(title)) == 0) {
      ASSERT_LT(Clock::now(), until) << "no terminal window: " << terminal_->err_so_far();
      if (const auto ended = terminal_->wait_for(Seconds(0))) {
        if (may_fail) GTEST_SKIP() << argv[0] << " does not run under Xvfb here: " << ended->err;
        FAIL() << "the terminal ended: " << ended->err;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    for (;;) {
      const Image shot = shoot();
      if (shot.width > 0 && shot.at(shot.width / 2, shot.height / 2) == Rgb{0, 0, 0}) break;
      ASSERT_LT(Clock::now(), until) << "the picture never showed";
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    started_ = Clock::now();
  }

  void at_show_time(int ms) const { std::this_thread::sleep_until(started_ + std::chrono::milliseconds(ms)); }

  // How far the picture in `shot` is from `expected`: the picture found as
  // the box of what is not the terminal's white, its scale from its width;
  // every pixel of it compared with the snapshot's pixel it enlarges.
  static std::string compare(const Image& shot, const Image& expected) {
    int left = shot.width, right = -1, top = shot.height, bottom = -1;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < shot.width; ++x) {
        if (shot.at(x, y) == Rgb{255, 255, 255}) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    if (right < 0) return "no picture in the window";
    const int width = right - left + 1, height = bottom - top + 1;
    const int k = width / 320;
    if (k < 1 || width != 320 * k || height != 240 * k) {
      return "the picture is " + std::to_string(width) + "x" + std::to_string(height) + ", no whole multiple of 320x240";
    }
    int wrong = 0;
    std::ostringstream first;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const Rgb got = shot.at(left + x, top + y);
        const Rgb want = expected.at(x / k, y * 5 / (6 * k));
        // Sixel colours are percentages: within 3 of the 8-bit level.
        if (std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3) continue;
        if (wrong++ == 0) first << " first at (" << x << "," << y << "): " << got << " for " << want;
      }
    }
    if (wrong == 0) return "";
    return std::to_string(wrong) + " pixels differ at scale " + std::to_string(k) + first.str();
  }

  // Plays the show to its end in the terminal started by `argv`, checking
  // each moment; then the exit code, the stats line and the settings.
  void play_and_check(const std::vector<std::string>& argv, const std::string& title, const std::string& graphics,
                      bool may_fail = false) {
    record_snapshots();
    start_terminal(argv, title, may_fail);
    if (IsSkipped() || HasFatalFailure()) return;
    for (const Moment& m : kMoments) {
      if (m.ms > kTypeAt && !typed_) {
        at_show_time(kTypeAt);
        ASSERT_EQ(run_tool({"xdotool", "windowfocus", "--sync", std::to_string(window_)},
                           {.environment = environment_for(display_name_)}).exit_code, 0);
        run_tool({"xdotool", "type", "hi"}, {.environment = environment_for(display_name_)});
        typed_ = true;
      }
      const Image expected = read_snapshot(folder_.path(std::to_string(m.ms) + ".png"));
      ASSERT_EQ(expected.width, 320) << m.name;
      // A moment late (a loaded machine) is looked at again.
      std::string differs;
      for (const int late : {0, 400, 900}) {
        at_show_time(m.ms + late);
        differs = compare(shoot(), expected);
        if (differs.empty()) break;
      }
      EXPECT_EQ(differs, "") << m.name << " at " << m.ms << " ms";
    }
    at_show_time(kEnterAt);
    run_tool({"xdotool", "key", "Return"}, {.environment = environment_for(display_name_)});
    ASSERT_TRUE(terminal_->wait_for(Seconds(15))) << "the show did not end on Enter";
    EXPECT_EQ(read_file(folder_.path("code")), "0\n");
    EXPECT_NE(read_file(folder_.path("err")).find("; terminal graphics: " + graphics + ", "), std::string::npos)
        << read_file(folder_.path("err"));
    EXPECT_EQ(read_file(folder_.path("after")), read_file(folder_.path("before"))) << "the settings differ after";
  }

  // The shell the terminal runs: the settings before and after, the show's
  // exit code and standard error in files. A terminal just started (kitty
  // on a software renderer) may answer its first queries too late for the
  // show's probe: the show waits a moment for it to settle.
  static std::string show_command() {
    return std::string("sleep 1; stty -g > before; NOMWYCK2_HOST=terminal ") + NOMWYCK2_BINARY +
           " --stats 2> err; echo $? > code; stty -g > after";
  }

  ScratchFolder folder_{"nomwyck2-pixel-terminal"};
  std::optional<RunningTool> server_;
  std::string display_name_;
  Display* display_ = nullptr;
  std::optional<RunningTool> terminal_;
  Window window_ = 0;
  Clock::time_point started_;
  bool typed_ = false;
};

TEST_F(PixelTerminal, XtermAsAVt340DrawsTheCaptionsPixelForPixelInSixel) {
  if (!tool_on_path("xterm")) GTEST_SKIP() << "xterm is not installed (scripts/install-deps test)";
  play_and_check({"xterm", "-ti", "vt340", "-xrm", "XTerm*numColorRegisters: 256", "-bg", "white", "-geometry",
                  "120x45", "-title", "nomwyck2-xterm", "-e", "sh", "-c", show_command()},
                 "nomwyck2-xterm", "sixel");
}

TEST_F(PixelTerminal, KittyDrawsTheCaptionsPixelForPixelInItsGraphics) {
  if (!tool_on_path("kitty")) GTEST_SKIP() << "kitty is not installed (scripts/install-deps test): its graphics are not tried";
  // It needs OpenGL 3.3, which Xvfb may not give it: skipped then.
  play_and_check({"kitty", "-o", "background=white", "-o", "window_padding_width=0", "-o", "remember_window_size=no",
                  "-o", "initial_window_width=1000", "-o", "initial_window_height=900", "--title", "nomwyck2-kitty",
                  "sh", "-c", show_command()},
                 "nomwyck2-kitty", "kitty", true);
}

}  // namespace
