// fuzz_line_reader.cpp - libFuzzer target for the console line reader.
//
// Each input starts a fresh console on a virtual machine and types keys at
// the line input, one a millisecond. Input layout:
//   byte 0   start-up screen (80 x 25, 40 x 25, 80 x 50, or a graphics mode)
//   byte 1   text attribute      bytes 2, 3   text cursor row and column
//   then     pairs (character code, scan code); the pair (0, 0) is the
//            break key.
// A small model of the reader says how the line ends (Enter, the break key,
// or the Enter the machine types when the keys run out) and what it holds.
// The run must end that way with that line, keep the cursor inside the text
// window, keep the frame buffer's index counts true and draw only in the
// attribute; where the echo stays on one row of the grid, the screen must
// show exactly the line (and "^C" after a break) and nothing else. Writes
// past the frame buffer stop the run through the bounds-checked containers.
//
//   build-fuzz/fuzz/fuzz_line_reader -max_total_time=60 fuzz/corpus/fuzz_line_reader
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "crt.h"
#include "font/font8x8.h"
#include "host/host.h"
#include "virtual/virtual_machine.h"

namespace {

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_line_reader: %s\n", what);
  std::abort();
}

constexpr vga::StartupScreen kScreens[] = {
    {.mode = 3, .rows = 25}, {.mode = 1, .rows = 25}, {.mode = 3, .rows = 50}, {.mode = 0x13, .rows = 25}};

// What the line reader should do with `keys`.
struct Expected {
  bool broken = false;
  std::string line;  // the n characters before the line end
  int reach = 0;     // the mark m: the most characters the echo ever held
};

Expected model(const std::vector<host::Key>& keys) {
  Expected e;
  std::uint8_t buffer[128] = {};
  int n = 0;
  int m = 0;
  for (const host::Key& key : keys) {
    if (key.code == 0 && key.scan == 0) {
      e.broken = true;
      break;
    }
    const std::uint8_t c = key.code;
    if (c == 13) break;
    if (c == 8 || c == 19) {
      if (n > 0) --n;
    } else if (c == 27 || c == 1) {
      n = 0;
    } else if (c == 4) {
      if (n < m && buffer[n] >= 32) ++n;
    } else if (c == 6) {
      while (n < m && buffer[n] >= 32) ++n;
    } else if (c >= 32 && n < 126) {
      buffer[n++] = c;
      if (n > m) m = n;
    }
  }
  e.line.assign(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
  e.reach = m;
  return e;
}

// The expected pixels of `text` drawn from (row, column) in `attribute`.
void draw(vga::Pixels& pixels, int row, int column, const std::string& text, std::uint8_t attribute) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    const int left = (column + static_cast<int>(k)) * 8;
    for (int y = 0; y < 8; ++y) {
      const unsigned char bits = font8x8[static_cast<unsigned char>(text[k])][y];
      for (int x = 0; x < 8; ++x) pixels.data()[(row * 8 + y) * 320 + left + x] = (bits & (0x80 >> x)) ? attribute : 0;
    }
  }
}

// Left out of the coverage instrumentation: a traced comparison for each of
// the 64,000 pixels would slow the fuzzer several times over.
__attribute__((no_sanitize("coverage"))) vga::IndexCounts histogram(const vga::Pixels& pixels) {
  vga::IndexCounts counts{};
  std::uint32_t* const count = counts.data();
  for (const std::uint8_t* p = pixels.data(); p != pixels.data() + pixels.size(); ++p) ++count[*p];
  return counts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const vga::StartupScreen screen = kScreens[data[0] % 4];
  const std::uint8_t attribute = data[1];
  std::vector<host::Key> keys;
  std::vector<virt::ScriptedInput> script;
  for (std::size_t k = 4; k + 1 < size; k += 2) {
    const host::Key key{data[k], data[k + 1]};
    keys.push_back(key);
    const core::Ticks at = static_cast<core::Ticks>(keys.size()) * core::kTicksPerMs;
    const bool is_break = key.code == 0 && key.scan == 0;
    script.push_back({at, is_break ? virt::ScriptedInput::Kind::break_key : virt::ScriptedInput::Kind::key, key});
  }
  const Expected expected = model(keys);

  virt::VirtualMachine machine({.screen = screen, .script = std::move(script)});
  host::Cursor start{};
  int bottom = 0;
  int right = 0;
  std::memset(Input.buffer, 0, sizeof Input.buffer);
  const int exit_code = machine.run([&] {
    crt_startup();
    host::video_interrupt(0x0013);
    DirectVideo = false;
    TextAttr = attribute;
    bottom = WindMax >> 8;
    right = WindMax & 0xFF;
    start = {static_cast<std::uint8_t>(data[2] % (bottom + 1)), static_cast<std::uint8_t>(data[3] % (right + 1))};
    host::video_set_cursor(start);
    ReadLn();
  });

  require(exit_code == (expected.broken ? 255 : 0), "the reader did not end on the Enter or the break key");
  if (!expected.broken) {
    const std::string stored(reinterpret_cast<const char*>(Input.buffer), Input.end);
    require(stored == expected.line + "\r\n", "the line differs from what was typed");
  }
  const host::Cursor cursor = machine.adapter().cursor();
  require(cursor.row <= bottom && cursor.column <= right, "the cursor left the text window");

  vga::Screen shown;
  machine.adapter().copy_screen(shown);
  const vga::IndexCounts counted = histogram(shown.pixels);
  require(counted == shown.counts, "the index counts do not match the pixels");
  require(counted[0] + (attribute != 0 ? counted[attribute] : 0) == vga::kFrameBytes,
          "a pixel in a colour other than the attribute");

  // Where the echo, and "^C" after a break, never wrapped, and the line end
  // after them did not scroll, the grid shows exactly that one row.
  const std::string tail = expected.broken ? "^C" : "";
  const int last_column = start.column + std::max<int>(expected.reach, static_cast<int>(expected.line.size() + tail.size()));
  if (last_column <= std::min(right, 39) && start.row < std::min(bottom, 24)) {
    vga::Pixels want{};
    draw(want, start.row, start.column, expected.line + tail, attribute);
    require(shown.pixels == want, "the screen does not show the line where it was typed");
  }
  return 0;
}
