#pragma once

#include "database/DatabaseError.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ridgemark::database {

class Field;
class Query;

// The rows of an open query, read on a thread of its own a batch at a time while the caller
// works on the rows read before them. At most a few batches are read ahead, so the memory
// it takes does not grow with the rows.
//
// The reading thread owns the query's connection from the start until stop() or the end of
// the rows: meanwhile nothing else may use that connection, its transaction or its queries.
// It never runs the connection's handlers: an error it meets reaches the caller's thread in
// its place among the rows, and is reported there as Query::next() reports it.
class ReadAhead {
public:
    // One row: each field's value as the bytes the database sent (Field::asAnsiText).
    class Row {
    public:
        std::string_view operator[](std::size_t field) const;

    private:
        friend class ReadAhead;
        const std::string* bytes_ = nullptr;
        const std::size_t* ends_ = nullptr;  // where each field's value ends; the one before is its start
        std::size_t begin_ = 0;              // where the row's first value begins
    };

    // Starts reading at the query's current row, the values of the fields given (fields of
    // that query), in that order.
    ReadAhead(Query& query, const std::vector<const Field*>& fields);
    // Stops reading when it has not stopped yet.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next row, or nullptr after the last; valid until the next call. A reading error
    // comes in its place after the rows before it: the query is then closed and the error
    // thrown through the connection's error handler, as Query::next() does.
    const Row* next();
    // The same for rows that are only looked at (what follows a scan's answer): it waits for
    // a row until the deadline at most, and a reading error ends the rows without a word (the
    // reading thread stops; the query is left as it stands). Nothing after the last row, at an
    // error and at the deadline alike: reachedTheEnd() tells the first apart.
    const Row* nextUntil(std::chrono::steady_clock::time_point deadline);
    bool reachedTheEnd() const { return reachedTheEnd_; }

    // Stops the reading thread and waits for it (at most for the row it is reading); the
    // connection is the caller's again, and the query stands somewhere after the rows given.
    void stop();
    // Asks the reading thread to stop and waits for it only so long: false when it has not
    // stopped by then (the database holds it in a fetch). The connection is then still the
    // reading thread's; stop() waits for it.
    bool stopWithin(std::chrono::milliseconds wait);

    // Holds the reading thread between two rows, once it has handed over every row it read,
    // and waits until it is held (or has ended): the connection is then the caller's, for
    // statements of its own in the same transaction, until resume(). The caller calls next()
    // only after resume().
    void pause();
    void resume();
    // While paused: every row read and not yet given by next(), in order.
    void forEachRowAhead(const std::function<void(const Row&)>& visit);

private:
    struct Batch {
        std::string bytes;               // the values, one after another
        std::vector<std::size_t> ends;   // where each value ends in bytes
        std::size_t rows = 0;
        bool last = false;               // nothing comes after this batch
        std::optional<DatabaseError> error;  // what ended the reading after these rows
        std::exception_ptr failure;          // any other error that did
    };

    const Row* advance(std::optional<std::chrono::steady_clock::time_point> deadline, bool quiet);
    void read() noexcept;
    void readBatches();
    // Reads the next rows into the batch; false when the caller stopped meanwhile. A pause
    // asked for meanwhile ends the batch early.
    bool fillBatch(Batch& batch);
    Batch* takeEmptyBatch();
    void hand(Batch* batch);

    Query& query_;
    std::vector<std::size_t> columns_;

    std::vector<std::unique_ptr<Batch>> batches_;
    std::size_t batchesRead_ = 0;  // by the reading thread
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Batch*> empty_;   // for the reading thread to fill
    std::vector<Batch*> filled_;  // for the caller, in order (oldest first)
    bool stopping_ = false;
    std::atomic<bool> stopRequested_{false};  // stopping_, looked at between rows without the lock
    std::atomic<bool> pauseRequested_{false};  // looked at between rows without the lock
    bool held_ = false;  // the reading thread waits and uses nothing of the connection
    // What ended the reading thread when that was no reading error in its place among the
    // rows (a failure to hand a batch over, say), published by readerEnded_.
    std::exception_ptr readerFailure_;
    std::atomic<bool> readerEnded_{false};

    Batch* current_ = nullptr;  // the caller's batch
    std::size_t nextRow_ = 0;   // its next row
    std::size_t nextValue_ = 0; // where that row's values begin among its ends
    Row row_;
    bool ended_ = false;
    bool reachedTheEnd_ = false;

    std::thread reader_;
};

}  // namespace ridgemark::database
