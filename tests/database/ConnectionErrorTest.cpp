// Bad locations, bad statements and misuse: each a clear error, nothing left open.

#include "database/Connection.h"
#include "database/Query.h"
#include "database/ScanStatement.h"
#include "database/Transaction.h"

#include "TestDatabase.h"
#include "TestFolder.h"
#include "TestServer.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using namespace ridgemark::testing;
using database::DatabaseError;

namespace {

// A connection to a location, with its error handler recording what it saw.
class ConnectionTo : public ::testing::Test {
protected:
    ConnectionTo() { usePrivateFirebirdLock(); }

    std::unique_ptr<database::Connection> connect(const std::string& location, const std::string& password = {})
    {
        platform::Settings settings;
        settings.databaseLocation = location;
        settings.userName = "SYSDBA";
        settings.password = password;
        auto connection = std::make_unique<database::Connection>(
            "Database1", driverLink, database::ConnectionParams::fromSettings(settings), "windows-1252");
        connection->OnError = [this](database::Connection&, const database::DatabaseObject* initiator,
                                     DatabaseError& error) {
            handled.push_back((initiator ? initiator->name() : "?") + ": " + error.message());
        };
        return connection;
    }

    // The text of the error that opening the connection throws; it must not open.
    std::string openError(database::Connection& connection)
    {
        const auto text = openingError(connection);
        EXPECT_TRUE(text) << "the connection opened";
        EXPECT_FALSE(connection.connected());
        return text.value_or("");
    }

    TestFolder folder;
    database::DriverLink driverLink;
    std::vector<std::string> handled;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(ConnectionTo, AnEmptyLocationIsRefusedBeforeTheClientIsAsked)
{
    const auto connection = connect("");
    EXPECT_EQ(openError(*connection), "no database location is set for the connection SISTEMA");
    EXPECT_EQ(handled, std::vector<std::string>{"Database1: no database location is set for the connection SISTEMA"});
}

TEST_F(ConnectionTo, AMissingFileNamesTheFile)
{
    const std::string location = (folder / "NAO_EXISTE.FDB").string();
    const auto connection = connect(location);
    const std::string text = openError(*connection);
    EXPECT_TRUE(contains(text, location)) << text;
    EXPECT_TRUE(contains(text, "No such file or directory")) << text;
    EXPECT_FALSE(std::filesystem::exists(location)) << "opening never creates a database";
}

TEST_F(ConnectionTo, AFileThatIsNotADatabaseIsRefusedAndLeftAsItIs)
{
    const std::string contents = "BASE DE DADOS:servidor:/dados/SISTEMA.FDB\r\n" + std::string(20000, 'x');
    folder.write("SISTEMA.FDB", contents);
    const auto connection = connect((folder / "SISTEMA.FDB").string());
    const std::string text = openError(*connection);
    EXPECT_TRUE(contains(text, "not a valid database")) << text;
    EXPECT_EQ(folder.read("SISTEMA.FDB"), contents);
}

TEST_F(ConnectionTo, MisusedQueriesAreClearErrors)
{
    TestDatabase database((folder / "TESTE.FDB").string(), DigitalColumn::TextBlob);
    database.fill(2);
    const auto connection = connect(database.location());
    database::Transaction FDTransaction1("FDTransaction1", *connection);
    database::Query QueCon("QueCon", *connection);
    QueCon.setSql(database::scanStatement(false));

    auto errorOf = [](const auto& action) {
        try {
            action();
        } catch (const DatabaseError& error) {
            return std::string(error.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(errorOf([&] { QueCon.open(); }), "the connection SISTEMA is not open");
    connection->open();
    EXPECT_EQ(errorOf([&] { QueCon.paramByName("NOME"); }), "the statement of QueCon has no parameter NOME");
    QueCon.setSql(database::scanStatement(true));
    EXPECT_EQ(errorOf([&] { QueCon.open(); }), "the parameter NOME of QueCon has no value");
    EXPECT_FALSE(FDTransaction1.active());
    QueCon.paramByName("nome").setText("J%");
    QueCon.open();
    EXPECT_EQ(errorOf([&] { QueCon.fieldByName("nome"); }), "the query QueCon has no field nome");
    QueCon.close();
    EXPECT_TRUE(contains(errorOf([&] { QueCon.execute(); }), "returns rows"));
    QueCon.setSql("delete from clientes where codigo = 0");
    EXPECT_TRUE(contains(errorOf([&] { QueCon.open(); }), "returns no rows"));
    QueCon.setSql("select * from nao_existe");
    EXPECT_TRUE(contains(errorOf([&] { QueCon.open(); }), "Table unknown\nNAO_EXISTE")) << errorOf([&] { QueCon.open(); });
    EXPECT_FALSE(FDTransaction1.active()) << "a failed command leaves no transaction of its own behind";
    EXPECT_TRUE(contains(handled.back(), "QueCon: ")) << "the error handler is told who ran the command";
    EXPECT_EQ(errorOf([&] { QueCon.setSql("select * from clientes where codigo = ?"); }),
              "positional parameters (?) are not supported; name the parameter (:NAME)");
}

TEST_F(ConnectionTo, AnUnknownCodePageIsAClearError)
{
    TestDatabase database((folder / "TESTE.FDB").string(), DigitalColumn::Varchar);
    platform::Settings settings;
    settings.databaseLocation = database.location();
    settings.userName = "SYSDBA";
    database::Connection connection("Database1", driverLink, database::ConnectionParams::fromSettings(settings),
                                    "ISO-8859-15");
    EXPECT_THROW(connection.open(), DatabaseError);
    EXPECT_FALSE(connection.connected());
}

TEST_F(ConnectionTo, TheAfterCommitHandlerNeverSetsItselfOff)
{
    TestDatabase database((folder / "TESTE.FDB").string(), DigitalColumn::TextBlob);
    const auto connection = connect(database.location());
    database::Transaction FDTransaction1("FDTransaction1", *connection);
    database::Query QueCon("QueCon", *connection);
    int afterCommits = 0;
    connection->AfterCommit = [&](database::Connection& sender) {
        ++afterCommits;
        // A handler that commits work of its own: that commit does not call it again.
        FDTransaction1.start();
        database::Query insert("Insert", sender);
        insert.setSql("insert into clientes (codigo, nome) values (:C, 'x')");
        insert.paramByName("C").setInteger(100 + afterCommits);
        insert.execute();
        sender.commit();
    };
    connection->open();
    QueCon.setSql("insert into clientes (codigo, nome) values (1, 'Ana')");
    QueCon.execute();
    EXPECT_EQ(afterCommits, 1);
    QueCon.setSql("select count(*) as N from clientes");
    QueCon.open();
    EXPECT_EQ(QueCon.fieldByName("N").asText(), "2");
    QueCon.close();
    EXPECT_EQ(afterCommits, 2) << "closing a query commits the transaction it started";
}
