// terminal_show.cpp - frames out to the terminal, keys in from it.
#include "terminal_show.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "key_parser.h"

namespace term {
namespace {

// How long an Esc waits for the rest of an escape sequence before it counts
// as the Esc key. Terminals send a key's sequence in one piece; this covers
// a slow line.
constexpr int kEscapeWaitMs = 50;

}  // namespace

TerminalShow::TerminalShow(Tty& tty, ColourDepth depth) : tty_(tty), encoder_(depth) {}

TerminalShow::~TerminalShow() {
  stop_frames();
  stop_reading_keys();
  tty_.give_back(farewell());
}

std::string TerminalShow::farewell() const { return farewell_sequence(line_below_.load(), rows_.load()); }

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
    key_reader_ = std::thread([this] { read_keys(); });
  }
  // A terminal shows a frame milliseconds after it is written: sampling it
  // to the microsecond would cost a spin every frame and buy nothing.
  set_precise_frame_starts(false);
  start_frames();
  const int code = run(program);
  stop_frames();
  // The program's last output may have come after the last frame began.
  vga::Screen last;
  adapter().copy_screen(last);
  draw(last);
  stop_reading_keys();
  tty_.give_back(encoder_.finish());
  if (!standard_output_.empty()) vga::RealtimeMachine::write_standard_output(standard_output_);
  if (notice_set_ && !encoder_.notice_shown()) std::fprintf(stderr, "%s\n", break_notice().c_str());
  return code;
}

std::string TerminalShow::break_notice() { return "nomwyck2: " + std::string(vga::kBreakPendingNotice); }

void TerminalShow::on_stop_at_once() {
  tty_.give_back(farewell());
  std::fflush(nullptr);
  _exit(255);
}

void TerminalShow::on_frame(std::int64_t /*k*/, const vga::Screen& screen) {
  if (!frames_thread_named_) {
    pthread_setname_np(pthread_self(), "nw2-frames");
    frames_thread_named_ = true;
  }
  draw(screen);
}

void TerminalShow::draw(const vga::Screen& screen) {
  const TerminalSize size = tty_.size();
  const bool new_notice = !notice_set_ && break_pending_.load();
  if (new_notice) {
    encoder_.set_notice(break_notice());
    notice_set_ = true;
  }
  const bool redraw = redraw_all_.exchange(false);
  if (redraw) {
    encoder_.forget();
    tty_.write("\x1b[?25l");
  }
  const bool same_pixels = decoded_version_ == screen.pixel_version;
  if (!new_notice && !redraw && same_pixels && screen.palette == painted_palette_ &&
      size.columns == drawn_size_.columns && size.rows == drawn_size_.rows) {
    return;
  }
  if (!same_pixels) {
    decode_grid(screen.pixels, matcher_, cells_);
    decoded_version_ = screen.pixel_version;
  }
  paint(cells_, screen.palette, picture_);
  painted_palette_ = screen.palette;
  drawn_size_ = size;
  const std::string bytes = encoder_.encode(picture_, size.columns, size.rows);
  if (!bytes.empty()) tty_.write(bytes);
  line_below_.store(encoder_.line_below());
  rows_.store(size.rows);
  CrashRestore::set_line_below(encoder_.line_below(), size.rows);
}

void TerminalShow::read_keys() {
  pthread_setname_np(pthread_self(), "nw2-keys");
  KeyParser parser;
  std::vector<KeyEvent> events;
  char buffer[256];
  int tty_fd = tty_.fd();
  for (;;) {
    pollfd watched[2] = {{wake_read_, POLLIN, 0}, {tty_fd, POLLIN, 0}};
    const int ready = ::poll(watched, 2, parser.waiting() ? kEscapeWaitMs : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (watched[0].revents != 0) return;
    if (ready == 0) {
      parser.expire(events);
    } else if (watched[1].revents != 0) {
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
    }
    for (const KeyEvent& event : events) {
      if (event.kind == KeyEvent::Kind::break_key) {
        press_break();
      } else {
        keys().push(event.key);
      }
    }
    events.clear();
  }
}

void TerminalShow::stop_reading_keys() {
  if (key_reader_.joinable()) {
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_, &wake, 1);
    key_reader_.join();
  }
  for (int* fd : {&wake_read_, &wake_write_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace term
