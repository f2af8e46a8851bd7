#pragma once

#include "database/DeskCopy.h"
#include "database/ReadAhead.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ridgemark::database {

class Connection;
class Query;

// The scan of the batch jobs: every stored fingerprint's client code and template under the
// name filter, in client-code order, in one snapshot of the database, with the number of rows
// known before the first.
//
// Through a server, with a folder for the desk's copy, the desk keeps the templates it read
// (see DeskCopy). A later scan then reads each row's identity (its client code and its stamp:
// key, version and the server's hash of its template) in the scan's snapshot and order, on a
// thread of its own while the rows before are compared: a row whose stamp the copy holds is
// compared from the copy, a row stored since the copy was read comes with its template, and
// any other row the copy lacks is read by its client code in the same snapshot. The rows, their
// order and their number are the server's, so the answer is the one the scan gives without a
// copy. Each scan that reads every identity leaves a copy of exactly the rows it saw: a row
// erased from the register leaves the desk then. Opened embedded, or without a folder, it is
// the plain scan and nothing is kept.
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
    // What the run should say once of how it scans: why no copy is kept although a folder was
    // named for it, and why the scan runs in a slower form than it is written for.
    const std::vector<std::string>& notices() const { return notices_; }

    // The next row, or nullptr after the last; valid until the next call. The first call starts
    // the reading (on a thread of its own, see ReadAhead).
    const Row* next();
    // Ends the scan before its last row: the reading stops.
    void stop();
    // As ReadAhead::stopWithin.
    bool stopWithin(std::chrono::milliseconds wait);
    // Ends the scan at a match. Scanning by the copy, the identities of the rows after it are
    // read first, for at most `rest` (without their templates, and without comparing them), so
    // that the copy can be brought up to date; then as stopWithin(wait).
    bool stopAtMatchWithin(std::chrono::milliseconds rest, std::chrono::milliseconds wait);
    // Puts what the scan read in the desk's copy, once the scan has ended (at its last row, or
    // stopped); nothing otherwise. Called when the job's outcome is settled and the database
    // let go: writing the copy never holds up the answer, nor the table an enrolment keeps.
    // Never fails: a copy that cannot be written is not kept, and what kept it from being
    // written is returned (for the run to say once).
    std::optional<std::string> keepWhatWasRead() noexcept;
    // The templates this scan has read from the database so far: every row's, but those the
    // desk's copy held.
    std::size_t templatesRead() const { return templatesRead_; }

private:
    enum class Mode {
        Plain,       // no copy kept
        Whole,       // every template read, and kept
        Identities,  // the identities read, the templates from the copy where it can
    };
    // A row the scan by identities saw, for the copy it leaves.
    struct Seen {
        std::size_t stampAt;  // in stamps_
        std::size_t stampLength;
        std::optional<std::string_view> stored;  // nothing when it was not read
        std::int64_t version;
    };

    void openPlain();
    void openWhole();
    void openIdentities();
    void countRows();
    // Notes that the scan's query runs in a slower form, when the engine refused its own.
    void noteTheFormItRunsIn();
    // Notes an identity row, with its template where the desk has it or it came.
    Seen& see(const ReadAhead::Row& row);
    std::string_view stampOf(const Seen& seen) const;
    // Reads the templates of the admitted rows the desk lacks, from this one on, by their codes.
    void readWhatTheDeskLacks(const ReadAhead::Row& row);
    bool admitted(const ReadAhead::Row& row) const;
    const Row* nextWhole();
    const Row* nextByIdentity();

    Connection& connection_;
    Query& query_;
    std::filesystem::path folder_;
    bool filtered_ = false;
    std::string pattern_;
    Mode mode_ = Mode::Plain;
    std::vector<std::string> notices_;
    std::optional<DeskCopyOwner> owner_;
    std::int64_t transaction_ = 0;
    std::int64_t count_ = 0;

    std::vector<const Field*> fields_;
    std::unique_ptr<ReadAhead> reader_;

    // Reading whole.
    std::unique_ptr<DeskCopyWriter> writer_;
    std::string lastCode_;  // of the last row read whole
    bool copyFull_ = false;
    std::optional<std::string> writerFailure_;

    // Reading by identities.
    DeskCopy copy_;
    bool admittedColumn_ = false;
    std::string stamps_;                 // every packed stamp seen, one after another
    std::vector<Seen> seen_;
    std::unordered_map<std::string, std::string> fetched_;  // packed stamp -> template read by code
    std::deque<std::string> fresh_;      // templates that came with their identity
    std::size_t fromCopy_ = 0;           // rows whose template came from the copy
    std::size_t templatesRead_ = 0;

    Row row_;
    bool ended_ = false;
    bool finished_ = false;  // ended at its last row or stopped: what it read can be kept
    bool readToTheEnd_ = false;  // every row was read (whole, or its identity)
    bool kept_ = false;
};

}  // namespace ridgemark::database
