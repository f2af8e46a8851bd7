/*
 * Makes the soak's register, reads it back and carries out the office's writes on it. Reads,
 * office writes and the long hold of the table each have an attachment of their own, made at first
 * use and dropped when the server ends it. Most reads go through reading(), which connects again
 * and repeats the work; office writes go through officeWriting(), which gives nothing when the
 * table is held, so that the caller decides when to try again. Client names and filter results are
 * read once and kept, so they describe clientes as it stood at the first question.
 */
#include "Register.h"

#include "ChildProcess.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <thread>

namespace ridgemark::soak {

namespace {

// How the sample-database tool stores the finger cliente<code>: an enrolment of an earlier
// session (finger number 2, the reader's seed 7, its second take).
constexpr std::uint64_t kRegisterSeed = 7;
// Takes count from 0, so 1 is the second. These values must match what ridgemark-testdb stores:
// make() looks for one such row and throws when it is missing.
constexpr std::uint64_t kRegisterTake = 1;
constexpr int kRegisterFingerNumber = 2;
// The shared fingers' second rows: another session's impression of the same finger.
constexpr std::uint64_t kSharedTake = 2;

}  // namespace

// The work may run more than once, each time in a new transaction, so it must leave nothing behind
// from a failed try. It should call attachment() itself, since a retry has a new one.
template <class Work>
auto RegisterDatabase::reading(Work work)
{
    // A server that restarts answers again within seconds: read again on a new attachment.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        try {
            firebird::Transaction transaction(attachment(), firebird::Transaction::Kind::Reading);
            auto result = work(transaction);
            transaction.commit();
            return result;
        } catch (const firebird::Error& error) {
            if (!error.connectionLost())
                throw;
            // The transaction was destroyed when the error left the try block, so its attachment
            // can go now; the next attachment() call connects again.
            attachment_.reset();
            if (std::chrono::steady_clock::now() > giveUp)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
}

// The office's own transaction: it reserves the table as an enrolment does, without waiting.
// Nothing when another holds the table, or when the server ended the attachment (a restart):
// the caller tries again later. What the work did is committed, or not at all; a commit whose
// answer is lost cannot be told, and stops the soak.
template <class Work>
auto RegisterDatabase::officeWriting(Work work) -> std::optional<decltype(work(std::declval<firebird::Transaction&>()))>
{
    // When the work itself returns an optional, this one wraps it: empty outside means the work
    // was not committed, empty inside is the work's own answer.
    std::optional<decltype(work(std::declval<firebird::Transaction&>()))> result;
    try {
        if (!officeAttachment_)
            officeAttachment_ = std::make_unique<firebird::Attachment>(location_, account_);
        firebird::Transaction transaction(*officeAttachment_, firebird::Transaction::Kind::ReservingTable);
        result = work(transaction);
        try {
            transaction.commit();
        } catch (const firebird::Error& error) {
            // Thrown as another type on purpose of control flow: the handler below takes
            // firebird::Error only, and would turn a lost connection into "try again later", which
            // could store the same row twice.
            throw std::runtime_error(std::string("the office's change may or may not be in the register: ") + error.what());
        }
    } catch (const firebird::Error& error) {
        // A lock conflict leaves the attachment usable, so only a lost connection drops it.
        if (error.connectionLost())
            officeAttachment_.reset();
        if (error.connectionLost() || error.lockConflict())
            return std::nullopt;
        throw;
    }
    return result;
}

namespace {

std::string hex(const std::string& bytes)
{
    // The key is raw bytes, so it is written as two digits a byte: 10 becomes "0a". Reading them
    // as unsigned keeps byte >> 4 within 0 to 15 for bytes above 127 too.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// The rows a statement selects as DIGITAL, hash(DIGITAL), octet_length(DIGITAL), RDB$DB_KEY,
// RDB$RECORD_VERSION, BIOMETRICA_MATRICULA.
constexpr char kAdminColumns[] =
    "select DIGITAL, hash(DIGITAL), octet_length(DIGITAL), rdb$db_key, rdb$record_version, BIOMETRICA_MATRICULA "
    "from TB_BIOMETRICA3 ";

AdminRow adminRowOf(const firebird::Row& row)
{
    // The positions follow kAdminColumns and must change with it. The digest has the form
    // hash/length that census() and rowsOf() build, so that rows from all three can be compared.
    return {std::stoi(row[5].value()), row[0].value_or(""), row[1].value_or("") + "/" + row[2].value_or(""),
            hex(row[3].value_or("")), std::stoll(row[4].value_or("0"))};
}

}  // namespace

RowCensus censusOf(const std::vector<AdminRow>& rows)
{
    // A multiset keeps duplicates: a client with the same template in two rows counts twice.
    RowCensus census;
    for (const auto& row : rows)
        census.emplace(row.client, row.digest);
    return census;
}

std::optional<std::vector<AdminRow>> RegisterDatabase::deleteClient(int client)
{
    // Selecting and deleting in one transaction that has the table reserved makes the rows
    // returned the rows deleted. An empty list means the client had none; no list at all means try
    // again later.
    return officeWriting([&](firebird::Transaction& transaction) {
        std::vector<AdminRow> deleted;
        for (const auto& row : firebird::run(*officeAttachment_, transaction,
                                             std::string(kAdminColumns) + "where BIOMETRICA_MATRICULA = ?",
                                             {std::int64_t{client}}))
            deleted.push_back(adminRowOf(row));
        firebird::run(*officeAttachment_, transaction, "delete from TB_BIOMETRICA3 where BIOMETRICA_MATRICULA = ?",
                      {std::int64_t{client}});
        return deleted;
    });
}

std::optional<WrittenChanges> RegisterDatabase::write(const std::vector<RowChange>& changes, std::int64_t atTransaction)
{
    // The first four attempts insist on the number asked for; the fifth writes at whatever number
    // it gets, so that other transactions cannot put the changes off for ever.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::int64_t number = 0;
        const auto written = officeWriting([&](firebird::Transaction& transaction) -> std::optional<WrittenChanges> {
            const auto current = firebird::run(*officeAttachment_, transaction, "select current_transaction from rdb$database");
            number = std::stoll(current.front().front().value());
            // With atTransaction 0 this never holds, and the first attempt writes. Asked for 500
            // and given 480, the transaction ends without a change and workPast() uses up the
            // numbers below 500.
            if (number < atTransaction && attempt < 4)
                return std::nullopt;  // too early: ended at once, and the numbers before it taken
            WrittenChanges out;
            out.transaction = number;
            for (const auto& change : changes) {
                if (change.replaced.empty()) {
                    firebird::run(*officeAttachment_, transaction,
                                  "insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (?, ?)",
                                  {std::int64_t{change.client}, firebird::Blob{change.digital}});
                    // One entry for each change, in order, so that found can be indexed like
                    // changes; out.replaced holds only the updates that found their row and is
                    // shorter when there are new rows.
                    out.found.push_back(true);
                    continue;
                }
                // The templates are compared here, byte for byte, and the first equal row is
                // taken.
                std::optional<firebird::Row> old;
                for (auto& row : firebird::run(*officeAttachment_, transaction,
                                               std::string(kAdminColumns) + "where BIOMETRICA_MATRICULA = ?",
                                               {std::int64_t{change.client}}))
                    if (!old && row[0].value_or("") == change.replaced)
                        old = std::move(row);
                out.found.push_back(old.has_value());
                if (!old)
                    continue;
                out.replaced.push_back(adminRowOf(*old));
                // The key names that one row, so another row of the client with the same template
                // stays as it is. The statement takes the key's raw bytes, not the hex text of
                // AdminRow.
                firebird::run(*officeAttachment_, transaction, "update TB_BIOMETRICA3 set DIGITAL = ? where rdb$db_key = ?",
                              {firebird::Blob{change.digital}, (*old)[3].value()});
            }
            // Read after the last change and before the commit: the rows whose version is this
            // transaction are the ones it inserted or updated, now with their new stamps.
            for (const auto& row : firebird::run(*officeAttachment_, transaction,
                                                 std::string(kAdminColumns) + "where rdb$record_version = current_transaction"))
                out.written.push_back(adminRowOf(row));
            return out;
        });
        // Nothing outside means the table was held or the server away, which the caller must wait
        // out; nothing inside means only that the number came too early.
        if (!written)
            return std::nullopt;
        if (*written)
            return *written;
        // The numbers before the one asked for are taken by transactions that end at once.
        workPast(atTransaction);
    }
    return std::nullopt;
}

std::vector<AdminRow> RegisterDatabase::whole()
{
    const auto rows = reading([&](firebird::Transaction& transaction) {
        return firebird::run(attachment(), transaction, kAdminColumns);
    });
    std::vector<AdminRow> whole;
    for (const auto& row : rows)
        whole.push_back(adminRowOf(row));
    return whole;
}

std::int64_t RegisterDatabase::nextTransaction()
{
    const auto rows = reading([&](firebird::Transaction& transaction) {
        return firebird::run(attachment(), transaction, "select mon$next_transaction from mon$database");
    });
    return std::stoll(rows.front().front().value());
}

std::int64_t RegisterDatabase::workPast(std::int64_t transaction)
{
    // One transaction that starts and ends the others inside it, one after another, so that
    // the next one has exactly that number when nobody else starts one meanwhile.
    const std::int64_t next = nextTransaction();
    // With 90 next and 100 asked for, this is 9: the outer transaction takes 90, those inside it
    // 91 to 99, and the next one gets 100. Ten were started. At 99 the outer one alone is enough,
    // and from 100 on there is nothing to do.
    const std::int64_t inside = transaction - next - 1;
    if (inside < 0)
        return 0;
    reading([&](firebird::Transaction& reader) {
        firebird::run(attachment(), reader,
                      "execute block as declare i integer = 0; begin while (i < " + std::to_string(inside) +
                          ") do begin in autonomous transaction do begin i = i + 1; end end end");
        return 0;
    });
    return inside + 1;
}

firebird::Attachment& RegisterDatabase::attachment()
{
    // The reference holds only until reading() loses the connection or detach() is called, so
    // callers ask again each time instead of keeping it.
    if (!attachment_)
        attachment_ = std::make_unique<firebird::Attachment>(location_, account_);
    return *attachment_;
}

std::vector<RegisterRow> RegisterDatabase::make(const std::filesystem::path& testdb, ReaderOracle& oracle,
                                                const RegisterPlan& plan)
{
    const ToolRun made = runTool({testdb.string(), location_, "text-blob", std::to_string(plan.clients), "1",
                                  "--reader-fingers", std::to_string(plan.readerFingers)},
                                 {"RIDGEMARK_USER_NAME=" + account_.user, "RIDGEMARK_PASSWORD=" + account_.password},
                                 std::chrono::seconds(900));
    if (!made.succeeded())
        throw std::runtime_error("ridgemark-testdb could not make " + location_ + ": " + made.errors);

    std::vector<RegisterRow> rows;
    // Computed by the reader tool, not read from the database; the check at the end of make() ties
    // the two together. Entry 0 is cliente1, hence code - 1 below.
    const auto stored = oracle.enrolments("cliente", 1, plan.readerFingers, kRegisterSeed, kRegisterTake,
                                          kRegisterFingerNumber);
    for (int code = 1; code <= plan.readerFingers; ++code)
        rows.push_back({code, "cliente" + std::to_string(code), stored[static_cast<std::size_t>(code - 1)]});

    // Some fingers are held by a second client, lower or higher in code order than the first.
    const auto others = oracle.enrolments("cliente", 1, plan.readerFingers, kRegisterSeed, kSharedTake,
                                          kRegisterFingerNumber);
    // Seeded from the plan, so a soak repeated with its seed shares the same fingers among the
    // same clients: seed 1 gives 7936.
    std::mt19937_64 random(plan.seed * 7919 + 17);
    std::vector<int> fingers(static_cast<std::size_t>(plan.readerFingers));
    for (int k = 0; k < plan.readerFingers; ++k)
        fingers[static_cast<std::size_t>(k)] = k + 1;
    // Shuffling the distinct numbers and taking the first ones shares each finger at most once,
    // even when sharedFingers exceeds readerFingers.
    std::shuffle(fingers.begin(), fingers.end(), random);
    std::uniform_int_distribution<int> anyClient(1, plan.clients);
    firebird::Transaction transaction(attachment(), firebird::Transaction::Kind::Writing);
    for (int k = 0; k < plan.sharedFingers && k < plan.readerFingers; ++k) {
        const int owner = fingers[static_cast<std::size_t>(k)];
        int client = anyClient(random);
        // The second holder must be another client, so sharing needs at least two clients in the
        // plan.
        while (client == owner)
            client = anyClient(random);
        const std::string& digital = others[static_cast<std::size_t>(owner - 1)];
        firebird::run(attachment(), transaction,
                      "insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (?, ?)",
                      {std::int64_t{client}, firebird::Blob{digital}});
        rows.push_back({client, "cliente" + std::to_string(owner), digital});
    }
    transaction.commit();

    // The sample tool's templates are the ones the reader tool gives: one row to be sure.
    if (plan.readerFingers > 0) {
        // Client 1 has a filler template as well and may hold a shared finger, so any of its rows
        // may be the one sought; rows.front() is its cliente1.
        const auto first = rowsOf(1);
        bool found = false;
        for (const auto& row : first)
            found = found || row.digital == rows.front().digital;
        if (!found)
            throw std::runtime_error("client 1's stored fingerprint is not the reader tool's enrolment of cliente1");
    }
    return rows;
}

const std::vector<std::string>& RegisterDatabase::names()
{
    if (names_.empty()) {
        const auto rows = reading([&](firebird::Transaction& transaction) {
            return firebird::run(attachment(), transaction, "select codigo, nome from clientes");
        });
        for (const auto& row : rows) {
            const auto code = static_cast<std::size_t>(std::stoi(row[0].value()));
            // Both vectors grow together, so one size check serves both. Codes 1 and 4 alone give
            // size 5, with 0, 2 and 3 nameless and marked as not existing.
            if (names_.size() <= code) {
                names_.resize(code + 1);
                exists_.resize(code + 1, false);
            }
            names_[code] = row[1].value_or("");
            exists_[code] = true;
        }
    }
    return names_;
}

int RegisterDatabase::cancelStatementsOf(int processId)
{
    // Through the server an attachment knows its client's process id; embedded, the engine
    // runs in that process.
    const std::string ofTheProcess =
        " s.mon$state in (1, 2) and s.mon$attachment_id in (select a.mon$attachment_id from mon$attachments a "
        "where coalesce(a.mon$remote_pid, a.mon$server_pid) = ?)";
    // Firebird keeps one snapshot of its monitoring tables for a transaction, so the count and the
    // delete see the same statements. Nothing is retried here: a lost connection reaches the
    // caller as an error.
    firebird::Transaction transaction(attachment(), firebird::Transaction::Kind::Writing);
    const auto counted = firebird::run(attachment(), transaction, "select count(*) from mon$statements s where" + ofTheProcess,
                                       {std::int64_t{processId}});
    firebird::run(attachment(), transaction, "delete from mon$statements s where" + ofTheProcess, {std::int64_t{processId}});
    transaction.commit();
    return counted.empty() ? 0 : std::stoi(counted.front().front().value_or("0"));
}

bool RegisterDatabase::inClientes(int client)
{
    // Called to fill exists_. The test for a positive code comes before the cast, which would turn
    // a negative one into a huge index.
    names();
    return client > 0 && static_cast<std::size_t>(client) < exists_.size() && exists_[static_cast<std::size_t>(client)];
}

const std::vector<bool>& RegisterDatabase::admitted(const std::string& filterInCodePage)
{
    if (const auto known = admitted_.find(filterInCodePage); known != admitted_.end())
        return known->second;
    const std::size_t size = names().size();
    std::vector<bool> admitted(size, false);
    // Every client in clientes passes here, also one without a name, which a LIKE with "_%" would
    // leave out.
    if (filterInCodePage.empty() || filterInCodePage == "_") {
        for (std::size_t code = 1; code < size; ++code)
            admitted[code] = exists_[code];
    } else {
        const auto rows = reading([&](firebird::Transaction& transaction) {
            // The filter is a beginning: "JO" becomes "JO%". A wildcard inside it keeps its
            // meaning for LIKE.
            return firebird::run(attachment(), transaction, "select codigo from clientes where nome like ?",
                                 {filterInCodePage + "%"});
        });
        for (const auto& row : rows) {
            const auto code = static_cast<std::size_t>(std::stoi(row[0].value()));
            // A client added to clientes after names() was read lies outside the vector and is
            // passed over.
            if (code < size)
                admitted[code] = true;
        }
    }
    // A map's elements stay where they are as it grows, so references returned earlier remain
    // good.
    return admitted_.emplace(filterInCodePage, std::move(admitted)).first->second;
}

std::vector<RegisterDatabase::StoredRow> RegisterDatabase::rowsOf(int client)
{
    const auto rows = reading([&](firebird::Transaction& transaction) {
        return firebird::run(attachment(), transaction,
                             "select DIGITAL, BIOMETRICA_IMAGEM, hash(DIGITAL), octet_length(DIGITAL) from TB_BIOMETRICA3 "
                             "where BIOMETRICA_MATRICULA = ?",
                             {std::int64_t{client}});
    });
    std::vector<StoredRow> stored;
    // The image stays optional, so that a row without one can be told from a row with an empty
    // one; a missing template reads as empty text.
    for (const auto& row : rows)
        stored.push_back({row[0].value_or(""), row[1], row[2].value_or("") + "/" + row[3].value_or("")});
    return stored;
}

RowCensus RegisterDatabase::census()
{
    const auto rows = reading([&](firebird::Transaction& transaction) {
        return firebird::run(attachment(), transaction, "select BIOMETRICA_MATRICULA, hash(DIGITAL), octet_length(DIGITAL) from TB_BIOMETRICA3");
    });
    RowCensus census;
    for (const auto& row : rows)
        census.emplace(std::stoi(row[0].value()), row[1].value_or("") + "/" + row[2].value_or(""));
    return census;
}

bool RegisterDatabase::reserve()
{
    try {
        if (!reservingAttachment_)
            reservingAttachment_ = std::make_unique<firebird::Attachment>(location_, account_);
        // The reservation lasts as long as this transaction, so it has an attachment apart from
        // the reads and the office's writes, which go on meanwhile.
        reservation_ =
            std::make_unique<firebird::Transaction>(*reservingAttachment_, firebird::Transaction::Kind::ReservingTable);
        return true;
    } catch (const firebird::Error& error) {
        if (error.connectionLost())
            reservingAttachment_.reset();
        if (error.lockConflict() || error.connectionLost())
            return false;
        throw;
    }
}

void RegisterDatabase::release()
{
    if (!reservation_)
        return;
    // Nothing was written under the reservation, so rolling back only frees the table. Calling
    // release() without a reservation does nothing.
    try {
        reservation_->rollback();
    } catch (const firebird::Error&) {
        // A server that restarted has let go of it already.
    }
    reservation_.reset();
    // An attachment the server ended answers every call with an error: make a new one next time.
    reservingAttachment_.reset();
}

void RegisterDatabase::detach()
{
    // The reservation goes before the attachment it runs on. The cached names and filter results
    // stay, and the next call that needs an attachment makes a new one.
    officeAttachment_.reset();
    reservation_.reset();
    reservingAttachment_.reset();
    attachment_.reset();
}

}  // namespace ridgemark::soak
