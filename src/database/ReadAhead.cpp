#include "database/ReadAhead.h"

#include "database/Query.h"

#include <utility>

namespace ridgemark::database {

namespace {

// Rows handed over at a time: few enough that the caller soon has its first row and that
// little is read in vain when it stops early, enough that handing over costs next to nothing.
constexpr std::size_t kRowsPerBatch = 64;
// Batches that exist: one the caller works on, the rest read ahead or being read.
constexpr std::size_t kBatches = 4;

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

// ---- the reading thread

void ReadAhead::read()
{
    for (;;) {
        Batch* batch = takeEmptyBatch();
        if (!batch)
            return;
        if (!fillBatch(*batch))
            return;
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
    try {
        while (batch.rows < kRowsPerBatch) {
            // The caller stopped: nobody wants the rows any more.
            if (stopRequested_.load(std::memory_order_relaxed))
                return false;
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
    changed_.wait(guard, [this] { return stopping_ || !empty_.empty(); });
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

const ReadAhead::Row* ReadAhead::next()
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
            changed_.wait(guard, [this] { return !filled_.empty(); });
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
