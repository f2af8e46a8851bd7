/*
 * Wraps the Firebird C API in objects that release their handles, and runs SQL through descriptor
 * areas (XSQLDA) that point into buffers held here. An Attachment comes first, then a Transaction
 * on it, and run prepares, binds, executes and fetches within that transaction. BLOBs travel
 * separately, with only their ids in the descriptors. Library failures pass through check and
 * become Error, except in destructors, which ignore them. Transactions have to be gone before
 * their attachment is.
 */
#include "Firebird.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace ridgemark::soak::firebird {

namespace {

// Prepare, describe, execute and fetch all have to be given the same dialect, so it is kept in one
// place.
constexpr unsigned short kDialect = 3;

// The status vector's text, every line of it.
std::string textOf(const ISC_STATUS* status)
{
    std::string text;
    char line[1024];
    // fb_interpret moves this cursor on to the next message at each call and returns 0 when none
    // is left, so the loop works on a copy of the pointer.
    const ISC_STATUS* cursor = status;
    while (fb_interpret(line, sizeof line, &cursor) > 0) {
        if (!text.empty())
            text += " / ";
        text += line;
    }
    return text;
}

void check(const ISC_STATUS* status, const std::string& what)
{
    // A vector that starts with 1 and a non-zero code holds an error. A warning alone has 0 in the
    // second place and does not throw.
    if (status[0] == 1 && status[1] != 0)
        throw Error(what + ": " + textOf(status), status[1]);
}

struct FreeSqlda {
    void operator()(XSQLDA* sqlda) const { std::free(sqlda); }
};
using Sqlda = std::unique_ptr<XSQLDA, FreeSqlda>;

Sqlda makeSqlda(short variables)
{
    // XSQLDA ends in an array of variables, so its size depends on the count, and at least one is
    // allocated even for a statement without any. sqln tells the library how much room there is;
    // sqld, which the library fills in, tells how much is needed.
    const short count = variables > 0 ? variables : 1;
    Sqlda sqlda(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(count))));
    if (!sqlda)
        throw std::bad_alloc();
    sqlda->version = SQLDA_VERSION1;
    sqlda->sqln = count;
    return sqlda;
}

class Statement {
public:
    explicit Statement(Attachment& attachment)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_allocate_statement(status, attachment.handle(), &handle_);
        check(status, "allocating a statement");
    }
    ~Statement()
    {
        ISC_STATUS_ARRAY status;
        // DSQL_drop frees the statement itself and closes its cursor, where DSQL_close would only
        // close the cursor. This also runs when run leaves by an exception.
        if (handle_)
            isc_dsql_free_statement(status, &handle_, DSQL_drop);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    isc_stmt_handle* handle() { return &handle_; }

private:
    isc_stmt_handle handle_ = 0;
};

std::string readBlob(Attachment& attachment, Transaction& transaction, ISC_QUAD id)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    isc_open_blob2(status, attachment.handle(), transaction.handle(), &blob, &id, 0, nullptr);
    check(status, "opening a BLOB");
    std::string bytes;
    char segment[32768];
    for (;;) {
        unsigned short got = 0;
        const ISC_STATUS result = isc_get_segment(status, &blob, &got, sizeof segment, segment);
        // isc_segment is not a failure: the segment was longer than the buffer and the rest
        // follows. A segment of 40000 bytes arrives as 32768 and then 7232, both appended.
        // isc_segstr_eof marks the normal end.
        if (result != 0 && result != isc_segment) {
            if (result == isc_segstr_eof)
                break;
            // Closing gets a status vector of its own, so the read error is still in status when
            // check throws it.
            ISC_STATUS_ARRAY closing;
            isc_close_blob(closing, &blob);
            check(status, "reading a BLOB");
        }
        bytes.append(segment, got);
    }
    isc_close_blob(status, &blob);
    check(status, "closing a BLOB");
    return bytes;
}

ISC_QUAD writeBlob(Attachment& attachment, Transaction& transaction, const std::string& bytes)
{
    ISC_STATUS_ARRAY status;
    isc_blob_handle blob = 0;
    ISC_QUAD id{};
    isc_create_blob2(status, attachment.handle(), transaction.handle(), &blob, &id, 0, nullptr);
    check(status, "making a BLOB");
    // A segment's length is an unsigned short, so the bytes go in pieces: 70000 become 32768,
    // 32768 and 4464. Empty input writes no segment and still gives a valid, empty BLOB.
    for (std::size_t offset = 0; offset < bytes.size(); offset += 32768) {
        const auto length = static_cast<unsigned short>(std::min<std::size_t>(32768, bytes.size() - offset));
        isc_put_segment(status, &blob, length, bytes.data() + offset);
        if (status[0] == 1 && status[1]) {
            ISC_STATUS_ARRAY cancelling;
            isc_cancel_blob(cancelling, &blob);
            check(status, "writing a BLOB");
        }
    }
    isc_close_blob(status, &blob);
    check(status, "closing a BLOB");
    return id;
}

// Storage for one variable of an SQLDA, kept until the statement has run.
struct Buffer {
    std::string bytes;
    short indicator = 0;
    ISC_QUAD blob{};
    std::int64_t number = 0;
};

Column columnOf(Attachment& attachment, Transaction& transaction, const XSQLVAR& variable)
{
    // The lowest bit of sqltype says the column may be NULL, and a negative indicator says this
    // value is. The bit is masked off below to leave the bare type.
    if ((variable.sqltype & 1) && variable.sqlind && *variable.sqlind < 0)
        return std::nullopt;
    const char* data = variable.sqldata;
    switch (variable.sqltype & ~1) {
    case SQL_TEXT:
        // CHAR data fills the whole declared length, so its trailing blanks are part of the
        // result.
        return std::string(data, static_cast<std::size_t>(variable.sqllen));
    case SQL_VARYING: {
        // VARCHAR data starts with a two-byte length. It is copied out with memcpy, as are the
        // numbers below, because the buffer is plain bytes with no promised alignment.
        short length = 0;
        std::memcpy(&length, data, sizeof length);
        return std::string(data + sizeof length, static_cast<std::size_t>(length));
    }
    case SQL_SHORT: {
        short value = 0;
        std::memcpy(&value, data, sizeof value);
        return std::to_string(value);
    }
    case SQL_LONG: {
        ISC_LONG value = 0;
        std::memcpy(&value, data, sizeof value);
        return std::to_string(value);
    }
    case SQL_INT64: {
        ISC_INT64 value = 0;
        std::memcpy(&value, data, sizeof value);
        return std::to_string(value);
    }
    case SQL_BLOB: {
        ISC_QUAD id{};
        std::memcpy(&id, data, sizeof id);
        return readBlob(attachment, transaction, id);
    }
    default:
        throw std::runtime_error("a column of a type the soak does not read (" + std::to_string(variable.sqltype) + ")");
    }
}

}  // namespace

bool Error::connectionLost() const
{
    // code_ is the vector's first error code. Further codes appear only in the message text and do
    // not count here.
    switch (code_) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_net_connect_err:
    case isc_lost_db_connection:
    case isc_shutdown:
    case isc_att_shutdown:
    case isc_conn_lost:
    case isc_bad_db_handle:
        return true;
    default:
        return false;
    }
}

// The timeout is in milliseconds, so the library gets up to ten seconds to finish.
void shutDownClient() { fb_shutdown(10000, fb_shutrsn_app_stopped); }

bool Error::lockConflict() const { return code_ == isc_lock_conflict || code_ == isc_deadlock; }

Attachment::Attachment(const std::string& location, const Account& account)
{
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    // After the version byte, each item is its code, one length byte and the value: a user "SOAK"
    // takes six bytes. The single length byte limits a value to 255 bytes.
    const auto add = [&dpb](char item, const std::string& value) {
        dpb += item;
        dpb += static_cast<char>(value.size());
        dpb += value;
    };
    add(isc_dpb_user_name, account.user);
    if (!account.password.empty())
        add(isc_dpb_password, account.password);
    add(isc_dpb_lc_ctype, "WIN1252");
    dpb += static_cast<char>(isc_dpb_connect_timeout);
    dpb += static_cast<char>(4);
    // The number goes in as its four bytes in memory, 0A 00 00 00 on a little-endian machine,
    // which is the order the library reads.
    const std::int32_t seconds = 10;
    dpb.append(reinterpret_cast<const char*>(&seconds), 4);
    ISC_STATUS_ARRAY status;
    isc_attach_database(status, 0, location.c_str(), &handle_, static_cast<short>(dpb.size()), dpb.data());
    check(status, "attaching " + location);
}

Attachment::~Attachment()
{
    ISC_STATUS_ARRAY status;
    if (handle_)
        isc_detach_database(status, &handle_);
}

Transaction::Transaction(Attachment& attachment, Kind kind)
{
    std::string tpb(1, static_cast<char>(isc_tpb_version3));
    switch (kind) {
    case Kind::Reading:
        // rec_version makes a read return the latest committed version of a row, even while
        // another transaction has an uncommitted change to it.
        tpb += {static_cast<char>(isc_tpb_read), static_cast<char>(isc_tpb_read_committed),
                static_cast<char>(isc_tpb_rec_version), static_cast<char>(isc_tpb_nowait)};
        break;
    case Kind::Writing:
        tpb += {static_cast<char>(isc_tpb_write), static_cast<char>(isc_tpb_concurrency),
                static_cast<char>(isc_tpb_wait)};
        break;
    case Kind::ReservingTable: {
        static const std::string table = "TB_BIOMETRICA3";
        // The reservation has a fixed order: lock mode, name length, name, then the protected
        // level, which keeps other transactions from writing to the table. It is taken when the
        // transaction starts, so with nowait a conflict is thrown from this constructor and
        // lockConflict can recognise it.
        tpb += {static_cast<char>(isc_tpb_write), static_cast<char>(isc_tpb_concurrency),
                static_cast<char>(isc_tpb_nowait), static_cast<char>(isc_tpb_lock_write),
                static_cast<char>(table.size())};
        tpb += table;
        tpb += static_cast<char>(isc_tpb_protected);
        break;
    }
    }
    ISC_STATUS_ARRAY status;
    isc_start_transaction(status, &handle_, 1, attachment.handle(), static_cast<unsigned short>(tpb.size()), tpb.data());
    check(status, "starting a transaction");
}

Transaction::~Transaction()
{
    ISC_STATUS_ARRAY status;
    // A successful commit or rollback sets the handle to zero, so nothing is left to do here.
    // After a failed commit the handle remains and the work is rolled back.
    if (handle_)
        isc_rollback_transaction(status, &handle_);
}

void Transaction::commit()
{
    ISC_STATUS_ARRAY status;
    isc_commit_transaction(status, &handle_);
    check(status, "committing");
}

void Transaction::rollback()
{
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    check(status, "rolling back");
}

std::vector<Row> run(Attachment& attachment, Transaction& transaction, const std::string& sql,
                     const std::vector<Parameter>& parameters)
{
    ISC_STATUS_ARRAY status;
    Statement statement(attachment);
    Sqlda output = makeSqlda(16);
    isc_dsql_prepare(status, transaction.handle(), statement.handle(), 0, sql.c_str(), kDialect, output.get());
    check(status, "preparing " + sql);
    // The first area has room for 16 columns. A query with 20 reports sqld 20 while describing
    // only what fits, so a larger area is made and described again.
    if (output->sqld > output->sqln) {
        output = makeSqlda(output->sqld);
        isc_dsql_describe(status, statement.handle(), kDialect, output.get());
        check(status, "describing " + sql);
    }

    Sqlda input = makeSqlda(static_cast<short>(parameters.size()));
    isc_dsql_describe_bind(status, statement.handle(), kDialect, input.get());
    check(status, "describing the parameters of " + sql);
    if (input->sqld != static_cast<short>(parameters.size()))
        throw std::runtime_error(sql + " takes " + std::to_string(input->sqld) + " parameters");
    // Sized once and never resized, because the descriptors keep pointers into these elements
    // until the statement has run.
    std::vector<Buffer> inputs(parameters.size());
    for (std::size_t k = 0; k < parameters.size(); ++k) {
        XSQLVAR& variable = input->sqlvar[k];
        Buffer& buffer = inputs[k];
        variable.sqlind = &buffer.indicator;
        if (const auto* number = std::get_if<std::int64_t>(&parameters[k])) {
            buffer.number = *number;
            // The described type is replaced by the type of the value supplied, and the server
            // converts it. The scale has to be cleared too, or a whole number sent to a NUMERIC
            // column would be read as hundredths, for example. The added 1 makes the library look
            // at the indicator, which stays 0 for not NULL.
            variable.sqltype = SQL_INT64 | 1;
            variable.sqlscale = 0;
            variable.sqllen = sizeof buffer.number;
            variable.sqldata = reinterpret_cast<char*>(&buffer.number);
        } else if (const auto* text = std::get_if<std::string>(&parameters[k])) {
            buffer.bytes = *text;
            variable.sqltype = SQL_TEXT | 1;
            variable.sqllen = static_cast<short>(buffer.bytes.size());
            variable.sqldata = buffer.bytes.data();
        } else {
            // The BLOB is written before the statement runs and in the same transaction, since its
            // id is only temporary until a row stores it.
            buffer.blob = writeBlob(attachment, transaction, std::get<Blob>(parameters[k]).bytes);
            variable.sqltype = SQL_BLOB | 1;
            variable.sqllen = sizeof buffer.blob;
            variable.sqldata = reinterpret_cast<char*>(&buffer.blob);
        }
    }

    std::vector<Buffer> outputs(static_cast<std::size_t>(output->sqld));
    for (short k = 0; k < output->sqld; ++k) {
        XSQLVAR& variable = output->sqlvar[k];
        Buffer& buffer = outputs[static_cast<std::size_t>(k)];
        // sqllen leaves out the length prefix of a VARCHAR, so a column of 20 bytes needs a buffer
        // of 22.
        const std::size_t size = (variable.sqltype & ~1) == SQL_VARYING ? variable.sqllen + sizeof(short)
                                                                         : static_cast<std::size_t>(variable.sqllen);
        buffer.bytes.assign(size, '\0');
        variable.sqldata = buffer.bytes.data();
        variable.sqlind = &buffer.indicator;
    }

    const bool givesRows = output->sqld > 0;
    isc_dsql_execute2(status, transaction.handle(), statement.handle(), kDialect,
                      parameters.empty() ? nullptr : input.get(), nullptr);
    check(status, "running " + sql);
    std::vector<Row> rows;
    if (!givesRows)
        return rows;
    for (;;) {
        const ISC_STATUS fetched = isc_dsql_fetch(status, statement.handle(), kDialect, output.get());
        // 100 is the fetch result for no more rows, not an error, so it is tested before check.
        if (fetched == 100)
            break;
        check(status, "reading the rows of " + sql);
        Row row;
        // Each fetch overwrites the same buffers, so the values are copied out before the next
        // one.
        for (short k = 0; k < output->sqld; ++k)
            row.push_back(columnOf(attachment, transaction, output->sqlvar[k]));
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace ridgemark::soak::firebird
