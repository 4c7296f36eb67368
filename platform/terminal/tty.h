// tty.h - the terminal the show is drawn on: raw mode for its keys, writes
// that never wait on it, and its settings given back on every way out. The
// normal end and the watched signals give it back through give_back(); a
// crash signal through the handler that CrashRestore installs, which knows
// only the settings and where the cursor belongs.
//
//   std::string why;
//   auto tty = term::Tty::open_controlling(why);   // /dev/tty, not stdin/stdout
//   if (!tty || !tty->enter_raw(why)) { ... why ... }
//   term::CrashRestore on_crash(*tty);
//   if (!tty->backed_up()) tty->write(frame_bytes);  // else the frame is dropped
//   tty->give_back(farewell_bytes);                // also done by ~Tty
//
// A terminal that stops reading (a stalled link, a scrolled-back window that
// holds its output) must not hold the process with it: what it does not
// take at once waits in the Tty, the caller drops frames meanwhile, and the
// farewell gets a deadline.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace term {

struct TerminalSize {
  int columns = 0, rows = 0;  // 0 when the terminal does not say
  int width_px = 0, height_px = 0;  // the text area in pixels; 0 when not said
  friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

class Tty {
 public:
  // The process's controlling terminal, or nullptr with `why` when it has
  // none that can show the picture.
  static std::unique_ptr<Tty> open_controlling(std::string& why);
  // A terminal already open (a pseudo-terminal, in tests); not closed here.
  explicit Tty(int fd, bool owned = false) : fd_(fd), owned_(owned) {}
  ~Tty();
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;

  int fd() const { return fd_; }
  const termios& saved_settings() const { return saved_; }

  // Raw mode: every byte as it is typed, no echo, no signals from keys, no
  // output processing.
  bool enter_raw(std::string& why);

  // Writes `bytes` after whatever still waits, as far as the terminal takes
  // them now; the rest waits for flush(). Never blocks; any thread; nothing
  // once the terminal has been given back. False when the terminal cannot
  // be written at all.
  bool write(std::string_view bytes);
  // Whether bytes wait for the terminal to read what it was sent.
  bool backed_up() const;
  // Writes what waits as far as the terminal takes it within `wait` (none:
  // now); any thread.
  void flush(std::chrono::milliseconds wait = {});

  // Writes what waits and `last`, then restores the settings found by
  // enter_raw. Any thread, any number of times; only the first counts. A
  // terminal that reads nothing delays it by `wait` at most: what waits is
  // then abandoned, and `last`, after a CAN that ends a sequence cut short,
  // goes as far as the terminal takes it.
  void give_back(std::string_view last, std::chrono::milliseconds wait = kFarewellWait);
  static constexpr std::chrono::milliseconds kFarewellWait{400};

  // For a stop (SIGTSTP): writes `last` and gives the settings back, as
  // give_back does, but for a while: writes are held until resume(), which
  // puts the terminal in raw mode again (after SIGCONT). Nothing once the
  // terminal has been given back for good. Any thread.
  void suspend(std::string_view last);
  bool resume();

  TerminalSize size() const;

 private:
  // Under output_: writes what waits, then `bytes`, until `deadline`;
  // whether all went.
  bool send_unlocked(std::string_view bytes, std::chrono::steady_clock::time_point deadline);
  void restore_flags();

  int fd_;
  bool owned_;
  bool raw_ = false;
  termios saved_{};
  termios raw_settings_{};
  int flags_ = -1;  // the descriptor's flags before enter_raw made it non-blocking
  mutable std::mutex output_;
  std::string waiting_;     // under output_: what the terminal has not taken yet
  bool broken_ = false;     // under output_: a write failed other than for room
  bool suspended_ = false;  // under output_
  std::atomic<bool> given_back_{false};
};

// While it lives, a crash or any other signal that would end the process
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT, ...) first gives the
// terminal its settings back, shows the cursor and puts it below the
// picture, then ends the process as the signal would have. One at a time.
class CrashRestore {
 public:
  explicit CrashRestore(const Tty& tty);
  ~CrashRestore();
  CrashRestore(const CrashRestore&) = delete;
  CrashRestore& operator=(const CrashRestore&) = delete;

  // Where the cursor goes: the 1-based row below the picture (0: stay) on a
  // terminal of `rows` rows.
  static void set_line_below(int line_below, int rows);
};

}  // namespace term
