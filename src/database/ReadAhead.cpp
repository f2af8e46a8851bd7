#include "database/ReadAhead.h"

#include "database/Query.h"

#include <algorithm>
#include <utility>

namespace ridgemark::database {

namespace {

// Rows handed over at a time: few enough that little is read in vain when the caller stops
// early, enough that handing over costs next to nothing. The first batches are smaller (1, 2,
// 4 ... rows), so that the caller has the first rows at once, even while the database keeps
// the next ones back (a slow or stalled server).
constexpr std::size_t kRowsPerBatch = 64;
// Batches that exist: one the caller works on, the rest read ahead or being read.
constexpr std::size_t kBatches = 4;
// How often a waiting caller looks whether the reading thread has ended without a word.
constexpr std::chrono::milliseconds kEndCheck{100};

// What a failure says, for the error that takes its place.
std::string whatOf(const std::exception_ptr& failure)
{
    if (!failure)
        return "the reading ended early";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unexpected error";
    }
}

}  // namespace

std::string_view ReadAhead::Row::operator[](std::size_t field) const
{
    const std::size_t begin = field == 0 ? begin_ : ends_[field - 1];
    return std::string_view(*bytes_).substr(begin, ends_[field] - begin);
}

ReadAhead::ReadAhead(Query& query, const std::vector<const Field*>& fields) : query_(query)
{
    for (const Field* field : fields)
        columns_.push_back(field->column_);
    for (std::size_t index = 0; index < kBatches; ++index) {
        batches_.push_back(std::make_unique<Batch>());
        empty_.push_back(batches_.back().get());
    }
    reader_ = std::thread([this] { read(); });
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop()
{
    ended_ = true;
    stopRequested_.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (reader_.joinable())
        reader_.join();
}

bool ReadAhead::stopWithin(std::chrono::milliseconds wait)
{
    ended_ = true;
    stopRequested_.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!readerEnded_.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, kEndCheck, [this] { return readerEnded_.load(std::memory_order_acquire); });
    }
    if (reader_.joinable())
        reader_.join();
    return true;
}

// ---- the reading thread

void ReadAhead::read() noexcept
{
    // Every way the reading thread ends reaches the caller, whose wait then ends: a failure
    // outside the rows (no memory for a batch, a lock that fails) as a reading error.
    std::exception_ptr failure;
    try {
        readBatches();
    } catch (...) {
        failure = std::current_exception();
    }
    readerFailure_ = failure;
    readerEnded_.store(true, std::memory_order_release);
    try {
        // Wakes a caller at once; one that is not woken sees the end at its next look.
        { const std::lock_guard guard(lock_); }
        changed_.notify_all();
    } catch (...) {
        // Only the lock can fail here (std::system_error), and this thread has nobody to tell:
        // the caller sees readerEnded_ at its next look and reports the reading's own end.
    }
}

void ReadAhead::readBatches()
{
    for (;;) {
        Batch* batch = takeEmptyBatch();
        if (!batch)
            return;
        if (!fillBatch(*batch))
            return;
        if (batch->rows == 0 && !batch->last && !batch->error && !batch->failure) {
            // Paused before its first row: nothing to hand over.
            const std::lock_guard guard(lock_);
            empty_.push_back(batch);
            continue;
        }
        const bool last = batch->last;
        hand(batch);
        if (last)
            return;
    }
}

bool ReadAhead::fillBatch(Batch& batch)
{
    batch.bytes.clear();
    batch.ends.clear();
    batch.rows = 0;
    batch.last = false;
    batch.error.reset();
    batch.failure = nullptr;
    const std::size_t wanted = std::min(kRowsPerBatch, std::size_t{1} << std::min<std::size_t>(batchesRead_, 6));
    ++batchesRead_;
    try {
        while (batch.rows < wanted) {
            // The caller stopped: nobody wants the rows any more.
            if (stopRequested_.load(std::memory_order_relaxed))
                return false;
            // The caller wants the connection a while: what was read goes to it now.
            if (pauseRequested_.load(std::memory_order_relaxed))
                return true;
            if (query_.eof()) {
                batch.last = true;
                return true;
            }
            for (const std::size_t column : columns_) {
                batch.bytes.append(query_.columnBytes(column));
                batch.ends.push_back(batch.bytes.size());
            }
            ++batch.rows;
            query_.fetchNextRow();
        }
        return true;
    } catch (DatabaseError& error) {
        batch.error = std::move(error);
    } catch (...) {
        batch.failure = std::current_exception();
    }
    // A row whose values could not all be read is not handed over.
    batch.ends.resize(batch.rows * columns_.size());
    batch.last = true;
    return true;
}

ReadAhead::Batch* ReadAhead::takeEmptyBatch()
{
    std::unique_lock guard(lock_);
    const auto free = [this] {
        return stopping_ || (!empty_.empty() && !pauseRequested_.load(std::memory_order_relaxed));
    };
    if (!free()) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(guard, free);
        held_ = false;
    }
    if (stopping_)
        return nullptr;
    Batch* batch = empty_.back();
    empty_.pop_back();
    return batch;
}

void ReadAhead::hand(Batch* batch)
{
    {
        const std::lock_guard guard(lock_);
        filled_.push_back(batch);
    }
    changed_.notify_all();
}

// ---- the caller's thread

void ReadAhead::pause()
{
    std::unique_lock guard(lock_);
    pauseRequested_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
    while (!changed_.wait_for(guard, kEndCheck,
                              [this] { return held_ || readerEnded_.load(std::memory_order_acquire); })) {
    }
}

void ReadAhead::resume()
{
    {
        const std::lock_guard guard(lock_);
        pauseRequested_.store(false, std::memory_order_relaxed);
    }
    changed_.notify_all();
}

void ReadAhead::forEachRowAhead(const std::function<void(const Row&)>& visit)
{
    const std::lock_guard guard(lock_);
    const auto visitFrom = [&](Batch& batch, std::size_t firstRow) {
        Row row;
        row.bytes_ = &batch.bytes;
        for (std::size_t index = firstRow; index < batch.rows; ++index) {
            const std::size_t firstValue = index * columns_.size();
            row.ends_ = batch.ends.data() + firstValue;
            row.begin_ = firstValue == 0 ? 0 : batch.ends[firstValue - 1];
            visit(row);
        }
    };
    if (current_)
        visitFrom(*current_, nextRow_);
    for (Batch* batch : filled_)
        visitFrom(*batch, 0);
}

const ReadAhead::Row* ReadAhead::next() { return advance(std::nullopt, false); }

const ReadAhead::Row* ReadAhead::nextUntil(std::chrono::steady_clock::time_point deadline)
{
    return advance(deadline, true);
}

const ReadAhead::Row* ReadAhead::advance(std::optional<std::chrono::steady_clock::time_point> deadline, bool quiet)
{
    while (!ended_) {
        if (current_ && nextRow_ < current_->rows) {
            row_.bytes_ = &current_->bytes;
            row_.ends_ = current_->ends.data() + nextValue_;
            row_.begin_ = nextValue_ == 0 ? 0 : current_->ends[nextValue_ - 1];
            ++nextRow_;
            nextValue_ += columns_.size();
            return &row_;
        }
        if (current_) {
            Batch* done = std::exchange(current_, nullptr);
            if (done->error || done->failure || done->last) {
                // The reading thread has ended: the connection is this thread's again.
                stop();
                reachedTheEnd_ = !done->error && !done->failure;
                if (quiet)
                    return nullptr;
                if (done->failure)
                    std::rethrow_exception(done->failure);
                if (done->error)
                    query_.failReading(std::move(*done->error));
                return nullptr;
            }
            {
                const std::lock_guard guard(lock_);
                empty_.push_back(done);
            }
            changed_.notify_all();
        }
        if (!current_) {
            std::unique_lock guard(lock_);
            const auto arrived = [this] { return !filled_.empty() || readerEnded_.load(std::memory_order_acquire); };
            while (!changed_.wait_for(guard, kEndCheck, arrived)) {
                if (deadline && std::chrono::steady_clock::now() >= *deadline)
                    return nullptr;  // still reading: the caller decides what to do about it
            }
            if (filled_.empty()) {
                // The reading thread ended without handing over its last rows.
                guard.unlock();
                stop();
                if (quiet)
                    return nullptr;
                query_.failReading(DatabaseError("the rows could not be read: " + whatOf(readerFailure_)));
            }
            current_ = filled_.front();
            filled_.erase(filled_.begin());
            guard.unlock();
            changed_.notify_all();
            nextRow_ = 0;
            nextValue_ = 0;
        }
    }
    return nullptr;
}

}  // namespace ridgemark::database
