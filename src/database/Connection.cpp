/*
 * Keeps one attachment to a Firebird database and coordinates the queries and the transaction that
 * use it. open() checks the parameters, loads the client library if needed and attaches; close()
 * releases statements, discards the transaction and detaches, in that order. Queries and
 * transactions register themselves by plain pointer and are told when the connection goes away.
 * Commands run through runRecoverable(), which can replace a lost attachment and run the work
 * again, and errors leave through fail(), which lets OnError see them first.
 */
#include "database/Connection.h"

#include "database/CharacterSet.h"
#include "database/Query.h"
#include "database/Status.h"
#include "database/Transaction.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace ridgemark::database {

namespace {

// A database parameter block (version 1): tagged items of at most 255 bytes each.
class ParameterBlock {
public:
    ParameterBlock() { bytes_.push_back(isc_dpb_version1); }

    void addText(char tag, const std::string& text, const char* what)
    {
        // The length is stored in a single byte, so a longer text cannot be expressed.
        if (text.size() > 255)
            throw DatabaseError(std::string("the ") + what + " is longer than 255 bytes");
        bytes_.push_back(tag);
        bytes_.push_back(static_cast<char>(text.size()));
        bytes_.append(text);
    }

    void addNumber(char tag, std::uint32_t value)
    {
        bytes_.push_back(tag);
        bytes_.push_back(4);
        // The block wants the lowest byte first whatever the processor: dialect 3 is written as 3,
        // 0, 0, 0.
        for (int shift = 0; shift < 32; shift += 8)
            bytes_.push_back(static_cast<char>((value >> shift) & 0xFF));
    }

    const std::string& bytes() const { return bytes_; }

private:
    std::string bytes_;
};

unsigned short dialectOf(const ConnectionParams& params)
{
    // An empty or padded value is refused too; only the exact texts "1" and "3" pass.
    const std::string& text = params.value("SQLDialect");
    if (text == "1" || text == "3")
        return static_cast<unsigned short>(text[0] - '0');
    throw DatabaseError("SQLDialect " + text + " is not 1 or 3");
}

// How long to wait before reconnection attempt n (from 1): at once, then a little longer
// each time, so that a server that is restarting has time to come back.
std::chrono::milliseconds pauseBeforeAttempt(int attempt)
{
    // Attempt 1 waits 0 ms, attempt 2 waits 500 ms and attempt 3 waits 1000 ms.
    return std::chrono::milliseconds(500 * std::max(0, attempt - 1));
}

}  // namespace

Connection::Connection(std::string name, const DriverLink& driverLink, ConnectionParams params,
                       const std::string& codePage, std::string connectionName)
    : DatabaseObject(std::move(name)),
      driverLink_(driverLink),
      params_(std::move(params)),
      codePage_(codePage),
      codePageName_(codePage),
      connectionName_(std::move(connectionName))
{
}

Connection::~Connection()
{
    // An exception leaving a destructor would end the program.
    try {
        close();
    } catch (...) {
        // Closing never reports here; the handles are gone either way.
    }
    // Queries may outlive the connection, so each must drop its pointer to it. This is needed even
    // when close() had nothing to do.
    for (Query* query : queries_)
        query->forgetConnection();
    if (transaction_ && transaction_ != ownTransaction_.get())
        transaction_->forgetConnection();
}

Transaction& Connection::transaction()
{
    // Counts on the new Transaction registering itself through attach(), since nothing else sets
    // transaction_. Without that the return below would follow a null pointer.
    if (!transaction_)
        ownTransaction_ = std::make_unique<Transaction>(name() + "Transaction", *this);
    return *transaction_;
}

void Connection::attach(Query& query) { queries_.push_back(&query); }
void Connection::detach(Query& query) { std::erase(queries_, &query); }

void Connection::attach(Transaction& transaction)
{
    // A transaction from outside takes the place of the connection's own one, but not of another
    // from outside: the first registered stays.
    if (!transaction_ || transaction_ == ownTransaction_.get())
        transaction_ = &transaction;
}

void Connection::detach(Transaction& transaction)
{
    // A transaction that is not the current one may go without disturbing the one in use.
    if (transaction_ == &transaction)
        transaction_ = nullptr;
}

void Connection::closeCursors()
{
    for (Query* query : queries_)
        query->endCursor();
}

void Connection::open()
{
    if (connected())
        return;
    BusyScope busy(*this);
    try {
        if (params_.value("DriverID") != "FB")
            throw DatabaseError("the driver " + params_.value("DriverID") + " is not Firebird (FB)");
        if (params_.value("Database").empty())
            throw DatabaseError("no database location is set for the connection " + connectionName_);
        dialect_ = dialectOf(params_);
        characterSet_ = firebirdCharacterSet(codePageName_);
        const std::filesystem::path library = driverLink_.libraryToLoad();
        // The loaded client is kept across close() and open() unless the driver link now names
        // another file. An empty path is compared as the system default, because that is the name
        // load() stored.
        if (!client_ || (library.empty() ? ClientLibrary::systemDefault() : library) != client_->file())
            client_ = ClientLibrary::load(library);
        attachDatabase();
    } catch (DatabaseError& error) {
        // Only DatabaseError passes through OnError; other exceptions leave open() unchanged.
        fail(this, std::move(error));
    }
}

void Connection::attachDatabase()
{
    ParameterBlock dpb;
    dpb.addText(isc_dpb_user_name, params_.value("User_Name"), "user name");
    dpb.addText(isc_dpb_password, params_.value("Password"), "password");
    dpb.addText(isc_dpb_lc_ctype, characterSet_, "character set");
    dpb.addNumber(isc_dpb_sql_dialect, dialect_);
    if (connectTimeout_.count() > 0)
        dpb.addNumber(isc_dpb_connect_timeout, static_cast<std::uint32_t>(connectTimeout_.count()));

#ifdef _WIN32
    // Old clients on Windows take the location in the ANSI code page.
    const std::string location = codePage_.toAnsi(params_.value("Database"));
#else
    const std::string& location = params_.value("Database");
#endif
    Status status;
    // Attaches into a local handle, so a failed attempt leaves attachment_ and the attachment
    // number as they were.
    AttachmentHandle attached(client_);
    // The block length always fits a short: 1 version byte, three texts of at most 257 bytes and
    // two numbers of 6 bytes make 784 at most.
    if (client_->attach_database(status.get(), static_cast<short>(std::min<std::size_t>(location.size(), 32767)),
                                 location.c_str(), attached.out(), static_cast<short>(dpb.bytes().size()),
                                 dpb.bytes().data())
        != 0)
        throw status.error(*client_);
    attachment_ = std::move(attached);
    ++attachmentNumber_;
    // The number was read through the old attachment, so it is looked up again on the new one.
    characterSetId_.reset();
}

void Connection::dropAttachment()
{
    // Used when the attachment is lost or given up. Statements and transaction belong to the
    // attachment, so they let go of it before the handle itself is dropped.
    for (Query* query : queries_)
        query->releaseStatements();
    if (transaction_)
        transaction_->forget();
    attachment_.reset();
}

void Connection::close()
{
    if (!connected())
        return;
    BusyScope busy(*this);
    // Statements go before the transaction and the transaction before the attachment, since each
    // depends on the next.
    for (Query* query : queries_)
        query->releaseStatements();
    // Nothing is committed that nobody asked to commit.
    if (transaction_)
        transaction_->discard();
    Status status;
    if (client_->detach_database(status.get(), attachment_.address()) != 0)
        attachment_.reset();  // a lost connection detaches with an error; it is closed all the same
    attachment_.abandon();
}

void Connection::commit() { transaction().commit(); }

void Connection::rollback() { transaction().rollback(); }

short Connection::characterSetId()
{
    if (characterSetId_)
        return *characterSetId_;
    Transaction& current = transaction();
    if (!current.active())
        throw DatabaseError("the character set is looked up inside a transaction");

    short id = 0;
    short isNull = 0;
    // An XSQLDA has room for one column built in, so a single value needs no further allocation.
    XSQLDA output{};
    output.version = SQLDA_VERSION1;
    output.sqln = output.sqld = 1;
    // The added 1 marks the column as nullable, which makes the client report NULL through sqlind.
    output.sqlvar[0].sqltype = SQL_SHORT + 1;
    output.sqlvar[0].sqllen = sizeof id;
    output.sqlvar[0].sqldata = reinterpret_cast<char*>(&id);
    output.sqlvar[0].sqlind = &isNull;
    // The name comes from firebirdCharacterSet() and holds only letters, digits and underscores,
    // so it needs no escaping inside the quotes.
    const std::string statement =
        "SELECT RDB$CHARACTER_SET_ID FROM RDB$CHARACTER_SETS WHERE RDB$CHARACTER_SET_NAME = '" + characterSet_ + "'";
    Status status;
    if (client_->dsql_exec_immed2(status.get(), attachment(), current.handle(), 0, statement.c_str(), dialect_,
                                  nullptr, &output)
        != 0)
        throw status.error(*client_);
    // NULL is remembered as 0, so the query is not repeated for it.
    characterSetId_ = isNull ? 0 : id;
    return *characterSetId_;
}

void Connection::fail(const DatabaseObject* initiator, DatabaseError error)
{
    // An error raised while OnError runs skips the handler and is thrown directly, which prevents
    // endless recursion. The flag is cleared also when the handler throws an exception of its own,
    // which then replaces this error.
    if (OnError && !inErrorHandler_) {
        inErrorHandler_ = true;
        try {
            OnError(*this, initiator, error);
        } catch (...) {
            inErrorHandler_ = false;
            throw;
        }
        inErrorHandler_ = false;
    }
    throw error;
}

bool Connection::safeToStartOver() const
{
    // Work of an explicit transaction, or the cursor of another query, would be lost.
    return !(transaction_ && transaction_->active());
}

void Connection::runRecoverable(const DatabaseObject* initiator, const std::function<void()>& work)
{
    // The outer loop runs the work, the inner loop repeats the attaching until it succeeds or
    // OnRecover gives up. The count is not reset after a successful attach, only when the work
    // succeeds or an error is reported, so a connection that is lost again at once goes on from
    // attempt 2 to 3 and the pauses keep growing.
    recoveryAttempt_ = 0;
    for (;;) {
        try {
            work();
            recoveryAttempt_ = 0;
            return;
        } catch (DatabaseError& error) {
            if (!error.connectionLost() || !safeToStartOver()) {
                recoveryAttempt_ = 0;
                fail(initiator, std::move(error));
            }
            // Kept outside the inner loop because a failed attach replaces it: OnRecover and the
            // final report get the newest error.
            DatabaseError latest = std::move(error);
            for (;;) {
                ++recoveryAttempt_;
                // Without a handler, or with one that leaves the action alone, the error is
                // reported.
                RecoverAction action = RecoverAction::Fail;
                if (OnRecover)
                    OnRecover(*this, initiator, latest, action);
                if (action != RecoverAction::Retry) {
                    if (action == RecoverAction::CloseAbort || action == RecoverAction::OfflineAbort)
                        dropAttachment();
                    recoveryAttempt_ = 0;
                    fail(initiator, std::move(latest));
                }
                std::this_thread::sleep_for(pauseBeforeAttempt(recoveryAttempt_));
                // The dead attachment must be dropped first, so that statements prepared on it are
                // not used on the new one.
                dropAttachment();
                try {
                    attachDatabase();
                    // Leaves only the inner loop; the outer one then runs the work again from its
                    // start.
                    break;
                } catch (DatabaseError& attachError) {
                    latest = std::move(attachError);
                }
            }
        }
    }
}

void Connection::committed()
{
    // A commit made inside AfterCommit returns here, so the handler does not call itself without
    // end.
    if (!AfterCommit || inAfterCommit_)
        return;
    inAfterCommit_ = true;
    try {
        AfterCommit(*this);
    } catch (...) {
        inAfterCommit_ = false;
        throw;
    }
    inAfterCommit_ = false;
}

Connection::BusyScope::BusyScope(Connection& connection) : connection_(connection)
{
    // Scopes may nest: OnBusy hears true only when the depth goes from 0 to 1, and false only when
    // it returns to 0.
    if (connection_.busyDepth_++ == 0 && connection_.OnBusy)
        connection_.OnBusy(true);
}

Connection::BusyScope::~BusyScope()
{
    if (--connection_.busyDepth_ == 0 && connection_.OnBusy)
        connection_.OnBusy(false);
}

}  // namespace ridgemark::database
