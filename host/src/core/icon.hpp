// The window icon is the first image of the bundle's Windows icon file, held decoded as RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/result.hpp"

namespace orvantide {

struct IcoImage {
  int width = 0;
  int height = 0;
  bool png = false;                // true: `data` is an embedded PNG file, decoded by the toolkit
  std::vector<std::uint8_t> data;  // otherwise: width * height * 4 bytes, RGBA, top row first
};

// Decodes the first image of an .ico file: 32-bit BMP entries to RGBA; PNG entries are returned as
// their PNG bytes. Anything malformed or unsupported is an error, never a read out of bounds.
Result<IcoImage> decode_first_ico_image(std::span<const std::uint8_t> ico);

}  // namespace orvantide
