// graphics_probe.h - whether the terminal can draw pixels, asked of the
// terminal itself at start, and how the picture is drawn as a result.
//
// The queries go out in one write: the kitty graphics query, the text
// area's and a cell's size in pixels (CSI 14 t, CSI 16 t), and the primary
// device attributes last (CSI c), which every terminal answers and answers
// after the others, so that its reply closes the probe. A terminal that
// says nothing costs the time-out. Bytes that are no reply (keys typed
// meanwhile) are kept for the key parser; replies that come after the
// time-out reach the key parser too, which drops them.
//
// The numbers are the terminal's word and no more: a cell outside
// 1-64 x 1-128 pixels, or a size that is not plain digits, is refused, and
// the picture is then drawn as characters, with the reason kept for --stats.
//
//   term::ProbeAnswer answer = term::probe_terminal(fd, kProbeWait);   // raw mode
//   term::Graphics g = term::choose_graphics(term::GraphicsRequest::automatic, answer, false);
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace term {

// How the picture is drawn: character cells, or its pixels by one of the
// two protocols.
enum class Graphics { cells, sixel, kitty };
std::string_view graphics_name(Graphics graphics);

enum class GraphicsRequest { automatic, cells, sixel, kitty };
// "auto", "cells", "sixel" or "kitty"; nothing for any other text.
std::optional<GraphicsRequest> graphics_request_named(std::string_view name);

// One character cell's size in pixels; 0 where not known.
struct CellPixels {
  int width = 0, height = 0;
  bool known() const { return width > 0 && height > 0; }
  friend bool operator==(const CellPixels&, const CellPixels&) = default;
};
// The cells any font on any screen has; a size outside them is no answer
// to build a picture on.
constexpr CellPixels kLargestCell{64, 128};
inline bool plausible(CellPixels cell) {
  return cell.known() && cell.width <= kLargestCell.width && cell.height <= kLargestCell.height;
}

struct ProbeAnswer {
  bool answered = false;  // the device attributes came back in time
  bool sixel = false;     // attribute 4 among them
  bool kitty = false;     // the graphics query was answered OK
  CellPixels cell;        // from CSI 16 t, else CSI 14 t over the size in cells
  std::string typed;      // bytes that were no reply, in the order they came
  std::string refused;    // why a reply was not believed, for --stats; empty when all were
};

// The bytes that ask.
std::string_view probe_queries();

// Sorts what the terminal sends after the queries into replies and typed
// bytes. `columns` and `rows` (the terminal's size in cells) turn the text
// area's size in pixels into a cell's.
class ProbeReplies {
 public:
  ProbeReplies(int columns, int rows) : columns_(columns), rows_(rows) {}
  void feed(std::string_view bytes);
  // The device attributes have come: nothing more is awaited.
  bool complete() const { return answer_.answered; }
  // A reply has begun and not yet ended.
  bool broken_off() const { return !held_.empty(); }
  // What was found; bytes still held (a reply broken off) count as typed.
  ProbeAnswer answer() const;

 private:
  void parse();
  std::string held_;
  ProbeAnswer answer_;
  CellPixels area_;  // the text area in pixels, from CSI 14 t
  int columns_, rows_;
};

// Sends the queries on the terminal `fd` (in raw mode) and waits at most
// `wait` for the replies.
ProbeAnswer probe_terminal(int fd, std::chrono::milliseconds wait);

// Whether the environment says the terminal is a multiplexer's (tmux,
// screen), which passes no pixels on. Null pointers stand for unset
// variables.
bool inside_multiplexer(const char* tmux, const char* term);

// The drawing for a request: the one asked for, or for `automatic` kitty,
// then sixel, then cells, as the terminal can; never pixels inside a
// multiplexer, nor where the cell size is not known.
Graphics choose_graphics(GraphicsRequest request, const ProbeAnswer& answer, bool multiplexer);

}  // namespace term
