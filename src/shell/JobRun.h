#pragma once

#include "platform/TerminationSignals.h"
#include "shell/BatchOutcome.h"
#include "shell/RunFiles.h"

#include <filesystem>
#include <string>

namespace ridgemark::shell {

// The run a main window belongs to, as its creation and its batch job see it: the one list of
// the files the run may touch, where the job says how it ended, the section that guards its
// commit, and the way to end the run at once. The program's is BatchRun; a window that runs no
// job from the command line (the workbench, or one a test or a benchmark drives) has a
// RecordedRun.
class JobRun {
public:
    virtual ~JobRun() = default;

    // Adds a file the run uses, as soon as it is known (the database file once SYS_INFO.INI
    // named it, the client library once it was found, the job's outputs); an empty path is no
    // file.
    virtual void claim(const std::filesystem::path& file, FilePurpose purpose) = 0;
    // Throws platform::InOutError when the output may not be written (RunFiles::refuseAsOutput
    // against every file the run has claimed); nothing for an empty path.
    virtual void refuseAsOutput(const std::filesystem::path& output, FilePurpose purpose) const = 0;

    // How the job ended so far (settled: what the office system reads is in place).
    virtual void record(const BatchOutcome& outcome) = 0;
    // The main window's creation reported an error: a job that then cannot use its reader
    // ends as a failed set-up.
    virtual void noteCreationError(const std::string& error) = 0;
    // The section in which the job commits its row.
    [[nodiscard]] virtual platform::UninterruptibleSection commitSection() = 0;
    // Ends the run as recorded, at once: the job cannot wait for what holds it (a reading
    // that a server keeps in a fetch). Never returns.
    [[noreturn]] virtual void endAtOnce() = 0;
};

}  // namespace ridgemark::shell
