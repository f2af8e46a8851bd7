#include "shell/BatchRun.h"

#include "database/DatabaseError.h"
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
fs::path namedBy(const char* variable)
{
    return fs::path(platform::environmentValue(variable).value_or(std::string()));
}

}  // namespace

BatchRun::BatchRun(JobWords words, fs::path outcomeReport, const platform::MessagesChoice& messagesChoice)
    : words_(std::move(words)), outcomeReport_(std::move(outcomeReport)), errorStream_(std::cerr)
{
    resultFile_ = words_.resultFile();
    files_.add(resultFile_, FilePurpose::ResultFile);
    files_.add(words_.imageFile(), FilePurpose::ImageFile);
    files_.add(outcomeReport_, FilePurpose::OutcomeReport);
    files_.add(kSysInfoFileName, FilePurpose::SysInfo);
    if (messagesChoice.kind == platform::MessagesChoice::Kind::Record)
        messageRecord_ = messagesChoice.recordFile;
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
    claim(settingsFile, FilePurpose::SettingsFile);
    claim(settings.aliasRegistry, FilePurpose::AliasRegistry);
    if (settings.clientLibrary.find('/') != std::string::npos)
        claim(settings.clientLibrary, FilePurpose::ClientLibrary);
    claim(database::databaseFileOf(settings.databaseLocation), FilePurpose::DatabaseFile);
}

void BatchRun::clearEarlierAnswers()
{
    try {
        clear();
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

namespace {

// A file or a link lies at the path: what an earlier run may have left there.
bool somethingLeftAt(const fs::path& path)
{
    std::error_code ignored;
    const fs::file_type type = fs::symlink_status(path, ignored).type();
    return type == fs::file_type::regular || type == fs::file_type::symlink;
}

}  // namespace

void BatchRun::clear()
{
    // No wait here: a path that another run holds is left to it at once.
    platform::UninterruptibleSection clearing;
    if (cleared_)
        return;
    cleared_ = true;
    // The report first: one that is another file of the run, or another run's, is never
    // written, and the run says why.
    std::optional<std::string> reportFailure;
    try {
        files_.refuseAsOutput(outcomeReport_, FilePurpose::OutcomeReport);
        if (auto lock = platform::PathLock::acquire(outcomeReport_, nameOf(FilePurpose::OutcomeReport)))
            reportLock_.emplace(std::move(*lock));
        platform::removeLeftover(outcomeReport_);
        reportUsable_ = true;
    } catch (const platform::PathLockError& error) {
        if (error.held())
            reportFailure = error.what();
        else if (somethingLeftAt(outcomeReport_))
            reportFailure = keepsAnEarlierReport(error.what());
        else  // nothing there to be taken for this run's: the run goes on without its report
            errorStream_.reportError(std::string("the outcome report (RIDGEMARK_OUTCOME) was not written: ")
                                     + error.what());
    } catch (const platform::InOutError& error) {
        // Another file of the run; or locked, but what is there could not be removed.
        reportFailure = reportLock_ ? keepsAnEarlierReport(error.what()) : std::string(error.what());
    }
    // The message record is appended to, never removed; it must be no other file of the run.
    std::optional<std::string> recordRefused;
    try {
        files_.refuseAsOutput(messageRecord_, FilePurpose::MessageRecord);
    } catch (const platform::InOutError& error) {
        recordUsable_ = false;
        recordRefused = std::string(error.what()) + " (RIDGEMARK_MESSAGES=record:" + messageRecord_.string() + ")";
    }
    // The result path likewise: what lies there must be the run's to remove, and the path no
    // other run's; only then does an earlier answer go.
    files_.refuseAsOutput(resultFile_, FilePurpose::ResultFile);
    if (auto lock = platform::PathLock::acquire(resultFile_, nameOf(FilePurpose::ResultFile)))
        resultLock_.emplace(std::move(*lock));
    platform::removeLeftover(resultFile_);
    if (reportFailure)
        throw platform::InOutError(*reportFailure);
    if (recordRefused)
        throw platform::InOutError(*recordRefused);
}

std::string BatchRun::keepsAnEarlierReport(const std::string& why)
{
    // The office reads this report, not the run's messages: the error stream says it too.
    errorStream_.reportError("the outcome report (RIDGEMARK_OUTCOME) \"" + outcomeReport_.string() + "\" still holds "
                             "what an earlier run left there, which this run cannot remove: it is no answer of this "
                             "run's, which ends with status 1");
    return why;
}

void BatchRun::claim(const fs::path& file, FilePurpose purpose)
{
    platform::UninterruptibleSection changing;
    files_.add(file, purpose);
}

void BatchRun::refuseAsOutput(const fs::path& output, FilePurpose purpose) const
{
    platform::UninterruptibleSection reading;
    files_.refuseAsOutput(output, purpose);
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

void BatchRun::endWithError(const std::exception& error, const std::string* explanation)
{
    // Told by the database's status codes, whatever its message says.
    const auto* databaseError = dynamic_cast<const database::DatabaseError*>(&error);
    const EndCause cause = databaseError && databaseError->concurrentChange() ? EndCause::Conflict : EndCause::Error;
    endWithError(cause, error.what(), explanation ? explanation : platform::explanationOf(error));
}

void BatchRun::endWithError(const std::string& error) { endWithError(EndCause::Error, error, nullptr); }

void BatchRun::endWithError(EndCause cause, const std::string& error, const std::string* explanation)
{
    // Once settled, the outcome stands: what failed afterwards is nobody's answer.
    RunEnding ending;
    {
        platform::UninterruptibleSection reading;
        ending = decideEnding(cause, recorded_, error, creationError_);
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
        writeOutcomeReport(outcomeReport_, outcomeLine(ending.outcome), errorStream_, true);
    letGoOfThePaths();
    endProcess(exitStatusOf(ending.outcome));
}

void BatchRun::conclude(BatchOutcome outcome)
{
    platform::UninterruptibleSection concluding;
    if (!cleared_) {
        // The run ended before it got that far (only an error or a signal does).
        try {
            clear();
        } catch (const std::exception& error) {
            messages().reportErrorAtOnce(error.what());
        }
    }
    if (reportUsable_)
        writeOutcomeReport(outcomeReport_, outcomeLine(outcome), errorStream_);
    letGoOfThePaths();
    endProcess(exitStatusOf(outcome));
}

void BatchRun::letGoOfThePaths()
{
    // Every answer is in place by now: the locks' files go with them, so none are left behind.
    resultLock_.reset();
    reportLock_.reset();
}

}  // namespace ridgemark::shell
