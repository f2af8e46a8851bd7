/*
 * Creates a Firebird database with the two tables, fills it and removes it again. Creating,
 * probing and dropping go straight to the client library through attachRaw, while tables and rows
 * go through the program's own Connection, Query and Transaction, which connection() sets up on
 * first use. exists_ records that there is a database to drop, and keep_ makes the destructor
 * leave it in place.
 */
#include "TestDatabase.h"

#include "SampleData.h"
#include "TestServer.h"
#include "database/ClientLibrary.h"
#include "database/Handles.h"
#include "database/Query.h"
#include "database/Status.h"
#include "database/Transaction.h"

#include <stdexcept>

namespace ridgemark::testing {

namespace {

constexpr char kCodePage[] = "windows-1252";

// Builds Firebird's database parameter block: a version byte, then items of a tag, a length byte
// and the value. The user "SYSDBA" becomes the tag, 6 and six letters. With a single length byte,
// a value can have at most 255 bytes.
std::string parameterBlock(const DatabaseAccount& account, bool creating, const std::string& characterSet)
{
    std::string dpb{static_cast<char>(isc_dpb_version1)};
    auto text = [&](char tag, const std::string& value) {
        dpb += tag;
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    // Four bytes, lowest first: 8192 is 0x2000 and is written as 00 20 00 00.
    auto number = [&](char tag, std::uint32_t value) {
        dpb += tag;
        dpb += static_cast<char>(4);
        for (int shift = 0; shift < 32; shift += 8)
            dpb += static_cast<char>((value >> shift) & 0xFF);
    };
    text(isc_dpb_user_name, account.user);
    text(isc_dpb_password, account.password);
    text(isc_dpb_lc_ctype, "WIN1252");
    // These are properties of the database itself, so they are sent only when it is made; the
    // WIN1252 above belongs to the connection and is sent both times.
    if (creating) {
        number(isc_dpb_page_size, 8192);
        number(isc_dpb_sql_dialect, 1);
        text(isc_dpb_set_db_charset, characterSet);
        // Test data is made again at will; writing it without waiting for the disk is faster.
        number(isc_dpb_force_write, 0);
    }
    return dpb;
}

database::AttachmentHandle attachRaw(const std::shared_ptr<const database::ClientLibrary>& client,
                                     const std::string& location, const DatabaseAccount& account, bool creating,
                                     const std::string& characterSet = "WIN1252")
{
    const std::string dpb = parameterBlock(account, creating, characterSet);
    database::Status status;
    database::AttachmentHandle attachment(client);
    // The block's length is passed along because its numbers contain zero bytes, which would end a
    // C string early.
    const ISC_STATUS result =
        creating ? client->create_database(status.get(), 0, location.c_str(), attachment.out(),
                                           static_cast<short>(dpb.size()), dpb.data(), 0)
                 : client->attach_database(status.get(), 0, location.c_str(), attachment.out(),
                                           static_cast<short>(dpb.size()), dpb.data());
    if (result != 0)
        throw status.error(*client);
    return attachment;
}

}  // namespace

TestDatabase::TestDatabase(std::string location, DigitalColumn digital, DatabaseAccount account,
                           const std::string& characterSet)
    : location_(std::move(location)), digital_(digital), account_(std::move(account))
{
    // Comes before the client library is loaded, as in testDatabaseExists; keep that order.
    usePrivateFirebirdLock();
    {
        const auto client = database::ClientLibrary::load({});
        // Outside the try below on purpose: when creation fails, perhaps because a database is
        // already there, nothing may be dropped. The handle goes out of scope before execute opens
        // the program's connection.
        database::AttachmentHandle created = attachRaw(client, location_, account_, true, characterSet);
        exists_ = true;
    }
    try {
        execute("CREATE TABLE clientes (codigo INTEGER NOT NULL PRIMARY KEY, nome VARCHAR("
                + std::to_string(kNomeLength) + "))");
        // The two layouts differ in this column's type alone.
        const std::string digitalType = digital_ == DigitalColumn::TextBlob
                                            ? "BLOB SUB_TYPE TEXT"
                                            : "VARCHAR(" + std::to_string(kDigitalVarcharLength) + ")";
        execute("CREATE TABLE TB_BIOMETRICA3 (BIOMETRICA_MATRICULA INTEGER NOT NULL, DIGITAL " + digitalType
                + ", BIOMETRICA_IMAGEM BLOB SUB_TYPE BINARY)");
        // Not unique, since one client can have several templates.
        execute("CREATE INDEX IX_BIOMETRICA3_MATRICULA ON TB_BIOMETRICA3 (BIOMETRICA_MATRICULA)");
    } catch (...) {
        // A constructor that throws gets no destructor call, so the clean-up has to happen here.
        drop();  // no half-made database stays behind
        throw;
    }
}

TestDatabase::~TestDatabase()
{
    // An exception leaving a destructor would end the program.
    try {
        if (!keep_)
            drop();
    } catch (const std::exception&) {
        // A test folder or server home that goes away takes the file with it.
    }
}

database::ConnectionParams TestDatabase::connectionParams() const
{
    // Built by way of Settings, so whatever is not set here keeps the default it has there.
    platform::Settings settings;
    settings.databaseLocation = location_;
    settings.userName = account_.user;
    settings.password = account_.password;
    return database::ConnectionParams::fromSettings(settings);
}

// The reference is good until drop() destroys the connection. open() runs on every call, not just
// the first.
database::Connection& TestDatabase::connection()
{
    if (!connection_)
        connection_ = std::make_unique<database::Connection>("TestDatabase", driverLink_, connectionParams(), kCodePage);
    connection_->open();
    return *connection_;
}

void TestDatabase::execute(const std::string& statement)
{
    database::Query query("TestQuery", connection());
    query.setSql(statement);
    query.execute();
}

void TestDatabase::addClients(const std::vector<SampleClient>& clients)
{
    database::Connection& connection = this->connection();
    database::Transaction transaction("TestTransaction", connection);
    database::Query insert("TestInsert", connection);
    insert.setSql("INSERT INTO clientes (codigo, nome) VALUES (:CODIGO, :NOME)");
    // One transaction covers all rows, and commit is reached only when every insert has succeeded.
    // The statement is set once and run again with new values.
    transaction.start();
    for (const SampleClient& client : clients) {
        insert.paramByName("CODIGO").setInteger(client.codigo);
        insert.paramByName("NOME").setText(client.nome);
        insert.execute();
    }
    transaction.commit();
}

void TestDatabase::addTemplates(const std::vector<StoredTemplate>& templates)
{
    database::Connection& connection = this->connection();
    database::Transaction transaction("TestTransaction", connection);
    database::Query insert("TestInsert", connection);
    database::Query insertWithImage("TestInsertWithImage", connection);
    insert.setSql("INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (:MATRICULA, :ARQUIVO)");
    insertWithImage.setSql("INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL, BIOMETRICA_IMAGEM) "
                           "VALUES (:MATRICULA, :ARQUIVO, :IMAGEM)");
    transaction.start();
    for (const StoredTemplate& stored : templates) {
        // The statement without an image does not name that column, so it stays null; only the
        // other one has an IMAGEM parameter to set.
        database::Query& query = stored.imagem.empty() ? insert : insertWithImage;
        query.paramByName("MATRICULA").setInteger(stored.matricula);
        query.paramByName("ARQUIVO").setAnsiText(stored.digital);
        if (!stored.imagem.empty())
            query.paramByName("IMAGEM").setBlob(stored.imagem);
        query.execute();
    }
    transaction.commit();
}

// Codes run from firstCode to firstCode + count - 1, fingers from 1. From code 1, three clients
// with two templates each make 3 and 6 rows, all built in memory first. Clients and templates are
// committed separately, so a failure in the second step leaves the clients stored.
void TestDatabase::fill(int count, int templatesPerClient, int firstCode)
{
    std::vector<SampleClient> clients;
    std::vector<StoredTemplate> templates;
    clients.reserve(static_cast<std::size_t>(count));
    templates.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(templatesPerClient));
    for (int code = firstCode; code < firstCode + count; ++code) {
        clients.push_back({code, portugueseName(code)});
        for (int finger = 1; finger <= templatesPerClient; ++finger)
            templates.push_back({code, sampleTemplate(code, finger), {}});
    }
    addClients(clients);
    addTemplates(templates);
}

void TestDatabase::drop()
{
    // Lets the destructor call this again after an earlier drop.
    if (!exists_)
        return;
    // Firebird refuses to drop a database that another attachment is using, so the program's own
    // connection has to go first.
    if (connection_)
        connection_->close();
    connection_.reset();
    const auto client = database::ClientLibrary::load({});
    database::AttachmentHandle attachment = attachRaw(client, location_, account_, false);
    database::Status status;
    if (client->drop_database(status.get(), attachment.address()) != 0)
        throw status.error(*client);
    // A successful drop ends the attachment too, so the handle must give it up. After a failure
    // neither this nor the next line runs, and a later call tries again.
    attachment.abandon();
    exists_ = false;
}

// Tests by attaching, so false means that the database cannot be opened with this account: a wrong
// password or a server that is down gives the same answer as a missing file.
bool testDatabaseExists(const std::string& location, const DatabaseAccount& account)
{
    usePrivateFirebirdLock();
    try {
        const auto client = database::ClientLibrary::load({});
        attachRaw(client, location, account, false);
        return true;
    } catch (const database::DatabaseError&) {
        return false;
    }
}

// Gives the message of a failed open, or nothing on success, when the connection stays open.
// Exceptions other than DatabaseError pass through to the caller.
std::optional<std::string> openingError(database::Connection& connection)
{
    try {
        connection.open();
    } catch (const database::DatabaseError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace ridgemark::testing
