// stored_png.h - the smallest correct PNG writer, for build tools that run
// where libpng is not at hand (the web build's icon drawer runs under
// node). An indexed-colour image, at the least bit depth its palette needs,
// in uncompressed ("stored") deflate blocks, with the CRC-32 and Adler-32
// checksums the format requires. Files are bigger than libpng's; for
// pictures of a few colours the small bit depth keeps them small.
//
//   stored_png::Image icon{.width = 192, .height = 192, .palette = {{0, 0, 0}, {255, 255, 255}}};
//   icon.indices.assign(192 * 192, 0);
//   std::vector<std::uint8_t> file = stored_png::encode(icon);
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace stored_png {

using Rgb = std::array<std::uint8_t, 3>;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<Rgb> palette;           // 1 to 256 colours
  std::vector<std::uint8_t> indices;  // width * height, row by row, each < palette.size()
};

namespace detail {

inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

inline std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

inline void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& body) {
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t typed_from = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, crc32(out.data() + typed_from, out.size() - typed_from));
}

}  // namespace detail

// The PNG file of `image`; throws std::invalid_argument for an image that
// has no pixels, no or too many colours, or an index outside its palette.
inline std::vector<std::uint8_t> encode(const Image& image) {
  using namespace detail;
  if (image.width <= 0 || image.height <= 0 || image.width > (1 << 24) || image.height > (1 << 24) ||
      image.indices.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
    throw std::invalid_argument("a PNG needs a width, a height and one index for each pixel");
  }
  if (image.palette.empty() || image.palette.size() > 256) throw std::invalid_argument("a PNG palette holds 1 to 256 colours");
  for (const std::uint8_t index : image.indices) {
    if (index >= image.palette.size()) throw std::invalid_argument("a pixel's index is outside the palette");
  }
  int depth = 1;
  while ((std::size_t{1} << depth) < image.palette.size()) depth *= 2;

  // The scan lines, each a filter byte (0: none) and its pixels packed
  // from the high bits down.
  const std::size_t row_bytes = (static_cast<std::size_t>(image.width) * depth + 7) / 8;
  std::vector<std::uint8_t> raw;
  raw.reserve((row_bytes + 1) * image.height);
  for (int y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const std::size_t row_start = raw.size();
    raw.resize(row_start + row_bytes, 0);
    for (int x = 0; x < image.width; ++x) {
      const std::uint8_t index = image.indices[static_cast<std::size_t>(y) * image.width + x];
      const std::size_t bit = static_cast<std::size_t>(x) * depth;
      raw[row_start + bit / 8] |= static_cast<std::uint8_t>(index << (8 - depth - bit % 8));
    }
  }

  // A zlib stream of stored blocks of at most 65,535 bytes each.
  std::vector<std::uint8_t> zlib = {0x78, 0x01};
  std::size_t at = 0;
  do {
    const std::size_t length = std::min<std::size_t>(65535, raw.size() - at);
    const bool last = at + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(length));
    zlib.push_back(static_cast<std::uint8_t>(length >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~length));
    zlib.push_back(static_cast<std::uint8_t>(~length >> 8));
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  put_u32(zlib, adler32(raw));

  std::vector<std::uint8_t> header;
  put_u32(header, static_cast<std::uint32_t>(image.width));
  put_u32(header, static_cast<std::uint32_t>(image.height));
  header.insert(header.end(), {static_cast<std::uint8_t>(depth), 3, 0, 0, 0});  // indexed, deflate, no filter choice, no interlace
  std::vector<std::uint8_t> palette;
  for (const Rgb& colour : image.palette) palette.insert(palette.end(), colour.begin(), colour.end());

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(out, "IHDR", header);
  put_chunk(out, "PLTE", palette);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace stored_png
