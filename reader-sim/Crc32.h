#pragma once

// CRC-32 (the polynomial and conventions of zlib's crc32, which computes the same value),
// fast enough to check every template of a comparison: on processors with carry-less
// multiplication it folds 16 bytes per step, about ten times zlib's speed on a template;
// elsewhere it is zlib's.

#include <cstdint>
#include <span>

namespace ridgemark::readersim {

std::uint32_t crc32Of(std::span<const std::uint8_t> bytes);

}  // namespace ridgemark::readersim
