// graphics_probe.cpp - the queries, their replies, and the choice.
#include "graphics_probe.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace term {
namespace {

constexpr char kEsc = '\x1b';
// A reply longer than this is no reply.
constexpr std::size_t kLongestReply = 512;
// Bytes typed during the probe kept for the keys; a flood beyond is dropped.
constexpr std::size_t kLongestTyped = 64 * 1024;
// A reply that has begun by the time-out is waited for this much longer,
// once, so that its end does not reach the keys alone.
constexpr std::chrono::milliseconds kReplyEndWait{100};

// The id is ours; a terminal answers with it. A 1x1 image, queried, not kept.
constexpr std::string_view kQueries =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"
    "\x1b[14t"
    "\x1b[16t"
    "\x1b[c";

// A size reply's body: plain digits and separators, nothing signed.
bool plain_numbers(std::string_view text) {
  for (char c : text) {
    if ((c < '0' || c > '9') && c != ';') return false;
  }
  return true;
}

std::string size_text(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// Splits at semicolons, with 0 for an empty parameter: "6;16;8" gives 6, 16 and 8, and an empty
// text gives a single 0. A number stops growing once it has six digits, so a long run of digits
// cannot overflow the int.
std::vector<int> numbers(std::string_view text) {
  std::vector<int> out;
  int n = 0;
  bool any = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      n = n < 100000 ? n * 10 + (c - '0') : n;
      any = true;
    } else if (c == ';') {
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    }
  }
  out.push_back(any ? n : 0);
  return out;
}

}  // namespace

std::string_view graphics_name(Graphics graphics) {
  switch (graphics) {
    case Graphics::sixel: return "sixel";
    case Graphics::kitty: return "kitty";
    case Graphics::cells: break;
  }
  return "cells";
}

std::optional<GraphicsRequest> graphics_request_named(std::string_view name) {
  if (name == "auto") return GraphicsRequest::automatic;
  if (name == "cells") return GraphicsRequest::cells;
  if (name == "sixel") return GraphicsRequest::sixel;
  if (name == "kitty") return GraphicsRequest::kitty;
  return std::nullopt;
}

std::string_view probe_queries() { return kQueries; }

void ProbeReplies::feed(std::string_view bytes) {
  if (complete()) {
    answer_.typed.append(bytes.substr(0, kLongestTyped - std::min(kLongestTyped, answer_.typed.size())));
    return;
  }
  held_.append(bytes);
  parse();
}

void ProbeReplies::parse() {
  std::size_t i = 0;
  while (i < held_.size() && !complete()) {
    if (held_[i] != kEsc) {
      if (answer_.typed.size() < kLongestTyped) answer_.typed += held_[i];
      ++i;
      continue;
    }
    const std::string_view rest = std::string_view(held_).substr(i);
    if (rest.size() < 2) break;  // more to come
    if (rest[1] == '[') {
      std::size_t end = 2;
      while (end < rest.size() && rest[end] >= 0x20 && rest[end] <= 0x3F) ++end;
      if (end == rest.size()) {
        if (end > kLongestReply) {
          answer_.typed.append(rest);
          i = held_.size();
        }
        break;
      }
      const char final = rest[end];
      const std::string_view body = rest.substr(2, end - 2);
      if (final == 'c' && !body.empty() && body[0] == '?') {
        const std::vector<int> attributes = numbers(body.substr(1));
        for (std::size_t k = 1; k < attributes.size(); ++k) answer_.sixel = answer_.sixel || attributes[k] == 4;
        answer_.answered = true;
      } else if (final == 't' && (body.starts_with("4;") || body.starts_with("6;"))) {
        const std::vector<int> v = numbers(body);
        const bool cell = body[0] == '6';
        if (plain_numbers(body) && v.size() == 3 && (v[1] == 0 || v[2] == 0)) {
          // Zero: the terminal does not know, which is no answer, not a false one.
        } else if (!plain_numbers(body) || v.size() != 3) {
          answer_.refused = std::string(cell ? "the terminal's cell size" : "the terminal's text area") + " '" +
                            std::string(body.substr(2, 24)) + "' is no size";
        } else if (cell && !plausible({v[2], v[1]})) {
          answer_.refused = "the terminal's cell size of " + size_text(v[2], v[1]) + " pixels is out of range";
        } else if (cell) {
          answer_.cell = {v[2], v[1]};
        } else {
          area_ = {v[2], v[1]};
        }
      } else {
        answer_.typed.append(rest.substr(0, end + 1));  // a key's sequence
      }
      i += end + 1;
      continue;
    }
    if (rest[1] == '_') {
      std::size_t end = rest.find("\x1b\\", 2);
      if (end == std::string_view::npos) {
        if (rest.size() > kLongestReply) {
          answer_.typed.append(rest);
          i = held_.size();
        }
        break;
      }
      const std::string_view body = rest.substr(2, end - 2);
      if (body.starts_with("G")) {
        const std::size_t semicolon = body.find(';');
        const std::string_view keys = body.substr(1, semicolon == std::string_view::npos ? body.npos : semicolon - 1);
        const std::string_view message = semicolon == std::string_view::npos ? "" : body.substr(semicolon + 1);
        if (keys.find("i=31") != std::string_view::npos && message.starts_with("OK")) answer_.kitty = true;
      }
      i += end + 2;
      continue;
    }
    answer_.typed += held_[i++];  // Esc as typed, and whatever follows
  }
  held_.erase(0, i);
  if (complete()) {
    answer_.typed += held_;
    held_.clear();
  }
}

ProbeAnswer ProbeReplies::answer() const {
  ProbeAnswer out = answer_;
  out.typed += held_;
  if (out.typed.size() > kLongestTyped) out.typed.resize(kLongestTyped);
  if (!out.cell.known() && area_.known() && columns_ > 0 && rows_ > 0) {
    const CellPixels cell{area_.width / columns_, area_.height / rows_};
    if (plausible(cell)) {
      out.cell = cell;
    } else if (out.refused.empty()) {
      out.refused = "the terminal's text area of " + size_text(area_.width, area_.height) + " pixels over " +
                    size_text(columns_, rows_) + " cells is out of range";
    }
  }
  if (!out.refused.empty()) out.cell = {};
  return out;
}

ProbeAnswer probe_terminal(int fd, std::chrono::milliseconds wait) {
  winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) ws = {};
  ProbeReplies replies(ws.ws_col, ws.ws_row);
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool extended = false;
  for (std::string_view out = probe_queries(); !out.empty();) {
    const ssize_t n = ::write(fd, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    // A terminal with no room for a few bytes is not reading: no answer.
    if (n <= 0) return replies.answer();
    out.remove_prefix(static_cast<std::size_t>(n));
  }
  while (!replies.complete()) {
    // Non-blocking, as the show's writes are: a read may find nothing.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && replies.broken_off() && !extended) {
      extended = true;
      deadline += kReplyEndWait;
      left += kReplyEndWait;
    }
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
    if ((ready < 0 && errno == EINTR) || ready == 0) continue;  // the time-out is looked at above
    if (ready < 0 || (p.revents & POLLIN) == 0) break;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    replies.feed({buffer, static_cast<std::size_t>(n)});
  }
  ProbeAnswer answer = replies.answer();
  // The kernel's idea of the text area, where the terminal keeps it there.
  if (!answer.cell.known() && answer.refused.empty() && ws.ws_xpixel > 0 && ws.ws_ypixel > 0 && ws.ws_col > 0 &&
      ws.ws_row > 0) {
    const CellPixels cell{ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row};
    if (plausible(cell)) {
      answer.cell = cell;
    } else {
      answer.refused = "the kernel's text area of " + size_text(ws.ws_xpixel, ws.ws_ypixel) + " pixels over " +
                       size_text(ws.ws_col, ws.ws_row) + " cells is out of range";
    }
  }
  return answer;
}

bool inside_multiplexer(const char* tmux, const char* term) {
  if (tmux != nullptr && *tmux != '\0') return true;
  const std::string_view t = term != nullptr ? term : "";
  return t.starts_with("tmux") || t.starts_with("screen");
}

Graphics choose_graphics(GraphicsRequest request, const ProbeAnswer& answer, bool multiplexer) {
  // A terminal that gave numbers no picture can be built on is not trusted
  // with pixels, whatever was asked.
  if (!answer.refused.empty()) return Graphics::cells;
  switch (request) {
    case GraphicsRequest::cells: return Graphics::cells;
    case GraphicsRequest::sixel: return Graphics::sixel;
    case GraphicsRequest::kitty: return Graphics::kitty;
    case GraphicsRequest::automatic: break;
  }
  if (multiplexer || !answer.cell.known()) return Graphics::cells;
  if (answer.kitty) return Graphics::kitty;
  if (answer.sixel) return Graphics::sixel;
  return Graphics::cells;
}

}  // namespace term
