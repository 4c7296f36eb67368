// message_line.h - one line on standard error that never holds up the
// window: written only when standard error can take it at once, else
// dropped. A pipe nobody reads, or a terminal stopped with Ctrl+S, would
// otherwise stop the thread that speaks, and with it the break key and the
// close button. Standard error's own flags are left alone: they are shared
// with whoever started us.
//
//   window::say_now("saved the picture on screen as " + path);  // "nomwyck2: ..."
#pragma once

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace window {

inline void say_now(std::string_view line) {
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&error, 1, 0) != 1 || (error.revents & POLLOUT) == 0) return;
  std::string text = "nomwyck2: ";
  text.append(line);
  text += '\n';
  // A pipe that polls writable takes PIPE_BUF bytes without waiting.
  [[maybe_unused]] const ssize_t written =
      ::write(STDERR_FILENO, text.data(), std::min<std::size_t>(text.size(), PIPE_BUF));
}

}  // namespace window
