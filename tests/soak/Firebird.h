#pragma once

// The register as the soak reads it: straight through the Firebird client library's C API,
// never through the program's own classes, so that what the checker sees does not depend
// on the code it checks.

#include <ibase.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace ridgemark::soak::firebird {

class Error : public std::runtime_error {
public:
    Error(const std::string& what, ISC_STATUS code) : std::runtime_error(what), code_(code) {}
    ISC_STATUS code() const { return code_; }
    // The connection is gone (a server that ended or restarts): try again later.
    bool connectionLost() const;
    // Another transaction holds what this one asked for.
    bool lockConflict() const;

private:
    ISC_STATUS code_;
};

struct Account {
    std::string user;
    std::string password;  // none for embedded access
};

class Attachment {
public:
    // Attaches with character set WIN1252, as the office's database is kept, so every text
    // arrives as the bytes stored.
    Attachment(const std::string& location, const Account& account);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

    isc_db_handle* handle() { return &handle_; }

private:
    isc_db_handle handle_ = 0;
};

class Transaction {
public:
    enum class Kind {
        Reading,          // read committed, read only
        Writing,          // snapshot, read and write, waits for locks
        ReservingTable,   // snapshot, TB_BIOMETRICA3 kept for its own writing; a conflict at once
    };
    Transaction(Attachment& attachment, Kind kind);
    ~Transaction();  // rolls back what was not committed
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    isc_tr_handle* handle() { return &handle_; }
    void commit();
    void rollback();

private:
    isc_tr_handle handle_ = 0;
};

// A value of a statement's parameter or column. Integers come out as numbers; texts and
// BLOBs as their bytes; a binary parameter is written as a BLOB.
struct Blob {
    std::string bytes;
};
using Parameter = std::variant<std::int64_t, std::string, Blob>;
using Column = std::optional<std::string>;  // nothing for NULL; numbers in decimal
using Row = std::vector<Column>;

// Ends the client library's work (its threads, caches, the embedded engine) once every
// attachment is gone, so nothing of it is left at the end of the process.
void shutDownClient();

// Runs one statement and returns every row it gives (none for an insert).
std::vector<Row> run(Attachment& attachment, Transaction& transaction, const std::string& sql,
                     const std::vector<Parameter>& parameters = {});

}  // namespace ridgemark::soak::firebird
