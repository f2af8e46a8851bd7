/*
 * Reads the steady clock, which changes to the system time do not move, keeping its milliseconds
 * modulo 2^32.
 */
#include "platform/TickCount.h"

#include <chrono>

namespace ridgemark::platform {

std::uint32_t tickCountMs()
{
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count());
}

}  // namespace ridgemark::platform
