#pragma once

#include "shell/JobRun.h"

#include <stdexcept>

namespace ridgemark::shell {

// The run of a main window whose job no command line started: the workbench's, and those of
// the tests and benchmarks that drive the window themselves. It keeps what it is told, and
// judges the job's outputs by the same rules as a batch run; ending it at once throws Ended.
class RecordedRun : public JobRun {
public:
    // What endAtOnce throws: the outcome the run had then.
    struct Ended : std::runtime_error {
        explicit Ended(BatchOutcome ended) : std::runtime_error("the run ended at once"), outcome(std::move(ended)) {}
        BatchOutcome outcome;
    };

    void claim(const std::filesystem::path& file, FilePurpose purpose) override { files_.add(file, purpose); }
    void refuseAsOutput(const std::filesystem::path& output, FilePurpose purpose) const override
    {
        files_.refuseAsOutput(output, purpose);
    }
    void record(const BatchOutcome& outcome) override { outcome_ = outcome; }
    void noteCreationError(const std::string& error) override { creationError_ = error; }
    platform::UninterruptibleSection commitSection() override { return platform::UninterruptibleSection(); }
    [[noreturn]] void endAtOnce() override { throw Ended(outcome_); }

    const RunFiles& files() const { return files_; }
    const BatchOutcome& outcome() const { return outcome_; }
    const std::string& creationError() const { return creationError_; }

private:
    RunFiles files_;
    BatchOutcome outcome_;
    std::string creationError_;
};

}  // namespace ridgemark::shell
