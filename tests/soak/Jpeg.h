#pragma once

#include <string>

namespace ridgemark::soak {

// Decodes a JPEG file's bytes whole; the reason when they are not one (empty when they are).
std::string jpegFault(const std::string& bytes);

}  // namespace ridgemark::soak
