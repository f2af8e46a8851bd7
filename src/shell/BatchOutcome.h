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
        SetupFailed,          // the reader could not be used after the main window's creation
                              // reported an error; detail = that report
        Error,                // an error no handler caught; detail = its text
        Conflict,             // another desk's change was in the way (a lock wait that ran out,
                              // an update conflict, a deadlock): nothing stored; calling again
                              // may succeed. detail = the error's text
        Interrupted,          // a termination signal ended the run
        MaybeStored,          // INSERE: a termination signal ended the run while the database
                              // did not finish committing the row: it may or may not be stored
    };

    Kind kind = Kind::NoJob;
    std::string detail;
    // What the office system reads of it is in place for good (the row committed, the result
    // file written): a signal that comes later cannot change the outcome any more.
    bool settled = false;
};

// 0 for every outcome the job handles itself, stored or refused, found or not, a failed
// enrolment or capture; 1 when the database could not be opened, the reader could not be set
// up, an error or a conflict ended the run, or a signal did (a commit cut short included).
inline int exitStatusOf(const BatchOutcome& outcome)
{
    switch (outcome.kind) {
    case BatchOutcome::Kind::DatabaseUnavailable:
    case BatchOutcome::Kind::SetupFailed:
    case BatchOutcome::Kind::Error:
    case BatchOutcome::Kind::Conflict:
    case BatchOutcome::Kind::Interrupted:
    case BatchOutcome::Kind::MaybeStored:
        return 1;
    default:
        return 0;
    }
}

}  // namespace ridgemark::shell
