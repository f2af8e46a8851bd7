#pragma once

#include "database/ClientLibrary.h"
#include "database/ConnectionParams.h"
#include "database/DatabaseError.h"
#include "database/DatabaseObject.h"
#include "database/DriverLink.h"
#include "database/Handles.h"
#include "platform/CodePage.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ridgemark::database {

class Query;
class Transaction;

// What the connection does after it found itself lost.
enum class RecoverAction {
    Default,       // as Fail
    Fail,          // report the error
    Retry,         // attach anew and run the command again
    CloseAbort,    // close the connection and report the error
    OfflineAbort,  // as CloseAbort: there is no offline mode
};

// A connection to a Firebird database through the client library that the driver link
// names. Parameters in their order (Database, User_Name, Password, SQLDialect, DriverID);
// the character set is the Firebird name of the 8-bit code page; closed until open().
//
// Every error of the connection, its transaction and its queries first goes to OnError,
// which may change its text, and is then thrown as DatabaseError. When a command finds the
// connection lost and no work of an explicit transaction or of another open query would be
// lost by starting over, OnRecover chooses what happens (recoveryAttempt() tells how many
// times it was asked for this loss); Retry attaches anew and runs the command again.
// AfterCommit runs after every commit on the connection, never from inside itself.
class Connection : public DatabaseObject {
public:
    using ErrorHandler = std::function<void(Connection& sender, const DatabaseObject* initiator, DatabaseError& error)>;
    using RecoverHandler = std::function<void(Connection& sender, const DatabaseObject* initiator,
                                              const DatabaseError& error, RecoverAction& action)>;
    using CommitHandler = std::function<void(Connection& sender)>;
    using BusyHandler = std::function<void(bool busy)>;

    Connection(std::string name, const DriverLink& driverLink, ConnectionParams params,
               const std::string& codePage, std::string connectionName = "SISTEMA");
    ~Connection() override;

    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }
    const std::string& connectionName() const { return connectionName_; }

    // How long attaching may take before it is given up (a server that accepts and never
    // answers); zero leaves it to the client library.
    void setConnectTimeout(std::chrono::seconds timeout) { connectTimeout_ = timeout; }

    // Attaches to the database; nothing happens when already connected.
    void open();
    // Closes the queries, rolls back a transaction still active (nothing is committed that
    // nobody asked to commit) and detaches. Nothing happens when closed.
    void close();
    bool connected() const { return static_cast<bool>(attachment_); }

    // Commit and roll back the connection's transaction; nothing happens when it is not active.
    void commit();
    void rollback();

    // The connection's transaction: the one that registered itself, or one of its own.
    Transaction& transaction();

    // How many times OnRecover has been asked about the loss being handled (from 1).
    int recoveryAttempt() const { return recoveryAttempt_; }

    ErrorHandler OnError;
    RecoverHandler OnRecover;
    CommitHandler AfterCommit;
    // Told when a command starts and ends (for a wait cursor).
    BusyHandler OnBusy;

    // ---- for the transaction and the queries of this layer ----
    const ClientLibrary& client() const { return *client_; }
    const std::shared_ptr<const ClientLibrary>& clientPointer() const { return client_; }
    FB_API_HANDLE* attachment() { return attachment_.address(); }
    // Changes with every new attachment, so that statements prepared on an old one are
    // never used on a new one.
    std::uint64_t attachmentNumber() const { return attachmentNumber_; }
    unsigned short dialect() const { return dialect_; }
    const std::string& characterSet() const { return characterSet_; }
    // The Firebird number of the connection's character set, looked up once per attachment
    // inside the active transaction. Throws without the error handler.
    short characterSetId();
    const platform::CodePage& codePage() const { return codePage_; }

    // Runs OnError (not from inside itself) and throws the error as it then reads.
    [[noreturn]] void fail(const DatabaseObject* initiator, DatabaseError error);
    // Runs work, which throws its errors without the error handler; an error goes through
    // fail(), except that a lost connection is first offered to OnRecover when starting over
    // loses nothing, and retried as it says. work must leave nothing behind when it throws.
    void runRecoverable(const DatabaseObject* initiator, const std::function<void()>& work);
    void committed();

    void attach(Query& query);
    void detach(Query& query);
    void attach(Transaction& transaction);
    void detach(Transaction& transaction);
    // Ends the cursors of every open query (before the transaction ends).
    void closeCursors();

    // Marks a command as running while it lives (for OnBusy).
    class BusyScope {
    public:
        explicit BusyScope(Connection& connection);
        ~BusyScope();
        BusyScope(const BusyScope&) = delete;
        BusyScope& operator=(const BusyScope&) = delete;

    private:
        Connection& connection_;
    };

private:
    void attachDatabase();
    void dropAttachment();
    bool safeToStartOver() const;

    const DriverLink& driverLink_;
    ConnectionParams params_;
    platform::CodePage codePage_;
    std::string codePageName_;
    std::string connectionName_;

    std::shared_ptr<const ClientLibrary> client_;
    AttachmentHandle attachment_;
    std::uint64_t attachmentNumber_ = 0;
    unsigned short dialect_ = 1;
    std::chrono::seconds connectTimeout_{0};
    std::string characterSet_;
    std::optional<short> characterSetId_;

    std::vector<Query*> queries_;
    Transaction* transaction_ = nullptr;
    std::unique_ptr<Transaction> ownTransaction_;

    int recoveryAttempt_ = 0;
    bool inErrorHandler_ = false;
    bool inAfterCommit_ = false;
    int busyDepth_ = 0;
};

}  // namespace ridgemark::database
