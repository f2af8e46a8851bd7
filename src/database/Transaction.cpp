#include "database/Transaction.h"

#include "database/Connection.h"
#include "database/Status.h"

#include <cstdint>
#include <string>

namespace ridgemark::database {

namespace {

// A snapshot for reading and writing that reports a lock conflict at once, unless the options
// say how long to wait, with the options' table reservations.
std::string transactionParameters(const TransactionOptions& options)
{
    std::string tpb{isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency};
    if (options.lockWait.count() > 0) {
        tpb += {isc_tpb_wait, isc_tpb_lock_timeout, 4};
        const auto seconds = static_cast<std::uint32_t>(options.lockWait.count());
        for (int shift = 0; shift < 32; shift += 8)
            tpb += static_cast<char>((seconds >> shift) & 0xFF);
    } else {
        tpb += isc_tpb_nowait;
    }
    for (const std::string& table : options.protectedWrite) {
        if (table.empty() || table.size() > 255)
            throw DatabaseError("the table name \"" + table + "\" cannot be reserved");
        tpb += {isc_tpb_lock_write, static_cast<char>(table.size())};
        tpb += table;
        tpb += isc_tpb_protected;
    }
    return tpb;
}

// One database of isc_start_multiple, laid out as the client library reads it.
struct TransactionDatabase {
    FB_API_HANDLE* database;
    int parametersLength;
    const char* parameters;
};

}  // namespace

Transaction::Transaction(std::string name, Connection& connection)
    : DatabaseObject(std::move(name)), connection_(&connection)
{
    connection.attach(*this);
}

Transaction::~Transaction()
{
    if (connection_)
        connection_->detach(*this);
}

Connection& Transaction::connection() const
{
    if (!connection_)
        throw DatabaseError("the transaction " + name() + " has no connection");
    return *connection_;
}

void Transaction::begin(const TransactionOptions& options)
{
    Connection& connection = this->connection();
    if (!connection.connected())
        throw DatabaseError("the connection " + connection.connectionName() + " is not open");
    Status status;
    TransactionHandle started(connection.clientPointer());
    const std::string parameters = transactionParameters(options);
    TransactionDatabase database{connection.attachment(), static_cast<int>(parameters.size()), parameters.data()};
    if (connection.client().start_multiple(status.get(), started.out(), 1, &database) != 0)
        throw status.error(connection.client());
    handle_ = std::move(started);
}

void Transaction::start(const TransactionOptions& options)
{
    Connection& connection = this->connection();
    if (active())
        connection.fail(this, DatabaseError("the transaction " + name() + " is already active"));
    Connection::BusyScope busy(connection);
    connection.runRecoverable(this, [&] { begin(options); });
}

bool Transaction::startAutomatic()
{
    if (active())
        return false;
    begin({});
    return true;
}

void Transaction::commitAutomatic()
{
    Connection& connection = this->connection();
    Status status;
    if (connection.client().commit_transaction(status.get(), handle_.address()) != 0) {
        DatabaseError error = status.error(connection.client());
        discard();  // a transaction of one command never outlives it
        throw error;
    }
    handle_.abandon();
    connection.committed();
}

void Transaction::commit() { end(true); }

void Transaction::rollback() { end(false); }

void Transaction::end(bool commit)
{
    if (!active())
        return;
    Connection& connection = this->connection();
    Connection::BusyScope busy(connection);
    connection.closeCursors();
    Status status;
    const ClientLibrary& client = connection.client();
    if ((commit ? client.commit_transaction(status.get(), handle_.address())
                : client.rollback_transaction(status.get(), handle_.address()))
        != 0) {
        // A commit that fails leaves the transaction active, to be rolled back. A rollback
        // that fails (the connection is gone) ends it all the same: the server rolls back
        // what a lost attachment leaves behind.
        if (!commit)
            handle_.abandon();
        connection.fail(this, status.error(client));
    }
    handle_.abandon();
    if (commit)
        connection.committed();
}

}  // namespace ridgemark::database
