/*
 * Reads the six-byte icon header and the first sixteen-byte directory entry, then bounds-checks
 * that entry's data. An embedded PNG is passed through with the directory's size; a 32-bit
 * uncompressed bitmap is converted to top-down RGBA.
 */
#include "core/icon.hpp"

#include <cstring>

namespace orvantide {

namespace {

// No bounds checks here; each caller checks the sizes first.
std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8);
}
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return le16(b, at) | (le16(b, at + 2) << 16);
}

}  // namespace

Result<IcoImage> decode_first_ico_image(std::span<const std::uint8_t> ico) {
  if (ico.size() < 6 + 16) return make_error("icon file too short");
  if (le16(ico, 0) != 0 || le16(ico, 2) != 1 || le16(ico, 4) < 1) return make_error("not an icon file");
  // A size byte of 0 stands for 256.
  const std::uint32_t dir_w = ico[6] == 0 ? 256 : ico[6];
  const std::uint32_t dir_h = ico[7] == 0 ? 256 : ico[7];
  const std::uint32_t size = le32(ico, 6 + 8);
  const std::uint32_t offset = le32(ico, 6 + 12);
  // Written as size > ico.size() - offset so nothing overflows once offset is known to fit. A size
  // of at least 8 keeps the PNG comparison inside the entry.
  if (offset > ico.size() || size > ico.size() - offset || size < 8) return make_error("icon entry out of bounds");
  const auto entry = ico.subspan(offset, size);

  IcoImage image;
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (std::memcmp(entry.data(), kPng, sizeof kPng) == 0) {
    image.width = static_cast<int>(dir_w);
    image.height = static_cast<int>(dir_h);
    image.png = true;
    image.data.assign(entry.begin(), entry.end());
    return image;
  }

  if (entry.size() < 40 || le32(entry, 0) < 40) return make_error("unsupported icon entry");
  const std::uint32_t header = le32(entry, 0);
  const auto width = static_cast<std::int32_t>(le32(entry, 4));
  const auto height2 = static_cast<std::int32_t>(le32(entry, 8));  // colour rows + mask rows
  const std::uint32_t bpp = le16(entry, 14);
  const std::uint32_t compression = le32(entry, 16);
  if (bpp != 32 || compression != 0) return make_error("only 32-bit icon entries are supported");
  if (width <= 0 || width > 256 || height2 <= 0 || height2 % 2 != 0 || height2 / 2 > 256) {
    return make_error("icon entry has a bad size");
  }
  const auto w = static_cast<std::size_t>(width);
  // Halved because the height counts the colour rows plus the mask rows: a 32x32 icon stores 64.
  const auto h = static_cast<std::size_t>(height2 / 2);
  // Dividing instead of computing w * h * 4 avoids overflow; a 32x32 image needs 4096 bytes after
  // the header. Mask rows are never read.
  if (header > entry.size() || (entry.size() - header) / 4 / w < h) return make_error("icon entry pixels truncated");
  image.width = width;
  image.height = static_cast<int>(h);
  image.data.resize(w * h * 4);
  // Rows are stored bottom-up as BGRA.
  for (std::size_t row = 0; row < h; ++row) {
    const std::size_t src_row = h - 1 - row;
    for (std::size_t col = 0; col < w; ++col) {
      const std::size_t s = header + (src_row * w + col) * 4;
      const std::size_t d = (row * w + col) * 4;
      // BGRA to RGBA: blue and red swap, and alpha is copied unchanged.
      image.data[d + 0] = entry[s + 2];
      image.data[d + 1] = entry[s + 1];
      image.data[d + 2] = entry[s + 0];
      image.data[d + 3] = entry[s + 3];
    }
  }
  return image;
}

}  // namespace orvantide
