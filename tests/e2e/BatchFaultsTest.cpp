// The batch jobs under faults: a database that cannot be opened or does not answer, a row
// the code page cannot hold, and signals at any moment of a run. The real program, the
// simulated reader and real Firebird databases.

#include "OfficeSystem.h"
#include "SilentPeer.h"
#include "database/Connection.h"
#include "database/Query.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <thread>

using namespace ridgemark;
using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kOpeningErrorPrefix[] = "Erro ao abrir base de dados para gravar digital.\r\r";

// The files under the folder, at any depth, whose names are not among the expected ones.
std::vector<std::string> unexpectedFiles(const fs::path& folder, const std::set<std::string>& expected)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_directory() && !expected.contains(name))
            found.push_back(name);
    }
    return found;
}

class BatchFaults : public ::testing::Test {
protected:
    BatchFaults() { office.addUsualRegister(); }

    std::string databaseFile() const { return (folder / "SISTEMA.FDB").string(); }
    std::optional<std::string> resultFile() const { return fileBytes(folder / "resultado.txt"); }

    // Both jobs tell the person that the database cannot be opened and end with status 1,
    // with no result file.
    void expectBothJobsToFindTheDatabaseUnopenable(const std::map<std::string, std::string>& environment = {})
    {
        for (const auto& words : {kInsere, kProcura}) {
            folder.write("resultado.txt", kOldResult);
            const JobRun run = office.run("bob", words, {}, environment);
            EXPECT_EQ(run.exitStatus, 1) << words.front() << "\n" << run.standardError;
            const auto messages = run.texts(MessageKind::Message);
            ASSERT_EQ(messages.size(), 1u) << words.front();
            EXPECT_EQ(messages.front().rfind(kOpeningErrorPrefix, 0), 0u) << messages.front();
            EXPECT_EQ(resultFile(), std::nullopt);
        }
    }

    TestFolder folder;
    OfficeSystem office{folder, databaseFile()};
};

}  // namespace

// ---------------------------------------------------------------- a database that cannot be opened

struct Unopenable {
    const char* name;
    // Makes the database unopenable; returns its location for SYS_INFO.INI.
    std::function<std::string(BatchFaults&, const TestFolder&)> make;
};

void PrintTo(const Unopenable& database, std::ostream* out) { *out << database.name; }

class UnopenableDatabase : public BatchFaults, public ::testing::WithParamInterface<Unopenable> {};

TEST_P(UnopenableDatabase, IsReportedAndEndsBothJobsWithStatusOne)
{
    const std::string location = GetParam().make(*this, folder);
    office.nameDatabase(location);
    const auto openingError = office.openingErrorOf(location);
    ASSERT_TRUE(openingError) << "the database opened";

    expectBothJobsToFindTheDatabaseUnopenable();
    office.nameDatabase(databaseFile());
    EXPECT_EQ(office.storedCount(), 41u);
}

INSTANTIATE_TEST_SUITE_P(
    Databases, UnopenableDatabase,
    ::testing::Values(
        Unopenable{"Absent", [](BatchFaults&, const TestFolder& folder) { return (folder / "AUSENTE.FDB").string(); }},
        Unopenable{"NotADatabase",
                   [](BatchFaults&, const TestFolder& folder) {
                       folder.write("LIXO.FDB", std::string(16384, 'x'));
                       return (folder / "LIXO.FDB").string();
                   }},
        Unopenable{"NobodyListens",
                   [](BatchFaults&, const TestFolder&) {
                       // A port that was free a moment ago and has nobody listening.
                       const int port = SilentPeer().port();
                       return "127.0.0.1/" + std::to_string(port) + ":/dados/SISTEMA.FDB";
                   }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchFaults, ADatabaseLockedByAnotherEmbeddedRunEndsBothJobsWithStatusOne)
{
    // Another program on this desk (this test) has the file open embedded, which holds it
    // for itself.
    database::DriverLink driverLink;
    database::Connection other("OtherProgram", driverLink, office.database().connectionParams(), "windows-1252");
    other.open();

    expectBothJobsToFindTheDatabaseUnopenable();
    other.close();
    EXPECT_EQ(office.storedCount(), 41u);
}

TEST_F(BatchFaults, AServerThatAcceptsAndNeverAnswersIsGivenUpAfterTheConnectTimeOut)
{
    SilentPeer silent;
    office.nameDatabase(silent.location());
    expectBothJobsToFindTheDatabaseUnopenable({{"RIDGEMARK_CONNECT_TIMEOUT", "1"}});
    EXPECT_GE(silent.acceptedConnections(), 2);
}

// ---------------------------------------------------------------- a row the code page cannot hold

TEST(BatchOddRow, ATemplateTheCodePageCannotHoldMatchesNothingAndTheScanGoesOn)
{
    TestFolder folder;
    const std::string location = (folder / "UNICODE.FDB").string();
    OfficeSystem office(folder, location, {}, "UTF8");
    office.addClients(OfficeSystem::numberedClients(1, 100));
    {
        // Stored by a program that speaks UTF-8: a character windows-1252 has no place for.
        database::DriverLink driverLink;
        database::Connection unicode("Unicode", driverLink, office.database().connectionParams(), "UTF-8");
        database::Query insert("Insert", unicode);
        unicode.open();
        insert.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (3, :D)");
        insert.paramByName("D").setText("digital de \xE4\xB8\xAD\xE6\x96\x87 (chinês)");
        insert.execute();
        unicode.close();
    }
    office.store(60, storedFingerprint("alice"));

    const JobRun found = office.run("alice", kProcura);
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    EXPECT_TRUE(found.texts(MessageKind::Error).empty()) << found.texts(MessageKind::Error).front();
    EXPECT_EQ(fileBytes(folder / "resultado.txt"), "60\r\n");

    const JobRun stored = office.run("bob", kInsere);
    EXPECT_EQ(stored.exitStatus, 0) << stored.standardError;
    EXPECT_EQ(stored.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});
    EXPECT_EQ(office.storedCount(), 3u);
}

// ---------------------------------------------------------------- signals

enum class Moment { WaitingForAFinger, OpeningTheDatabase, Scanning };

struct SignalCase {
    const char* name;
    Moment moment;
    int signal;
    std::vector<std::string> words;
};

void PrintTo(const SignalCase& signalCase, std::ostream* out) { *out << signalCase.name; }

class SignalledRun : public ::testing::TestWithParam<SignalCase> {
protected:
    TestFolder folder;
    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
};

TEST_P(SignalledRun, EndsAtOnceWithInterruptedAndLeavesNothing)
{
    const SignalCase& signalCase = GetParam();
    std::optional<SilentPeer> silent;
    std::map<std::string, std::string> environment;
    std::string script = signalCase.words.front() == "PROCURA" ? "alice" : "bob";
    switch (signalCase.moment) {
    case Moment::WaitingForAFinger:
        // The person is asked for a finger and none comes for ten seconds.
        fs::create_directory(folder / "mao");
        environment["RIDGEMARK_READER_HAND"] = (folder / "mao").string();
        script = "hand";
        break;
    case Moment::OpeningTheDatabase:
        silent.emplace();
        office.nameDatabase(silent->location());
        break;
    case Moment::Scanning:
        office.addLongRegister();
        break;
    }
    folder.write("resultado.txt", kOldResult);
    const std::size_t rowsBefore = office.storedCount();
    environment["RIDGEMARK_OUTCOME"] = (folder / "desfecho.txt").string();

    const auto program = office.start(script, signalCase.words, environment);
    switch (signalCase.moment) {
    case Moment::WaitingForAFinger:
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(program->state(), QProcess::Running);
        break;
    case Moment::OpeningTheDatabase:
        ASSERT_TRUE(silent->waitForConnection(30000)) << program->readAllStandardError().toStdString();
        break;
    case Moment::Scanning:
        ASSERT_TRUE(office.waitForTheScan(*program)) << program->readAllStandardError().toStdString();
        break;
    }
    ::kill(static_cast<pid_t>(program->processId()), signalCase.signal);
    ASSERT_TRUE(program->waitForFinished(10000)) << "the run did not end at the signal";

    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << program->readAllStandardError().toStdString();
    EXPECT_EQ(program->exitCode(), 1);
    EXPECT_EQ(office.recordedTexts(MessageKind::Message), std::vector<std::string>{});
    const auto errors = office.recordedTexts(MessageKind::Error);
    EXPECT_EQ(errors, std::vector<std::string>{"interrupted"});
    // No result file and no temporary file: only what was there before, the messages, and
    // what an enrolment writes whole before it scans (the finger's bitmap and JPEG).
    EXPECT_EQ(unexpectedFiles(folder.path(),
                              {"SISTEMA.FDB", "SYS_INFO.INI", "mensagens.log", "teste2.bmp", "dedo.jpg", "desfecho.txt"}),
              std::vector<std::string>{});
    EXPECT_EQ(fileBytes(folder / "desfecho.txt"), "interrupted\n");
    if (signalCase.moment != Moment::OpeningTheDatabase) {
        EXPECT_EQ(office.storedCount(), rowsBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, SignalledRun,
    ::testing::Values(SignalCase{"TermWhileWaitingForAFinger", Moment::WaitingForAFinger, SIGTERM, kInsere},
                      SignalCase{"TermWhileOpeningTheDatabase", Moment::OpeningTheDatabase, SIGTERM, kProcura},
                      SignalCase{"TermWhileScanningForASearch", Moment::Scanning, SIGTERM, kProcura},
                      SignalCase{"TermWhileScanningForAnEnrolment", Moment::Scanning, SIGTERM, kInsere},
                      SignalCase{"IntWhileScanning", Moment::Scanning, SIGINT, kProcura},
                      SignalCase{"HupWhileScanning", Moment::Scanning, SIGHUP, kInsere}),
    [](const auto& info) { return std::string(info.param.name); });
