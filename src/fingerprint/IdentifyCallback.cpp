/*
 * Shows a running scan's position and answers on each call whether the scan goes on. Start tick,
 * limit and controls come in through the user parameter, so no state is kept here between calls.
 */
#include "fingerprint/IdentifyCallback.h"

#include "platform/TickCount.h"

#include <QLabel>
#include <QProgressBar>

namespace ridgemark::fingerprint {

namespace {

constexpr std::uint32_t kGoOn = 0;
constexpr std::uint32_t kStop = 2;

}  // namespace

std::uint32_t NBIOAPI_CALL IdentifyCallback(SearchProgressInfo* progress, void* userParameter)
{
    auto* context = static_cast<IdentifyCallbackContext*>(userParameter);
    context->Progress->setValue(static_cast<int>(progress->ProgressPos) + 1);
    const std::uint32_t limit = context->TimeLimit.LimitMs;
    if (limit == 0)
        return kGoOn;
    // Unsigned subtraction survives a wrap of the tick counter: from 4294967290 to 10 is 16 ms.
    const std::uint32_t elapsed = platform::tickCountMs() - context->TimeLimit.StartTick;
    if (elapsed > limit)
        return kStop;
    context->Candidate->setText(QStringLiteral("ID: %1 / Finger#:%2 / Sample#:%3")
                                    .arg(progress->ID)
                                    .arg(progress->FingerID)
                                    .arg(progress->SampleNumber));
    return kGoOn;
}

}  // namespace ridgemark::fingerprint
