#pragma once

#include <string>

namespace ridgemark::shell {

// How a batch run ended, for its exit status (and for whoever else asks).
struct BatchOutcome {
    enum class Kind {
        NoJob,                // the first word is no command
        Stored,               // INSERE: the row is committed
        Duplicate,            // INSERE: refused; detail = the matching client's code
        EnrolmentFailed,      // INSERE: the result file holds detail, the enrolment's failure text
        Found,                // PROCURA: the result file holds detail, the client's code
        NotFound,             // PROCURA: nobody matched
        CaptureFailed,        // PROCURA: no finger was taken
        DatabaseUnavailable,  // the database could not be opened; detail = its error
        Error,                // an error no handler caught; detail = its text
        Interrupted,          // a termination signal ended the run
    };

    Kind kind = Kind::NoJob;
    std::string detail;
    // What the office system reads of it is in place for good (the row committed, the result
    // file written): a signal that comes later cannot change the outcome any more.
    bool settled = false;
};

// 0 for every outcome the job handles itself; 1 when the database could not be opened, an
// error ended the run, or a signal did, and for any job after a main window's creation that
// reported an error (its reader or its database set-up failed, so its answer is no answer).
inline int exitStatusOf(const BatchOutcome& outcome, bool creationFailed = false)
{
    switch (outcome.kind) {
    case BatchOutcome::Kind::NoJob:
        return 0;
    case BatchOutcome::Kind::DatabaseUnavailable:
    case BatchOutcome::Kind::Error:
    case BatchOutcome::Kind::Interrupted:
        return 1;
    default:
        return creationFailed ? 1 : 0;
    }
}

}  // namespace ridgemark::shell
