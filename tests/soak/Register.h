#pragma once

// The office's register for one soak: made as the office system has it, then known to the
// soak row by row, so that every answer of a desk can be judged against it.

#include "Firebird.h"
#include "ReaderOracle.h"

#include <filesystem>
#include <map>
#include <memory>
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

private:
    firebird::Attachment& attachment();
    template <class Work>
    auto reading(Work work);

    std::string location_;
    firebird::Account account_;
    std::unique_ptr<firebird::Attachment> attachment_;
    std::unique_ptr<firebird::Attachment> reservingAttachment_;
    std::unique_ptr<firebird::Transaction> reservation_;
    std::map<std::string, std::vector<bool>> admitted_;
    std::vector<std::string> names_;
    std::vector<bool> exists_;
};

}  // namespace ridgemark::soak
