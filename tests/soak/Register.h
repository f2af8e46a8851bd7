#pragma once

// The office's register for one soak: made as the office system has it, then known to the
// soak row by row, so that every answer of a desk can be judged against it.

#include "Firebird.h"
#include "ReaderOracle.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ridgemark::soak {

// A stored row that holds a finger, as the register was made.
struct RegisterRow {
    int client = 0;
    std::string finger;
    std::string digital;  // the text template as stored
};

struct RegisterPlan {
    int clients = 3000;         // clients 1 to this, with Portuguese names and one filler template each
    int readerFingers = 1200;   // clients 1 to this hold the finger cliente<code>
    int sharedFingers = 150;    // fingers of those held once more, by another client anywhere in the register
    std::uint64_t seed = 1;
};

// The register's rows as they stand: client code and a digest of the template (the engine's
// hash of it and its length), per row.
using RowCensus = std::multiset<std::pair<int, std::string>>;

// A row as the office's administrator sees it: its client, its template, the digest of the
// census, and its stamp (RDB$DB_KEY and RDB$RECORD_VERSION, the transaction that stored it).
struct AdminRow {
    int client = 0;
    std::string digital;
    std::string digest;
    std::string key;
    std::int64_t version = 0;

    std::string stamp() const { return key + "/" + std::to_string(version); }
};

RowCensus censusOf(const std::vector<AdminRow>& rows);

// One change the office writes: a new row (replaced empty), or a stored template changed in
// place (the row of client whose template is replaced).
struct RowChange {
    int client = 0;
    std::string replaced;
    std::string digital;
};

// What one transaction of the office's wrote.
struct WrittenChanges {
    std::int64_t transaction = 0;
    std::vector<AdminRow> replaced;  // the rows as they were before it (an update's, found or not)
    std::vector<bool> found;         // per change: an update found its row (a new row always)
    std::vector<AdminRow> written;   // every row version it stored, with its stamp
};

// The database a phase of the soak works on, read through the Firebird client library. The
// attachment is made again when the server has ended it (a restart).
class RegisterDatabase {
public:
    RegisterDatabase(std::string location, firebird::Account account)
        : location_(std::move(location)), account_(std::move(account))
    {
    }

    const std::string& location() const { return location_; }
    const firebird::Account& account() const { return account_; }

    // Makes it with ridgemark-testdb (clients, filler templates, each of the first
    // readerFingers clients with the finger cliente<code>), then stores the shared fingers
    // and returns every row that holds a finger.
    std::vector<RegisterRow> make(const std::filesystem::path& testdb, ReaderOracle& oracle, const RegisterPlan& plan);

    // The clients whose name the program's name filter admits ("_" or empty: all), as the
    // engine's LIKE decides, with the filter's text in the code page.
    const std::vector<bool>& admitted(const std::string& filterInCodePage);
    // Every client's name, in the code page (index: client code).
    const std::vector<std::string>& names();
    // Whether clientes holds this client code.
    bool inClientes(int client);

    struct StoredRow {
        std::string digital;
        std::optional<std::string> image;
        std::string digest;
    };
    // The rows stored under a client.
    std::vector<StoredRow> rowsOf(int client);
    // Every row: client and digest.
    RowCensus census();
    // Reserves TB_BIOMETRICA3 as an enrolment does, without waiting; false when another
    // transaction holds it now. Released by release().
    bool reserve();
    void release();
    bool reserving() const { return reservation_ != nullptr; }
    // Cancels what the process's attachments are running or fetching now, as an
    // administrator does by deleting their rows of MON$STATEMENTS; how many statements that was.
    int cancelStatementsOf(int processId);
    // Lets go of every attachment (before gfix, and at the end).
    void detach();

    // The office's and its administrator's writes, each in one transaction that reserves
    // TB_BIOMETRICA3 as an enrolment does, on an attachment of their own, without waiting:
    // nothing when another transaction holds the table now or the server is away, so that the
    // caller tries again later.
    //
    // Deletes every row of a client (as the office does when it removes a client's fingers)
    // and gives them as they were.
    std::optional<std::vector<AdminRow>> deleteClient(int client);
    // Stores new rows and changes stored templates in place, in this order, in one
    // transaction. With atTransaction, that transaction is given that number: the transactions
    // before it are started and ended at once, so that a register put back from a copy stores
    // its rows again with the same numbers (when another transaction takes the number first,
    // the changes are written in a later one).
    std::optional<WrittenChanges> write(const std::vector<RowChange>& changes, std::int64_t atTransaction = 0);
    // Every row, whole.
    std::vector<AdminRow> whole();
    // The number the server gives its next transaction.
    std::int64_t nextTransaction();
    // Starts and ends transactions until the next one has at least this number: the office
    // works on past a desk's copy. How many were started.
    std::int64_t workPast(std::int64_t transaction);

private:
    firebird::Attachment& attachment();
    template <class Work>
    auto reading(Work work);
    template <class Work>
    auto officeWriting(Work work) -> std::optional<decltype(work(std::declval<firebird::Transaction&>()))>;

    std::string location_;
    firebird::Account account_;
    std::unique_ptr<firebird::Attachment> attachment_;
    std::unique_ptr<firebird::Attachment> reservingAttachment_;
    std::unique_ptr<firebird::Attachment> officeAttachment_;
    std::unique_ptr<firebird::Transaction> reservation_;
    std::map<std::string, std::vector<bool>> admitted_;
    std::vector<std::string> names_;
    std::vector<bool> exists_;
};

}  // namespace ridgemark::soak
