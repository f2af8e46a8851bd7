#pragma once

#include "platform/ConsoleMessages.h"
#include "platform/MessagesChoice.h"
#include "platform/PathLock.h"
#include "platform/TerminationSignals.h"
#include "shell/BatchOutcome.h"
#include "shell/JobRun.h"
#include "shell/JobWords.h"
#include "shell/RunEnding.h"
#include "shell/RunFiles.h"

#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ridgemark::platform {
class Messages;
struct Settings;
}

namespace ridgemark::shell {

// A run with command-line words, from its first instruction to the end of the process.
//
// Whichever way it ends (its job done, an error, a termination signal), it ends here, in
// one place that alone decides the exit status, the outcome report (RIDGEMARK_OUTCOME) and
// what is removed of an earlier run's answers, and that honours a settled outcome on every
// route: once the job's result file is written or its row committed, nothing that happens
// later (a failure while closing, a signal) changes how the run ends.
//
// A run whose first word is a job never ends with an earlier run's result file or outcome
// report in place: both are removed as soon as the run knows the files it must not take for
// them (before Qt starts, so nothing Qt does at its start leaves one in place), or at its end
// when it never got that far; one that cannot be removed is said and the run ends with
// status 1. The result path and the outcome report's are locked from that removal to the end
// of the run (platform::PathLock): a second run with a path that another run holds ends at
// once with status 1, and leaves that path to the run that holds it.
//
// The process ends without running destructors (Qt's threads may still run; the reader's
// libraries and the database client are left to the end of the process), after the output
// streams are flushed.
//
// Every file the run touches is claimed in its one list (RunFiles), filled as each becomes
// known: the words' and the environment's at its start, the settings' once read, the
// database's and the client library's by the main window's creation, the job's outputs by the
// job; the list judges each output before anything is removed or written there.
class BatchRun : public JobRun {
public:
    // The command-line words (after the program path), the outcome report's file (empty for
    // none) and where the messages go (a message record is a file of the run). Takes the
    // termination signals from now on: one ends the run at once, but never inside an
    // uninterruptible section.
    BatchRun(JobWords words, std::filesystem::path outcomeReport, const platform::MessagesChoice& messagesChoice);
    BatchRun(const BatchRun&) = delete;
    BatchRun& operator=(const BatchRun&) = delete;

    // Where the run's messages go from now on; until then its reports go to the error stream.
    void useMessages(platform::Messages& messages);
    // Says on the error stream, one line each, a first word that is no job (the run then does
    // nothing) and words beyond those the job takes (which it ignores).
    void sayWhatTheWordsAre();
    // The files that the settings make the run use (the settings file is where they came from).
    void useSettings(const platform::Settings& settings, const std::filesystem::path& settingsFile);

    // Locks the result path and the outcome report's, then removes an earlier run's result
    // file and outcome report. Throws platform::InOutError when either is another file of
    // the run or no file of its own to replace, or cannot be removed, when another run holds
    // either or its lock cannot be taken (a report whose lock cannot be taken while nothing
    // is there only goes unwritten), and when the message record is another file of the run.
    void clearEarlierAnswers();
    // False once clearEarlierAnswers refused the message record (RIDGEMARK_MESSAGES=record:):
    // nothing may be appended to it.
    bool messageRecordUsable() const;

    void claim(const std::filesystem::path& file, FilePurpose purpose) override;
    void refuseAsOutput(const std::filesystem::path& output, FilePurpose purpose) const override;
    void record(const BatchOutcome& outcome) override;
    void noteCreationError(const std::string& error) override;
    // A signal waits for the commit only kCommitWait (a server that does not answer would
    // keep the run for ever); past that the run ends as maybe-stored, with status 1: the row
    // may or may not be stored.
    [[nodiscard]] platform::UninterruptibleSection commitSection() override;
    [[noreturn]] void endAtOnce() override { end(); }

    // The job ended as recorded.
    [[noreturn]] void end();
    // An error no handler caught: reported (with the explanation given, or else its own when
    // it has one), unless the outcome is settled already. A database error of another desk's
    // change in the way ends the run as a conflict, which the office may call again for.
    [[noreturn]] void endWithError(const std::exception& error, const std::string* explanation = nullptr);
    [[noreturn]] void endWithError(const std::string& error);

    static constexpr std::chrono::seconds kCommitWait{5};

private:
    [[noreturn]] void endWithError(EndCause cause, const std::string& error, const std::string* explanation);
    [[noreturn]] void endOnSignal();
    [[noreturn]] void endDuringCommit();
    [[noreturn]] void conclude(BatchOutcome outcome);
    void letGoOfThePaths();
    void clear();
    // Says on the error stream that the report there is an earlier run's; returns why.
    std::string keepsAnEarlierReport(const std::string& why);
    platform::Messages& messages();

    JobWords words_;
    std::filesystem::path resultFile_;
    std::filesystem::path outcomeReport_;
    RunFiles files_;
    BatchOutcome recorded_;
    std::string creationError_;
    std::string clearingError_;  // why clearEarlierAnswers failed, said however the run ends
    bool cleared_ = false;
    bool reportUsable_ = false;
    bool recordUsable_ = true;
    std::filesystem::path messageRecord_;
    std::optional<platform::PathLock> resultLock_;
    std::optional<platform::PathLock> reportLock_;
    platform::Messages* messages_ = nullptr;
    platform::ConsoleMessages errorStream_;
    std::unique_ptr<platform::TerminationSignals> signals_;
};

}  // namespace ridgemark::shell
