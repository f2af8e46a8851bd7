#pragma once

#include "shell/BatchOutcome.h"

#include <string>

namespace ridgemark::shell {

// What ends a batch run.
enum class EndCause {
    JobDone,             // the job returned; its recorded outcome is how it ended
    Error,               // an error no handler caught
    Conflict,            // an error of another desk's change in the way (DatabaseError::concurrentChange)
    Signal,              // SIGTERM, SIGINT or SIGHUP, outside the commit
    SignalDuringCommit,  // a signal while the database did not finish committing the row in time
};

struct RunEnding {
    BatchOutcome outcome;
    // The error or the signal is said to the person; not once an outcome is settled, whose
    // answer is in place for the office system and stands.
    bool sayWhatEnded = false;
};

// The one rule of how a batch run ends, whatever ends it: a settled outcome (the result file
// written, the row committed) stands against a later error or signal; a signal during a
// commit that does not end is maybe-stored; and a job that could not use its reader after
// the main window's creation reported an error (creationError) ends as a failed set-up.
RunEnding decideEnding(EndCause cause, const BatchOutcome& recorded, const std::string& error,
                       const std::string& creationError);

}  // namespace ridgemark::shell
