// The one rule of how a batch run ends, as a table; the end-to-end tests show that the
// program ends by it.

#include "shell/RunEnding.h"

#include <gtest/gtest.h>

using namespace ridgemark::shell;
using Kind = BatchOutcome::Kind;

namespace {

// Outcomes as a job might have recorded them when the run ends. The last value is set for those
// whose result was already written or committed; in the table below, a found or stored outcome
// with it set survives a later error or signal.
const BatchOutcome kNothingYet{Kind::NoJob};
const BatchOutcome kFoundWritten{Kind::Found, "42", true};
const BatchOutcome kStoredCommitted{Kind::Stored, "", true};
const BatchOutcome kEnrolmentFailedWritten{Kind::EnrolmentFailed, "Dispositivo Falhou!!!", true};
const BatchOutcome kCaptureFailed{Kind::CaptureFailed};
const BatchOutcome kNotFound{Kind::NotFound};
const BatchOutcome kDuplicate{Kind::Duplicate, "42"};
const std::string kNoCreationError;
const std::string kEngineFailed = "Failed to initailize NBioBSP !";

}  // namespace

TEST(RunEnding, OneRuleForEveryWayARunEnds)
{
    // The cause, the recorded outcome and the creation error are the input; the fields from kind
    // onwards are what the rule has to answer.
    struct Case {
        const char* name;
        EndCause cause;
        BatchOutcome recorded;
        std::string creationError;
        Kind kind;
        std::string detail;
        bool said;
        int status;
    };
    // A settled answer wins over whatever comes after it, and finding nobody or refusing a
    // duplicate still exits with 0. A set-up error takes the place of a failed enrolment or
    // capture, detail included, but leaves a found or stored result alone and gives way to an
    // error that ended the job before any outcome.
    const Case cases[] = {
        {"a job that found nobody", EndCause::JobDone, kNotFound, kNoCreationError, Kind::NotFound, "", false, 0},
        {"a duplicate refused", EndCause::JobDone, kDuplicate, kNoCreationError, Kind::Duplicate, "42", false, 0},
        {"an error before anything was settled", EndCause::Error, kNothingYet, kNoCreationError, Kind::Error,
         "no such table", true, 1},
        {"an error after the result file was written", EndCause::Error, kFoundWritten, kNoCreationError,
         Kind::Found, "42", false, 0},
        {"an error while closing after the commit", EndCause::Error, kStoredCommitted, kNoCreationError,
         Kind::Stored, "", false, 0},
        {"another desk's change in the way before anything was settled", EndCause::Conflict, kNothingYet,
         kNoCreationError, Kind::Conflict, "no such table", true, 1},
        {"another desk's change in the way while closing after the result file was written", EndCause::Conflict,
         kFoundWritten, kNoCreationError, Kind::Found, "42", false, 0},
        {"a signal before anything was settled", EndCause::Signal, kNothingYet, kNoCreationError,
         Kind::Interrupted, "", true, 1},
        {"a signal after the result file was written", EndCause::Signal, kFoundWritten, kNoCreationError,
         Kind::Found, "42", false, 0},
        {"a signal during a commit that does not end", EndCause::SignalDuringCommit, kNothingYet, kNoCreationError,
         Kind::MaybeStored, "", true, 1},
        {"a failed set-up, then no finger enrolled", EndCause::JobDone, kEnrolmentFailedWritten, kEngineFailed,
         Kind::SetupFailed, kEngineFailed, false, 1},
        {"a failed set-up, then no finger captured", EndCause::JobDone, kCaptureFailed, kEngineFailed,
         Kind::SetupFailed, kEngineFailed, false, 1},
        {"a failed set-up, then a signal after the failed enrolment's result file", EndCause::Signal,
         kEnrolmentFailedWritten, kEngineFailed, Kind::SetupFailed, kEngineFailed, false, 1},
        {"a failed set-up, and the job still found its client", EndCause::JobDone, kFoundWritten, kEngineFailed,
         Kind::Found, "42", false, 0},
        {"a failed set-up, and the job still stored its finger", EndCause::JobDone, kStoredCommitted,
         kEngineFailed, Kind::Stored, "", false, 0},
        {"a failed set-up, then an error before any finger", EndCause::Error, kNothingYet, kEngineFailed,
         Kind::Error, "no such table", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets the same error text, so the table also shows where it must not appear:
        // it becomes the detail of an unsettled error or conflict, while an interrupted run has no
        // detail and a found client keeps "42".
        const RunEnding ending = decideEnding(c.cause, c.recorded, "no such table", c.creationError);
        EXPECT_EQ(ending.outcome.kind, c.kind);
        EXPECT_EQ(ending.outcome.detail, c.detail);
        EXPECT_EQ(ending.sayWhatEnded, c.said);
        // The status follows from the decided outcome and not from the cause: a signal after the
        // result file was written ends as Found with 0, and the same signal before it ends as
        // Interrupted with 1.
        EXPECT_EQ(exitStatusOf(ending.outcome), c.status);
    }
}
