// terminal_show.cpp - frames out to the terminal, keys in from it.
#include "terminal_show.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "frame_follower.h"
#include "key_parser.h"

namespace term {
namespace {

// How long an Esc waits for the rest of an escape sequence before it counts
// as the Esc key. Terminals send a key's sequence in one piece; this covers
// a slow line.
constexpr core::Nanoseconds kEscapeWait = 50'000'000;
// A cell's size where neither the probe nor the kernel told it (a protocol
// asked for by name on a terminal that does not answer).
constexpr int kAssumedCellWidth = 8;
constexpr int kAssumedCellHeight = 16;

}  // namespace

TerminalShow::TerminalShow(Tty& tty, ColourDepth depth, core::FrameFilter* filter, bool stats)
    : tty_(tty), filter_(filter), encoder_(depth), stats_(stats) {}

TerminalShow::~TerminalShow() {
  stop_terminal();
  tty_.give_back(farewell());
}

void TerminalShow::use_graphics(Graphics graphics, CellPixels cell, std::string typed) {
  graphics_ = graphics;
  cell_ = cell;
  pixels_ = PixelEncoder(graphics == Graphics::kitty ? Graphics::kitty : Graphics::sixel);
  typed_ahead_ = std::move(typed);
}

std::string TerminalShow::farewell() const { return farewell_sequence(line_below_.load(), rows_.load()); }

void TerminalShow::say_stats() {
  if (!stats_ || stats_said_.exchange(true)) return;
  core::FrameTally::Figures figures;
  {
    std::lock_guard lock(tally_mutex_);
    figures = tally_.figures();
  }
  // The terminal has no refresh to lock to: the exact clock, refresh unknown.
  // How the picture was drawn, and what that cost, for checking the choice.
  std::fprintf(stderr, "nomwyck2: stats: %s; terminal graphics: %s, %lld bytes written\n",
               core::stats_text(false, 0, figures).c_str(), std::string(graphics_name(graphics_)).c_str(),
               static_cast<long long>(bytes_written_.load()));
}

int TerminalShow::play(const std::function<void()>& program) {
  // The cursor hidden, and what the terminal showed scrolled up into its
  // history rather than wiped.
  std::string opening = "\x1b[?25l\x1b[0m";
  if (const TerminalSize size = tty_.size(); size.rows > 0) {
    opening += "\x1b[" + std::to_string(size.rows) + ";1H";
    opening.append(static_cast<std::size_t>(size.rows), '\n');
  }
  tty_.write(opening);

  int wake[2];
  if (pipe2(wake, O_CLOEXEC) == 0) {
    wake_read_ = wake[0];
    wake_write_ = wake[1];
  }
  // The frame clock starts right before the program.
  machine_.start_clock();
  if (wake_read_ >= 0) terminal_thread_ = std::thread([this] { run_terminal(); });
  const int code = machine_.run(program);
  machine_.program_ended();
  stop_terminal();
  // The program's last output may have come after the last frame began.
  vga::Screen last;
  if (machine_.timeline().latest(last)) draw(last);
  tty_.give_back(pixels_in_use_ ? pixels_.finish() : encoder_.finish());
  const std::string held = machine_.take_standard_output();
  if (!held.empty()) machine_.core::Machine::write_standard_output(held);
  const bool notice_shown = pixels_in_use_ ? pixels_.notice_shown() : encoder_.notice_shown();
  if (notice_set_ && !notice_shown) std::fprintf(stderr, "%s\n", break_notice().c_str());
  say_stats();
  return code;
}

std::string TerminalShow::break_notice() { return "nomwyck2: " + std::string(core::kBreakPendingNotice); }

std::string TerminalShow::notice() const {
  if (machine_.paused()) return "nomwyck2: " + std::string(core::kPausedNotice);
  if (machine_.break_pending()) return break_notice();
  return "";
}

void TerminalShow::stop_at_once() {
  tty_.give_back(farewell());
  say_stats();
  std::fflush(nullptr);
  _exit(255);
}

PixelLayout TerminalShow::pixel_layout(const TerminalSize& size, CellPixels& cell) const {
  if (graphics_ == Graphics::cells) return {};
  cell = cell_;
  // The terminal's own word, where it keeps it up to date (a font change).
  if (size.width_px > 0 && size.height_px > 0 && size.columns > 0 && size.rows > 0) {
    const CellPixels told{size.width_px / size.columns, size.height_px / size.rows};
    if (told.known()) cell = told;
  }
  if (!cell.known()) cell = {kAssumedCellWidth, kAssumedCellHeight};
  return pixel_layout_for(size.columns, size.rows, cell);
}

void TerminalShow::draw(const vga::Screen& screen) {
  const TerminalSize size = tty_.size();
  std::string wanted = notice();
  const bool new_notice = wanted != notice_;
  if (new_notice) {
    if (machine_.break_pending() && !machine_.paused()) notice_set_ = true;
    encoder_.set_notice(wanted);
    pixels_.set_notice(wanted);
    notice_ = std::move(wanted);
  }
  const bool redraw = redraw_all_.exchange(false);
  if (redraw) {
    encoder_.forget();
    pixels_.forget();
    tty_.write("\x1b[?25l");
  }
  if (!new_notice && !redraw && !drawn_.differs(screen) && size == drawn_size_) return;
  CellPixels cell;
  const PixelLayout at = pixel_layout(size, cell);
  if (at.fits != pixels_in_use_) {
    // From pixels to characters or back: the other encoder starts afresh.
    encoder_.forget();
    pixels_.forget();
    drawn_.forget();  // the cells read again from the pixels
    // A kitty image stays over the text until deleted.
    if (pixels_in_use_ && graphics_ == Graphics::kitty) tty_.write("\x1b_Ga=d,d=A,q=2\x1b\\");
    pixels_in_use_ = at.fits;
  }
  if (at.fits) {
    drawn_.take(screen);
    drawn_size_ = size;
    const std::string bytes = pixels_.encode(screen, at, cell, size.columns, size.rows);
    if (!bytes.empty() && tty_.write(bytes)) bytes_written_.fetch_add(static_cast<std::int64_t>(bytes.size()));
    line_below_.store(pixels_.line_below());
    rows_.store(size.rows);
    CrashRestore::set_line_below(pixels_.line_below(), size.rows);
    return;
  }
  if (drawn_.pixels_differ(screen)) decode_grid(screen.pixels, matcher_, cells_);
  drawn_.take(screen);
  paint(cells_, screen.palette, picture_);
  drawn_size_ = size;
  const std::string bytes = encoder_.encode(picture_, size.columns, size.rows);
  if (!bytes.empty() && tty_.write(bytes)) bytes_written_.fetch_add(static_cast<std::int64_t>(bytes.size()));
  line_below_.store(encoder_.line_below());
  rows_.store(size.rows);
  CrashRestore::set_line_below(encoder_.line_below(), size.rows);
}

void TerminalShow::run_terminal() {
  pthread_setname_np(pthread_self(), "nw2-terminal");
  core::FrameFollower frames(machine_.timeline(), filter_);
  KeyParser parser;
  std::vector<KeyEvent> events;
  char buffer[256];
  int tty_fd = tty_.fd();
  core::Nanoseconds escape_deadline = 0;  // when a lone Esc counts as the Esc key
  if (!typed_ahead_.empty()) {
    parser.feed(typed_ahead_, events);
    if (parser.waiting()) escape_deadline = realtime::now_ns() + kEscapeWait;
  }
  for (;;) {
    // Until the next frame start, or the end of an escape sequence's wait.
    core::Nanoseconds deadline = machine_.to_real(frames.due());
    if (parser.waiting()) deadline = std::min(deadline, escape_deadline);
    const core::Nanoseconds left = std::max<core::Nanoseconds>(0, deadline - realtime::now_ns());
    const timespec timeout{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    pollfd watched[2] = {{wake_read_, POLLIN, 0}, {tty_fd, POLLIN, 0}};
    const int ready = ::ppoll(watched, 2, &timeout, nullptr);
    if (ready < 0 && errno != EINTR) return;
    if (ready > 0 && watched[0].revents != 0) return;
    if (ready > 0 && watched[1].revents != 0) {
      const ssize_t n = ::read(tty_fd, buffer, sizeof buffer);
      if (n > 0) {
        parser.feed({buffer, static_cast<std::size_t>(n)}, events);
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        // Hung up: no key will ever come, so the line input would wait
        // forever. End the program as the break key does; poll skips the
        // terminal from now on.
        tty_fd = -1;
        press_break();
      }
      if (parser.waiting()) escape_deadline = realtime::now_ns() + kEscapeWait;
    } else if (parser.waiting() && realtime::now_ns() >= escape_deadline) {
      parser.expire(events);
    }
    for (const KeyEvent& event : events) {
      if (event.kind == KeyEvent::Kind::break_key) {
        press_break();  // which ends a pause too
      } else if (machine_.paused()) {
        machine_.resume();  // the key that ends a pause goes no further
      } else if (event.kind == KeyEvent::Kind::pause) {
        machine_.pause();
      } else {
        machine_.keys().push(event.key);
      }
    }
    events.clear();
    // Paused or resumed: the line below the picture says so at once.
    if (notice() != notice_) draw(frames.screen());
    const core::Ticks now = machine_.clock_now();
    if (now >= frames.due()) {
      const std::int64_t taken = frames.frame();
      frames.look(now);
      // A new frame; drawn if it, or the terminal's size, changed.
      if (frames.frame() != taken) {
        {
          std::lock_guard lock(tally_mutex_);
          tally_.presented(frames.frame());
        }
        draw(frames.screen());
      }
    }
  }
}

void TerminalShow::stop_terminal() {
  if (terminal_thread_.joinable()) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_, &wake, 1);
    terminal_thread_.join();
  }
  for (int* fd : {&wake_read_, &wake_write_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace term
