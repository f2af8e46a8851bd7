#include "shell/BatchRun.h"

#include "platform/Messages.h"
#include "platform/TerminationSignals.h"
#include "shell/Main.h"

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

void runBatchJob(TMainFrm& MainFrm, platform::Messages& messages)
{
    int status = 1;
    {
        // Runs on the watcher's thread while no uninterruptible section does, and never
        // returns: the job's thread is stopped where it is, with no file half-written.
        platform::TerminationSignals termination([&](int) {
            const BatchOutcome& outcome = MainFrm.batchOutcome();
            if (outcome.settled)
                endProcess(exitStatusOf(outcome));
            messages.reportErrorAtOnce("interrupted");
            endProcess(1);
        });
        try {
            MainFrm.processa_parametros();
            MainFrm.Database1.close();
            status = exitStatusOf(MainFrm.batchOutcome());
        } catch (const std::exception& error) {
            messages.reportError(error.what());
        } catch (...) {
            messages.reportError("unexpected error");
        }
        if (status != 0) {
            try {
                MainFrm.Database1.close();  // nothing uncommitted stays behind
            } catch (...) {
            }
        }
    }
    // The window, the reader's libraries and the database client are left to the end of
    // the process; only what a normal exit flushes is flushed.
    std::exit(status);
}

}  // namespace ridgemark::shell
