// The batch jobs end to end through a Firebird server on loopback (started by CTest): the
// office's usual set-up, a server that does not answer, and two desks storing the same
// client's fingerprint at once.

#include "OfficeSystem.h"
#include "TestServer.h"
#include "database/Connection.h"
#include "database/Query.h"
#include "database/Transaction.h"

#include <gtest/gtest.h>

#include <random>

using namespace ridgemark;
using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

std::string uniqueName(const std::string& stem)
{
    std::random_device random;
    return stem + "-" + std::to_string(random()) + ".FDB";
}

TestServer theServer()
{
    const auto server = TestServer::fromEnvironment();
    if (!server)
        throw std::runtime_error("RIDGEMARK_TEST_SERVER is not set: run these tests through CTest");
    return *server;
}

class BatchJobThroughTheServer : public ::testing::Test {
protected:
    BatchJobThroughTheServer() { office.addUsualRegister(); }

    std::optional<std::string> resultFile() const
    {
        if (!fs::exists(folder / "resultado.txt"))
            return std::nullopt;
        return folder.read("resultado.txt");
    }

    TestServer server = theServer();
    TestFolder folder;
    OfficeSystem office{folder, server.location(server.dataFolder() / uniqueName("balcao")),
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
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.texts(MessageKind::Message),
                  std::vector<std::string>{"Erro ao abrir base de dados para gravar digital.\r\r" + *error});
        EXPECT_EQ(resultFile(), std::nullopt);
    }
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
    EXPECT_EQ(readable.exitStatus, 0) << readable.standardError;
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
    const JobRun run = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"});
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
        // One fingerprint per client, and the other desk has stored client 250's already:
        // Firebird calls that a duplicate value, not a lock conflict, and its text stands.
        OtherDesk{"SameClientStoredAtOnce",
                  "CREATE UNIQUE INDEX UX_BIOMETRICA3_MATRICULA ON TB_BIOMETRICA3 (BIOMETRICA_MATRICULA)",
                  "INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (250, 'outra digital')",
                  "attempt to store duplicate value (visible to active transactions) in unique index"}),
    [](const auto& info) { return std::string(info.param.name); });
