// What the office system reads after a batch run, on the paths where it could read a wrong
// answer: an earlier run's result file or outcome report left by a run that ended early or
// was killed, a settled answer undone by a failure after it, a job done in spite of a
// set-up fault, a broken error stream, and output paths that name the program's other
// files. The real program, the simulated reader and an embedded database.

#include "OfficeSystem.h"
#include "Unwritable.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <thread>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kOldReport[] = "found 57\n";

class BatchAnswers : public ::testing::Test {
protected:
    BatchAnswers()
    {
        office.addUsualRegister();
        folder.write("resultado.txt", kOldResult);
        folder.write("desfecho.txt", kOldReport);
    }

    fs::path databaseFile() const { return folder / "SISTEMA.FDB"; }
    fs::path reportFile() const { return folder / "desfecho.txt"; }
    std::optional<std::string> resultFile() const { return fileBytes(folder / "resultado.txt"); }
    std::optional<std::string> report() const { return fileBytes(reportFile()); }

    // A run with the outcome report asked for, besides the given environment.
    JobRun run(const std::string& script, const std::vector<std::string>& words,
               std::map<std::string, std::string> environment = {}, const std::vector<std::string>& unset = {})
    {
        environment.emplace("RIDGEMARK_OUTCOME", reportFile().string());
        return office.run(script, words, {}, environment, unset);
    }

    TestFolder folder;
    OfficeSystem office{folder, databaseFile().string()};
};

std::string jobName(const std::vector<std::string>& words) { return words.front(); }

// ---------------------------------------------------------------- a run that ends before its job

struct EarlyEnd {
    const char* name;
    std::map<std::string, std::string> environment;  // "{folder}" stands for the test's folder
    const char* error;                               // what the report says, in part
};

void PrintTo(const EarlyEnd& end, std::ostream* out) { *out << end.name; }

class RunEndingBeforeItsJob : public BatchAnswers, public ::testing::WithParamInterface<EarlyEnd> {
protected:
    std::map<std::string, std::string> environment() const
    {
        std::map<std::string, std::string> environment = GetParam().environment;
        for (auto& [name, value] : environment)
            if (const auto at = value.find("{folder}"); at != std::string::npos)
                value.replace(at, 8, folder.path().string());
        return environment;
    }
};

}  // namespace

TEST_P(RunEndingBeforeItsJob, LeavesNeitherTheEarlierResultFileNorTheEarlierReport)
{
    fs::create_directory(folder / "pasta");
    for (const auto& words : {kInsere, kProcura}) {
        folder.write("resultado.txt", kOldResult);
        folder.write("desfecho.txt", kOldReport);
        const JobRun ran = run("alice", words, environment());
        EXPECT_EQ(ran.exitStatus, 1) << jobName(words) << "\n" << ran.standardError;
        EXPECT_EQ(resultFile(), std::nullopt) << jobName(words) << ": the earlier run's result file is still there";
        const std::string line = report().value_or("");
        EXPECT_EQ(line.rfind("error ", 0), 0u) << jobName(words) << ": " << line;
        EXPECT_NE(line.find(GetParam().error), std::string::npos) << jobName(words) << ": " << line;
    }
    EXPECT_EQ(office.storedCount(), 41u);
}

INSTANTIATE_TEST_SUITE_P(
    Mistakes, RunEndingBeforeItsJob,
    ::testing::Values(EarlyEnd{"ASettingItCannotParse", {{"RIDGEMARK_LOCK_TIMEOUT", "sempre"}}, "lock_timeout"},
                      EarlyEnd{"ASettingsFileThatIsAFolder", {{"RIDGEMARK_CONFIG", "{folder}/pasta"}}, "settings file"},
                      EarlyEnd{"AnUnknownCodePage", {{"RIDGEMARK_CODE_PAGE", "nenhuma-1252"}}, "nenhuma-1252"},
                      EarlyEnd{"AnInvalidMessagesChoice", {{"RIDGEMARK_MESSAGES", "bogus"}}, "RIDGEMARK_MESSAGES"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchAnswers, AnEarlierResultFileThatCannotBeRemovedIsSaidAndEndsTheRunWithStatusOne)
{
    Unwritable stale(folder / "resultado.txt");
    if (!stale.held())
        GTEST_SKIP() << "no way to make an undeletable file here";
    const JobRun ran = run("alice", kProcura, {{"RIDGEMARK_MESSAGES", "bogus"}});
    EXPECT_EQ(ran.exitStatus, 1);
    EXPECT_NE(ran.standardError.find("Cannot delete file \"resultado.txt\""), std::string::npos) << ran.standardError;
    EXPECT_EQ(report().value_or("").rfind("error ", 0), 0u) << report().value_or("");
}

TEST_F(BatchAnswers, AFileThatBeginsAsADatabaseIsNeverTakenForAnEarlierResult)
{
    // A copy of a database that this run knows nothing of (it ends before it reads where its
    // own database is), named as the result file.
    office.database().disconnect();
    fs::copy_file(databaseFile(), folder / "COPIA.FDB");
    const std::string copy = *fileBytes(folder / "COPIA.FDB");
    for (const char* name : {"COPIA.FDB", "SISTEMA.FDB"}) {
        const JobRun ran = run("alice", {"PROCURA", "_", name}, {{"RIDGEMARK_CODE_PAGE", "nenhuma-1252"}});
        EXPECT_EQ(ran.exitStatus, 1) << name;
        const auto errors = ran.texts(MessageKind::Error);
        EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& error) {
            return error == "The result file \"" + std::string(name) + "\" is a database file; nothing was done.";
        })) << ::testing::PrintToString(errors);
    }
    EXPECT_TRUE(fileBytes(folder / "COPIA.FDB") == copy) << "the copy of the database was changed";
    EXPECT_EQ(office.storedCount(), 41u);
}

// ---------------------------------------------------------------- a run that is killed

TEST_F(BatchAnswers, ARunKilledWhileWaitingForAFingerLeavesNoEarlierReportNorResult)
{
    fs::create_directory(folder / "mao");
    for (const auto& words : {kInsere, kProcura}) {
        folder.write("resultado.txt", kOldResult);
        folder.write("desfecho.txt", kOldReport);
        const auto program = office.start(
            "hand", words, {{"RIDGEMARK_READER_HAND", (folder / "mao").string()}, {"RIDGEMARK_OUTCOME", reportFile().string()}});
        // The reader waits for a finger that never comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(program->state(), QProcess::Running) << jobName(words);
        ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
        ASSERT_TRUE(program->waitForFinished(10000));
        EXPECT_EQ(report(), std::nullopt) << jobName(words) << ": the earlier run's report is still there";
        EXPECT_EQ(resultFile(), std::nullopt) << jobName(words);
    }
}

// ---------------------------------------------------------------- a settled answer

TEST_F(BatchAnswers, AFoundClientStandsWhenClosingTheSearchFailsAfterItsResultFileIsWritten)
{
    // The database refuses to end the program's transactions: a search's reading transaction
    // ends only after its result file is written.
    office.database().execute("CREATE EXCEPTION E_FECHO 'the transaction cannot end'");
    office.database().execute("CREATE TRIGGER T_FECHO ON TRANSACTION COMMIT AS BEGIN IF ("
                              + OfficeSystem::sqlForAnotherProcess() + ") THEN EXCEPTION E_FECHO; END");
    const JobRun found = run("alice", kProcura);
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    EXPECT_EQ(resultFile(), "42\r\n");
    EXPECT_EQ(report(), "found 42\n");
    EXPECT_TRUE(found.texts(MessageKind::Error).empty()) << found.texts(MessageKind::Error).front();
}

// ---------------------------------------------------------------- a job done in spite of a set-up fault

struct EngineFaultCase {
    const char* name;
    const char* script;
    std::vector<std::string> words;
    int exitStatus;
    const char* report;
    std::size_t rowsAdded;
};

void PrintTo(const EngineFaultCase& job, std::ostream* out) { *out << job.name; }

class JobWithoutTheSearchEngine : public BatchAnswers, public ::testing::WithParamInterface<EngineFaultCase> {};

TEST_P(JobWithoutTheSearchEngine, IsReportedAsWhatTheJobDid)
{
    // The reader's search engine does not start; the reader itself captures and enrols.
    const EngineFaultCase& job = GetParam();
    const JobRun ran = run(job.script, job.words, {{"RIDGEMARK_READER_ENGINE", "fail"}});
    EXPECT_EQ(ran.exitStatus, job.exitStatus) << ran.standardError;
    ASSERT_FALSE(ran.texts(MessageKind::Message).empty());
    EXPECT_EQ(ran.texts(MessageKind::Message).front(), "Failed to initailize NBioBSP !");
    EXPECT_EQ(report(), std::string(job.report) + "\n");
    EXPECT_EQ(office.storedCount(), 41u + job.rowsAdded);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, JobWithoutTheSearchEngine,
    ::testing::Values(EngineFaultCase{"FingerStored", "bob", kInsere, 0, "stored", 1},
                      EngineFaultCase{"FingerRefused", "alice", kInsere, 0, "duplicate 42", 0},
                      EngineFaultCase{"ClientFound", "alice", kProcura, 0, "found 42", 0},
                      EngineFaultCase{"NobodyFound", "bob", kProcura, 0, "not-found", 0},
                      EngineFaultCase{"NoFingerForTheEnrolment", "timeout", kInsere, 1,
                                      "setup-failed Failed to initailize NBioBSP !", 0},
                      EngineFaultCase{"NoFingerForTheSearch", "timeout", kProcura, 1,
                                      "setup-failed Failed to initailize NBioBSP !", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- an error stream nobody reads

TEST_F(BatchAnswers, AnErrorStreamWhoseReaderHasGoneChangesNoOutcome)
{
    office.database().disconnect();
    // Console messages, on an error stream that fails at the first word.
    ProgramStart start{.words = kInsere, .workingFolder = folder.path(), .brokenErrorStream = true};
    start.environment = {{"RIDGEMARK_READER_SCRIPT", "bob"},
                         {"RIDGEMARK_USER_NAME", office.account().user},
                         {"RIDGEMARK_OUTCOME", reportFile().string()}};
    const ProgramRun stored = runProgram(start);
    EXPECT_EQ(stored.exitStatus, 0);
    EXPECT_EQ(report(), "stored\n");
    EXPECT_EQ(office.storedCount(), 42u);

    start.words = {"PROCURA", "_", "resultado.txt"};
    start.environment["RIDGEMARK_READER_SCRIPT"] = "carol";
    const ProgramRun nobody = runProgram(start);
    EXPECT_EQ(nobody.exitStatus, 0);
    EXPECT_EQ(report(), "not-found\n");
}

// ---------------------------------------------------------------- outputs that name the program's other files

namespace {

struct OtherFile {
    const char* name;
    std::vector<std::string> words;
    std::map<std::string, std::string> environment;  // "{folder}" stands for the test's folder
    const char* file;                                // the file that must stay as it was, if any
    const char* role;                                // what the error calls it
};

void PrintTo(const OtherFile& path, std::ostream* out) { *out << path.name; }

class OutputNamingAnotherFile : public BatchAnswers, public ::testing::WithParamInterface<OtherFile> {};

}  // namespace

TEST_P(OutputNamingAnotherFile, IsRefusedBeforeAnythingIsWritten)
{
    const OtherFile& path = GetParam();
    folder.write("ridgemark.ini", "[database]\nlock_timeout = 30\n");
    fs::permissions(folder / "ridgemark.ini", fs::perms::owner_read | fs::perms::owner_write);
    folder.write("aliases.conf", "[SISTEMA]\nSERVER NAME=" + databaseFile().string() + "\n");
    folder.write("libcliente.so", "not really a library");
    std::map<std::string, std::string> environment;
    for (auto [name, value] : path.environment) {
        if (const auto at = value.find("{folder}"); at != std::string::npos)
            value.replace(at, 8, folder.path().string());
        environment[name] = value;
    }
    if (environment.contains("RIDGEMARK_ALIASES"))
        office.nameDatabase("SISTEMA");
    const std::string before = path.file ? *fileBytes(folder / path.file) : std::string();

    const JobRun ran = office.run("alice", path.words, {}, environment);
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    const std::string errors = ran.standardError + (ran.texts(MessageKind::Error).empty() ? "" : ran.texts(MessageKind::Error).front());
    EXPECT_NE(errors.find(path.role), std::string::npos) << errors;
    EXPECT_NE(errors.find("nothing was done"), std::string::npos) << errors;
    if (path.file) {
        EXPECT_TRUE(fileBytes(folder / path.file) == before) << path.file << " was changed";
    }
    EXPECT_TRUE(ran.texts(MessageKind::ProcessMessages).empty()) << "the job went on";
    EXPECT_EQ(office.storedCount(), 41u);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputNamingAnotherFile,
    ::testing::Values(
        OtherFile{"ImageIsSysInfo", {"INSERE", "250", "1", "_", "resultado.txt", "SYS_INFO.INI"}, {}, "SYS_INFO.INI",
                  "SYS_INFO.INI"},
        OtherFile{"ResultIsSysInfo", {"PROCURA", "_", "SYS_INFO.INI"}, {}, "SYS_INFO.INI", "SYS_INFO.INI"},
        OtherFile{"ResultIsTheOutcomeReport", kProcura, {{"RIDGEMARK_OUTCOME", "{folder}/resultado.txt"}},
                  "resultado.txt", "outcome report"},
        OtherFile{"ResultIsTheSettingsFile", {"PROCURA", "_", "ridgemark.ini"},
                  {{"RIDGEMARK_CONFIG", "{folder}/ridgemark.ini"}}, "ridgemark.ini", "settings file"},
        OtherFile{"ImageIsTheAliasRegistry", {"INSERE", "250", "1", "_", "resultado.txt", "aliases.conf"},
                  {{"RIDGEMARK_ALIASES", "{folder}/aliases.conf"}}, "aliases.conf", "alias registry"},
        OtherFile{"ResultIsTheClientLibrary", {"PROCURA", "_", "libcliente.so"},
                  {{"RIDGEMARK_CLIENT_LIBRARY", "{folder}/libcliente.so"}}, "libcliente.so", "client library"},
        // The record is read back as a record of events: a result line in it would not parse.
        OtherFile{"ResultIsTheMessageRecord", {"PROCURA", "_", "mensagens.log"}, {}, nullptr, "message record"},
        OtherFile{"ImageIsTheOutcomeReport", {"INSERE", "250", "1", "_", "resultado.txt", "desfecho.txt"},
                  {{"RIDGEMARK_OUTCOME", "{folder}/desfecho.txt"}}, "desfecho.txt", "outcome report"}),
    [](const auto& info) { return std::string(info.param.name); });
