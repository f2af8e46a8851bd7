/*
 * Converts finger codes to slot numbers through one rising range, one falling range and a
 * fallback.
 */
#include "fingerprint/FingerSlot.h"

namespace ridgemark::fingerprint {

int FingerSlot(std::uint32_t fingerCode)
{
    if (fingerCode >= 1 && fingerCode <= 5)
        return static_cast<int>(fingerCode) + 4;
    if (fingerCode >= 6 && fingerCode <= 9)
        return 10 - static_cast<int>(fingerCode);
    // Negative codes that the caller cast to unsigned also end here.
    return 0;
}

}  // namespace ridgemark::fingerprint
