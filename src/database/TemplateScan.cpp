#include "database/TemplateScan.h"

#include "database/Connection.h"
#include "database/DatabaseLocation.h"
#include "database/Query.h"
#include "database/ScanStatement.h"
#include "database/Status.h"
#include "platform/PrivateFolder.h"

#include <QByteArray>

#include <algorithm>

namespace ridgemark::database {

namespace {

// Rows stored since the copy was read that a scan leaves to come with their identities again
// rather than write the whole copy anew: a few enrolments since the last scan cost a few
// templates sent again, not the writing of every template.
std::size_t rowsNotWorthWriting(std::size_t rows) { return std::max<std::size_t>(64, rows / 256); }
// Client codes whose rows one statement reads back, and that one pause of the reading reads.
constexpr int kCodesPerRead = 32;
constexpr std::size_t kCodesPerPause = 4 * kCodesPerRead;

// The columns of the statements, in the order the scan reads them.
enum WholeColumn { kWholeCode, kWholeTemplate, kWholeKey, kWholeVersion, kWholeCheck };
enum IdentityColumn { kCode, kKey, kVersion, kCheck, kSent, kTemplate, kAdmitted };

// The database's own identity (its creation time, to the ten-thousandth of a second: a
// database made anew or restored by gbak at the same path has another) and the number the
// server gives its next transaction, as the server says them; nothing when it cannot.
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
    pattern_ = filtered_ ? nameFilterPattern(nameFilter) : std::string();
    const std::string location = connection.params().value("Database");
    // Embedded, the templates are read from the file on this machine: nothing to spare.
    if (!folder_.empty() && serverOf(location)) {
        if (!folder_.is_absolute()) {
            notices_.push_back("the desk keeps no copy of the templates in \"" + folder_.string()
                               + "\": it is not an absolute path");
        } else if (const auto why = platform::preparePrivateFolder(folder_)) {
            notices_.push_back("the desk keeps no copy of the templates in \"" + folder_.string() + "\": " + *why
                               + "; name a folder of the desk user's alone in database.desk_copy "
                                 "(RIDGEMARK_DESK_COPY), or off");
        } else if (const auto identity = databaseIdentity(connection)) {
            owner_ = DeskCopyOwner{location, connection.params().value("User_Name"), identity->first};
            transaction_ = identity->second;
            copy_ = DeskCopy::open(folder_, *owner_, transaction_);
        }
    }
    const auto& covered = copy_.coverage().namePattern;
    if (owner_ && !copy_.empty() && (!covered || (filtered_ && *covered == pattern_)))
        openIdentities();
    else if (owner_)
        openWhole();
    else
        openPlain();
}

TemplateScan::~TemplateScan()
{
    // Stops the reading thread; a scan that did not end as it should keeps nothing new.
    reader_.reset();
}

void TemplateScan::openPlain()
{
    mode_ = Mode::Plain;
    query_.setTextAsStoredBytes(true);
    query_.setCountsRows(true);
    query_.setSql(scanStatement(filtered_));
    if (filtered_)
        query_.paramByName("NOME").setText(pattern_);
    query_.open();
    noteTheFormItRunsIn();
    count_ = query_.recordCount();
    fields_ = {&query_.fieldByName("biometrica_matricula"), &query_.fieldByName("digital")};
}

void TemplateScan::noteTheFormItRunsIn()
{
    if (const auto& slower = query_.slowerForm())
        notices_.push_back("the scan of the stored fingerprints runs slower than it is written to: " + *slower);
}

void TemplateScan::countRows()
{
    // While the scan's query is open, in its transaction: the number of rows it then gives, in
    // its own snapshot.
    Query counting("ScanCount", connection_);
    counting.setCountsRows(false);
    counting.setSql(scanCountStatement(filtered_));
    if (filtered_)
        counting.paramByName("NOME").setText(pattern_);
    counting.open();
    count_ = std::stoll(counting.fieldByName("rm_rows").asText());
    // The copy this scan leaves holds every row stored before its own transaction, and the
    // next scan has the rows of that number and later come with their templates. (What the
    // server answered for the database's next transaction before this one began is the last
    // one it had started: the rows that one stored would come again and again.)
    transaction_ = std::stoll(counting.fieldByName("rm_transaction").asText());
    counting.close();
}

void TemplateScan::openWhole()
{
    mode_ = Mode::Whole;
    query_.setTextAsStoredBytes(true);
    query_.setCountsRows(false);
    query_.setSql(stampedScanStatement(filtered_));
    if (filtered_)
        query_.paramByName("NOME").setText(pattern_);
    query_.open();
    noteTheFormItRunsIn();
    countRows();
    fields_ = {&query_.fieldByName("biometrica_matricula"), &query_.fieldByName("digital"),
               &query_.fieldByName("rm_row_key"), &query_.fieldByName("rm_row_version"),
               &query_.fieldByName("rm_row_check")};
    try {
        DeskCopyCoverage coverage;
        if (filtered_)
            coverage.namePattern = pattern_;
        writer_ = std::make_unique<DeskCopyWriter>(folder_, *owner_, transaction_, std::move(coverage));
    } catch (const std::exception& error) {
        writerFailure_ = error.what();  // the scan goes on without keeping anything
    }
}

void TemplateScan::openIdentities()
{
    mode_ = Mode::Identities;
    // A copy of every row serves a filtered scan too: every row's identity comes, marked with
    // whether the filter admits it, so that the copy still hears of every row.
    const IdentityRows rows =
        !filtered_ ? IdentityRows::All : (copy_.coverage().namePattern ? IdentityRows::Filtered : IdentityRows::AllWithFilter);
    admittedColumn_ = rows == IdentityRows::AllWithFilter;
    query_.setTextAsStoredBytes(true);
    query_.setCountsRows(false);
    query_.setSql(identityScanStatement(rows));
    if (filtered_)
        query_.paramByName("NOME").setText(pattern_);
    query_.paramByName("RM_SINCE").setInteger(copy_.since());
    if (const auto& upTo = copy_.coverage().upToCode)
        query_.paramByName("RM_UPTO").setAnsiText(*upTo);
    else
        query_.paramByName("RM_UPTO").setNull();
    query_.open();
    noteTheFormItRunsIn();
    countRows();
    fields_ = {&query_.fieldByName("biometrica_matricula"), &query_.fieldByName("rm_row_key"),
               &query_.fieldByName("rm_row_version"), &query_.fieldByName("rm_row_check"),
               &query_.fieldByName("rm_sent"), &query_.fieldByName("digital")};
    if (admittedColumn_)
        fields_.push_back(&query_.fieldByName("rm_admitted"));
}

const TemplateScan::Row* TemplateScan::next()
{
    if (ended_)
        return nullptr;
    if (!reader_)
        reader_ = std::make_unique<ReadAhead>(query_, fields_);
    if (mode_ == Mode::Identities)
        return nextByIdentity();
    return nextWhole();
}

const TemplateScan::Row* TemplateScan::nextWhole()
{
    const ReadAhead::Row* row = reader_->next();
    if (!row) {
        ended_ = finished_ = readToTheEnd_ = true;
        return nullptr;
    }
    row_ = {(*row)[kWholeCode], (*row)[kWholeTemplate]};
    ++templatesRead_;
    if (writer_ && !copyFull_) {
        const std::string stamp =
            RowStamp::fromServer((*row)[kWholeKey], (*row)[kWholeVersion], (*row)[kWholeCheck]).packed();
        // Once full, the copy holds the clients before this one.
        copyFull_ = !writer_->add(stamp, row_.stored);
        lastCode_ = row_.code;
    }
    return &row_;
}

bool TemplateScan::admitted(const ReadAhead::Row& row) const
{
    return !admittedColumn_ || row[kAdmitted] == "1";
}

TemplateScan::Seen& TemplateScan::see(const ReadAhead::Row& row)
{
    const std::size_t stampAt = stamps_.size();
    const std::int64_t version = RowStamp::packFromServer(stamps_, row[kKey], row[kVersion], row[kCheck]);
    const std::string_view packed = std::string_view(stamps_).substr(stampAt);
    Seen& seen = seen_.emplace_back(Seen{stampAt, packed.size(), std::nullopt, version});
    const bool sent = row[kSent] == "1";
    if (sent)
        ++templatesRead_;
    if (const auto held = copy_.find(packed)) {
        seen.stored = held;
        ++fromCopy_;
    } else if (sent) {
        seen.stored = fresh_.emplace_back(row[kTemplate]);
    } else if (const auto found = fetched_.find(std::string(packed)); found != fetched_.end()) {
        seen.stored = found->second;
    }
    return seen;
}

std::string_view TemplateScan::stampOf(const Seen& seen) const
{
    return std::string_view(stamps_).substr(seen.stampAt, seen.stampLength);
}

const TemplateScan::Row* TemplateScan::nextByIdentity()
{
    for (;;) {
        const ReadAhead::Row* row = reader_->next();
        if (!row) {
            ended_ = finished_ = readToTheEnd_ = true;
            return nullptr;
        }
        const bool counted = admitted(*row);
        Seen& seen = see(*row);
        if (!counted)
            continue;  // known to the copy, compared with nothing
        if (!seen.stored) {
            // A row the desk lacks although older than its copy (a put-back register, a row
            // joined to its client since): read by its code in the scan's snapshot.
            readWhatTheDeskLacks(*row);
            const auto found = fetched_.find(std::string(stampOf(seen)));
            if (found == fetched_.end())
                connection_.fail(nullptr, DatabaseError("a stored fingerprint could not be read again in the scan's "
                                                        "own snapshot"));
            seen.stored = found->second;
        }
        row_ = {(*row)[kCode], *seen.stored};
        return &row_;
    }
}

void TemplateScan::readWhatTheDeskLacks(const ReadAhead::Row& row)
{
    // The reading thread waits meanwhile: the rows it read ahead that the desk lacks as well
    // are read in the same round trips, a few clients at a time.
    reader_->pause();
    std::vector<std::string> codes{std::string(row[kCode])};
    reader_->forEachRowAhead([&](const ReadAhead::Row& ahead) {
        if (codes.size() >= kCodesPerPause || !admitted(ahead) || ahead[kSent] == "1" || ahead[kCode] == codes.back())
            return;
        const std::string packed = RowStamp::fromServer(ahead[kKey], ahead[kVersion], ahead[kCheck]).packed();
        if (!copy_.find(packed) && !fetched_.count(packed))
            codes.emplace_back(ahead[kCode]);
    });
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
        const Field& check = byCode.fieldByName("rm_row_check");
        const Field& stored = byCode.fieldByName("digital");
        for (; !byCode.eof(); byCode.next(), ++templatesRead_)
            fetched_.emplace(RowStamp::fromServer(key.asAnsiText(), version.asAnsiText(), check.asAnsiText()).packed(),
                             std::string(stored.asAnsiText()));
        byCode.close();
    }
    reader_->resume();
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

bool TemplateScan::stopAtMatchWithin(std::chrono::milliseconds rest, std::chrono::milliseconds wait)
{
    if (mode_ == Mode::Identities && reader_ && !ended_) {
        // The identities after the match, compared with nothing: the copy then knows of every
        // row. A reading error, or rows that do not come in time, leave the copy as it was.
        const auto deadline = std::chrono::steady_clock::now() + rest;
        try {
            while (const ReadAhead::Row* row = reader_->nextUntil(deadline))
                see(*row);
            readToTheEnd_ = reader_->reachedTheEnd();
        } catch (const std::exception&) {
            readToTheEnd_ = false;
        }
        ended_ = true;
    }
    return stopWithin(wait);
}

std::optional<std::string> TemplateScan::keepWhatWasRead() noexcept
{
    if (!finished_ || kept_ || !owner_)
        return std::nullopt;
    kept_ = true;
    try {
        if (mode_ == Mode::Whole) {
            if (!writer_)
                return writerFailure_;
            // A scan stopped at a match, or a copy grown to its largest, holds the clients
            // before the last one read; every client from there on comes whole to the next scan.
            DeskCopyCoverage coverage;
            if (filtered_)
                coverage.namePattern = pattern_;
            if (copyFull_ || !readToTheEnd_)
                coverage.upToCode = lastCode_;
            writer_->setCoverage(std::move(coverage));
            writer_->commit();
            writer_.reset();
            return std::nullopt;
        }
        if (mode_ != Mode::Identities || !readToTheEnd_)
            return std::nullopt;
        // Rows the copy holds that the scan did not see (erased, changed, damaged on the desk,
        // or no longer joined to a client) leave the desk at once; a few rows new to it wait
        // for more.
        const bool stale = fromCopy_ < copy_.size();
        const std::size_t fresh = seen_.size() - fromCopy_;
        if (!stale && fresh <= rowsNotWorthWriting(seen_.size()))
            return std::nullopt;
        // Rows seen without their templates (after a match, or outside the filter) are not
        // held: the next scan has them come whole.
        std::int64_t since = transaction_;
        for (const Seen& row : seen_)
            if (!row.stored)
                since = std::min(since, row.version);
        DeskCopyWriter writer(folder_, *owner_, since, {copy_.coverage().namePattern, std::nullopt});
        for (const Seen& row : seen_)
            if (row.stored && !writer.add(stampOf(row), *row.stored))
                return std::nullopt;  // too large: the copy is left as it was
        writer.commit();
    } catch (const std::exception& error) {
        // The desk keeps what it had: the next scan reads from the server what it lacks.
        return std::string(error.what());
    }
    return std::nullopt;
}

}  // namespace ridgemark::database
