#pragma once

#include "biometric/IndexSearchType.h"

class QLabel;
class QProgressBar;

namespace ridgemark::fingerprint {

// The user parameter of an identification's callback: the time-limit record that the
// engine hands back (first, so the engine's pointer is the record itself), then the
// controls that the callback writes.
struct IdentifyCallbackContext {
    IdentifyTimeLimit TimeLimit;
    QProgressBar* Progress;
    QLabel* Candidate;
};

// Called by the search engine on the caller's thread while it scans: moves the progress
// bar to the scan position + 1 and goes on (0). Under a non-zero time limit it also names
// the sample being compared, until the limit is exceeded; then it asks to stop (2).
std::uint32_t NBIOAPI_CALL IdentifyCallback(SearchProgressInfo* progress, void* userParameter);

}  // namespace ridgemark::fingerprint
