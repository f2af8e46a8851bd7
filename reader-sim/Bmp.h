#pragma once

// Windows bitmap files of 8-bit grey images.

#include <cstdint>
#include <vector>

namespace ridgemark::readersim {

// The size of the BMP of a width x height image: headers, a 256-entry grey palette and
// rows padded to four bytes.
std::uint64_t bmpSize(std::uint32_t width, std::uint32_t height);

// Writes the BMP of a raw image (rows from the top, one byte per pixel) to `out`, which
// must hold bmpSize(width, height) bytes. Rows are stored bottom-up, as BMP files keep them.
void writeBmp(const std::uint8_t* raw, std::uint32_t width, std::uint32_t height, std::uint8_t* out);

std::vector<std::uint8_t> bmpFile(const std::uint8_t* raw, std::uint32_t width, std::uint32_t height);

}  // namespace ridgemark::readersim
