#include "shell/BatchRun.h"

#include "database/DatabaseLocation.h"
#include "platform/Conversions.h"
#include "platform/Environment.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "shell/OutcomeReport.h"
#include "shell/SysInfoFile.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string_view>

namespace ridgemark::shell {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void endProcess(int status)
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// The word of that number (from 1), or "" when there is none.
std::string word(const std::vector<std::string>& words, std::size_t number)
{
    return number >= 1 && number <= words.size() ? words[number - 1] : std::string();
}

// A file an environment variable names, or nothing.
fs::path namedBy(const char* variable, std::string_view prefix = {})
{
    const auto value = platform::environmentValue(variable);
    if (!value || !value->starts_with(prefix))
        return {};
    return fs::path(value->substr(prefix.size()));
}

}  // namespace

BatchRun::BatchRun(std::vector<std::string> words, fs::path outcomeReport)
    : words_(std::move(words)), outcomeReport_(std::move(outcomeReport)), errorStream_(std::cerr)
{
    const std::string command = platform::UpperCaseAscii(word(words_, 1));
    if (command == "INSERE") {
        resultFile_ = word(words_, 5);
        files_.add(resultFile_, "result file");
        files_.add(word(words_, 6), "image file");
    } else if (command == "PROCURA") {
        resultFile_ = word(words_, 3);
        files_.add(resultFile_, "result file");
    }
    files_.add(outcomeReport_, "outcome report");
    files_.add(kSysInfoFileName, "SYS_INFO.INI that names the database");
    messageRecord_ = namedBy("RIDGEMARK_MESSAGES", "record:");
    files_.add(messageRecord_, "message record");
    // Known before the settings are read (which may fail): where they would come from, and
    // the files the environment names.
    try {
        files_.add(platform::Settings::defaultSettingsFile(), "settings file");
    } catch (const std::exception&) {
        // No home folder: reading the settings says so.
    }
    files_.add(namedBy("RIDGEMARK_ALIASES"), "alias registry");
    files_.add(namedBy("RIDGEMARK_CLIENT_LIBRARY"), "client library");

    signals_ = std::make_unique<platform::TerminationSignals>([this](int) { endOnSignal(); });
}

void BatchRun::useMessages(platform::Messages& messages)
{
    platform::UninterruptibleSection publishing;
    messages_ = &messages;
}

void BatchRun::sayWhatTheWordsAre()
{
    const std::string command = platform::UpperCaseAscii(word(words_, 1));
    const std::size_t taken = command == "INSERE" ? 5 : command == "PROCURA" ? 2 : 0;
    if (taken == 0) {
        messages().explain("\"" + word(words_, 1) + "\" is not a job: the first word must be INSERE or PROCURA (in any "
                           "letter case); nothing was done");
        return;
    }
    if (words_.size() <= taken + 1)
        return;
    std::string ignored;
    for (std::size_t number = taken + 2; number <= words_.size(); ++number)
        ignored += (ignored.empty() ? "\"" : " \"") + word(words_, number) + "\"";
    messages().explain("the words from " + std::to_string(taken + 2) + " on were ignored (" + ignored + "): " + command
                       + " takes " + std::to_string(taken) + " words after its own; a name filter with blanks must "
                       "be quoted as one word");
}

platform::Messages& BatchRun::messages() { return messages_ ? *messages_ : errorStream_; }

void BatchRun::useSettings(const platform::Settings& settings, const fs::path& settingsFile)
{
    platform::UninterruptibleSection publishing;
    files_.add(settingsFile, "settings file");
    files_.add(settings.aliasRegistry, "alias registry");
    if (settings.clientLibrary.find('/') != std::string::npos)
        files_.add(settings.clientLibrary, "client library");
    files_.add(database::databaseFileOf(settings.databaseLocation), "database file");
}

void BatchRun::clearEarlierAnswers()
{
    try {
        clear(true);
    } catch (const std::exception& error) {
        platform::UninterruptibleSection keeping;
        clearingError_ = error.what();
        throw;
    }
}

bool BatchRun::messageRecordUsable() const
{
    platform::UninterruptibleSection reading;
    return recordUsable_;
}

void BatchRun::clear(bool mayWait)
{
    {
        platform::UninterruptibleSection reading;
        if (cleared_)
            return;
    }
    // The lock first, outside any uninterruptible section: a signal ends the wait. Without
    // it, the answer at the result path may be another run's, which is left alone.
    std::optional<std::string> resultKept;
    if (!resultFile_.empty()) {
        try {
            auto lock = platform::PathLock::acquire(resultFile_, mayWait ? kResultLockWait : std::chrono::seconds(0),
                                                    [&] {
                                                        messages().explain("another run is using the result file \""
                                                                           + resultFile_.string()
                                                                           + "\"; waiting for it to end");
                                                    });
            platform::UninterruptibleSection keeping;
            if (lock)
                resultLock_.emplace(std::move(*lock));
        } catch (const platform::InOutError& error) {
            resultKept = error.what();
        }
    }
    platform::UninterruptibleSection clearing;
    if (cleared_)
        return;
    cleared_ = true;
    // The report first: one that is another file of the run is never written, and the run
    // says why.
    std::optional<std::string> reportRefused;
    try {
        files_.refuseAsOutput(outcomeReport_, "outcome report");
        platform::removeLeftover(outcomeReport_);
        reportUsable_ = true;
    } catch (const platform::InOutError& error) {
        reportRefused = error.what();
    }
    // The message record is appended to, never removed; it must be no other file of the run.
    std::optional<std::string> recordRefused;
    try {
        files_.refuseAsOutput(messageRecord_, "message record");
    } catch (const platform::InOutError& error) {
        recordUsable_ = false;
        recordRefused = std::string(error.what()) + " (RIDGEMARK_MESSAGES=record:" + messageRecord_.string() + ")";
    }
    if (resultKept)
        throw platform::InOutError(*resultKept);
    files_.refuseAsOutput(resultFile_, "result file");
    platform::removeLeftover(resultFile_);
    if (reportRefused)
        throw platform::InOutError(*reportRefused);
    if (recordRefused)
        throw platform::InOutError(*recordRefused);
}

RunFiles BatchRun::files() const
{
    platform::UninterruptibleSection reading;
    return files_;
}

void BatchRun::record(const BatchOutcome& outcome)
{
    platform::UninterruptibleSection changing;
    recorded_ = outcome;
}

void BatchRun::noteCreationError(const std::string& error)
{
    platform::UninterruptibleSection changing;
    creationError_ = error;
}

platform::UninterruptibleSection BatchRun::commitSection()
{
    return platform::UninterruptibleSection(kCommitWait, [this](int) { endDuringCommit(); });
}

void BatchRun::end() { conclude(recorded_); }

void BatchRun::endWithError(const std::string& error, const std::string* explanation)
{
    // Once settled, the outcome stands: what failed afterwards is nobody's answer.
    bool settled = false;
    {
        platform::UninterruptibleSection reading;
        settled = recorded_.settled;
    }
    if (!settled) {
        messages().reportError(error);
        if (explanation)
            messages().explain(*explanation);
        // An earlier answer that could not be removed is said too, whatever else ended the run.
        if (!clearingError_.empty() && clearingError_ != error)
            messages().reportError(clearingError_);
    }
    conclude({BatchOutcome::Kind::Error, error});
}

void BatchRun::endWithError(const std::exception& error)
{
    endWithError(error.what(), platform::explanationOf(error));
}

void BatchRun::endOnSignal()
{
    // The watcher's thread, while no uninterruptible section runs.
    if (recorded_.settled)
        conclude(recorded_);
    messages().reportErrorAtOnce("interrupted");
    conclude({BatchOutcome::Kind::Interrupted});
}

void BatchRun::endDuringCommit()
{
    // The watcher's thread, while the job's thread still waits for the commit inside its
    // section: the run was cleared and its messages chosen long before.
    messages().reportErrorAtOnce("interrupted while the database was committing the row: it may or may not be "
                                 "stored");
    if (reportUsable_)
        writeOutcomeReport(outcomeReport_, outcomeLine({BatchOutcome::Kind::MaybeStored}), messages(), true);
    endProcess(exitStatusOf({BatchOutcome::Kind::MaybeStored}));
}

void BatchRun::conclude(BatchOutcome outcome)
{
    platform::UninterruptibleSection concluding;
    if (recorded_.settled)
        outcome = recorded_;
    // The job could not use its reader because the set-up had failed: that is its answer.
    const bool readerUnused =
        outcome.kind == BatchOutcome::Kind::EnrolmentFailed || outcome.kind == BatchOutcome::Kind::CaptureFailed;
    if (!creationError_.empty() && readerUnused)
        outcome = {BatchOutcome::Kind::SetupFailed, creationError_};
    if (!cleared_) {
        // The run ended before it got that far (only an error or a signal does).
        try {
            clear(false);
        } catch (const std::exception& error) {
            messages().reportErrorAtOnce(error.what());
        }
    }
    if (reportUsable_)
        writeOutcomeReport(outcomeReport_, outcomeLine(outcome), messages());
    endProcess(exitStatusOf(outcome));
}

}  // namespace ridgemark::shell
