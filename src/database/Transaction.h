#pragma once

#include "database/DatabaseObject.h"
#include "database/Handles.h"

#include <chrono>
#include <string>
#include <vector>

namespace ridgemark::database {

class Connection;

// How an explicitly started transaction waits for other writers and what it keeps for itself.
struct TransactionOptions {
    // How long a lock that another transaction holds is waited for; zero reports the conflict
    // at once.
    std::chrono::seconds lockWait{0};
    // Tables reserved for this transaction's writing from its start to its end: others may
    // still read them but cannot write them meanwhile. Starting waits (up to lockWait) while
    // another transaction holds such a reservation, and then sees what it committed.
    std::vector<std::string> protectedWrite;
};

// The connection's one transaction, for reading and writing: a snapshot (a query's row count
// and its rows come from the same state of the database) that reports a lock conflict at
// once instead of waiting for the other writer.
//
// A command run while it is not active starts it and, as soon as the command is done,
// commits it (auto-commit): an insert right after it runs, a query when it is closed. A
// transaction started with start() lasts until commit() or rollback(). Ending it ends the
// cursors of the open queries.
class Transaction : public DatabaseObject {
public:
    Transaction(std::string name, Connection& connection);
    ~Transaction() override;

    bool active() const { return static_cast<bool>(handle_); }
    // Starts it explicitly; an error when it is already active.
    void start(const TransactionOptions& options = {});
    // Nothing happens when it is not active.
    void commit();
    void rollback();

    // ---- for the connection and the queries of this layer; these throw without the
    // connection's error handler, which their caller runs ----
    // Starts it for one command when it is not active; true when it did.
    bool startAutomatic();
    // Commits a transaction that a command started for itself.
    void commitAutomatic();
    FB_API_HANDLE* handle() { return handle_.address(); }
    // Rolls back, ignoring any error.
    void discard() { handle_.reset(); }
    // The attachment is gone: forgets the handle without calling the client.
    void forget() { handle_.abandon(); }
    void forgetConnection() { connection_ = nullptr; }

private:
    void begin(const TransactionOptions& options);
    void end(bool commit);
    Connection& connection() const;

    Connection* connection_;
    TransactionHandle handle_;
};

}  // namespace ridgemark::database
