// The batch jobs end to end through a Firebird server on loopback (started by CTest): the
// office's usual set-up, a server that does not answer, and two desks storing the same
// client's fingerprint at once.

#include "OfficeSystem.h"
#include "TestServer.h"
#include "database/Connection.h"
#include "database/Query.h"
#include "database/Transaction.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <csignal>
#include <fstream>
#include <random>
#include <thread>

using namespace ridgemark;
using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

class BatchJobThroughTheServer : public ::testing::Test {
protected:
    BatchJobThroughTheServer() { office.addUsualRegister(); }

    // Clients 301 to 20300, each with one of 500 fingers stored nowhere else: a register long
    // enough that a run is still scanning when it is paused.
    void registerManyOthers()
    {
        office.addClients(OfficeSystem::numberedClients(301, 20300));
        const auto others = storedFingerprints("outro", 41, 540);
        std::vector<StoredTemplate> stored;
        for (int row = 0; row < 20000; ++row)
            stored.push_back({301 + row, others[static_cast<std::size_t>(row % 500)], {}});
        office.storeMany(stored);
    }

    // Clients 301 to 800, each with a text too long to travel in its row: the scan reads each
    // from its BLOB, a few round trips a row, so that it is still reading well after a match.
    void registerLongTextsAfterTheUsualRegister()
    {
        office.addClients(OfficeSystem::numberedClients(301, 800));
        std::vector<StoredTemplate> stored;
        for (int row = 0; row < 500; ++row)
            stored.push_back({301 + row, std::string(8000, static_cast<char>('A' + row % 26)), {}});
        office.storeMany(stored);
    }

    std::optional<std::string> resultFile() const
    {
        if (!fs::exists(folder / "resultado.txt"))
            return std::nullopt;
        return folder.read("resultado.txt");
    }

    TestServer server = TestServer::required();
    TestFolder folder;
    OfficeSystem office{folder, server.location(server.dataFolder() / TestServer::uniqueDatabaseName("balcao")),
                        {server.user, server.password}};
};

}  // namespace

TEST_F(BatchJobThroughTheServer, FindsAClientStoresANewFingerAndRefusesItAgain)
{
    const JobRun found = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    EXPECT_TRUE(found.showedNothing());
    EXPECT_EQ(resultFile(), "42\r\n");

    const JobRun stored = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(stored.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});
    EXPECT_EQ(resultFile(), std::nullopt);
    const auto rows = office.storedRows();
    ASSERT_EQ(rows.size(), 42u);
    EXPECT_EQ(rows.back().matricula, 250);
    EXPECT_EQ(rows.back().imagem, folder.read("dedo.jpg"));

    const JobRun refused = office.run("bob", {"INSERE", "251", "3", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(refused.texts(MessageKind::Message),
              std::vector<std::string>{"Digital já encontrada no cadastro de código 000250. Procedimento abortado."});
    EXPECT_EQ(office.storedCount(), 42u);
}

TEST_F(BatchJobThroughTheServer, AServerThatDoesNotAnswerIsReportedWithItsError)
{
    // A port on loopback where nothing listens.
    const std::string location = "127.0.0.1/" + std::to_string(server.port + 1000) + ":" +
                                 (server.dataFolder() / "SISTEMA.FDB").string();
    office.nameDatabase(location);
    const auto error = office.openingErrorOf(location);
    ASSERT_TRUE(error);
    for (const std::vector<std::string>& words : {std::vector<std::string>{"PROCURA", "_", "resultado.txt"},
                                                  std::vector<std::string>{"INSERE", "250", "1", "_", "resultado.txt",
                                                                           "dedo.jpg"}}) {
        folder.write("resultado.txt", "resultado anterior\r\n");
        const JobRun run = office.run("alice", words);
        EXPECT_EQ(run.exitStatus, 1) << run.standardError;
        EXPECT_EQ(run.texts(MessageKind::Message),
                  std::vector<std::string>{"Erro ao abrir base de dados para gravar digital.\r\r" + *error});
        EXPECT_EQ(resultFile(), std::nullopt);
    }
}

TEST_F(BatchJobThroughTheServer, AWrongPasswordIsReportedAndEndsTheRunWithStatusOne)
{
    for (const std::vector<std::string>& words : {std::vector<std::string>{"PROCURA", "_", "resultado.txt"},
                                                  std::vector<std::string>{"INSERE", "250", "1", "_", "resultado.txt",
                                                                           "dedo.jpg"}}) {
        folder.write("resultado.txt", "resultado anterior\r\n");
        const JobRun run = office.run("alice", words, {}, {{"RIDGEMARK_PASSWORD", server.password + "x"}});
        EXPECT_EQ(run.exitStatus, 1) << run.standardError;
        const auto messages = run.texts(MessageKind::Message);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages.front().rfind("Erro ao abrir base de dados para gravar digital.\r\r", 0), 0u);
        EXPECT_EQ(messages.front().find(server.password), std::string::npos) << "the password was shown";
        EXPECT_EQ(resultFile(), std::nullopt);
    }
    EXPECT_EQ(office.storedCount(), 41u);
}

// ---------------------------------------------------------------- two desks enrolling at once

namespace {

// Another desk of the office: a working folder of its own naming the same database.
struct Desk {
    std::filesystem::path folder;
    ProgramStart start;

    Desk(const std::filesystem::path& path, const std::string& location, const TestServer& server,
         const std::string& script, const std::vector<std::string>& words)
        : folder(path)
    {
        fs::create_directories(folder);
        std::ofstream(folder / "SYS_INFO.INI", std::ios::binary) << "BASE DE DADOS:" << location << "\r\n";
        start.words = words;
        start.workingFolder = folder;
        start.environment = {{"RIDGEMARK_READER_SCRIPT", script},
                             {"RIDGEMARK_READER_SEED", "7"},
                             {"RIDGEMARK_MESSAGES", "record:" + (folder / "mensagens.log").string()},
                             {"RIDGEMARK_USER_NAME", server.user},
                             {"RIDGEMARK_PASSWORD", server.password}};
    }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto& event : platform::RecordingMessages::readLog(folder / "mensagens.log"))
            if (event.kind == MessageKind::Message || event.kind == MessageKind::Error)
                texts.push_back(event.text);
        return texts;
    }
};

// Another program holding TB_BIOMETRICA3 reserved for its own writing (isql, as an office
// tool would), until it is told to commit.
class TableHolder {
public:
    TableHolder(const std::string& location, const TestServer& server)
    {
        isql_.start("isql-fb", {"-q", "-user", QString::fromStdString(server.user), "-password",
                                QString::fromStdString(server.password), QString::fromStdString(location)});
        isql_.waitForStarted();
        isql_.write("SET TRANSACTION NO WAIT RESERVING TB_BIOMETRICA3 FOR PROTECTED WRITE;\n"
                    "SELECT 'HELD' FROM RDB$DATABASE;\n");
        while (!isql_.readAllStandardOutput().contains("HELD") && isql_.waitForReadyRead(30000)) {
        }
    }
    ~TableHolder()
    {
        isql_.write("COMMIT;\n");
        isql_.closeWriteChannel();
        isql_.waitForFinished(30000);
    }

private:
    QProcess isql_;
};

}  // namespace

TEST_F(BatchJobThroughTheServer, TwoOverlappingEnrolmentsOfOneFingerStoreItOnce)
{
    // A register long enough that the first desk is still scanning when it is paused.
    registerManyOthers();
    const std::size_t rowsBefore = office.storedCount();

    // The first desk stores bob under client 250; it is paused in the middle of its scan.
    auto first = office.start("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"});
    // The progress window is up (its first message processing): the scan is under way.
    ASSERT_TRUE(office.waitForTheScan(*first, std::chrono::seconds(60))) << first->readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(first->processId()), SIGSTOP);

    // Meanwhile a second desk enrols the same finger (another impression) under client 251.
    Desk secondDesk(folder / "balcao2", office.database().location(), server, "bob",
                    {"INSERE", "251", "1", "_", "resultado.txt", "dedo.jpg"});
    auto second = startProgram(secondDesk.start);
    const bool secondEndedAlone = second->waitForFinished(5000);
    ::kill(static_cast<pid_t>(first->processId()), SIGCONT);
    ASSERT_TRUE(first->waitForFinished(60000));
    ASSERT_TRUE(secondEndedAlone || second->waitForFinished(60000));

    EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
    EXPECT_EQ(office.recordedEvents().back().text, "Digital cadastrada com sucesso");
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();
    EXPECT_EQ(secondDesk.messages(),
              std::vector<std::string>{"Digital já encontrada no cadastro de código 000250. Procedimento abortado."});
    EXPECT_EQ(office.storedCount(), rowsBefore + 1);
}

TEST_F(BatchJobThroughTheServer, AnEnrolmentWaitsForAnotherWriterOnlyUpToTheLockTimeOut)
{
    TableHolder holder(office.database().location(), server);
    folder.write("resultado.txt", "resultado anterior\r\n");
    const fs::path report = folder / "outcome.txt";
    const JobRun run = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"}, {},
                                  {{"RIDGEMARK_LOCK_TIMEOUT", "1"}, {"RIDGEMARK_OUTCOME", report.string()}});
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    EXPECT_EQ(run.texts(MessageKind::Error),
              std::vector<std::string>{"conflito de alterações simultâneas, tente novamente."});
    // The one failure to call again for, told apart in the report by its own word.
    EXPECT_EQ(fileBytes(report), "conflict conflito de alteracoes simultaneas, tente novamente.\n");
    EXPECT_TRUE(run.texts(MessageKind::Message).empty());
    EXPECT_EQ(resultFile(), std::nullopt);
    EXPECT_EQ(office.storedCount(), 41u);
}

TEST_F(BatchJobThroughTheServer, ASearchIsNotHeldUpByAnotherWriter)
{
    TableHolder holder(office.database().location(), server);
    const JobRun found = office.run("alice", {"PROCURA", "_", "resultado.txt"}, {}, {{"RIDGEMARK_LOCK_TIMEOUT", "60"}});
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    EXPECT_TRUE(found.showedNothing());
    EXPECT_EQ(resultFile(), "42\r\n");
}

// A match's answer that cannot be written ends the run with that error while the reading
// thread is still reading the rows after the match: the database is let go only once that
// reading has stopped, never under it.
TEST_F(BatchJobThroughTheServer, AnAnswerThatCannotBeWrittenEndsTheRunWhileTheRowsAfterTheMatchAreRead)
{
    registerLongTextsAfterTheUsualRegister();
    // A folder at the result path: the run takes the path's lock and the job runs, but its
    // answer has nowhere to go.
    fs::create_directories(folder / "saida" / "resultado.txt");
    const fs::path report = folder / "outcome.txt";
    // The reading is still busy with the long texts after the match when the answer fails:
    // closing the database under it crashed about every other run here.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const JobRun ran = office.run("alice", {"PROCURA", "_", "saida/resultado.txt"}, {},
                                      {{"RIDGEMARK_OUTCOME", report.string()}});
        ASSERT_EQ(ran.exitStatus, 1) << "attempt " << attempt << ": " << ran.standardError;
        EXPECT_EQ(fileBytes(report).value_or("").rfind("error Cannot create file \"saida/resultado.txt\"", 0), 0u)
            << fileBytes(report).value_or("(no report)");
    }
    EXPECT_TRUE(fs::is_directory(folder / "saida" / "resultado.txt"));
    EXPECT_TRUE(fs::is_empty(folder / "saida" / "resultado.txt"));
}

TEST_F(BatchJobThroughTheServer, APasswordInASettingsFileIsUsedOnlyWhileOthersCannotReadIt)
{
    const fs::path settingsFile = folder / "config" / "ridgemark.ini";
    folder.write(settingsFile.lexically_relative(folder.path()),
                 "[database]\nuser_name = " + server.user + "\npassword = " + server.password + "\n");
    office.readSettingsFrom(settingsFile);

    // What the server answers the same user without a password.
    platform::Settings withoutPassword;
    withoutPassword.databaseLocation = office.database().location();
    withoutPassword.userName = server.user;
    database::DriverLink driverLink;
    database::Connection connection("Database1", driverLink, database::ConnectionParams::fromSettings(withoutPassword),
                                    "windows-1252");
    const auto refused = openingError(connection);
    ASSERT_TRUE(refused) << "the server lets " << server.user << " in without a password";

    fs::permissions(settingsFile, fs::perms(0644));
    folder.write("resultado.txt", "resultado anterior\r\n");
    const JobRun readable = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(readable.exitStatus, 1) << readable.standardError;
    EXPECT_EQ(readable.texts(MessageKind::Message),
              (std::vector<std::string>{"the settings file " + settingsFile.string() +
                                            " can be read by other users; its password is ignored: make it readable "
                                            "by its owner only (chmod 600)",
                                        "Erro ao abrir base de dados para gravar digital.\r\r" + *refused}));
    EXPECT_EQ(resultFile(), std::nullopt);
    for (const std::string& output :
         {readable.standardError, readable.standardOutput, folder.read(office.messageLog())})
        EXPECT_EQ(output.find(server.password), std::string::npos) << output;

    fs::permissions(settingsFile, fs::perms(0600));
    const JobRun private_ = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(private_.exitStatus, 0) << private_.standardError;
    EXPECT_TRUE(private_.showedNothing()) << ::testing::PrintToString(private_.events);
    EXPECT_EQ(resultFile(), "42\r\n");
}

// Another desk's uncommitted change that the insert of client 250's fingerprint runs into.
struct OtherDesk {
    const char* name;
    const char* schema;       // what the office's database has for it
    const char* change;       // the other desk's uncommitted statement
    const char* errorReport;  // what the person at the reader is told
};

void PrintTo(const OtherDesk& desk, std::ostream* out) { *out << desk.name; }

class TwoDesks : public BatchJobThroughTheServer, public ::testing::WithParamInterface<OtherDesk> {};

TEST_P(TwoDesks, TheInsertFailsWithTheDatabasesWordAndNeitherDeskStoresARow)
{
    const OtherDesk& desk = GetParam();
    office.database().execute(desk.schema);
    const std::size_t rowsBefore = office.storedCount();

    platform::Settings settings;
    settings.databaseLocation = office.database().location();
    settings.userName = server.user;
    settings.password = server.password;
    database::DriverLink driverLink;
    database::Connection otherDesk("OtherDesk", driverLink, database::ConnectionParams::fromSettings(settings),
                                   "windows-1252");
    database::Transaction otherTransaction("OtherTransaction", otherDesk);
    database::Query otherChange("OtherChange", otherDesk);
    otherDesk.open();
    otherTransaction.start();
    otherChange.setSql(desk.change);
    otherChange.execute();

    folder.write("resultado.txt", "resultado anterior\r\n");
    const JobRun run = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"}, {},
                                  {{"RIDGEMARK_LOCK_TIMEOUT", "1"}});
    EXPECT_EQ(run.exitStatus, 1);
    const auto errors = run.texts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().substr(0, std::string(desk.errorReport).size()), desk.errorReport) << errors.front();
    EXPECT_TRUE(run.texts(MessageKind::Message).empty());
    EXPECT_EQ(resultFile(), std::nullopt);

    // Once the other desk gives up too, not a row of either desk is there.
    otherTransaction.rollback();
    otherDesk.close();
    EXPECT_EQ(office.storedCount(), rowsBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Conflicts, TwoDesks,
    ::testing::Values(
        // The office's database touches the client's row whenever a fingerprint is stored, and
        // the other desk is changing that client: the database reports a lock conflict.
        OtherDesk{"ClientBeingChanged",
                  "CREATE TRIGGER TB_BIOMETRICA3_CLIENTE FOR TB_BIOMETRICA3 AFTER INSERT AS BEGIN "
                  "UPDATE clientes SET nome = nome WHERE codigo = NEW.BIOMETRICA_MATRICULA; END",
                  "UPDATE clientes SET nome = 'Outro balcão' WHERE codigo = 250",
                  "conflito de alterações simultâneas, tente novamente."},
        // The other desk is storing a fingerprint and has not committed it: the enrolment waits
        // for it to finish, up to the lock time-out, before it scans.
        OtherDesk{"AnotherFingerprintBeingStored",
                  "CREATE UNIQUE INDEX UX_BIOMETRICA3_MATRICULA ON TB_BIOMETRICA3 (BIOMETRICA_MATRICULA)",
                  "INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (250, 'outra digital')",
                  "conflito de alterações simultâneas, tente novamente."}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the connection lost mid-scan

class ConnectionLostMidScan : public BatchJobThroughTheServer,
                              public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ConnectionLostMidScan, EndsTheRunWithTheDatabasesErrorAndStatusOneLeavingNothing)
{
    // A register long enough that the scan is under way when the program is paused; bob is
    // stored nowhere, so a search that went on would end with "Digital não encontrada." and an
    // enrolment would store him.
    registerManyOthers();
    const std::size_t rowsBefore = office.storedCount();
    folder.write("resultado.txt", "resultado anterior\r\n");

    auto program = office.start("bob", GetParam());
    ASSERT_TRUE(office.waitForTheScan(*program, std::chrono::seconds(60))) << program->readAllStandardError().toStdString();
    const auto pid = static_cast<pid_t>(program->processId());
    ::kill(pid, SIGSTOP);

    // The server ends the program's attachment, as an administrator or a server going down would.
    {
        platform::Settings settings;
        settings.databaseLocation = office.database().location();
        settings.userName = server.user;
        settings.password = server.password;
        database::DriverLink driverLink;
        database::Connection administrator("Administrator", driverLink,
                                           database::ConnectionParams::fromSettings(settings), "windows-1252");
        database::Query end("End", administrator);
        administrator.open();
        end.setSql("delete from mon$attachments where mon$remote_pid = :PID");
        end.paramByName("PID").setInteger(pid);
        end.execute();
        EXPECT_EQ(end.rowsAffected(), 1);
    }
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(program->waitForFinished(60000));

    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1) << program->readAllStandardError().toStdString();
    EXPECT_EQ(office.recordedTexts(MessageKind::Message), std::vector<std::string>{});
    const auto errors = office.recordedTexts(MessageKind::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors.front().find("shutdown"), std::string::npos) << errors.front();
    EXPECT_EQ(resultFile(), std::nullopt);
    EXPECT_EQ(office.storedCount(), rowsBefore);
}

INSTANTIATE_TEST_SUITE_P(Jobs, ConnectionLostMidScan,
                         ::testing::Values(std::vector<std::string>{"PROCURA", "_", "resultado.txt"},
                                           std::vector<std::string>{"INSERE", "250", "1", "_", "resultado.txt",
                                                                    "dedo.jpg"}),
                         [](const auto& info) { return info.param.front(); });

TEST_F(BatchJobThroughTheServer, AWrongPasswordIsSaidAsOneToCheckNotAsAMissingLogin)
{
    for (const auto& words : {kProcura, kInsere}) {
        const JobRun ran = office.run("bob", words, {}, {{"RIDGEMARK_PASSWORD", "senha-errada"}});
        EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
        // The office system's own heading stays as it was.
        ASSERT_EQ(ran.texts(MessageKind::Message).size(), 1u);
        EXPECT_EQ(ran.texts(MessageKind::Message).front().rfind("Erro ao abrir base de dados para gravar digital.", 0),
                  0u);
        const std::string job = words.front();
        EXPECT_NE(ran.standardError.find("Ridgemark: " + job + " could not open the database: "), std::string::npos)
            << ran.standardError;
        EXPECT_NE(ran.standardError.find("the user is " + server.user + "; the server refused that user with the "
                                         "password given: check the password (database.password in the settings "
                                         "file, or RIDGEMARK_PASSWORD) and that the user " + server.user
                                         + " exists on the server"),
                  std::string::npos)
            << ran.standardError;
    }
}

// A settings file that everyone may read has its password ignored: the line after the login's
// error says that none was sent, never to check one.
TEST_F(BatchJobThroughTheServer, ASettingsFileOthersMayReadSendsNoPasswordAndTheContextLineSaysSo)
{
    const fs::path settings = folder / "ridgemark.ini";
    folder.write("ridgemark.ini", "[database]\nuser_name = " + server.user + "\npassword = " + server.password + "\n");
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                  | fs::perms::others_read);
    office.readSettingsFrom(settings);
    const JobRun ran = office.run("bob", kProcura);
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_NE(ran.standardError.find("the user is " + server.user + "; the server refused that user, and no password "
                                     "was sent: none is set that may be used"),
              std::string::npos)
        << ran.standardError;
    EXPECT_EQ(ran.standardError.find("check the password"), std::string::npos) << ran.standardError;
}

TEST_F(BatchJobThroughTheServer, TheTestDatabaseToolTakesFirebirdsOwnUserAndPassword)
{
    const std::string location = server.location(server.dataFolder() / TestServer::uniqueDatabaseName("isc"));
    const ProgramRun made = runProgram({.program = binaryFolder() / "ridgemark-testdb",
                                        .words = {location, "text-blob", "10", "0"},
                                        .workingFolder = folder.path(),
                                        .environment = {{"ISC_USER", server.user}, {"ISC_PASSWORD", server.password}},
                                        .unset = {"RIDGEMARK_USER_NAME", "RIDGEMARK_PASSWORD"},
                                        .timeoutMs = 60000});
    EXPECT_EQ(made.exitStatus, 0) << made.standardError;
}

TEST_F(BatchJobThroughTheServer, AServerPathInWindowsFormIsKeptAndSaidWhenTheServerRefusesIt)
{
    // SYS_INFO.INI copied from an office whose server was a Windows one.
    const std::string location = server.location("C:\\SISTEMA\\SISTEMA.FDB");
    office.nameDatabase(location);
    const JobRun ran = office.run("bob", kProcura);
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_NE(ran.standardError.find("the database value \"" + location + "\""), std::string::npos) << ran.standardError;
    EXPECT_NE(ran.standardError.find("; the path \"C:\\SISTEMA\\SISTEMA.FDB\" is in Windows form, which only a "
                                     "Windows server holds"),
              std::string::npos)
        << ran.standardError;
}
