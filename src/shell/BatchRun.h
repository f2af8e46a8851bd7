#pragma once

#include <filesystem>

namespace ridgemark::platform {
class Messages;
}

namespace ridgemark::shell {

class TMainFrm;

// A run with command-line words after the main window's creation: the batch job, then the
// end of the process with the job's exit status. The connection is closed when still open;
// the reader's libraries and the database client stay loaded and are neither terminated nor
// unloaded (the end of the process releases them). An error that escapes the job is
// reported and ends the run with status 1. SIGTERM, SIGINT or SIGHUP end it at once with
// the report "interrupted" and status 1, unless the job's outcome is already settled (its row
// committed or its result file written), which then stands with its own status. With an
// outcome report file, the outcome's line is written there before the process ends, however
// it ends.
[[noreturn]] void runBatchJob(TMainFrm& MainFrm, platform::Messages& messages,
                              const std::filesystem::path& outcomeReport);

}  // namespace ridgemark::shell
