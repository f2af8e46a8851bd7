#include "database/TemplateScan.h"

#include "database/Connection.h"
#include "database/DatabaseLocation.h"
#include "database/Query.h"
#include "database/ScanStatement.h"
#include "database/Status.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace ridgemark::database {

namespace {

// Rows of a scan that may be new to the desk before it reads every row whole instead of the
// new ones by their codes: beyond this, reading them all costs less.
std::size_t mostRowsReadAgain(std::size_t rows) { return std::max<std::size_t>(256, rows / 16); }
// Rows new to the desk, and rows the copy holds in vain (gone from the register, or stored
// anew), that a scan leaves as they are rather than write the whole copy again: a few
// enrolments since the last scan cost a few rows read again, not the writing of every template.
std::size_t rowsNotWorthWriting(std::size_t rows) { return std::max<std::size_t>(64, rows / 256); }
std::size_t staleRowsNotWorthWriting(std::size_t rows) { return std::max<std::size_t>(64, rows / 8); }
// Client codes whose rows one statement reads back.
constexpr int kCodesPerRead = 32;

// A row's stamp from its key and its version as text. The version comes as a BIGINT (also to a
// dialect 1 connection); should it ever come as a double, whose shortest text may be "3e+06",
// it is taken exactly all the same, transaction numbers being far below 2^53.
std::string packedStamp(std::string_view key, std::string_view versionText)
{
    const char* begin = versionText.data();
    const char* end = begin + versionText.size();
    std::int64_t version = 0;
    auto parsed = std::from_chars(begin, end, version);
    if (parsed.ec != std::errc() || parsed.ptr != end) {
        double number = 0;
        constexpr double kExactBelow = 9007199254740992.0;  // 2^53
        const auto asDouble = std::from_chars(begin, end, number);
        if (asDouble.ec != std::errc() || asDouble.ptr != end || !(number >= 0 && number < kExactBelow)
            || number != static_cast<double>(static_cast<std::int64_t>(number)))
            throw DatabaseError("a row's version came back as \"" + std::string(versionText) + "\"");
        version = static_cast<std::int64_t>(number);
    }
    return RowStamp{std::string(key), version}.packed();
}

// The database's own identity (its creation time, to the ten-thousandth of a second: a
// database made anew or restored from a backup at the same path has another) and the number
// the server gives its next transaction, as the server says them; nothing when it cannot.
std::optional<std::pair<std::string, std::int64_t>> databaseIdentity(Connection& connection)
{
    const char items[] = {isc_info_creation_date, isc_info_next_transaction, isc_info_end};
    char answer[128] = {};
    Status status;
    if (connection.client().database_info(status.get(), connection.attachment(), sizeof items, items, sizeof answer,
                                           answer)
        != 0)
        return std::nullopt;
    std::optional<std::string> created;
    std::optional<std::int64_t> next;
    for (std::size_t at = 0; at + 3 <= sizeof answer && answer[at] != isc_info_end;) {
        const char item = answer[at];
        const std::size_t length =
            static_cast<unsigned char>(answer[at + 1]) | (static_cast<std::size_t>(static_cast<unsigned char>(answer[at + 2])) << 8);
        if (at + 3 + length > sizeof answer)
            return std::nullopt;
        const char* value = answer + at + 3;
        if (item == isc_info_creation_date) {
            created = QByteArray(value, static_cast<qsizetype>(length)).toHex().toStdString();
        } else if (item == isc_info_next_transaction) {
            std::int64_t number = 0;
            for (std::size_t index = length; index-- > 0;)
                number = (number << 8) | static_cast<unsigned char>(value[index]);
            next = number;
        } else {
            return std::nullopt;  // isc_info_truncated, isc_info_error: not answered
        }
        at += 3 + length;
    }
    if (!created || created->empty() || !next)
        return std::nullopt;
    return std::pair{*created, *next};
}

}  // namespace

TemplateScan::TemplateScan(Connection& connection, Query& query, std::string_view nameFilter,
                           const std::filesystem::path& deskCopyFolder)
    : connection_(connection), query_(query), folder_(deskCopyFolder)
{
    filtered_ = nameFilterInForce(nameFilter);
    const std::string pattern = filtered_ ? nameFilterPattern(nameFilter) : std::string();
    const std::string location = connection.params().value("Database");
    // Embedded, the templates are read from the file on this machine: nothing to spare.
    if (folder_.is_absolute() && serverOf(location) && DeskCopy::prepareFolder(folder_)) {
        if (const auto identity = databaseIdentity(connection)) {
            owner_ = DeskCopyOwner{location, connection.params().value("User_Name"), identity->first};
            transaction_ = identity->second;
            copy_ = DeskCopy::open(folder_, *owner_, transaction_);
        }
    }
    if (owner_ && !copy_.empty() && openFromCopy(filtered_, pattern))
        return;
    openWhole(filtered_, pattern, owner_.has_value());
}

TemplateScan::~TemplateScan()
{
    // Stops the reading thread; a scan that did not end as it should keeps nothing new.
    reader_.reset();
}

void TemplateScan::openWhole(bool filtered, const std::string& pattern, bool stamped)
{
    query_.setTextAsStoredBytes(true);
    query_.setCountsRows(true);
    query_.setSql(stamped ? stampedScanStatement(filtered, true) : scanStatement(filtered));
    if (filtered)
        query_.paramByName("NOME").setText(pattern);
    query_.open();
    count_ = query_.recordCount();
    fields_ = {&query_.fieldByName("biometrica_matricula"), &query_.fieldByName("digital")};
    if (stamped) {
        fields_.push_back(&query_.fieldByName("rm_row_key"));
        fields_.push_back(&query_.fieldByName("rm_row_version"));
        try {
            writer_ = std::make_unique<DeskCopyWriter>(folder_, *owner_, transaction_);
        } catch (const std::exception&) {
            writer_.reset();  // the scan goes on without keeping anything
        }
    }
}

bool TemplateScan::openFromCopy(bool filtered, const std::string& pattern)
{
    query_.setTextAsStoredBytes(true);
    query_.setCountsRows(false);
    query_.setSql(stampedScanStatement(filtered, false));
    if (filtered)
        query_.paramByName("NOME").setText(pattern);
    query_.open();
    const Field& code = query_.fieldByName("biometrica_matricula");
    const Field& key = query_.fieldByName("rm_row_key");
    const Field& version = query_.fieldByName("rm_row_version");
    std::vector<Held> rows;
    std::vector<std::size_t> missing;
    for (; !query_.eof(); query_.next()) {
        Held row{std::string(code.asAnsiText()), packedStamp(key.asAnsiText(), version.asAnsiText()), {}};
        if (const auto stored = copy_.find(row.stamp)) {
            row.stored = *stored;
        } else {
            missing.push_back(rows.size());
        }
        rows.push_back(std::move(row));
    }
    if (missing.size() > mostRowsReadAgain(rows.size())) {
        // Mostly new to the desk: every row is read whole, in a snapshot of its own.
        query_.close();
        return false;
    }
    // The rows new to the desk, read by their client codes in the same snapshot (the query
    // stays open), a batch of codes a round trip; of what comes back only the stamps the
    // scan named are taken.
    if (!missing.empty()) {
        std::unordered_map<std::string_view, std::vector<std::size_t>> wanted;
        std::vector<std::string_view> codes;
        for (const std::size_t index : missing) {
            wanted[rows[index].stamp].push_back(index);
            if (codes.empty() || codes.back() != rows[index].code)
                codes.push_back(rows[index].code);
        }
        fetched_.reserve(wanted.size());
        Query byCode("DeskCopyRows", connection_);
        byCode.setTextAsStoredBytes(true);
        byCode.setCountsRows(false);
        byCode.setSql(templatesByCodeStatement(kCodesPerRead));
        for (std::size_t first = 0; first < codes.size(); first += kCodesPerRead) {
            for (int parameter = 0; parameter < kCodesPerRead; ++parameter) {
                const std::size_t code = std::min(first + static_cast<std::size_t>(parameter), codes.size() - 1);
                byCode.paramByName("RM_CODE" + std::to_string(parameter + 1)).setAnsiText(codes[code]);
            }
            byCode.open();
            const Field& key = byCode.fieldByName("rm_row_key");
            const Field& version = byCode.fieldByName("rm_row_version");
            const Field& stored = byCode.fieldByName("digital");
            for (; !byCode.eof(); byCode.next()) {
                const auto found = wanted.find(packedStamp(key.asAnsiText(), version.asAnsiText()));
                if (found == wanted.end() || found->second.empty())
                    continue;
                fetched_.emplace_back(stored.asAnsiText());
                for (const std::size_t index : found->second)
                    rows[index].stored = fetched_.back();
                found->second.clear();
            }
            byCode.close();
        }
        for (const auto& [stamp, indices] : wanted)
            if (!indices.empty())
                connection_.fail(&byCode, DatabaseError("a stored fingerprint could not be read again in the scan's "
                                                        "own snapshot"));
    }
    copyChanged_ = missing.size() > rowsNotWorthWriting(rows.size());
    if (!copyChanged_ && !filtered) {
        // Entries for rows no longer there, or stored anew since, are dropped once they are many.
        std::unordered_set<std::string_view> used;
        used.reserve(rows.size());
        for (const Held& row : rows)
            if (copy_.find(row.stamp))
                used.insert(row.stamp);
        copyChanged_ = copy_.size() - used.size() > staleRowsNotWorthWriting(rows.size());
    }
    count_ = static_cast<std::int64_t>(rows.size());
    held_ = std::move(rows);
    return true;
}

const TemplateScan::Row* TemplateScan::next()
{
    if (ended_)
        return nullptr;
    if (held_) {
        if (nextHeld_ == held_->size()) {
            ended_ = finished_ = true;
            return nullptr;
        }
        const Held& row = (*held_)[nextHeld_++];
        row_ = {row.code, row.stored};
        return &row_;
    }
    if (!reader_)
        reader_ = std::make_unique<ReadAhead>(query_, fields_);
    const ReadAhead::Row* row = reader_->next();
    if (!row) {
        ended_ = finished_ = true;
        return nullptr;
    }
    row_ = {(*row)[0], (*row)[1]};
    if (writer_ && !writer_->add(packedStamp((*row)[2], (*row)[3]), row_.stored))
        writer_.reset();  // full: the copy is left as it was
    return &row_;
}

void TemplateScan::stop()
{
    if (reader_)
        reader_->stop();
    finished_ = true;
    ended_ = true;
}

bool TemplateScan::stopWithin(std::chrono::milliseconds wait)
{
    if (reader_ && !reader_->stopWithin(wait))
        return false;
    finished_ = true;
    ended_ = true;
    return true;
}

void TemplateScan::keepWhatWasRead() noexcept
{
    if (!finished_ || kept_)
        return;
    kept_ = true;
    try {
        if (held_) {
            if (!copyChanged_)
                return;
            writer_ = std::make_unique<DeskCopyWriter>(folder_, *owner_, transaction_);
            for (const Held& row : *held_)
                if (!writer_->add(row.stamp, row.stored))
                    break;
        }
        if (!writer_)
            return;
        // Rows outside this scan's filter stay on the desk for the scans that admit them; the
        // server proves them unchanged before any is used.
        if (filtered_)
            copy_.forEach([&](std::string_view stamp, std::string_view stored) { writer_->add(stamp, stored); });
        writer_->commit();
    } catch (const std::exception&) {
        // The desk keeps what it had: the next scan reads from the server what it lacks.
    }
    writer_.reset();
}

}  // namespace ridgemark::database
