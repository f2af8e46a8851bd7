/*
 * Picks the outcome a run is reported with: the cause chooses between the job's recorded outcome
 * and one made for the error or the signal, and a creation error may then replace a reader
 * failure.
 */
#include "shell/RunEnding.h"

namespace ridgemark::shell {

RunEnding decideEnding(EndCause cause, const BatchOutcome& recorded, const std::string& error,
                       const std::string& creationError)
{
    RunEnding ending;
    switch (cause) {
    case EndCause::JobDone:
        ending.outcome = recorded;
        break;
    case EndCause::Error:
    case EndCause::Conflict:
    case EndCause::Signal:
        // An unsettled record is dropped in favour of the error or signal, and only then is that
        // error said as well.
        if (recorded.settled) {
            ending.outcome = recorded;
        } else {
            ending.outcome = cause == EndCause::Error      ? BatchOutcome{BatchOutcome::Kind::Error, error}
                             : cause == EndCause::Conflict ? BatchOutcome{BatchOutcome::Kind::Conflict, error}
                                                           : BatchOutcome{BatchOutcome::Kind::Interrupted};
            ending.sayWhatEnded = true;
        }
        break;
    case EndCause::SignalDuringCommit:
        ending.outcome = {BatchOutcome::Kind::MaybeStored};
        ending.sayWhatEnded = true;
        break;
    }
    // The job could not use its reader because the set-up had failed: that is its answer.
    const bool readerUnused = ending.outcome.kind == BatchOutcome::Kind::EnrolmentFailed
                              || ending.outcome.kind == BatchOutcome::Kind::CaptureFailed;
    // Tested after the switch, so it applies whatever the cause; the settled flag is carried over
    // and sayWhatEnded stays as the switch left it.
    if (!creationError.empty() && readerUnused)
        ending.outcome = {BatchOutcome::Kind::SetupFailed, creationError, ending.outcome.settled};
    return ending;
}

}  // namespace ridgemark::shell
