// terminal_show.h - the machine that plays a program on a terminal: every
// frame of the frame clock, the adapter's screen is read back as characters
// and what changed is written to the terminal in one write; keys typed on
// the terminal go to the keyboard queue, Ctrl+C is the break key.
//
// The terminal must be in raw mode. play() gives it back when the program
// ends, with the last picture left on it and the cursor below it; signals
// are the caller's business (see terminal_host.cpp).
//
//   term::Tty tty(fd);
//   tty.enter_raw(why);
//   term::TerminalShow show(tty, term::ColourDepth::direct);
//   int code = show.play(nomwyck2_program);
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "frame_encoder.h"
#include "picture.h"
#include "realtime_machine.h"
#include "tty.h"

namespace term {

class TerminalShow : public vga::RealtimeMachine {
 public:
  TerminalShow(Tty& tty, ColourDepth depth);
  ~TerminalShow() override;

  // Runs `program` on the calling thread, showing it on the terminal, and
  // returns its exit code once the terminal has been given back.
  int play(const std::function<void()>& program);

  // The bytes that leave the terminal ready for the shell as things stand
  // now; any thread.
  std::string farewell() const;

  // After the terminal has been taken back from the shell (a stop and
  // SIGCONT): the cursor hidden again and the whole picture drawn at the
  // next frame. Any thread.
  void redraw_all() { redraw_all_.store(true); }

  // Held until the terminal has been given back, then written: in the
  // middle of the picture it would be drawn over.
  void write_standard_output(std::string_view text) override { standard_output_ += text; }

 protected:
  void on_frame(std::int64_t k, const vga::Screen& screen) override;
  // A pending break is said on the line below the picture; a second one
  // gives the terminal back and ends the process at once with 255.
  void on_break_pending() override { break_pending_.store(true); }
  void on_stop_at_once() override;

 private:
  static std::string break_notice();
  void draw(const vga::Screen& screen);
  void read_keys();
  void stop_reading_keys();

  Tty& tty_;
  FrameEncoder encoder_;
  const GlyphMatcher matcher_;
  CellGrid cells_{};
  Picture picture_{};
  // What the last frame was made from, so that an unchanged screen costs
  // nothing.
  std::optional<std::uint64_t> decoded_version_;
  vga::Palette painted_palette_{};
  TerminalSize drawn_size_;
  bool frames_thread_named_ = false;

  std::atomic<bool> redraw_all_{false};
  std::atomic<bool> break_pending_{false};
  bool notice_set_ = false;  // the drawing thread's

  std::atomic<int> line_below_{0};
  std::atomic<int> rows_{0};

  std::string standard_output_;  // the program's thread only

  int wake_read_ = -1, wake_write_ = -1;  // ends the key reader's wait
  std::thread key_reader_;
};

}  // namespace term
