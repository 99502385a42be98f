/*
 * Checks decode_first_ico_image against the bundled icon.ico: the first image must come out as
 * unpacked 32×32 RGBA pixels in top-down row order, and truncated or corrupted copies must produce
 * errors rather than crashes.
 */
#include "core/icon.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace orvantide {
namespace {

std::vector<std::uint8_t> read_icon() {
  // ORVANTIDE_ICONS_DIR comes from the build; if the file cannot be opened the vector is empty,
  // which the tests' size asserts catch.
  std::ifstream in(std::string(ORVANTIDE_ICONS_DIR) + "/icon.ico", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WindowIcon, FirstImageOfTheBundleIconIs32x32Rgba) {
  const auto ico = read_icon();
  ASSERT_FALSE(ico.empty());
  auto image = decode_first_ico_image(ico);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_FALSE(image.value().png);
  EXPECT_EQ(image.value().width, 32);
  EXPECT_EQ(image.value().height, 32);
  // 32 × 32 pixels × 4 bytes gives 4096.
  EXPECT_EQ(image.value().data.size(), 4096u);
  // Pixel (x, y) starts at byte (y × 32 + x) × 4 and channel 3 is alpha; for (16, 16) that is byte
  // 2112 + 3 = 2115.
  const auto alpha = [&](int x, int y) { return image.value().data[static_cast<std::size_t>((y * 32 + x) * 4 + 3)]; };
  EXPECT_EQ(alpha(0, 0), 0);      // rounded corner: transparent
  EXPECT_EQ(alpha(16, 16), 255);  // the mark: opaque
  // Top row first: the top-left of the tile is teal (more green than red), not the bottom row's indigo.
  const auto px = [&](int x, int y, int c) { return image.value().data[static_cast<std::size_t>((y * 32 + x) * 4 + c)]; };
  EXPECT_GT(px(8, 3, 1), px(8, 3, 0));
}

TEST(WindowIcon, MalformedFilesAreErrorsNotCrashes) {
  auto ico = read_icon();
  ASSERT_GT(ico.size(), 100u);
  // Cuts at 0 and 5 stop inside the 6-byte ICO header, 21 stops one byte short of the end of the
  // first 16-byte directory entry, and 40 and 100 stop inside the image.
  for (std::size_t cut : {0u, 5u, 21u, 40u, 100u}) {
    EXPECT_FALSE(decode_first_ico_image(std::span(ico).first(cut)).ok()) << cut;
  }
  auto bad_offset = ico;
  // In the ICO layout the first directory entry's little-endian image offset sits at bytes 18–21;
  // setting its three low bytes to 0xff makes the offset at least 16777215, far beyond this file.
  bad_offset[18] = 0xff;
  bad_offset[19] = 0xff;
  bad_offset[20] = 0xff;
  EXPECT_FALSE(decode_first_ico_image(bad_offset).ok());
  auto bad_magic = ico;
  // Byte 2 is the ICO type field, where 1 marks an icon; 2 marks a cursor file, which must be
  // refused.
  bad_magic[2] = 2;
  EXPECT_FALSE(decode_first_ico_image(bad_magic).ok());
}

}  // namespace
}  // namespace orvantide
