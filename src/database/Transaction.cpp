#include "database/Transaction.h"

#include "database/Connection.h"
#include "database/Status.h"

#include <array>

namespace ridgemark::database {

namespace {

// A snapshot for reading and writing that reports a lock conflict at once.
constexpr std::array<char, 4> kTransactionParameters{isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency,
                                                     isc_tpb_nowait};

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

void Transaction::begin()
{
    Connection& connection = this->connection();
    if (!connection.connected())
        throw DatabaseError("the connection " + connection.connectionName() + " is not open");
    Status status;
    TransactionHandle started(connection.clientPointer());
    TransactionDatabase database{connection.attachment(), static_cast<int>(kTransactionParameters.size()),
                                 kTransactionParameters.data()};
    if (connection.client().start_multiple(status.get(), started.out(), 1, &database) != 0)
        throw status.error(connection.client());
    handle_ = std::move(started);
}

void Transaction::start()
{
    Connection& connection = this->connection();
    if (active())
        connection.fail(this, DatabaseError("the transaction " + name() + " is already active"));
    Connection::BusyScope busy(connection);
    connection.runRecoverable(this, [this] { begin(); });
}

bool Transaction::startAutomatic()
{
    if (active())
        return false;
    begin();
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
