#pragma once

#include "database/Connection.h"
#include "database/ConnectionParams.h"
#include "database/DriverLink.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ridgemark::testing {

// How a test database keeps DIGITAL: as a text BLOB, or as a VARCHAR longer than 255.
enum class DigitalColumn { TextBlob, Varchar };
inline constexpr int kDigitalVarcharLength = 4000;

inline void PrintTo(DigitalColumn digital, std::ostream* out)
{
    *out << (digital == DigitalColumn::TextBlob ? "text BLOB" : "VARCHAR");
}
inline constexpr int kNomeLength = 60;

struct DatabaseAccount {
    std::string user = "SYSDBA";  // embedded access takes any user without a password
    std::string password;
};

struct SampleClient {
    int codigo;
    std::string nome;  // UTF-8
};

struct StoredTemplate {
    int matricula;
    std::string digital;  // 8-bit text (templates are ASCII)
    std::string imagem;   // bytes, or empty for none
};

// A database as the office system has it, made for one test or benchmark: SQL dialect 1,
// character set WIN1252 (unless told otherwise), page size 8192, with
//   clientes (codigo INTEGER NOT NULL PRIMARY KEY, nome VARCHAR(60))
//   TB_BIOMETRICA3 (BIOMETRICA_MATRICULA INTEGER NOT NULL, DIGITAL <text BLOB or VARCHAR(4000)>,
//                   BIOMETRICA_IMAGEM BLOB SUB_TYPE 0), indexed on BIOMETRICA_MATRICULA.
// location is a file path (embedded access) or a server location ("127.0.0.1/port:/path").
// Rows are added in one transaction through one prepared insert, so 100,000 go quickly.
class TestDatabase {
public:
    TestDatabase(std::string location, DigitalColumn digital, DatabaseAccount account = {},
                 const std::string& characterSet = "WIN1252");
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    const std::string& location() const { return location_; }
    DigitalColumn digital() const { return digital_; }
    const DatabaseAccount& account() const { return account_; }
    // Database, User_Name, Password, SQLDialect 1, DriverID FB.
    database::ConnectionParams connectionParams() const;

    void addClients(const std::vector<SampleClient>& clients);
    void addTemplates(const std::vector<StoredTemplate>& templates);
    // Clients firstCode .. firstCode+count-1 with Portuguese names, each with templatesPerClient
    // stored templates of about 700 characters.
    void fill(int count, int templatesPerClient = 1, int firstCode = 1);

    // Runs one statement in a transaction of its own.
    void execute(const std::string& statement);
    // Ends the fixture's own attachment (it attaches again when needed).
    void disconnect() { connection_.reset(); }
    // Removes the database (also done when keepOnDestruction is false, the default).
    void drop();
    void keepOnDestruction() { keep_ = true; }

private:
    database::Connection& connection();

    std::string location_;
    DigitalColumn digital_;
    DatabaseAccount account_;
    database::DriverLink driverLink_;
    std::unique_ptr<database::Connection> connection_;
    bool exists_ = false;
    bool keep_ = false;
};

// Whether a database can be attached there (benchmarks reuse the ones they made).
bool testDatabaseExists(const std::string& location, const DatabaseAccount& account);

// The text of the error that opening the connection throws; nothing when it opened.
std::optional<std::string> openingError(database::Connection& connection);

}  // namespace ridgemark::testing
