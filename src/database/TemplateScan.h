#pragma once

#include "database/DeskCopy.h"
#include "database/ReadAhead.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridgemark::database {

class Connection;
class Query;

// The scan of the batch jobs: every stored fingerprint's client code and template under the
// name filter, in client-code order, in one snapshot of the database, with the number of rows
// known before the first.
//
// Through a server, with a folder for the desk's copy, the desk keeps the templates it read
// (see DeskCopy). A later scan then asks the server for each row's identity alone (its client
// code and its stamp, RDB$DB_KEY with RDB$RECORD_VERSION, in the scan's snapshot); a row whose
// stamp the copy holds is compared from the copy, and only the others are read whole (by their
// client codes), in the same snapshot. The rows, their order and their number are the server's, so the answer is
// the same as without a copy. When most rows are new to the desk (its first scan), the scan
// reads every row whole as without a copy, and keeps what it read. Opened embedded, or without
// a folder, it is the plain scan and nothing is kept.
class TemplateScan {
public:
    struct Row {
        std::string_view code;    // the client code as the bytes the database sent
        std::string_view stored;  // the template as the bytes stored
    };

    // Opens the scan on the query (in the connection's transaction, or one of its own that the
    // query commits when it is closed). Errors go through the connection's handler.
    TemplateScan(Connection& connection, Query& query, std::string_view nameFilter,
                 const std::filesystem::path& deskCopyFolder);
    ~TemplateScan();
    TemplateScan(const TemplateScan&) = delete;
    TemplateScan& operator=(const TemplateScan&) = delete;

    // The number of rows the scan gives.
    std::int64_t recordCount() const { return count_; }
    // Whether the rows come by way of the desk's copy (their identities read first).
    bool fromDeskCopy() const { return held_.has_value(); }

    // The next row, or nullptr after the last; valid until the next call. The first call starts
    // the reading (on a thread of its own, see ReadAhead, when the rows are read whole).
    const Row* next();
    // Ends the scan before its last row (a match): the reading stops.
    void stop();
    // As ReadAhead::stopWithin.
    bool stopWithin(std::chrono::milliseconds wait);
    // Puts what the scan read in the desk's copy, once the scan has ended (at its last row, or
    // stopped); nothing otherwise. Called when the job's outcome is settled and the database
    // let go: writing the copy never holds up the answer, nor the table an enrolment keeps.
    // Never fails: a copy that cannot be written is simply not kept.
    void keepWhatWasRead() noexcept;

private:
    // A row by way of the copy: its code and stamp from the server, its template from the copy
    // or read by its key.
    struct Held {
        std::string code;
        std::string stamp;  // packed
        std::string_view stored;
    };

    void openWhole(bool filtered, const std::string& pattern, bool stamped);
    bool openFromCopy(bool filtered, const std::string& pattern);

    Connection& connection_;
    Query& query_;
    std::filesystem::path folder_;
    std::optional<DeskCopyOwner> owner_;
    std::int64_t transaction_ = 0;
    bool filtered_ = false;
    std::int64_t count_ = 0;

    // Rows read whole.
    std::vector<const Field*> fields_;
    std::unique_ptr<ReadAhead> reader_;
    std::unique_ptr<DeskCopyWriter> writer_;

    // Rows by way of the desk's copy.
    DeskCopy copy_;
    std::optional<std::vector<Held>> held_;
    std::vector<std::string> fetched_;
    std::size_t nextHeld_ = 0;
    bool copyChanged_ = false;

    Row row_;
    bool ended_ = false;
    bool finished_ = false;  // ended at its last row or stopped: what it read can be kept
    bool kept_ = false;
};

}  // namespace ridgemark::database
