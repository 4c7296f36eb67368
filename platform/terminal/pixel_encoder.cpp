// pixel_encoder.cpp - changed bands in sixel, or the whole image in kitty's
// protocol; a screen of one colour as erased cells and the few cells of
// pixels it needs; the notice below.
#include "pixel_encoder.h"

#include <zlib.h>

#include <array>
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "frame_encoder.h"
#include "picture.h"

namespace term {
namespace {

constexpr std::string_view kBeginUpdate = "\x1b[?2026h";
constexpr std::string_view kEndUpdate = "\x1b[?2026l";
// Kitty takes the image's data in chunks of at most this many bytes.
constexpr std::size_t kKittyChunk = 4096;
constexpr int kKittyImage = 1;

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_base64(std::string& out, const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned v = unsigned{data[i]} << 16 | unsigned{data[i + 1]} << 8 | data[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < size) {
    const unsigned v = unsigned{data[i]} << 16 | (i + 1 < size ? unsigned{data[i + 1]} << 8 : 0u);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < size ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
}

// The first row of the image, at scale k, that shows picture row `s`.
int first_row(int s, int k) { return (6 * k * s + 4) / 5; }

// Cells of the flat colour between two runs of pixels, up to this many, go
// into one image with them: fewer images for the terminal to keep.
constexpr int kMergeGap = 2;

}  // namespace

void PixelEncoder::set_notice(std::string text) {
  if (text == notice_) return;
  if (notice_drawn_ && shown_) {
    erase_from_ = notice_top_;
    erase_to_ = notice_below_;
  }
  notice_ = std::move(text);
  notice_drawn_ = false;
}

std::string PixelEncoder::finish() const { return farewell_sequence(line_below_, rows_); }

void PixelEncoder::move_to(std::string& out, int row, int column) const {
  out += "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  out += 'H';
}

void PixelEncoder::put_notice(std::string& out, int row, int column) {
  if (notice_.empty()) return;
  const std::vector<std::string> lines = wrap_to_width(notice_, columns_ - column);
  if (row + static_cast<int>(lines.size()) > rows_) return;
  out += "\x1b[0m";
  notice_top_ = row;
  for (const std::string& line : lines) {
    move_to(out, row++, column);
    out += line;
  }
  notice_drawn_ = true;
  notice_below_ = row;
}


bool PixelEncoder::flat_cells(const vga::Screen& screen, std::vector<bool>& need, std::uint32_t& background) {
  // The colour in the most rows, and the entries that show it too.
  const auto flat = static_cast<std::size_t>(std::max_element(rows_with_.begin(), rows_with_.end()) - rows_with_.begin());
  std::bitset<256> same;
  for (std::size_t c = 0; c < 256; ++c) same[c] = screen.palette[c] == screen.palette[flat];
  // For the rows with other colours: how many of their pixels before each
  // column are of another colour.
  std::vector<std::uint16_t>& other = other_;
  other.resize(static_cast<std::size_t>(vga::kHeight) * (vga::kWidth + 1));
  bool mixed[vga::kHeight];
  for (int s = 0; s < vga::kHeight; ++s) {
    mixed[s] = (row_colours_[s] & ~same).any();
    if (!mixed[s]) continue;
    const std::uint8_t* row = screen.pixels.data() + s * vga::kWidth;
    std::uint16_t* count = other.data() + static_cast<std::size_t>(s) * (vga::kWidth + 1);
    count[0] = 0;
    for (int x = 0; x < vga::kWidth; ++x) count[x + 1] = static_cast<std::uint16_t>(count[x] + (same.test(row[x]) ? 0 : 1));
  }
  const int k = at_.scale;
  const int columns = image_columns();
  need.assign(static_cast<std::size_t>(columns * at_.rows), false);
  int whole = 0, whole_needed = 0;
  for (int r = 0; r < at_.rows; ++r) {
    const int y0 = r * cell_.height, y1 = std::min(at_.height, y0 + cell_.height);
    for (int c = 0; c < columns; ++c) {
      const int x0 = c * cell_.width, x1 = std::min(at_.width, x0 + cell_.width);
      bool needed = y1 - y0 < cell_.height || x1 - x0 < cell_.width;
      if (!needed) {
        ++whole;
        for (int s = source_row(y0, k); s <= source_row(y1 - 1, k) && !needed; ++s) {
          const std::uint16_t* count = other.data() + static_cast<std::size_t>(s) * (vga::kWidth + 1);
          needed = mixed[s] && count[(x1 - 1) / k + 1] != count[x0 / k];
        }
        whole_needed += needed ? 1 : 0;
      }
      need[static_cast<std::size_t>(r * columns + c)] = needed;
    }
  }
  // Mostly pictures: drawn as pixels throughout.
  if (whole_needed * 2 > whole) return false;
  const vga::Rgb& level = screen.palette[flat];
  const Colour shown = protocol_ == Graphics::kitty ? vga::to_rgb8(level)
                                                    : Colour{sixel_level_shown(level.r), sixel_level_shown(level.g),
                                                             sixel_level_shown(level.b)};
  background = std::uint32_t{shown.r} << 16 | std::uint32_t{shown.g} << 8 | shown.b;
  return true;
}

std::vector<PixelEncoder::CellRect> PixelEncoder::rects_of(const std::vector<bool>& send) const {
  const int columns = image_columns();
  std::vector<CellRect> done, open, still;
  for (int r = 0; r < at_.rows; ++r) {
    still.clear();
    for (int c = 0; c < columns;) {
      if (!send[static_cast<std::size_t>(r * columns + c)]) {
        ++c;
        continue;
      }
      // A run of cells to send, taking in short gaps.
      int end = c + 1;
      for (int next = end; next < columns && next - end <= kMergeGap; ++next) {
        if (send[static_cast<std::size_t>(r * columns + next)]) end = next + 1;
      }
      // The same columns as a rectangle on the row above: it grows.
      const auto above = std::find_if(open.begin(), open.end(), [&](const CellRect& o) {
        return o.column == c && o.columns == end - c && o.row + o.rows == r;
      });
      if (above != open.end()) {
        ++above->rows;
        still.push_back(*above);
        open.erase(above);
      } else {
        still.push_back({r, c, 1, end - c});
      }
      c = end;
    }
    done.insert(done.end(), open.begin(), open.end());
    open.swap(still);
  }
  done.insert(done.end(), open.begin(), open.end());
  return done;
}

void PixelEncoder::erase_cells(std::string& out, const std::vector<bool>& erase, std::uint32_t background) {
  const int columns = image_columns();
  bool coloured = false;
  for (int r = 0; r < at_.rows; ++r) {
    for (int c = 0; c < columns;) {
      if (!erase[static_cast<std::size_t>(r * columns + c)]) {
        ++c;
        continue;
      }
      int end = c + 1;
      while (end < columns && erase[static_cast<std::size_t>(r * columns + end)]) ++end;
      if (!coloured) {
        out += "\x1b[48;2;";
        append_number(out, static_cast<int>(background >> 16));
        out += ';';
        append_number(out, static_cast<int>((background >> 8) & 255));
        out += ';';
        append_number(out, static_cast<int>(background & 255));
        out += 'm';
        coloured = true;
      }
      move_to(out, at_.top + r, at_.left + c);
      // Erased in the background colour; a terminal drops the pixels it
      // showed there.
      out += "\x1b[";
      if (end - c > 1) append_number(out, end - c);
      out += 'X';
      for (int i = c; i < end; ++i) cells_shown_[static_cast<std::size_t>(r * columns + i)] = background;
      c = end;
    }
  }
  if (coloured) out += "\x1b[0m";
}

void PixelEncoder::append_pixels(std::string& out, const vga::Screen& screen, const CellRect& rect, int kitty_id) {
  const int x0 = rect.column * cell_.width, x1 = std::min(at_.width, (rect.column + rect.columns) * cell_.width);
  const int y0 = rect.row * cell_.height, y1 = std::min(at_.height, (rect.row + rect.rows) * cell_.height);
  move_to(out, at_.top + rect.row, at_.left + rect.column);
  if (protocol_ == Graphics::kitty) {
    append_kitty_command(out, pack_kitty(screen, x0, y0, x1 - x0, y1 - y0), kitty_id, x1 - x0, y1 - y0);
  } else {
    append_sixel(out, screen.pixels, screen.palette, at_.scale, y0, y1, x0, x1);
  }
  const int columns = image_columns();
  for (int r = rect.row; r < rect.row + rect.rows; ++r) {
    for (int c = rect.column; c < rect.column + rect.columns; ++c) {
      cells_shown_[static_cast<std::size_t>(r * columns + c)] = kShownPixels;
    }
  }
}

std::string PixelEncoder::pack_kitty(const vga::Screen& screen, int x0, int y0, int width, int height) const {
  Colour colours[256];
  for (int c = 0; c < 256; ++c) colours[c] = vga::to_rgb8(screen.palette[static_cast<std::size_t>(c)]);
  const int k = at_.scale;
  const auto row_bytes = static_cast<std::size_t>(width) * 3;
  std::vector<unsigned char> rgb(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    unsigned char* row = rgb.data() + static_cast<std::size_t>(y) * row_bytes;
    if (y > 0 && source_row(y0 + y, k) == source_row(y0 + y - 1, k)) {
      std::memcpy(row, row - row_bytes, row_bytes);
      continue;
    }
    const std::uint8_t* src = screen.pixels.data() + source_row(y0 + y, k) * vga::kWidth;
    for (int x = x0; x < x0 + width; ++x) {
      const Colour c = colours[src[x / k]];
      *row++ = c.r;
      *row++ = c.g;
      *row++ = c.b;
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<unsigned char> packed(packed_size);
  std::string data;
  if (compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 1) != Z_OK) return data;
  append_base64(data, packed.data(), packed_size);
  return data;
}

void PixelEncoder::append_kitty_command(std::string& out, const std::string& data, int id, int width,
                                        int height) const {
  if (data.empty()) return;
  // Sent again under the same image and placement ids, the image replaces
  // the one shown in place; the cursor stays where it was (C=1).
  for (std::size_t at = 0; at < data.size() || at == 0; at += kKittyChunk) {
    const bool last = at + kKittyChunk >= data.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,o=z,q=2,C=1,i=";
      append_number(out, id);
      out += ",p=1,s=";
      append_number(out, width);
      out += ",v=";
      append_number(out, height);
      out += ',';
    } else {
      out += "q=2,";
    }
    out += last ? "m=0;" : "m=1;";
    out.append(data, at, kKittyChunk);
    out += "\x1b\\";
  }
}

void PixelEncoder::delete_kitty(std::string& out, int id) const {
  // The image's data goes too (I): it is sent whole when it comes back.
  out += "\x1b_Ga=d,d=I,q=2,i=";
  append_number(out, id);
  out += "\x1b\\";
}

std::string PixelEncoder::encode(const vga::Screen& screen, const PixelLayout& at, CellPixels cell, int columns,
                                 int rows) {
  if (!(at == at_) || !(cell == cell_) || columns != columns_ || rows != rows_) {
    at_ = at;
    cell_ = cell;
    columns_ = columns;
    rows_ = rows;
    shown_ = false;
    notice_drawn_ = false;
  }
  const bool full = !shown_;
  // The picture's rows that show anything new.
  bool dirty[vga::kHeight];
  std::bitset<256> recoloured;
  for (std::size_t c = 0; c < 256; ++c) recoloured[c] = full || screen.palette[c] != palette_[c];
  const bool new_pixels = full || screen.pixel_version != pixel_version_;
  bool any = false;
  for (int s = 0; s < vga::kHeight; ++s) {
    const std::uint8_t* row = screen.pixels.data() + s * vga::kWidth;
    std::uint8_t* was = pixels_.data() + s * vga::kWidth;
    const bool moved = new_pixels && (full || std::memcmp(row, was, vga::kWidth) != 0);
    if (moved) {
      std::memcpy(was, row, vga::kWidth);
      std::bitset<256>& colours = row_colours_[s];
      for (std::size_t c = 0; c < 256; ++c) rows_with_[c] -= colours.test(c) ? 1 : 0;
      colours.reset();
      for (int x = 0; x < vga::kWidth; ++x) colours.set(row[x]);
      for (std::size_t c = 0; c < 256; ++c) rows_with_[c] += colours.test(c) ? 1 : 0;
    }
    dirty[s] = moved || (row_colours_[s] & recoloured).any();
    any = any || dirty[s];
  }
  pixel_version_ = screen.pixel_version;
  palette_ = screen.palette;

  const int image_cols = image_columns();
  const auto cells = static_cast<std::size_t>(image_cols * at_.rows);
  std::string out(kBeginUpdate);
  if (full) {
    out += "\x1b[0m\x1b[2J";
    // What the terminal showed is not known: kitty's images may stay.
    if (protocol_ == Graphics::kitty) out += "\x1b_Ga=d,d=A,q=2\x1b\\";
    kitty_whole_ = false;
    kitty_pieces_ = 0;
    cells_shown_.assign(cells, kShownUnknown);
  }
  if (any) {
    // The terminal rows whose pixels changed: an image can only start at a
    // cell's corner.
    std::vector<bool> row_dirty(static_cast<std::size_t>(at_.rows), false);
    for (int s = 0; s < vga::kHeight; ++s) {
      if (!dirty[s]) continue;
      const int from = first_row(s, at_.scale) / cell_.height;
      const int to = (first_row(s + 1, at_.scale) - 1) / cell_.height;
      for (int r = from; r <= to && r < at_.rows; ++r) row_dirty[static_cast<std::size_t>(r)] = true;
    }
    std::vector<bool> need;
    std::uint32_t background = 0;
    if (flat_cells(screen, need, background)) {
      std::vector<bool> send(cells, false);
      for (std::size_t i = 0; i < cells; ++i) {
        // Kitty keeps a piece over cells erased after it: all are placed
        // again.
        send[i] = need[i] && (protocol_ == Graphics::kitty || cells_shown_[i] != kShownPixels ||
                              row_dirty[i / static_cast<std::size_t>(image_cols)]);
      }
      const std::vector<CellRect> rects = rects_of(send);
      std::vector<bool> erase(cells, false);
      for (std::size_t i = 0; i < cells; ++i) erase[i] = !need[i] && cells_shown_[i] != background;
      for (const CellRect& rect : rects) {
        for (int r = rect.row; r < rect.row + rect.rows; ++r) {
          for (int c = rect.column; c < rect.column + rect.columns; ++c) {
            erase[static_cast<std::size_t>(r * image_cols + c)] = false;
          }
        }
      }
      if (kitty_whole_) delete_kitty(out, kKittyImage);
      kitty_whole_ = false;
      erase_cells(out, erase, background);
      for (std::size_t n = 0; n < rects.size(); ++n) {
        append_pixels(out, screen, rects[n], kKittyImage + 1 + static_cast<int>(n));
      }
      if (protocol_ == Graphics::kitty) {
        for (int n = static_cast<int>(rects.size()); n < kitty_pieces_; ++n) delete_kitty(out, kKittyImage + 1 + n);
        kitty_pieces_ = static_cast<int>(rects.size());
      }
    } else if (protocol_ == Graphics::kitty) {
      for (int n = 0; n < kitty_pieces_; ++n) delete_kitty(out, kKittyImage + 1 + n);
      kitty_pieces_ = 0;
      append_pixels(out, screen, {0, 0, at_.rows, image_cols}, kKittyImage);
      kitty_whole_ = true;
    } else {
      // Whole rows, in bands; rows with cells erased are drawn again too.
      for (int r = 0; r < at_.rows; ++r) {
        for (int c = 0; c < image_cols && !row_dirty[static_cast<std::size_t>(r)]; ++c) {
          row_dirty[static_cast<std::size_t>(r)] = cells_shown_[static_cast<std::size_t>(r * image_cols + c)] != kShownPixels;
        }
      }
      for (int r = 0; r < at_.rows;) {
        if (!row_dirty[static_cast<std::size_t>(r)]) {
          ++r;
          continue;
        }
        int end = r;
        while (end < at_.rows && row_dirty[static_cast<std::size_t>(end)]) ++end;
        append_pixels(out, screen, {r, 0, end - r, image_cols}, 0);
        r = end;
      }
    }
  }
  if (erase_to_ > erase_from_ && !full) {
    out += "\x1b[0m";
    for (int row = erase_from_; row < erase_to_; ++row) {
      move_to(out, row, 0);
      out += "\x1b[2K";
    }
  }
  erase_from_ = erase_to_ = 0;
  if (!notice_drawn_) put_notice(out, at_.top + at_.rows, at_.left);
  shown_ = true;
  line_below_ = (notice_drawn_ ? notice_below_ : at_.top + at_.rows) + 1;
  if (out.size() == kBeginUpdate.size()) return {};
  out += kEndUpdate;
  return out;
}

}  // namespace term
