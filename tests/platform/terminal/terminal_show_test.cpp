// terminal_show_test.cpp - the terminal machine on a pseudo-terminal: what a
// program draws reaches the terminal, typed keys reach the program, Ctrl+C
// is the break key, and the terminal's settings come back as they were.
#include "terminal_show.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"

namespace {

// A pseudo-terminal of 90 x 30 with everything written to it collected.
class Pty {
 public:
  Pty() {
    winsize size{};
    size.ws_col = 90;
    size.ws_row = 30;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) == 0) {
          if (stopping_.load()) return;
          continue;
        }
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<std::size_t>(n));
      }
    });
  }
  ~Pty() {
    stopping_.store(true);
    if (reader_.joinable()) reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  void type(std::string_view bytes) const { ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
  std::string output() const {
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Waits (up to 5 s) until the output holds `text`.
  bool wait_for(const std::string& text) const {
    for (int i = 0; i < 500; ++i) {
      if (output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string output_;
};

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::vector<host::Key> g_keys;
std::atomic<bool> g_broken{false};

// Draws "Hi" at grid row 3, column 5 in colour 12, then takes keys until
// Enter or the break key's (0, 0).
void greet_and_read() {
  host::video_interrupt(0x0013);
  host::set_break_vector([] { g_broken.store(true); });
  host::video_set_cursor({3, 5});
  host::video_write_char('H', 12);
  host::video_set_cursor({3, 6});
  host::video_write_char('i', 12);
  for (;;) {
    const host::Key k = host::keyboard_read();
    g_keys.push_back(k);
    if (k.code == 13 || (k.code == 0 && k.scan == 0)) return;
  }
}

class TerminalShowTest : public testing::Test {
 protected:
  void SetUp() override {
    g_keys.clear();
    g_broken.store(false);
    ASSERT_EQ(tcgetattr(pty_.slave(), &before_), 0);
    std::string why;
    ASSERT_TRUE(tty_.enter_raw(why)) << why;
  }

  // Plays greet_and_read on another thread; `typing` runs meanwhile.
  int play(const std::function<void()>& typing) {
    return play_with([&](term::TerminalShow&) { typing(); });
  }
  int play_with(const std::function<void(term::TerminalShow&)>& typing, bool sixel = false, std::string typed = {}) {
    term::TerminalShow show(tty_, term::ColourDepth::direct);
    if (sixel) show.use_graphics(term::Graphics::sixel, {10, 20}, std::move(typed));
    int code = -1;
    std::thread program([&] { code = show.play(greet_and_read); });
    typing(show);
    program.join();
    return code;
  }

  Pty pty_;
  term::Tty tty_{pty_.slave()};
  termios before_{};
};

TEST_F(TerminalShowTest, DrawsTheProgramAndPassesItsKeys) {
  const int code = play([&] {
    EXPECT_TRUE(pty_.wait_for("mH i")) << pty_.output();
    EXPECT_NE(pty_.output().find("38;2;255;85;85"), std::string::npos) << "drawn in colour 12";
    pty_.type("x\x1b[A\xc3\xa9\r");
  });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(g_keys.size(), 4u);
  EXPECT_EQ((std::pair{g_keys[0].code, g_keys[0].scan}), (std::pair<std::uint8_t, std::uint8_t>{'x', 0x2D}));
  EXPECT_EQ((std::pair{g_keys[1].code, g_keys[1].scan}), (std::pair<std::uint8_t, std::uint8_t>{0, 0x48}));
  EXPECT_EQ((std::pair{g_keys[2].code, g_keys[2].scan}), (std::pair<std::uint8_t, std::uint8_t>{0x82, 0}));
  EXPECT_EQ((std::pair{g_keys[3].code, g_keys[3].scan}), (std::pair<std::uint8_t, std::uint8_t>{13, 0x1C}));

  const std::string out = pty_.output();
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden first";
  // The picture is centred on 90 x 30: its rows start at terminal column 6.
  EXPECT_NE(out.find("\x1b[3;6H"), std::string::npos);
  EXPECT_TRUE(pty_.wait_for("\x1b[0m\x1b[?25h\x1b[28;1H")) << "and shown at the end, below the picture";
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &after), 0);
  EXPECT_TRUE(same_settings(before_, after));
}

TEST_F(TerminalShowTest, CtrlCIsTheBreakKey) {
  const int code = play([&] {
    EXPECT_TRUE(pty_.wait_for("H i"));
    pty_.type("\x03");
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(g_broken.load()) << "the break handler ran";
  ASSERT_EQ(g_keys.size(), 1u);
  EXPECT_EQ(g_keys[0].code, 0);
  EXPECT_EQ(g_keys[0].scan, 0);
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &after), 0);
  EXPECT_TRUE(same_settings(before_, after));
}

TEST_F(TerminalShowTest, AStopGivesTheTerminalBackAndAContinueTakesItAgainAndRedraws) {
  // What the SIGTSTP and SIGCONT watchers of the terminal host do.
  const int code = play_with([&](term::TerminalShow& show) {
    ASSERT_TRUE(pty_.wait_for("H i"));
    termios raw{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &raw), 0);
    ASSERT_FALSE(same_settings(before_, raw));

    tty_.suspend(show.farewell());
    termios stopped{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &stopped), 0);
    EXPECT_TRUE(same_settings(before_, stopped)) << "the shell's settings while stopped";
    EXPECT_TRUE(pty_.wait_for("\x1b[0m\x1b[?25h\x1b[28;1H")) << "the cursor shown below the picture";
    const std::size_t stopped_at = pty_.output().size();

    ASSERT_TRUE(tty_.resume());
    show.redraw_all();
    termios continued{};
    ASSERT_EQ(tcgetattr(pty_.slave(), &continued), 0);
    EXPECT_TRUE(same_settings(raw, continued)) << "raw mode again";
    for (int i = 0; i < 500 && pty_.output().find("H i", stopped_at) == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string again = pty_.output().substr(stopped_at);
    EXPECT_EQ(again.rfind("\x1b[?25l", 0), 0u) << "the cursor hidden again";
    EXPECT_NE(again.find("\x1b[2J"), std::string::npos) << "the whole picture drawn afresh";
    EXPECT_NE(again.find("H i"), std::string::npos);
    pty_.type("\r");
  });
  EXPECT_EQ(code, 0);
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &after), 0);
  EXPECT_TRUE(same_settings(before_, after));
}

// Resizes the pseudo-terminal, in cells of 10 x 20 pixels where the
// kernel is told them (`pixels`).
void resize(int fd, int columns, int rows, bool pixels) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  if (pixels) {
    size.ws_xpixel = static_cast<unsigned short>(columns * 10);
    size.ws_ypixel = static_cast<unsigned short>(rows * 20);
  }
  ASSERT_EQ(ioctl(fd, TIOCSWINSZ, &size), 0);
}

TEST_F(TerminalShowTest, InSixelThePictureIsRedrawnAtEachNewScaleAndAsCharactersWhereItDoesNotFit) {
  // 90 x 30 cells of 10 x 20 (as probed; the kernel is told no pixels):
  // 900 x 580 pixels of room, scale 2.
  const int code = play_with(
      [&](term::TerminalShow&) {
        EXPECT_TRUE(pty_.wait_for("q\"1;1;640;480")) << "drawn at scale 2";
        std::size_t from = pty_.output().size();
        resize(pty_.slave(), 120, 45, true);  // 1200 x 880: scale 3
        for (int i = 0; i < 500 && pty_.output().find("q\"1;1;960;720", from) == std::string::npos; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(pty_.output().find("\x1b[2J", from), std::string::npos) << "redrawn at scale 3 from a cleared screen";
        from = pty_.output().size();
        resize(pty_.slave(), 31, 12, true);  // 310 x 220: no room for pixels
        for (int i = 0; i < 500 && pty_.output().find("least 80x25", from) == std::string::npos; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(pty_.output().find("least 80x25", from), std::string::npos) << "the characters' message";
        from = pty_.output().size();
        resize(pty_.slave(), 90, 30, false);
        for (int i = 0; i < 500 && pty_.output().find("q\"1;1;640;480", from) == std::string::npos; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_NE(pty_.output().find("q\"1;1;640;480", from), std::string::npos) << "pixels again";
        pty_.type("\r");
      },
      true, "x");
  EXPECT_EQ(code, 0);
  ASSERT_EQ(g_keys.size(), 2u) << "the key typed during the probe comes first";
  EXPECT_EQ(g_keys[0].code, 'x');
  EXPECT_EQ(g_keys[1].code, 13);
  EXPECT_TRUE(pty_.wait_for("\x1b[0m\x1b[?25h\x1b[")) << "the cursor shown at the end";
  termios after{};
  ASSERT_EQ(tcgetattr(pty_.slave(), &after), 0);
  EXPECT_TRUE(same_settings(before_, after));
}

}  // namespace
