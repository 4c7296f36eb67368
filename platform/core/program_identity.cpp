// program_identity.cpp - messages that never wait for standard error.
#include "program_identity.h"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

namespace core {

void ProgramIdentity::say(std::string_view line) const {
  if (log) {
    log(line);
    return;
  }
  std::string text = name;
  text += ": ";
  text += line;
  say_without_waiting(text);
}

void say_without_waiting(std::string_view text) {
  pollfd error{STDERR_FILENO, POLLOUT, 0};
  if (::poll(&error, 1, 0) != 1 || (error.revents & POLLOUT) == 0) return;
  std::string line(text);
  line += '\n';
  // A pipe that polls writable takes PIPE_BUF bytes without waiting.
  [[maybe_unused]] const ssize_t written =
      ::write(STDERR_FILENO, line.data(), std::min<std::size_t>(line.size(), PIPE_BUF));
}

}  // namespace core
