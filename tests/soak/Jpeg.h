#pragma once

#include <string>

namespace ridgemark::soak {

// Decodes a JPEG file's bytes whole; the reason when they are not one (empty when they are).
std::string jpegFault(const std::string& bytes);

// A small grey JPEG whose shading follows the seed: a picture an earlier run could have left.
std::string grayJpeg(unsigned seed);

}  // namespace ridgemark::soak
