// The database layer and the main window's handlers through a Firebird server on loopback
// (scripts/firebird-test-server.sh, started by CTest): passwords, a server that is not
// there, two desks changing the same row, a connection ended by the server.

#include "database/Connection.h"
#include "database/Query.h"
#include "database/ScanStatement.h"
#include "database/TemplateScan.h"
#include "database/Transaction.h"
#include "platform/RecordingMessages.h"
#include "shell/Main.h"
#include "shell/RecordedRun.h"

#include "FakeVendorLog.h"
#include "SampleData.h"
#include "TestDatabase.h"
#include "TestFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace ridgemark;
using namespace ridgemark::testing;
using database::DatabaseError;

namespace {

// The random number keeps databases of different tests and runs apart, since they share the
// server's data folder. The stem "lixo" gives a name like "lixo-12345.FDB".
std::string uniqueName(const std::string& stem)
{
    std::random_device random;
    return stem + "-" + std::to_string(random()) + ".FDB";
}

// A port on loopback where nothing listens: the server "down".
int quietPort(const TestServer& server) { return server.port + 1000; }

// Base for tests that need the server. It builds settings and connections but opens nothing
// itself, so each test decides when the attachment is made and which password is used.
class ThroughTheServer : public ::testing::Test {
protected:
    ThroughTheServer()
    {
        // The member initialisers have run by now, so server is already set although it is
        // declared further down. Throwing here makes the test fail instead of passing without a
        // server.
        if (!server)
            throw std::runtime_error("RIDGEMARK_TEST_SERVER is not set: run these tests through CTest");
    }

    // The location may be left empty, as the window tests do when the database is to come from
    // SYS_INFO.INI.
    platform::Settings settingsFor(const std::string& location, const std::string& password)
    {
        platform::Settings settings;
        settings.databaseLocation = location;
        settings.userName = server->user;
        settings.password = password;
        settings.systemFolder = folder / "windows";
        return settings;
    }

    // The connection comes back unopened, so a wrong location or password shows up at open() and
    // not here.
    std::unique_ptr<database::Connection> connect(const std::string& location, const std::string& password)
    {
        return std::make_unique<database::Connection>(
            "Database1", driverLink, database::ConnectionParams::fromSettings(settingsFor(location, password)),
            "windows-1252");
    }

    // The text of the error that opening the connection throws; it must not open.
    std::string openError(database::Connection& connection)
    {
        // An empty result means that the connection opened. That is recorded as a failure, and the
        // empty text returned then lets the caller's own checks run on.
        const auto text = openingError(connection);
        EXPECT_TRUE(text) << "the connection opened";
        EXPECT_FALSE(connection.connected());
        return text.value_or("");
    }

    std::optional<TestServer> server = TestServer::fromEnvironment();
    TestFolder folder;
    database::DriverLink driverLink;
};

// The base constructor throws when there is no server, so the initialiser below can use server->
// without checking it again.
class ServerDatabase : public ThroughTheServer {
protected:
    // Created through the server, in its own data folder and with its user, under a name of its
    // own for each test.
    TestDatabase database{server->location(server->dataFolder() / uniqueName("servidor")), DigitalColumn::TextBlob,
                          {server->user, server->password}};
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(ServerDatabase, AWrongPasswordIsRefusedWithoutShowingIt)
{
    // The random digits make it practically impossible for the password to turn up in the error
    // text by chance.
    const std::string wrongPassword = "Senha-Errada-" + std::to_string(std::random_device()());
    const auto connection = connect(database.location(), wrongPassword);
    const std::string text = openError(*connection);
    EXPECT_TRUE(contains(text, "Your user name and password are not defined")) << text;
    EXPECT_FALSE(contains(text, wrongPassword)) << text;
    // The fixed part is looked for as well, so a password shown without its digits is also caught.
    EXPECT_FALSE(contains(text, "Senha-Errada")) << text;

    // Opening the same database with the right password shows that it was the password that was
    // refused, not the location.
    const auto right = connect(database.location(), server->password);
    right->open();
    EXPECT_TRUE(right->connected());
    // The description of the parameters must leave the password out even after a successful open.
    for (const std::string& line : right->params().describe())
        EXPECT_FALSE(contains(line, server->password)) << line;
}

TEST_F(ThroughTheServer, AServerThatIsDownIsAClearErrorThatHidesThePassword)
{
    // The form is host/port:path. Nothing answers on that port, so the path is never looked up and
    // need not exist.
    const std::string location = "127.0.0.1/" + std::to_string(quietPort(*server)) + ":/dados/SISTEMA.FDB";
    const auto connection = connect(location, server->password);
    const std::string text = openError(*connection);
    EXPECT_TRUE(contains(text, "Unable to complete network request to host \"127.0.0.1\"")) << text;
    EXPECT_FALSE(contains(text, server->password)) << text;
}

TEST_F(ThroughTheServer, AMissingFileOrAFileThatIsNotADatabaseIsRefused)
{
    // The name is made up and no file is created for it, so the server looks in a real folder and
    // finds nothing.
    const auto missing = connect(server->location(server->dataFolder() / uniqueName("nao-existe")), server->password);
    EXPECT_TRUE(contains(openError(*missing), "No such file or directory"));

    const std::filesystem::path garbage = server->dataFolder() / uniqueName("lixo");
    {
        // The stream lives in a block of its own so that the file is written out and closed before
        // the server is asked to open it.
        std::ofstream out(garbage, std::ios::binary);
        out << std::string(30000, 'z');
    }
    const auto notADatabase = connect(server->location(garbage), server->password);
    const std::string text = openError(*notADatabase);
    // The error text is already in hand, so the file can go before the checks.
    std::filesystem::remove(garbage);
    EXPECT_TRUE(contains(text, "not a valid database")) << text;
    EXPECT_FALSE(contains(text, server->password));
}

TEST_F(ServerDatabase, TheScanReadsEveryTextWholeWithTextBlobsInsideTheRows)
{
    database.fill(300);
    const std::string longText = sampleTemplate(150, 2, 50000);
    // Client 150 now has two rows, the one from fill and this long one, which makes 301 rows for
    // 300 clients.
    database.addTemplates({{150, longText, {}}});
    const auto connection = connect(database.location(), server->password);
    database::Query QueCon("QueCon", *connection);
    connection->open();
    QueCon.setSql(database::scanStatement(true));
    // The bare wildcard lets the filtered statement return the whole register, as the count below
    // requires.
    QueCon.paramByName("NOME").setText(database::nameFilterPattern("%"));
    QueCon.open();
    EXPECT_TRUE(QueCon.textBlobsInline());
    EXPECT_EQ(QueCon.recordCount(), 301);
    int rows = 0;
    int longOnes = 0;
    while (!QueCon.eof()) {
        // The view is used up before next() moves the query to another row.
        const std::string_view text = QueCon.fieldByName("digital").asAnsiText();
        const int code = std::stoi(QueCon.fieldByName("biometrica_matricula").asText());
        // The length tells client 150's long text from its ordinary one, since both rows carry the
        // same client number.
        if (text.size() == longText.size()) {
            EXPECT_EQ(text, longText);
            ++longOnes;
        } else {
            EXPECT_EQ(text, sampleTemplate(code));
        }
        ++rows;
        QueCon.next();
    }
    EXPECT_EQ(rows, 301);
    EXPECT_EQ(longOnes, 1);
}

TEST_F(ServerDatabase, ALaterScanReadsOnlyTheTemplatesItsDesksCopyLacks)
{
    // Every row stored by the transaction just before the desk's first scan, as a register
    // loaded by one import is: those rows are in the copy that scan leaves, and come no more.
    database.fill(40);
    const std::filesystem::path deskCopy = folder / "desk-copy";
    // One search's scan: its rows, and the templates it read from the server.
    const auto search = [&] {
        // Each search has a connection, query and scan of its own, so the folder with the desk's
        // copy is what carries over from one search to the next.
        const auto connection = connect(database.location(), server->password);
        connection->open();
        database::Query QueCon("QueCon", *connection);
        database::TemplateScan scan(*connection, QueCon, "_", deskCopy);
        int rows = 0;
        while (scan.next())
            ++rows;
        QueCon.close();
        connection->close();
        // Called with the query and the connection already closed, so keeping the copy must not
        // need the server. An empty result means that it was kept without an error.
        EXPECT_EQ(scan.keepWhatWasRead(), std::nullopt);
        return std::pair{rows, scan.templatesRead()};
    };
    // Pairs of rows given and templates read from the server. The first search reads all 40, the
    // second gives the same 40 rows without reading one, and the added template makes 41 rows with
    // one read.
    EXPECT_EQ(search(), (std::pair<int, std::size_t>{40, 40}));
    EXPECT_EQ(search(), (std::pair<int, std::size_t>{40, 0}));
    database.addTemplates({{7, sampleTemplate(7, 3), {}}});
    EXPECT_EQ(search(), (std::pair<int, std::size_t>{41, 1}));
    EXPECT_EQ(search(), (std::pair<int, std::size_t>{41, 1})) << "a row new to the copy comes until it is rewritten";
}

TEST_F(ServerDatabase, TwoDesksChangingTheSameClientMeetTheConflictText)
{
    database.fill(2);
    auto otherDesk = connect(database.location(), server->password);
    otherDesk->open();
    database::Transaction otherTransaction("OtherTransaction", *otherDesk);
    database::Query otherUpdate("OtherUpdate", *otherDesk);
    otherTransaction.start();
    otherUpdate.setSql("update clientes set nome = 'Outro balcão' where codigo = 2");
    // Left uncommitted on purpose: the open change to client 2 is what the window's update runs
    // into.
    otherUpdate.execute();

    // The settings below carry no location, so the window has to take it from this file, which
    // must exist before the window is built. The assertion after it confirms that.
    folder.write("SYS_INFO.INI", "BASE DE DADOS:" + database.location() + "\r\n");
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    FakeVendorLog log{folder / "calls.log"};
    shell::TMainFrm window({settingsFor({}, server->password), messages, run, {}, fakeVendorFolder("full")});
    ASSERT_EQ(window.Database1.params().value("Database"), database.location());
    window.Database1.open();
    window.FDTransaction1.start();
    // This insert succeeds. It is there so that the count at the end can show whether the conflict
    // undid the whole transaction or just the failed update.
    window.QueCon.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (2, :ARQUIVO)");
    window.QueCon.paramByName("ARQUIVO").setText(sampleTemplate(2, 7));
    window.QueCon.execute();
    window.QueCon.setSql("update clientes set nome = :NOME where codigo = 2");
    window.QueCon.paramByName("NOME").setText("Este balcão");
    try {
        window.QueCon.execute();
        FAIL() << "no conflict";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), "conflito de alterações simultâneas, tente novamente.");
    }
    // The error must already have ended the window's transaction, without a rollback call here.
    EXPECT_FALSE(window.FDTransaction1.active());
    otherTransaction.commit();

    database::Query count("Count", *otherDesk);
    count.setSql("select count(*) as N from TB_BIOMETRICA3");
    count.open();
    // fill(2) stored two templates; a surviving insert would make it 3.
    EXPECT_EQ(count.fieldByName("N").asText(), "2") << "the insert before the conflict went with the rollback";
}

TEST_F(ServerDatabase, AConnectionEndedByTheServerIsAttachedAnewByTheWindowsRecoveryHandler)
{
    database.fill(5);
    folder.write("SYS_INFO.INI", "BASE DE DADOS:" + database.location() + "\r\n");
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    shell::TMainFrm window({settingsFor({}, server->password), messages, run, {}, fakeVendorFolder("full")});
    // Returns the server's number for the window's current attachment, which changes when a new
    // one is made. It closes the query again, leaving QueCon free for the next statement.
    const auto attachment = [&window] {
        window.QueCon.setSql("select current_connection as ID from rdb$database");
        window.QueCon.open();
        const std::string id = window.QueCon.fieldByName("ID").asText();
        window.QueCon.close();
        return id;
    };
    window.Database1.open();
    const std::string first = attachment();

    // The attachment is ended from a second connection, so the window has no part in losing it.
    auto administrator = connect(database.location(), server->password);
    administrator->open();
    database::Query kill("Kill", *administrator);
    // In Firebird, deleting a row of mon$attachments ends the attachment it stands for.
    kill.setSql("delete from mon$attachments where mon$attachment_id = " + first);
    kill.execute();

    // The window's own handler (Database1Recover) tries again on a new attachment.
    window.QueCon.setSql(database::scanStatement(false));
    // The first statement after the loss: it must give its rows without an error reaching the
    // caller and without the test reconnecting.
    window.QueCon.open();
    EXPECT_EQ(window.QueCon.recordCount(), 5);
    EXPECT_EQ(window.QueCon.fieldByName("digital").asAnsiText(), sampleTemplate(1));
    window.QueCon.close();
    // A different number proves that the rows came over a new attachment and that the old one had
    // really ended.
    EXPECT_NE(attachment(), first);
}
