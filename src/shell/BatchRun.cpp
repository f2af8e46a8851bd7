#include "shell/BatchRun.h"

#include "database/DatabaseLocation.h"
#include "platform/Conversions.h"
#include "platform/Environment.h"
#include "platform/Errors.h"
#include "platform/FileIdentity.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "shell/OutcomeReport.h"
#include "shell/RunEnding.h"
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

// A file an environment variable names, or nothing.
fs::path namedBy(const char* variable, std::string_view prefix = {})
{
    const auto value = platform::environmentValue(variable);
    if (!value || !value->starts_with(prefix))
        return {};
    return fs::path(value->substr(prefix.size()));
}

}  // namespace

BatchRun::BatchRun(JobWords words, fs::path outcomeReport)
    : words_(std::move(words)), outcomeReport_(std::move(outcomeReport)), errorStream_(std::cerr)
{
    resultFile_ = words_.resultFile();
    files_.add(resultFile_, FilePurpose::ResultFile);
    files_.add(words_.imageFile(), FilePurpose::ImageFile);
    files_.add(outcomeReport_, FilePurpose::OutcomeReport);
    files_.add(kSysInfoFileName, FilePurpose::SysInfo);
    messageRecord_ = namedBy("RIDGEMARK_MESSAGES", "record:");
    files_.add(messageRecord_, FilePurpose::MessageRecord);
    // Known before the settings are read (which may fail): where they would come from, and
    // the files the environment names.
    try {
        files_.add(platform::Settings::defaultSettingsFile(), FilePurpose::SettingsFile);
    } catch (const std::exception&) {
        // No home folder: reading the settings says so.
    }
    files_.add(namedBy("RIDGEMARK_ALIASES"), FilePurpose::AliasRegistry);
    files_.add(namedBy("RIDGEMARK_CLIENT_LIBRARY"), FilePurpose::ClientLibrary);

    signals_ = std::make_unique<platform::TerminationSignals>([this](int) { endOnSignal(); });
}

void BatchRun::useMessages(platform::Messages& messages)
{
    platform::UninterruptibleSection publishing;
    messages_ = &messages;
}

void BatchRun::sayWhatTheWordsAre()
{
    if (words_.job() == Job::NoJob) {
        messages().explain("\"" + words_.firstWord() + "\" is not a job: the first word must be INSERE or PROCURA (in "
                           "any letter case); nothing was done");
        return;
    }
    const std::vector<std::string> ignoredWords = words_.ignored();
    if (ignoredWords.empty())
        return;
    std::string ignored;
    for (const std::string& word : ignoredWords)
        ignored += (ignored.empty() ? "\"" : " \"") + word + "\"";
    const std::size_t taken = words_.taken();
    messages().explain("the words from " + std::to_string(taken + 2) + " on were ignored (" + ignored + "): "
                       + std::string(words_.jobName()) + " takes " + std::to_string(taken)
                       + " words after its own; a name filter with blanks must be quoted as one word");
}

platform::Messages& BatchRun::messages() { return messages_ ? *messages_ : errorStream_; }

void BatchRun::useSettings(const platform::Settings& settings, const fs::path& settingsFile)
{
    platform::UninterruptibleSection publishing;
    files_.add(settingsFile, FilePurpose::SettingsFile);
    files_.add(settings.aliasRegistry, FilePurpose::AliasRegistry);
    if (settings.clientLibrary.find('/') != std::string::npos)
        files_.add(settings.clientLibrary, FilePurpose::ClientLibrary);
    files_.add(database::databaseFileOf(settings.databaseLocation), FilePurpose::DatabaseFile);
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
        files_.refuseAsOutput(outcomeReport_, FilePurpose::OutcomeReport);
        platform::removeLeftover(outcomeReport_);
        reportUsable_ = true;
    } catch (const platform::InOutError& error) {
        reportRefused = error.what();
    }
    // The message record is appended to, never removed; it must be no other file of the run.
    std::optional<std::string> recordRefused;
    try {
        files_.refuseAsOutput(messageRecord_, FilePurpose::MessageRecord);
    } catch (const platform::InOutError& error) {
        recordUsable_ = false;
        recordRefused = std::string(error.what()) + " (RIDGEMARK_MESSAGES=record:" + messageRecord_.string() + ")";
    }
    if (resultKept)
        throw platform::InOutError(*resultKept);
    files_.refuseAsOutput(resultFile_, FilePurpose::ResultFile);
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

void BatchRun::end()
{
    RunEnding ending;
    {
        platform::UninterruptibleSection reading;
        ending = decideEnding(EndCause::JobDone, recorded_, {}, creationError_);
    }
    conclude(ending.outcome);
}

void BatchRun::endWithError(const std::string& error, const std::string* explanation)
{
    // Once settled, the outcome stands: what failed afterwards is nobody's answer.
    RunEnding ending;
    {
        platform::UninterruptibleSection reading;
        ending = decideEnding(EndCause::Error, recorded_, error, creationError_);
    }
    if (ending.sayWhatEnded) {
        messages().reportError(error);
        if (explanation)
            messages().explain(*explanation);
        // An earlier answer that could not be removed is said too, whatever else ended the run.
        if (!clearingError_.empty() && clearingError_ != error)
            messages().reportError(clearingError_);
    }
    conclude(ending.outcome);
}

void BatchRun::endWithError(const std::exception& error)
{
    endWithError(error.what(), platform::explanationOf(error));
}

void BatchRun::endOnSignal()
{
    // The watcher's thread, while no uninterruptible section runs.
    const RunEnding ending = decideEnding(EndCause::Signal, recorded_, {}, creationError_);
    if (ending.sayWhatEnded)
        messages().reportErrorAtOnce("interrupted");
    conclude(ending.outcome);
}

void BatchRun::endDuringCommit()
{
    // The watcher's thread, while the job's thread still waits for the commit inside its
    // section: the run was cleared and its messages chosen long before.
    const RunEnding ending = decideEnding(EndCause::SignalDuringCommit, recorded_, {}, creationError_);
    messages().reportErrorAtOnce("interrupted while the database was committing the row: it may or may not be "
                                 "stored");
    if (reportUsable_)
        writeOutcomeReport(outcomeReport_, outcomeLine(ending.outcome), messages(), true);
    endProcess(exitStatusOf(ending.outcome));
}

void BatchRun::conclude(BatchOutcome outcome)
{
    platform::UninterruptibleSection concluding;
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
