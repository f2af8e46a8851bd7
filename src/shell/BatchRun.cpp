#include "shell/BatchRun.h"

#include "platform/Messages.h"
#include "platform/TerminationSignals.h"
#include "shell/Main.h"
#include "shell/OutcomeReport.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace ridgemark::shell {

namespace {

[[noreturn]] void endProcess(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

void runBatchJob(TMainFrm& MainFrm, platform::Messages& messages, const std::filesystem::path& outcomeReport)
{
    // Reports the outcome and gives the exit status that goes with it.
    const auto conclude = [&](const BatchOutcome& outcome) {
        writeOutcomeReport(outcomeReport, outcomeLine(outcome, MainFrm.creationError()), messages);
        return exitStatusOf(outcome, !MainFrm.creationError().empty());
    };
    int status = 1;
    bool concluded = false;  // changed and read only in uninterruptible sections
    {
        // Runs on the watcher's thread while no uninterruptible section does and ends the
        // process: the job's thread is stopped where it is, with no file half-written. Once
        // the run has concluded, a signal no longer changes its end.
        platform::TerminationSignals termination([&](int) {
            if (concluded)
                return;
            const BatchOutcome& outcome = MainFrm.batchOutcome();
            if (outcome.settled)
                endProcess(conclude(outcome));
            messages.reportErrorAtOnce("interrupted");
            endProcess(conclude({BatchOutcome::Kind::Interrupted}));
        });
        BatchOutcome outcome;
        try {
            MainFrm.processa_parametros();
            MainFrm.Database1.close();
            outcome = MainFrm.batchOutcome();
        } catch (const std::exception& error) {
            messages.reportError(error.what());
            outcome = {BatchOutcome::Kind::Error, error.what()};
        } catch (...) {
            messages.reportError("unexpected error");
            outcome = {BatchOutcome::Kind::Error, "unexpected error"};
        }
        if (outcome.kind == BatchOutcome::Kind::Error) {
            try {
                MainFrm.Database1.close();  // nothing uncommitted stays behind
            } catch (...) {
            }
        }
        platform::UninterruptibleSection concluding;
        status = conclude(outcome);
        concluded = true;
    }
    // The window, the reader's libraries and the database client are left to the end of
    // the process; only what a normal exit flushes is flushed.
    std::exit(status);
}

}  // namespace ridgemark::shell
