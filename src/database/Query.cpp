/*
 * Runs one SQL statement with named parameters through the Firebird C API and hands out its rows
 * as bytes or text. Setting the statement turns names into positions; opening or executing it then
 * starts an automatic transaction where needed, prepares, binds the parameters and runs it. A
 * select with text BLOBs may be prepared again as a derived table that carries short texts in the
 * row, so main_ can be a rewritten statement while columns_ still describes the columns of the
 * original. Fetching overwrites the one row buffer, and converted values or BLOB texts are kept
 * per column under the row's number. Prepared statements belong to one attachment and are made
 * anew when its number changes.
 */
#include "database/Query.h"

#include "database/Connection.h"
#include "database/Status.h"
#include "database/Transaction.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>

namespace ridgemark::database {

namespace {

// The longest text a VARCHAR parameter or cast can hold, in bytes.
constexpr std::size_t kLongestVarchar = 32765;
// Bytes written to or read from a BLOB per call.
constexpr unsigned short kBlobSegment = 32768;

// The lowest bit of sqltype says only that the variable may be NULL, so it is masked off before a
// comparison: 449, a nullable VARCHAR, gives 448, which is SQL_VARYING.
short baseType(const XSQLVAR& var) { return static_cast<short>(var.sqltype & ~1); }

// Room for one value of the variable's type in a row buffer.
std::size_t valueSize(const XSQLVAR& var)
{
    switch (baseType(var)) {
    case SQL_VARYING:
        // sqllen counts only the characters' bytes, and the value begins with a length of two
        // bytes: a VARCHAR of 10 bytes takes 12.
        return static_cast<std::size_t>(var.sqllen) + 2;
    case SQL_TEXT:
        return static_cast<std::size_t>(var.sqllen);
    default:
        // At least eight bytes, because bind may put a 64-bit integer or a BLOB id where the
        // statement described something smaller, such as a SMALLINT of two bytes.
        return std::max<std::size_t>(static_cast<std::size_t>(var.sqllen), 8);
    }
}

// Reads the value in the width of its type and leaves sqlscale to the caller. The NULL indicator
// is not looked at, so the caller must know that a value is there.
std::int64_t integerValue(const XSQLVAR& var)
{
    switch (baseType(var)) {
    case SQL_SHORT: {
        std::int16_t value;
        std::memcpy(&value, var.sqldata, sizeof value);
        return value;
    }
    case SQL_LONG: {
        std::int32_t value;
        std::memcpy(&value, var.sqldata, sizeof value);
        return value;
    }
    case SQL_INT64: {
        std::int64_t value;
        std::memcpy(&value, var.sqldata, sizeof value);
        return value;
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double value;
        std::memcpy(&value, var.sqldata, sizeof value);
        // llround takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        return static_cast<std::int64_t>(std::llround(value));
    }
    default:
        throw DatabaseError("a count came back as a value that is not a number");
    }
}

// Puts the point among the digits instead of dividing, so no digit is lost to floating point. With
// scale -2, 1234 gives 12.34, and 5 is first padded to 005 and gives 0.05; with scale 2, 5 gives
// 500.
std::string scaledIntegerText(std::int64_t value, short scale)
{
    // Negated as an unsigned number, because the magnitude of the smallest 64-bit integer does not
    // fit a signed one.
    std::string digits = std::to_string(value < 0 ? -static_cast<unsigned long long>(value)
                                                  : static_cast<unsigned long long>(value));
    if (scale < 0) {
        const auto decimals = static_cast<std::size_t>(-scale);
        if (digits.size() <= decimals)
            digits.insert(0, decimals + 1 - digits.size(), '0');
        digits.insert(digits.size() - decimals, 1, '.');
    } else if (scale > 0) {
        digits.append(static_cast<std::size_t>(scale), '0');
    }
    return value < 0 ? "-" + digits : digits;
}

// Without a precision, to_chars writes the shortest text that reads back as the same double, with
// a point whatever the locale is. The longest such text is far below 64 characters, so the result
// code needs no look.
std::string doubleText(double value)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// std::tm counts years from 1900 and months from 0: tm_year 124, tm_mon 0 and tm_mday 5 give
// 2024-01-05.
std::string dateText(const std::tm& time)
{
    return std::to_string(time.tm_year + 1900) + "-" + twoDigits(time.tm_mon + 1) + "-" + twoDigits(time.tm_mday);
}

// std::tm has no part smaller than a second, so fractions of a stored time do not appear in the
// text.
std::string timeText(const std::tm& time)
{
    return twoDigits(time.tm_hour) + ":" + twoDigits(time.tm_min) + ":" + twoDigits(time.tm_sec);
}

// A number, date or time of a row as text, as Field::asText says; nothing for another type.
std::optional<std::string> valueText(const XSQLVAR& var, const ClientLibrary& client)
{
    switch (baseType(var)) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        return scaledIntegerText(integerValue(var), var.sqlscale);
    case SQL_FLOAT: {
        float value;
        std::memcpy(&value, var.sqldata, sizeof value);
        return doubleText(value);
    }
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
        double value;
        std::memcpy(&value, var.sqldata, sizeof value);
        return doubleText(value);
    }
    case SQL_TIMESTAMP: {
        std::tm time{};
        client.decode_timestamp(reinterpret_cast<const ISC_TIMESTAMP*>(var.sqldata), &time);
        return dateText(time) + " " + timeText(time);
    }
    case SQL_TYPE_DATE: {
        std::tm time{};
        client.decode_sql_date(reinterpret_cast<const ISC_DATE*>(var.sqldata), &time);
        return dateText(time);
    }
    case SQL_TYPE_TIME: {
        std::tm time{};
        client.decode_sql_time(reinterpret_cast<const ISC_TIME*>(var.sqldata), &time);
        return timeText(time);
    }
    case SQL_BOOLEAN:
        return std::string(var.sqldata[0] ? "True" : "False");
    // columnBytes deals with texts and BLOBs before it asks here, so for that caller nothing means
    // a type that it must report as unreadable.
    default:
        return std::nullopt;
    }
}

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Prefers the alias to the column's own name. Both are taken by their stated lengths, not up to a
// zero byte, and a negative length counts as an empty name.
std::string columnName(const XSQLVAR& var)
{
    if (var.aliasname_length > 0)
        return std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
    return std::string(var.sqlname, static_cast<std::size_t>(std::max<short>(var.sqlname_length, 0)));
}

// One item of a statement's order as a position among the named columns ("2 DESC"), or
// nothing when it is not simply a column of the result, by name or position, with at most a
// direction and a place for NULLs.
std::optional<std::string> positionalItem(std::string_view item, const std::vector<std::string>& columns)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    // Splits at blanks: NAME, two spaces and DESC give two words, because the empty stretch
    // between the spaces is skipped. After the last word find_first_of returns npos, which min
    // turns into the end of the item.
    while (at < item.size()) {
        const auto end = std::min(item.find_first_of(" \t\r\n", at), item.size());
        if (end > at)
            words.emplace_back(item.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty())
        return std::nullopt;
    // A word outside this list, as in A + B or in a COLLATE clause, means that the item is more
    // than a column with a direction.
    for (std::size_t index = 1; index < words.size(); ++index) {
        const std::string word = upperName(words[index]);
        if (word != "ASC" && word != "ASCENDING" && word != "DESC" && word != "DESCENDING" && word != "NULLS"
            && word != "FIRST" && word != "LAST")
            return std::nullopt;
    }
    std::string column = words.front();
    std::string rest;
    for (std::size_t index = 1; index < words.size(); ++index)
        rest += " " + words[index];
    // A position is kept as written if the result has that column: of three columns, 3 DESC stays
    // and 4 is refused.
    if (std::all_of(column.begin(), column.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const auto position = std::stoul(column);
        return position >= 1 && position <= columns.size() ? std::optional(column + rest) : std::nullopt;
    }
    // The qualifier names a table inside the statement, which is unknown outside the derived
    // table, so T.NAME is looked up as NAME.
    if (const auto dot = column.rfind('.'); dot != std::string::npos)
        column.erase(0, dot + 1);
    // With the columns ID and NAME, NAME DESC becomes 2 DESC. Positions count from 1, the index
    // from 0.
    for (std::size_t index = 0; index < columns.size(); ++index)
        if (sameName(columns[index], column))
            return std::to_string(index + 1) + rest;
    return std::nullopt;
}

// The statement's own order restated over the columns of a table derived from it
// (" ORDER BY 1, 2 DESC"); "" when it has none, nothing when it cannot be restated.
std::optional<std::string> orderOfDerivedTable(const std::vector<std::string>& items,
                                               const std::vector<std::string>& columns)
{
    // One item that cannot be restated gives up the whole order, since part of an order would
    // bring the rows in another sequence. An empty list yields an empty text, which the caller
    // must tell apart from nothing.
    std::string order;
    for (const std::string& item : items) {
        const auto positional = positionalItem(item, columns);
        if (!positional)
            return std::nullopt;
        order += (order.empty() ? " ORDER BY " : ", ") + *positional;
    }
    return order;
}

// The smallest VARCHAR length from 256 up, doubling, that holds length bytes.
std::size_t roomyLength(std::size_t length, std::size_t longest)
{
    // 300 gives 512, and with a longest of 8191, 5000 gives 8191 rather than 8192. The coarse
    // steps let texts of similar length share one prepared statement, because prepare starts over
    // whenever the text of a cast changes.
    std::size_t room = 256;
    while (room < length)
        room *= 2;
    return std::min(room, longest);
}

// The select item of a wrapped column: the column itself, or, for a query that reads texts as
// stored bytes, its text as octets. A VARCHAR gets room for its longest characters. A text
// BLOB would go out in the connection's character set, copied into a new BLOB at every fetch
// and refused for a character that set lacks; as binary it is the BLOB stored. It goes out
// for every row, even where its text travels inline: the cast copies nothing, and costs less
// than asking for the text's length once more, which opens the BLOB again.
std::string storedBytesItem(const XSQLVAR& var, const std::string& value, bool asStoredBytes)
{
    if (!asStoredBytes)
        return value;
    if (baseType(var) == SQL_VARYING) {
        constexpr std::size_t kLongestCharacter = 4;
        // A described length of 100 gives 400, and one of 10000 is capped at 32765.
        const std::size_t room = std::min(static_cast<std::size_t>(var.sqllen) * kLongestCharacter, kLongestVarchar);
        return "CAST(" + value + " AS VARCHAR(" + std::to_string(room) + ") CHARACTER SET OCTETS)";
    }
    if (baseType(var) == SQL_BLOB && var.sqlsubtype == isc_blob_text)
        return "CAST(" + value + " AS BLOB SUB_TYPE BINARY)";
    // Types other than VARCHAR and text BLOB, CHAR among them, go out as they are.
    return value;
}

// Builds the parameter block for opening or creating a BLOB: a version byte, then for a text four
// items, each a tag, the length 1 and a value of one byte. Type 1 on both sides marks source and
// target as text, and the two character sets tell the engine what to convert. A binary BLOB needs
// the version byte alone.
std::string blobParameters(bool text, short sourceCharacterSet, short targetCharacterSet)
{
    std::string bpb{static_cast<char>(isc_bpb_version1)};
    if (!text)
        return bpb;
    for (const char tag : {isc_bpb_source_type, isc_bpb_target_type})
        bpb += {tag, 1, 1};
    bpb += {isc_bpb_source_interp, 1, static_cast<char>(sourceCharacterSet)};
    bpb += {isc_bpb_target_interp, 1, static_cast<char>(targetCharacterSet)};
    return bpb;
}

}  // namespace

// ---------------------------------------------------------------- Param

void Param::setNull()
{
    // NULL is a value that was set: bind refuses a parameter that is still Unset but sends this
    // one.
    kind_ = Kind::Null;
    bytes_.clear();
}

void Param::setInteger(std::int64_t value)
{
    kind_ = Kind::Integer;
    integer_ = value;
    bytes_.clear();
}

// Converted here once, so the lengths that widening and binding compare later are those of the
// bytes really sent.
void Param::setText(std::string_view utf8) { setAnsiText(codePage_->toAnsi(utf8)); }

void Param::setAnsiText(std::string_view ansi)
{
    kind_ = Kind::Text;
    bytes_.assign(ansi);
}

// Unlike setText, this sends a BLOB whatever the text's length is.
void Param::setTextBlob(std::string_view utf8) { setAnsiTextBlob(codePage_->toAnsi(utf8)); }

void Param::setAnsiTextBlob(std::string_view ansi)
{
    kind_ = Kind::TextBlob;
    bytes_.assign(ansi);
}

void Param::setBlob(std::string_view bytes)
{
    kind_ = Kind::Blob;
    bytes_.assign(bytes);
}

// The file is read into a local string first, so one that cannot be opened or read leaves the
// parameter's old value in place. An empty file gives an empty BLOB, not NULL.
void Param::loadBlobFromFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw platform::InOutError("cannot open " + file.string());
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw platform::InOutError("cannot read " + file.string());
    kind_ = Kind::Blob;
    bytes_ = std::move(bytes);
}

// ---------------------------------------------------------------- statements

namespace {

// An XSQLDA with room for a number of variables, and the storage their values live in.
class Descriptor {
public:
    // Room for one variable from the start, so that a describe call always has a descriptor in
    // which to report, through sqld, how many variables it needs.
    Descriptor() { resize(1); }

    XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.get()); }
    const XSQLDA* get() const { return reinterpret_cast<const XSQLDA*>(storage_.get()); }
    XSQLVAR& var(std::size_t index) { return get()->sqlvar[index]; }
    const XSQLVAR& var(std::size_t index) const { return get()->sqlvar[index]; }
    std::size_t count() const { return static_cast<std::size_t>(get()->sqld); }
    // sqln is the room given here, sqld the number the client reports. When sqld is larger, the
    // variables are not fully described until the descriptor has been resized and described again.
    bool roomFor(std::size_t count) const { return static_cast<std::size_t>(get()->sqln) >= count; }

    void resize(std::size_t count)
    {
        const std::size_t bytes = XSQLDA_LENGTH(std::max<std::size_t>(count, 1));
        // Allocated in units of max_align_t, rounded up, so that the XSQLDA laid over it is
        // aligned: 100 bytes in units of 16 take 7 units. The old description is lost, so a
        // describe call must follow before the variables are used.
        storage_ = std::make_unique<std::max_align_t[]>((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
        std::memset(storage_.get(), 0, bytes);
        get()->version = SQLDA_VERSION1;
        get()->sqln = static_cast<ISC_SHORT>(std::max<std::size_t>(count, 1));
    }

    // Gives every variable room for a value of its type and an indicator.
    void allocateValues(std::size_t extraPerValue = 0)
    {
        // All values lie in one block, each at a multiple of eight: a VARCHAR of 10 bytes needs
        // 12, with 2 extra 14, and takes 16. The offsets are collected first, because pointers can
        // be taken only once the block has its final size.
        std::vector<std::size_t> offsets;
        std::size_t total = 0;
        for (std::size_t index = 0; index < count(); ++index) {
            offsets.push_back(total);
            total += (valueSize(var(index)) + extraPerValue + 7) / 8 * 8;
        }
        // Both vectors get their full size before a pointer into them is stored, and those
        // pointers hold until the next call of this method. The eight bytes more keep the block
        // from being empty for a statement without variables.
        values_.assign(total + 8, std::byte{0});
        indicators_.assign(count(), 0);
        slots_.clear();
        for (std::size_t index = 0; index < count(); ++index) {
            slots_.push_back(reinterpret_cast<char*>(values_.data() + offsets[index]));
            var(index).sqldata = slots_.back();
            var(index).sqlind = &indicators_[index];
        }
    }

    // The storage of a variable's value (binding may point the variable elsewhere).
    char* slot(std::size_t index) const { return slots_[index]; }

private:
    std::unique_ptr<std::max_align_t[]> storage_;
    std::vector<std::byte> values_;
    std::vector<short> indicators_;
    std::vector<char*> slots_;
};

}  // namespace

// What describe said of an input variable, before binding changed it.
struct Query::InputShape {
    // Kept without the nullable bit; bind adds it again when it writes a type into the variable.
    short type;
    short length;
    short subtype;
    short scale;
};

// One prepared statement with the buffers it is run with. Each fetch writes over the same output
// values, and after binding the input may point into the Param objects, which must then stay
// unchanged until the call has returned.
struct Query::Statement {
    explicit Statement(std::shared_ptr<const ClientLibrary> client) : handle(std::move(client)) {}

    StatementHandle handle;
    Descriptor input;
    Descriptor output;
    std::vector<InputShape> inputShapes;
    // An isc_info_sql_stmt_ number, or 0 when the server's answer held none.
    int type = 0;
    // The BLOBs written for this execution's parameters, kept until it ran.
    std::vector<ISC_QUAD> blobIds;
};

// A column of the statement as it was written. Both indexes are places in the output descriptor,
// where the inline texts follow after all the columns: with three columns, of which the second is
// a text BLOB, that one has var 1 and inlineVar 3.
struct Query::Column {
    std::string name;
    std::size_t var = 0;          // the value (or the BLOB's id)
    long inlineVar = -1;          // a text BLOB's text as VARCHAR, NULL when too long
    std::string text;             // the value as text when it is not in the row buffer as such
    std::uint64_t textRow = 0;    // the row text belongs to (0 = none)
};

// ---------------------------------------------------------------- Query

Query::Query(std::string name, Connection& connection)
    : DatabaseObject(std::move(name)), connection_(&connection), inlineTextLimit_(Query::kDefaultInlineTextLimit)
{
    // Undone by detach in the destructor, unless forgetConnection has cleared the pointer before.
    connection.attach(*this);
}

Query::~Query()
{
    releaseStatements();
    if (connection_)
        connection_->detach(*this);
}

Connection& Query::connection() const
{
    if (!connection_)
        throw DatabaseError("the query " + name() + " has no connection");
    return *connection_;
}

void Query::forgetConnection()
{
    // The statements go first, because endCursor reaches the client library through connection_.
    // Afterwards connection() throws for any use that needs one.
    releaseStatements();
    connection_ = nullptr;
}

void Query::setSql(std::string statement)
{
    // The old statement is closed and released before the new one is looked at. If the new one
    // cannot be parsed, sql_ and the parameters are still the old ones, merely no longer prepared.
    close();
    releaseStatements();
    PositionalStatement positional;
    try {
        positional = toPositional(statement);
    } catch (DatabaseError& error) {
        connection().fail(this, std::move(error));
    }
    // Parameters keep their values across a new statement that names them again.
    std::vector<std::unique_ptr<Param>> params;
    // One Param per name, however often the name occurs: a statement with A, B and A again has two
    // parameters and three placeholders, and placeholderParams_ then points to A, B, A.
    for (const std::string& parameterName : positional.names) {
        if (std::any_of(params.begin(), params.end(), [&](const auto& p) { return p->name() == parameterName; }))
            continue;
        // Moving a Param out leaves a null pointer in params_, hence the test for p. The object
        // itself stays where it is, so a reference taken from paramByName remains good; parameters
        // that the new statement no longer names are destroyed when params_ is replaced.
        auto kept = std::find_if(params_.begin(), params_.end(), [&](const auto& p) { return p && p->name() == parameterName; });
        params.push_back(kept != params_.end() ? std::move(*kept)
                                               : std::make_unique<Param>(parameterName, connection().codePage()));
    }
    params_ = std::move(params);
    placeholderParams_.clear();
    for (const std::string& parameterName : positional.names)
        placeholderParams_.push_back(&paramByName(parameterName));
    positional_ = std::move(positional);
    sql_ = std::move(statement);
    // An empty entry stands for a placeholder without a cast. Casts found for the old statement
    // say nothing about the new one's places.
    preparedWidening_.assign(positional_.names.size(), std::string());
}

Param& Query::paramByName(std::string_view name)
{
    for (const auto& param : params_)
        if (sameName(param->name(), name))
            return *param;
    connection().fail(this, DatabaseError("the statement of " + this->name() + " has no parameter " + std::string(name)));
}

void Query::setInlineTextLimit(std::size_t bytes)
{
    // The limit is written into the SQL of the derived table, so a change needs a new preparation.
    // 0 turns inline texts off, and a larger value than a VARCHAR can hold counts as 32765.
    close();
    releaseStatements();
    inlineTextLimit_ = std::min(bytes, kLongestVarchar);
}

void Query::setTextAsStoredBytes(bool asStored)
{
    // The setting decides the casts in the derived table and how readBlob opens a BLOB, so an open
    // result is given up rather than read half one way and half the other.
    close();
    releaseStatements();
    textAsStoredBytes_ = asStored;
}

// ---- preparing

namespace {

// Asks the server what kind of statement this is. The answer is the item's byte, a length of two
// bytes and the number, low byte first: length 04 00 and then 01 00 00 00 means type 1. The loop
// therefore runs from the last byte to the first.
int statementType(const ClientLibrary& client, FB_API_HANDLE* statement)
{
    const char items[] = {isc_info_sql_stmt_type};
    char answer[16];
    Status status;
    if (client.dsql_sql_info(status.get(), statement, sizeof items, items, sizeof answer, answer) != 0)
        throw status.error(client);
    if (answer[0] != isc_info_sql_stmt_type)
        return 0;
    const int length = static_cast<unsigned char>(answer[1]) | (static_cast<unsigned char>(answer[2]) << 8);
    int type = 0;
    for (int index = length - 1; index >= 0; --index)
        type = (type << 8) | static_cast<unsigned char>(answer[3 + index]);
    return type;
}

// The engine's plan of a prepared statement, as isql shows it ("PLAN JOIN (...)").
std::string statementPlan(const ClientLibrary& client, FB_API_HANDLE* statement)
{
    const char items[] = {isc_info_sql_get_plan};
    std::vector<char> answer(16384);
    Status status;
    if (client.dsql_sql_info(status.get(), statement, sizeof items, items, static_cast<short>(answer.size()),
                             answer.data())
        != 0)
        throw status.error(client);
    if (answer[0] != isc_info_sql_get_plan)
        return {};
    const std::size_t length = static_cast<unsigned char>(answer[1]) | (static_cast<unsigned char>(answer[2]) << 8);
    // The stated length is bounded by what the buffer can hold behind the three bytes of item and
    // length. Line breaks and blanks before the plan are cut off below.
    std::string plan(answer.data() + 3, std::min(length, answer.size() - 3));
    const auto start = plan.find_first_not_of(" \r\n");
    return start == std::string::npos ? std::string() : plan.substr(start);
}

// Allocates, prepares and describes a statement and returns it only when complete: on an error the
// exception destroys the Statement, whose handle drops what was allocated. The prepare call
// describes the outputs itself, while the inputs need a call of their own.
std::unique_ptr<Query::Statement> prepareStatement(Connection& connection, FB_API_HANDLE* transaction,
                                                   const std::string& text)
{
    const ClientLibrary& client = connection.client();
    auto statement = std::make_unique<Query::Statement>(connection.clientPointer());
    Status status;
    if (client.dsql_allocate_statement(status.get(), connection.attachment(), statement->handle.out()) != 0)
        throw status.error(client);
    // Room for eight columns spares most short selects a second describe call. With twelve columns
    // sqld comes back as 12, so the descriptor is enlarged and the statement described again.
    statement->output.resize(8);
    if (client.dsql_prepare(status.get(), transaction, statement->handle.address(), 0, text.c_str(),
                            connection.dialect(), statement->output.get())
        != 0)
        throw status.error(client);
    const auto outputs = static_cast<std::size_t>(statement->output.get()->sqld);
    if (!statement->output.roomFor(outputs)) {
        statement->output.resize(outputs);
        if (client.dsql_describe(status.get(), statement->handle.address(), SQLDA_VERSION1, statement->output.get()) != 0)
            throw status.error(client);
    }
    statement->output.allocateValues();

    if (client.dsql_describe_bind(status.get(), statement->handle.address(), SQLDA_VERSION1, statement->input.get()) != 0)
        throw status.error(client);
    const auto inputs = static_cast<std::size_t>(statement->input.get()->sqld);
    if (!statement->input.roomFor(inputs)) {
        statement->input.resize(inputs);
        if (client.dsql_describe_bind(status.get(), statement->handle.address(), SQLDA_VERSION1, statement->input.get()) != 0)
            throw status.error(client);
    }
    for (std::size_t index = 0; index < inputs; ++index) {
        const XSQLVAR& var = statement->input.var(index);
        statement->inputShapes.push_back({baseType(var), var.sqllen, var.sqlsubtype, var.sqlscale});
    }
    // Room for a number, a BLOB id, or a NULL of the described type.
    statement->input.allocateValues(2);
    statement->type = statementType(client, statement->handle.address());
    return statement;
}

}  // namespace

std::vector<std::string> Query::wideningNeeded() const
{
    // Starts from the casts in force, because main_ was described with them. A text that fits
    // keeps the cast its place already has, so going back to a shorter text causes no new
    // preparation.
    std::vector<std::string> widening = preparedWidening_;
    widening.resize(positional_.names.size());
    // A VARCHAR's length is in characters, and UTF8 reserves four bytes for each, which leaves
    // 32765 / 4 = 8191.
    const std::size_t longest = connection().characterSet() == "UTF8" ? kLongestVarchar / 4 : kLongestVarchar;
    for (std::size_t index = 0; index < placeholderParams_.size() && index < main_->inputShapes.size(); ++index) {
        const Param& param = *placeholderParams_[index];
        const InputShape& shape = main_->inputShapes[index];
        // Only a text at a place where the statement expects a text can be too long for it in this
        // sense; other values are converted by the server.
        if (param.kind() != Param::Kind::Text || (shape.type != SQL_TEXT && shape.type != SQL_VARYING))
            continue;
        // A text that fits needs nothing, and for one beyond the longest VARCHAR no cast would be
        // long enough.
        if (param.bytes().size() <= static_cast<std::size_t>(shape.length) || param.bytes().size() > longest)
            continue;
        // A text longer than the column it is compared with (a long LIKE pattern) would be
        // cut with a truncation error; bound as a VARCHAR long enough it just works.
        widening[index] = "CAST(? AS VARCHAR(" + std::to_string(roomyLength(param.bytes().size(), longest))
                          + ") CHARACTER SET " + connection().characterSet() + ")";
    }
    return widening;
}

void Query::prepare()
{
    if (sql_.empty())
        throw DatabaseError("the query " + name() + " has no statement");
    // A statement must exist before wideningNeeded can compare the texts with its described
    // lengths. So a text of 300 bytes for a column of 40 is prepared twice the first time: plain,
    // then with a cast to VARCHAR(512). The next run with the same text prepares nothing.
    if (!main_ || preparedAttachment_ != connection().attachmentNumber())
        prepareStatements(preparedWidening_);
    const std::vector<std::string> widening = wideningNeeded();
    if (widening != preparedWidening_)
        prepareStatements(widening);
}

void Query::prepareStatements(const std::vector<std::string>& widening)
{
    // This also sets preparedAttachment_ to 0; it gets its new value only in the last step, when
    // everything that belongs to the attachment is in place.
    releaseStatements();
    Connection& connection = this->connection();
    FB_API_HANDLE* transaction = connection.transaction().handle();
    const std::string inner = replacePlaceholders(positional_, widening);
    // The statement is prepared as written even if a derived table is to replace it, because only
    // its description gives the names and types from which that table is built.
    main_ = prepareStatement(connection, transaction, inner);
    isSelect_ = main_->type == isc_info_sql_stmt_select || main_->type == isc_info_sql_stmt_select_for_upd;
    columns_.clear();
    preparedInline_ = false;
    slowerForm_.reset();
    if (isSelect_) {
        for (std::size_t index = 0; index < main_->output.count(); ++index)
            columns_.push_back(Column{columnName(main_->output.var(index)), index});
        // A derived table keeps no order of its own: the statement's order moves outside it,
        // where it holds (and where the engine walks an index for it rather than sorting the
        // wrapped rows).
        const OrderedStatement ordered = splitOrder(inner);
        std::vector<std::string> columnNames;
        for (const Column& column : columns_)
            columnNames.push_back(column.name);
        const std::optional<std::string> outerOrder = orderOfDerivedTable(ordered.orderItems, columnNames);
        // Without an order that can be restated, the whole statement is kept, order included. Then
        // no derived table is tried, but the rows are still counted over that text.
        const std::string unordered = outerOrder ? std::string(ordered.body) : inner;
        if (wantsDerivedTable()) {
            if (outerOrder)
                prepareDerivedTable(unordered, *outerOrder);
            else
                slowerForm_ = "its order (" + joined(ordered.orderItems) + ") names no column of its result, so its "
                              "texts are read one by one";
        }
        prepareCount(unordered);
    }
    // Fields found before keep working for the columns of the same name.
    for (const auto& field : fields_) {
        // A field whose name the new statement lacks stays without a column. The Field object is
        // kept, so references that callers hold remain valid and work again once a later statement
        // has the name.
        field->column_ = kNoColumn;
        for (std::size_t index = 0; index < columns_.size(); ++index)
            if (sameName(columns_[index].name, field->name()))
                field->column_ = index;
    }
    preparedWidening_ = widening;
    preparedAttachment_ = connection.attachmentNumber();
}

bool Query::wantsDerivedTable() const
{
    // Wrapping pays for text BLOBs that may travel in the row, and is needed when stored bytes are
    // wanted of a text BLOB or a VARCHAR. A select of numbers, dates and CHARs alone runs as
    // written.
    bool textBlobs = false;
    bool varchars = false;
    for (const Column& column : columns_) {
        const XSQLVAR& var = main_->output.var(column.var);
        textBlobs = textBlobs || (baseType(var) == SQL_BLOB && var.sqlsubtype == isc_blob_text);
        varchars = varchars || baseType(var) == SQL_VARYING;
    }
    return (textBlobs && inlineTextLimit_ > 0) || (textAsStoredBytes_ && (textBlobs || varchars));
}

void Query::prepareDerivedTable(const std::string& unordered, const std::string& outerOrder)
{
    // Each text BLOB's text travels in the row as a VARCHAR: one round trip per packet of rows
    // instead of several per row. The derived table keeps the statement's own order, columns
    // and parameters.
    Connection& connection = this->connection();
    const std::string limit = std::to_string(inlineTextLimit_);
    const std::string characterSet = textAsStoredBytes_ ? "OCTETS" : connection.characterSet();
    // For the columns ID and NOTE, a text BLOB, with a limit of 1000, the list becomes
    // RM_ROW.RM_C1, RM_ROW.RM_C2 and then a CASE that gives RM_C2 as VARCHAR(1000) where it has at
    // most 1000 bytes.
    std::string select = "SELECT ";
    std::string names;
    std::vector<std::size_t> textBlobs;
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        const XSQLVAR& var = main_->output.var(index);
        // Numbered names are distinct even where two columns of the statement share a name or one
        // has none, which a derived table would not accept.
        const std::string column = "RM_C" + std::to_string(index + 1);
        names += (index ? ", " : "") + column;
        select += (index ? ", " : "") + storedBytesItem(var, "RM_ROW." + column, textAsStoredBytes_);
        if (baseType(var) == SQL_BLOB && var.sqlsubtype == isc_blob_text && inlineTextLimit_ > 0)
            textBlobs.push_back(index);
    }
    // A second pass puts the inline texts behind all the columns, so that the positions in the
    // outer order and each column's var stay as they are.
    for (const std::size_t index : textBlobs) {
        // A cast of the whole BLOB makes no temporary BLOB (SUBSTRING would make one per row,
        // held to the transaction's end). A text of more bytes than the limit comes back as
        // NULL here and is read from its BLOB; the byte length is known without reading the
        // text, and no text has more characters than bytes.
        const std::string column = "RM_ROW.RM_C" + std::to_string(index + 1);
        select += ", CASE WHEN OCTET_LENGTH(" + column + ") <= " + limit + " THEN CAST(" + column + " AS VARCHAR("
                  + limit + ") CHARACTER SET " + characterSet + ") END";
    }
    select += " FROM (" + unordered + ") RM_ROW (" + names + ")" + outerOrder;
    try {
        // main_ is replaced only when the new statement is complete. If preparing it throws, the
        // statement as written, with its own order, remains in use.
        main_ = prepareStatement(connection, connection.transaction().handle(), select);
    } catch (const DatabaseError& error) {
        // Its BLOBs are read one by one, and its texts come in the connection's character set.
        slowerForm_ = "a derived table cannot hold it (" + error.message() + "), so its texts are read one by one";
        return;
    }
    // Follows the select list: with five columns, of which the second and fourth are text BLOBs,
    // their inlineVar becomes 5 and 6.
    long extra = static_cast<long>(columns_.size());
    for (const std::size_t index : textBlobs)
        columns_[index].inlineVar = extra++;
    preparedInline_ = !textBlobs.empty();
}

void Query::prepareCount(const std::string& unordered)
{
    // Counted without the order, which cannot change the count and would make the engine walk
    // the rows in order to count them.
    Connection& connection = this->connection();
    try {
        // The placeholders inside keep their number and sequence, so bind can fill this statement
        // from the same placeholderParams_ as main_.
        count_ = prepareStatement(connection, connection.transaction().handle(),
                                  "SELECT COUNT(*) FROM (" + unordered + ") RM_COUNTED");
    } catch (const DatabaseError& error) {
        count_.reset();  // counted by reading the rows once instead
        // Noted only if a count is wanted; otherwise the missing statement changes nothing for the
        // caller. countRows sees the empty count_ and reads the rows instead.
        if (countsRows_)
            slowerForm_ = "its rows cannot be counted by the engine (" + error.message() + "), so they are read twice";
    }
}

void Query::releaseStatements()
{
    // The cursor is closed while main_ still holds its handle; only then are the handles dropped.
    endCursor();
    count_.reset();
    main_.reset();
    preparedAttachment_ = 0;
}

std::string Query::plan()
{
    if (!main_)
        throw DatabaseError("the query " + name() + " is not prepared");
    // Taken from main_, so for a wrapped select this is the plan of the derived table, not of the
    // statement as the caller wrote it.
    return statementPlan(connection().client(), main_->handle.address());
}

// ---- binding

void Query::bind(Statement& statement)
{
    // Binding is done anew for each execution, since the variables take their type from the value
    // at hand and may point into a Param whose bytes have changed since.
    statement.blobIds.assign(statement.input.count(), ISC_QUAD{});
    for (std::size_t index = 0; index < statement.input.count(); ++index) {
        XSQLVAR& var = statement.input.var(index);
        const InputShape& shape = statement.inputShapes[index];
        const Param& param = *placeholderParams_.at(index);
        // An earlier text may have left sqldata pointing at a parameter's bytes. Integers and BLOB
        // ids are written through this pointer, and an empty text leaves it here with length 0, so
        // it must first be the variable's own slot again.
        var.sqldata = statement.input.slot(index);
        *var.sqlind = 0;
        // An integer is sent as a whole number and the server scales it: 5 for a NUMERIC(9,2) is
        // stored as 5.00, whereas the described scale of -2 would make it 0.05.
        var.sqlscale = 0;
        switch (param.kind()) {
        case Param::Kind::Unset:
            throw DatabaseError("the parameter " + param.name() + " of " + name() + " has no value");
        case Param::Kind::Null:
            // A NULL of the type the statement expects there.
            var.sqltype = static_cast<short>(shape.type + 1);
            var.sqllen = shape.length;
            var.sqlsubtype = shape.subtype;
            var.sqlscale = shape.scale;
            *var.sqlind = -1;
            break;
        case Param::Kind::Integer: {
            const std::int64_t value = param.integer();
            // Sent in 64 bits even where the statement expects a SMALLINT; valueSize reserved
            // eight bytes for this.
            var.sqltype = SQL_INT64 + 1;
            var.sqllen = sizeof value;
            var.sqlsubtype = 0;
            std::memcpy(var.sqldata, &value, sizeof value);
            break;
        }
        case Param::Kind::Text:
            // The server turns a string into a BLOB by itself, so a text for a BLOB gets a BLOB of
            // its own only when it is too long for a string.
            if (shape.type == SQL_BLOB && param.bytes().size() > kLongestVarchar)
                bindBlob(var, statement.blobIds[index], param.bytes(), true);
            else
                bindText(var, shape, param);
            break;
        case Param::Kind::TextBlob:
            bindBlob(var, statement.blobIds[index], param.bytes(), true);
            break;
        case Param::Kind::Blob:
            bindBlob(var, statement.blobIds[index], param.bytes(), false);
            break;
        }
    }
}

void Query::bindText(XSQLVAR& var, const InputShape& shape, const Param& param)
{
    // sqllen is a signed short, so this check also keeps the cast below within its range of 32767.
    if (param.bytes().size() > kLongestVarchar)
        throw DatabaseError("the text of parameter " + param.name() + " is longer than " + std::to_string(kLongestVarchar)
                            + " bytes");
    // As CHAR the value needs no length in front of it, so the parameter's bytes can be used where
    // they lie, without a copy.
    var.sqltype = SQL_TEXT + 1;
    var.sqllen = static_cast<short>(param.bytes().size());
    // In the character set of what it is compared with, or of the connection.
    var.sqlsubtype = shape.type == SQL_TEXT || shape.type == SQL_VARYING ? shape.subtype
                                                                        : connection().characterSetId();
    // The client only reads the text during the call; the parameter holds it meanwhile.
    if (!param.bytes().empty())
        var.sqldata = const_cast<char*>(param.bytes().data());
}

void Query::bindBlob(XSQLVAR& var, ISC_QUAD& id, const std::string& bytes, bool text)
{
    // Writes the bytes into a new BLOB of the current transaction and binds its id. If a call
    // fails, the exception destroys the BlobHandle, which cancels the unfinished BLOB.
    Connection& connection = this->connection();
    const ClientLibrary& client = connection.client();
    const short characterSet = text ? connection.characterSetId() : 0;
    // Source and target name the same character set, so the block asks for no conversion of the
    // text on its way in.
    const std::string bpb = blobParameters(text, characterSet, characterSet);
    BlobHandle blob(connection.clientPointer());
    Status status;
    if (client.create_blob2(status.get(), connection.attachment(), connection.transaction().handle(), blob.out(), &id,
                            static_cast<short>(bpb.size()), bpb.data())
        != 0)
        throw status.error(client);
    // 100000 bytes go out as three segments of 32768 and one of 1696. Empty bytes write no segment
    // and leave an empty BLOB, which is not NULL.
    for (std::size_t done = 0; done < bytes.size(); done += kBlobSegment) {
        const auto length = static_cast<unsigned short>(std::min<std::size_t>(kBlobSegment, bytes.size() - done));
        if (client.put_segment(status.get(), blob.address(), length, bytes.data() + done) != 0)
            throw status.error(client);
    }
    if (client.close_blob(status.get(), blob.address()) != 0)
        throw status.error(client);
    // Closing has ended the handle, so the BlobHandle must not cancel it on the way out.
    blob.abandon();
    var.sqltype = SQL_BLOB + 1;
    var.sqlsubtype = text ? isc_blob_text : 0;
    var.sqllen = sizeof(ISC_QUAD);
    std::memcpy(var.sqldata, &id, sizeof id);
}

// ---- reading

void Query::countRows()
{
    Connection& connection = this->connection();
    const ClientLibrary& client = connection.client();
    FB_API_HANDLE* transaction = connection.transaction().handle();
    Status status;
    if (count_) {
        bind(*count_);
        // COUNT(*) gives a single row, which this call puts straight into the output buffer, so
        // there is no cursor to close.
        if (client.dsql_execute2(status.get(), transaction, count_->handle.address(), SQLDA_VERSION1,
                                 count_->input.get(), count_->output.get())
            != 0)
            throw status.error(client);
        recordCount_ = integerValue(count_->output.var(0));
        return;
    }
    // Counted by reading the rows once, one at a time.
    bind(*main_);
    // This uses main_'s own cursor, which is why open counts before it executes the statement for
    // its caller. endCursor then closes the cursor but leaves the statement prepared for that
    // second run.
    if (client.dsql_execute(status.get(), transaction, main_->handle.address(), SQLDA_VERSION1, main_->input.get()) != 0)
        throw status.error(client);
    // Set before the first fetch, so that after an error there endCursor knows of a cursor to
    // close.
    cursorOpen_ = true;
    recordCount_ = 0;
    while (fetch())
        ++recordCount_;
    endCursor();
}

bool Query::fetch()
{
    const ClientLibrary& client = connection().client();
    Status status;
    const ISC_STATUS result = client.dsql_fetch(status.get(), main_->handle.address(), SQLDA_VERSION1, main_->output.get());
    // 100 is the API's answer when no row is left, not an error; rowNumber_ then stays at the last
    // row.
    if (result == 100)
        return false;
    if (result != 0)
        throw status.error(client);
    // Rows read only for counting get numbers too. What matters is that the number changes with
    // each row, since columnBytes uses it to tell whether a column's kept text is of the present
    // one.
    ++rowNumber_;
    return true;
}

void Query::open()
{
    // A query that is open stays at its row, even past the last one; to run it again it must be
    // closed first.
    if (active_)
        return;
    Connection& connection = this->connection();
    if (!connection.connected())
        connection.fail(this, DatabaseError("the connection " + connection.connectionName() + " is not open"));
    Connection::BusyScope busy(connection);
    Transaction& transaction = connection.transaction();
    connection.runRecoverable(this, [&] {
        // True only when the transaction was started here. A transaction that was already running
        // belongs to someone else, so neither an error here nor closing the query ends it.
        const bool automatic = transaction.startAutomatic();
        try {
            prepare();
            if (!isSelect_)
                throw DatabaseError("the statement of " + name() + " returns no rows: execute it instead of opening it");
            // -1 stands for not counted, so that 0 can mean a result without rows.
            if (countsRows_)
                countRows();
            else
                recordCount_ = -1;
            bind(*main_);
            Status status;
            if (connection.client().dsql_execute(status.get(), transaction.handle(), main_->handle.address(),
                                                 SQLDA_VERSION1, main_->input.get())
                != 0)
                throw status.error(connection.client());
            cursorOpen_ = true;
            active_ = true;
            // The first row is fetched at once: fields can be read right after opening, and an
            // empty result shows as eof_ without a call of next.
            eof_ = !fetch();
        } catch (...) {
            // The cursor is closed before its transaction is discarded, and active_ falls back to
            // false, so another run of this block begins from a closed query.
            endCursor();
            if (automatic)
                transaction.discard();
            throw;
        }
        // Set last, because prepare and countRows may both pass through endCursor, which clears
        // the flag.
        automaticTransaction_ = automatic;
    });
}

void Query::next()
{
    try {
        fetchNextRow();
    } catch (DatabaseError& error) {
        failReading(std::move(error));
    }
}

bool Query::fetchNextRow()
{
    // After the last row the server is not asked again; each further call just returns false.
    if (!active_ || eof_)
        return false;
    eof_ = !fetch();
    return !eof_;
}

void Query::failReading(DatabaseError error)
{
    // Closed before the error is reported, so whoever handles it finds the query closed. With
    // false, an automatic transaction is discarded instead of committed.
    close(false);
    connection().fail(this, std::move(error));
}

void Query::close() { close(true); }

void Query::close(bool success)
{
    if (!active_)
        return;
    // Copied first, because endCursor clears the flag. The cursor has to end before the
    // transaction it reads in is committed or discarded.
    const bool automatic = automaticTransaction_;
    endCursor();
    if (!automatic)
        return;
    Transaction& transaction = connection().transaction();
    if (!success) {
        transaction.discard();
        return;
    }
    try {
        transaction.commitAutomatic();
    } catch (DatabaseError& error) {
        connection().fail(this, std::move(error));
    }
}

void Query::endCursor()
{
    // DSQL_close ends only the cursor, and the statement can be executed again. Errors are
    // ignored, as the connection may be gone already. The flags are reset even without a cursor,
    // so a second call changes nothing.
    if (cursorOpen_ && main_) {
        ISC_STATUS_ARRAY ignored;
        connection_->client().dsql_free_statement(ignored, main_->handle.address(), DSQL_close);
    }
    cursorOpen_ = false;
    active_ = false;
    eof_ = true;
    automaticTransaction_ = false;
}

Field& Query::fieldByName(std::string_view name)
{
    // Later calls with the same name get the same Field. Fields are held by pointer, so references
    // to them survive when the vector grows.
    for (const auto& field : fields_)
        if (field->column_ != kNoColumn && sameName(field->name(), name))
            return *field;
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        if (sameName(columns_[index].name, name)) {
            fields_.push_back(std::unique_ptr<Field>(new Field(*this, columns_[index].name, index)));
            return *fields_.back();
        }
    }
    connection().fail(this, DatabaseError("the query " + this->name() + " has no field " + std::string(name)));
}

bool Query::columnIsNull(std::size_t column) const
{
    // Without a prepared statement, or for a column that is gone, the answer is NULL rather than
    // an error; columnBytes is the one that throws for a missing column.
    if (!main_ || column >= columns_.size())
        return true;
    const auto isNull = [&](std::size_t index) {
        const XSQLVAR& var = main_->output.var(index);
        // The indicator counts only when the type has the nullable bit; a column described as
        // never NULL is taken as present whatever the indicator holds.
        return (var.sqltype & 1) != 0 && *var.sqlind < 0;
    };
    // A text BLOB that travels in the row comes either there or as its BLOB.
    const Column& found = columns_[column];
    // A text over the limit is NULL in its inline place but has a BLOB id in the other, so the
    // column is NULL only when both are.
    return isNull(found.var) && (found.inlineVar < 0 || isNull(static_cast<std::size_t>(found.inlineVar)));
}

std::string Query::readBlob(const ISC_QUAD& id)
{
    Connection& connection = this->connection();
    const ClientLibrary& client = connection.client();
    Status status;
    BlobHandle blob(connection.clientPointer());
    ISC_QUAD blobId = id;
    // Opened as binary, a text BLOB is its bytes as stored; otherwise the engine gives its text
    // in the connection's character set.
    const std::string bpb = textAsStoredBytes_ ? blobParameters(false, 0, 0) + std::string{isc_bpb_target_type, 1, 0}
                                               : std::string();
    if (client.open_blob2(status.get(), connection.attachment(), connection.transaction().handle(), blob.out(), &blobId,
                          static_cast<short>(bpb.size()), reinterpret_cast<const ISC_UCHAR*>(bpb.data()))
        != 0)
        throw status.error(client);
    std::string bytes;
    // 32768 still fits the unsigned short in which the API takes the buffer's size and gives back
    // the segment's length.
    char segment[kBlobSegment];
    for (;;) {
        unsigned short length = 0;
        const ISC_STATUS result = client.get_segment(status.get(), blob.address(), &length, sizeof segment, segment);
        if (result == isc_segstr_eof)
            break;
        // isc_segment says that the segment is longer than the buffer and its rest comes with the
        // next call. The bytes received are valid, so they are added like those of a whole
        // segment.
        if (result != 0 && result != isc_segment)
            throw status.error(client);
        bytes.append(segment, length);
    }
    if (client.close_blob(status.get(), blob.address()) != 0)
        throw status.error(client);
    blob.abandon();
    return bytes;
}

std::string_view Query::columnAnsiText(std::size_t columnIndex)
{
    // A value that cannot be read is reported without closing the query, unlike a failed fetch:
    // the cursor still stands on its row.
    try {
        return columnBytes(columnIndex);
    } catch (DatabaseError& error) {
        connection().fail(this, std::move(error));
    }
}

std::string_view Query::columnBytes(std::size_t columnIndex)
{
    // Looks in the cheapest place first: the text kept for this row, then the row buffer, and last
    // a BLOB or a conversion, whose result is kept in the column. The view points into that
    // storage, so it must be used or copied before the next fetch or a new preparation.
    if (columnIndex >= columns_.size())
        throw DatabaseError("the query " + name() + " has no such field any more");
    // NULL and an empty text both give an empty view; Field::isNull tells them apart.
    if (columnIsNull(columnIndex))
        return {};
    Column& column = columns_[columnIndex];
    // Both numbers start at 0, so without the second test a column never read would pass for one
    // already kept.
    if (column.textRow == rowNumber_ && rowNumber_ != 0)
        return column.text;
    if (const auto inRow = bytesInTheRow(column))
        return *inRow;
    const XSQLVAR& var = main_->output.var(column.var);
    if (baseType(var) == SQL_BLOB) {
        ISC_QUAD id;
        std::memcpy(&id, var.sqldata, sizeof id);
        column.text = readBlob(id);
    } else if (auto text = valueText(var, connection().client())) {
        column.text = std::move(*text);
    } else {
        throw DatabaseError("the field " + column.name + " of " + name() + " cannot be read as text");
    }
    // Marked only once the text is complete, so a read that failed is tried again at the next
    // call.
    column.textRow = rowNumber_;
    return column.text;
}

std::optional<std::string_view> Query::bytesInTheRow(const Column& column) const
{
    // The first two bytes hold the actual length, so the view ends with the text and not at the
    // column's full width.
    const auto varying = [](const XSQLVAR& var) {
        std::uint16_t length;
        std::memcpy(&length, var.sqldata, sizeof length);
        return std::string_view(var.sqldata + 2, length);
    };
    const XSQLVAR& var = main_->output.var(column.var);
    switch (baseType(var)) {
    case SQL_VARYING:
        return varying(var);
    case SQL_TEXT: {
        std::string_view text(var.sqldata, static_cast<std::size_t>(var.sqllen));
        // Bytes (a row's RDB$DB_KEY) are what they are: a last byte 0x20 is no padding.
        constexpr short kOctets = 1;
        // The low byte of sqlsubtype is the character set and the byte above it the collation, so
        // only the low byte is compared.
        if ((var.sqlsubtype & 0xFF) == kOctets)
            return text;
        // A CHAR comes padded with blanks to its full width: AB in a CHAR(5) gives AB again, and a
        // value of blanks alone gives an empty text.
        const auto end = text.find_last_not_of(' ');
        return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
    }
    case SQL_BLOB:
        // A text that travelled inside the row; NULL there when it was too long to.
        if (column.inlineVar >= 0) {
            const XSQLVAR& inlineVar = main_->output.var(static_cast<std::size_t>(column.inlineVar));
            if (*inlineVar.sqlind >= 0)
                return varying(inlineVar);
        }
        // Nothing sends columnBytes on to read the BLOB through its id.
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

// ---- statements without rows

void Query::execute()
{
    Connection& connection = this->connection();
    if (!connection.connected())
        connection.fail(this, DatabaseError("the connection " + connection.connectionName() + " is not open"));
    // Rows still open from an earlier run, and the automatic transaction they hold, are finished
    // before this run begins its own.
    close();
    Connection::BusyScope busy(connection);
    Transaction& transaction = connection.transaction();
    // Declared outside the block because the commit after it needs to know whether the run that
    // succeeded started the transaction.
    bool automatic = false;
    connection.runRecoverable(this, [&] {
        automatic = transaction.startAutomatic();
        try {
            prepare();
            if (isSelect_)
                throw DatabaseError("the statement of " + name() + " returns rows: open it instead of executing it");
            bind(*main_);
            Status status;
            // A statement that is no select can still have outputs, such as INSERT with RETURNING.
            // Its one row comes back with the call itself, without a cursor, into the output
            // buffer.
            const ISC_STATUS result =
                main_->output.count() > 0
                    ? connection.client().dsql_execute2(status.get(), transaction.handle(), main_->handle.address(),
                                                        SQLDA_VERSION1, main_->input.get(), main_->output.get())
                    : connection.client().dsql_execute(status.get(), transaction.handle(), main_->handle.address(),
                                                       SQLDA_VERSION1, main_->input.get());
            if (result != 0)
                throw status.error(connection.client());
        } catch (...) {
            if (automatic)
                transaction.discard();
            throw;
        }
    });
    // Outside the recovery: a commit that may have reached the server is never run twice.
    if (automatic) {
        try {
            transaction.commitAutomatic();
        } catch (DatabaseError& error) {
            connection.fail(this, std::move(error));
        }
    }
}

std::int64_t Query::rowsAffected()
{
    // Adds up the rows inserted, updated and deleted by the last execution: a MERGE that inserts 2
    // and updates 3 gives 5. The count of rows selected is in the server's answer too but is left
    // out. Without a prepared statement the result is 0.
    if (!main_)
        return 0;
    const ClientLibrary& client = connection().client();
    const char items[] = {isc_info_sql_records};
    char answer[64];
    Status status;
    if (client.dsql_sql_info(status.get(), main_->handle.address(), sizeof items, items, sizeof answer, answer) != 0)
        connection().fail(this, status.error(client));
    if (answer[0] != isc_info_sql_records)
        return 0;
    std::int64_t rows = 0;
    // The answer is one outer item whose content is a list, so reading starts at 3, behind the
    // outer tag and its length. Each entry is a tag, a length of two bytes and a value, low byte
    // first; a value of 4 bytes moves at on by 7, until isc_info_end.
    for (std::size_t at = 3; at + 3 <= sizeof answer && answer[at] != isc_info_end;) {
        const char item = answer[at];
        const int length = static_cast<unsigned char>(answer[at + 1]) | (static_cast<unsigned char>(answer[at + 2]) << 8);
        std::int64_t value = 0;
        for (int index = length - 1; index >= 0; --index)
            value = (value << 8) | static_cast<unsigned char>(answer[at + 3 + static_cast<std::size_t>(index)]);
        if (item == isc_info_req_insert_count || item == isc_info_req_update_count || item == isc_info_req_delete_count)
            rows += value;
        at += 3 + static_cast<std::size_t>(length);
    }
    return rows;
}

// ---------------------------------------------------------------- Field

bool Field::isNull() const { return query_.columnIsNull(column_); }

std::string_view Field::asAnsiText() const { return query_.columnAnsiText(column_); }

std::string Field::asText() const
{
    // Converted at each call into a string of its own, which outlives the row, unlike the view it
    // is made from.
    const std::string_view ansi = asAnsiText();
    return query_.connection().codePage().fromAnsi(ansi);
}

}  // namespace ridgemark::database
