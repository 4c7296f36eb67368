// tty.h - the terminal the show is drawn on: raw mode for its keys, whole
// writes for its frames, and its settings given back on every way out. The
// normal end and the watched signals give it back through give_back(); a
// crash signal through the handler that CrashRestore installs, which knows
// only the settings and where the cursor belongs.
//
//   std::string why;
//   auto tty = term::Tty::open_controlling(why);   // /dev/tty, not stdin/stdout
//   if (!tty || !tty->enter_raw(why)) { ... why ... }
//   term::CrashRestore on_crash(*tty);
//   tty->write(frame_bytes);
//   tty->give_back(farewell_bytes);                // also done by ~Tty
#pragma once

#include <termios.h>

#include <atomic>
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

  // Writes all of `bytes` in one go, from any thread; does nothing once the
  // terminal has been given back. False when the terminal cannot be written.
  bool write(std::string_view bytes);

  // Writes `last`, then restores the settings found by enter_raw. Any
  // thread, any number of times; only the first counts. A write stuck on a
  // terminal that reads nothing delays it only briefly.
  void give_back(std::string_view last);

  // For a stop (SIGTSTP): writes `last` and gives the settings back, as
  // give_back does, but for a while: writes are held until resume(), which
  // puts the terminal in raw mode again (after SIGCONT). Nothing once the
  // terminal has been given back for good. Any thread.
  void suspend(std::string_view last);
  bool resume();

  TerminalSize size() const;

 private:
  bool write_unlocked(std::string_view bytes);

  int fd_;
  bool owned_;
  bool raw_ = false;
  termios saved_{};
  termios raw_settings_{};
  std::mutex output_;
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
