#pragma once

#include <cstdint>

namespace ridgemark::platform {

// Milliseconds from a fixed point, wrapping at 2^32 like the system's tick count; only
// differences between two readings mean anything.
std::uint32_t tickCountMs();

}  // namespace ridgemark::platform
