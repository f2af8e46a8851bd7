#pragma once

#include <cstdint>

namespace ridgemark::fingerprint {

// The finger slot (0 to 9) that the library's enrolment window offers for the caller's
// finger code: codes 1 to 5 are slots 5 to 9, codes 6 to 9 are slots 4 down to 1, and
// every other code is slot 0.
int FingerSlot(std::uint32_t fingerCode);

}  // namespace ridgemark::fingerprint
