// scene_marks.cpp - the show's scenes in order, each with the cue that
// shows it has begun.
#include "scene_marks.h"

#include <algorithm>
#include <iterator>

namespace {

struct Cue {
  enum class Kind {
    caption,  // pixels of `index` in text row `row` (8 pixel rows from 8 * row)
    flash,    // palette entry 0 is `colour`
    cleared,  // every pixel is index 0
  };
  const char* name;
  Kind kind;
  std::uint8_t index = 0, row = 0;
  vga::Rgb colour{};
};

using Kind = Cue::Kind;

// A caption's colour in its own row, not merely its colour: a break caught
// at a scene's first line end writes ^C in the colour of the moment on the
// screen's top row, before the caption it cuts off.
constexpr Cue kScenes[] = {
    {"Title fade-in", Kind::caption, 1, 9},
    // The cut clears the title. (The phase's first colour, red, is replaced
    // at the retrace before any frame shows it.)
    {"Flash phase 1", Kind::cleared},
    {"Flash phase 2", Kind::flash, 0, 0, {63, 63, 63}},
    {"Flash phase 3", Kind::flash, 0, 0, {63, 55, 0}},
    {"Flash phase 4", Kind::flash, 0, 0, {63, 63, 63}},
    {"Presents", Kind::caption, 12, 2},
    {"The name", Kind::caption, 7, 6},
    {"Flash phase 5", Kind::flash, 0, 0, {63, 63, 63}},
    // The mode switch clears the captions that stayed on screen through phase 5.
    {"Flash phase 6", Kind::cleared},
    {"Whee", Kind::caption, 130, 7},  // TextColor(18): colour 2 with the blink bit
    {"Flash phase 7", Kind::flash, 0, 0, {63, 3, 6}},
    {"Credits", Kind::caption, 6, 6},
    {"The end", Kind::caption, 9, 4},
};

bool shows(const Cue& cue, const vga::Screen& screen) {
  switch (cue.kind) {
    case Kind::caption: {
      if (screen.counts[cue.index] == 0) return false;
      constexpr int kRowBytes = vga::kCellSize * vga::kWidth;
      const auto first = screen.pixels.begin() + cue.row * kRowBytes;
      return std::find(first, first + kRowBytes, cue.index) != first + kRowBytes;
    }
    case Kind::flash:
      return screen.palette[0] == cue.colour;
    case Kind::cleared:
      return screen.counts[0] == static_cast<std::uint32_t>(vga::kFrameBytes);
  }
  return false;
}

}  // namespace

std::size_t SceneMarks::scenes() { return std::size(kScenes); }

const char* SceneMarks::scene_name(std::size_t k) { return kScenes[k].name; }

void SceneMarks::frame(const virt::FrameInfo& info, const vga::Screen& screen) {
  if (next_ < std::size(kScenes) && shows(kScenes[next_], screen)) marked_(info, kScenes[next_++].name);
}
