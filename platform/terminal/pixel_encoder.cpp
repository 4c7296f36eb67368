// pixel_encoder.cpp - changed bands in sixel, or the whole image in kitty's
// protocol, with the notice below.
#include "pixel_encoder.h"

#include <zlib.h>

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

// The colour index of a screen all of one index, or -1.
int plain_index(const std::bitset<256> (&row_colours)[vga::kHeight]) {
  for (const std::bitset<256>& row : row_colours) {
    if (row.count() != 1 || row != row_colours[0]) return -1;
  }
  for (int c = 0; c < 256; ++c) {
    if (row_colours[0].test(static_cast<std::size_t>(c))) return c;
  }
  return -1;
}

constexpr std::size_t kPlainKept = 16;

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


void PixelEncoder::append_kitty(std::string& out, const vga::Screen& screen) {
  Colour colours[256];
  for (int c = 0; c < 256; ++c) colours[c] = vga::to_rgb8(screen.palette[static_cast<std::size_t>(c)]);
  const int plain = plain_index(row_colours_);
  const PackedPlain* packed_plain = nullptr;
  if (plain >= 0) {
    for (const PackedPlain& p : plain_) {
      if (p.width == at_.width && p.height == at_.height && p.colour == colours[plain]) packed_plain = &p;
    }
  }
  std::string data;
  if (packed_plain != nullptr) {
    data = packed_plain->data;
  } else {
    data = pack_kitty(screen, colours);
    if (plain >= 0) {
      if (plain_.size() == kPlainKept) plain_.erase(plain_.begin());
      plain_.push_back({at_.width, at_.height, colours[plain], data});
    }
  }
  append_kitty_command(out, data);
}

std::string PixelEncoder::pack_kitty(const vga::Screen& screen, const Colour (&colours)[256]) const {
  const int k = at_.scale;
  const auto width = static_cast<std::size_t>(at_.width);
  std::vector<unsigned char> rgb(width * 3 * static_cast<std::size_t>(at_.height));
  for (int y = 0; y < at_.height; ++y) {
    unsigned char* row = rgb.data() + static_cast<std::size_t>(y) * width * 3;
    if (y > 0 && source_row(y, k) == source_row(y - 1, k)) {
      std::memcpy(row, row - width * 3, width * 3);
      continue;
    }
    const std::uint8_t* src = screen.pixels.data() + source_row(y, k) * vga::kWidth;
    for (int x = 0; x < vga::kWidth; ++x) {
      const Colour c = colours[src[x]];
      for (int r = 0; r < k; ++r) {
        *row++ = c.r;
        *row++ = c.g;
        *row++ = c.b;
      }
    }
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rgb.size()));
  std::vector<unsigned char> packed(packed_size);
  std::string data;
  if (compress2(packed.data(), &packed_size, rgb.data(), static_cast<uLong>(rgb.size()), 1) != Z_OK) return data;
  append_base64(data, packed.data(), packed_size);
  return data;
}

void PixelEncoder::append_kitty_command(std::string& out, const std::string& data) const {
  if (data.empty()) return;
  // Sent again under the same image and placement ids, the image replaces
  // the one shown in place; the cursor stays where it was (C=1).
  for (std::size_t at = 0; at < data.size() || at == 0; at += kKittyChunk) {
    const bool last = at + kKittyChunk >= data.size();
    out += "\x1b_G";
    if (at == 0) {
      out += "a=T,f=24,o=z,q=2,C=1,i=";
      append_number(out, kKittyImage);
      out += ",p=1,s=";
      append_number(out, at_.width);
      out += ",v=";
      append_number(out, at_.height);
      out += ',';
    } else {
      out += "q=2,";
    }
    out += last ? "m=0;" : "m=1;";
    out.append(data, at, kKittyChunk);
    out += "\x1b\\";
  }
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
      row_colours_[s].reset();
      for (int x = 0; x < vga::kWidth; ++x) row_colours_[s].set(row[x]);
    }
    dirty[s] = moved || (row_colours_[s] & recoloured).any();
    any = any || dirty[s];
  }
  pixel_version_ = screen.pixel_version;
  palette_ = screen.palette;

  std::string out(kBeginUpdate);
  if (full) out += "\x1b[0m\x1b[2J";
  if (any) {
    if (protocol_ == Graphics::kitty) {
      move_to(out, at_.top, at_.left);
      append_kitty(out, screen);
    } else {
      // The terminal rows whose pixels changed, in bands of whole rows:
      // an image can only start at a cell's corner.
      std::vector<bool> cell_dirty(static_cast<std::size_t>(at_.rows), false);
      for (int s = 0; s < vga::kHeight; ++s) {
        if (!dirty[s]) continue;
        const int from = first_row(s, at_.scale) / cell_.height;
        const int to = (first_row(s + 1, at_.scale) - 1) / cell_.height;
        for (int r = from; r <= to && r < at_.rows; ++r) cell_dirty[static_cast<std::size_t>(r)] = true;
      }
      for (int r = 0; r < at_.rows;) {
        if (!cell_dirty[static_cast<std::size_t>(r)]) {
          ++r;
          continue;
        }
        int end = r;
        while (end < at_.rows && cell_dirty[static_cast<std::size_t>(end)]) ++end;
        move_to(out, at_.top + r, at_.left);
        append_sixel(out, screen.pixels, screen.palette, at_.scale, r * cell_.height,
                     std::min(at_.height, end * cell_.height));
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
