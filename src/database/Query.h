#pragma once

#include "database/DatabaseError.h"
#include "database/DatabaseObject.h"
#include "database/Handles.h"
#include "database/SqlText.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ridgemark::platform {
class CodePage;
}

namespace ridgemark::database {

class Connection;
class Query;

inline constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// A named parameter of a query's statement (":ARQUIVO"); it keeps its value until it is
// set again or the statement text changes. Text is given as UTF-8 (converted to the code
// page) or as 8-bit text already in the code page.
class Param {
public:
    enum class Kind { Unset, Null, Integer, Text, TextBlob, Blob };

    Param(std::string name, const platform::CodePage& codePage) : name_(std::move(name)), codePage_(&codePage) {}

    const std::string& name() const { return name_; }

    void setNull();
    void setInteger(std::int64_t value);
    // Text of any length. Bound as text; a value too long for what the statement expects
    // there is bound with a type long enough (so a long LIKE pattern works), and one too
    // long for any text goes to a text BLOB column as a BLOB.
    void setText(std::string_view utf8);
    void setAnsiText(std::string_view ansi);
    // Text written to a text BLOB first, whatever its length.
    void setTextBlob(std::string_view utf8);
    void setAnsiTextBlob(std::string_view ansi);
    // Bytes written to a binary BLOB.
    void setBlob(std::string_view bytes);
    // The bytes of a file, as a binary BLOB. Throws platform::InOutError when it cannot be read.
    void loadBlobFromFile(const std::filesystem::path& file);

    Kind kind() const { return kind_; }
    std::int64_t integer() const { return integer_; }
    // Text in the code page, or the bytes of a BLOB.
    const std::string& bytes() const { return bytes_; }

private:
    std::string name_;
    const platform::CodePage* codePage_;
    Kind kind_ = Kind::Unset;
    std::int64_t integer_ = 0;
    std::string bytes_;
};

// A column of the open query's current row, found by its name. It stays valid for the
// query's life and follows the column of its name when the statement changes.
class Field {
public:
    const std::string& name() const { return name_; }
    bool isNull() const;
    // The value as UTF-8 text: text whole (VARCHAR or text BLOB of any length), numbers in
    // decimal, timestamps as "YYYY-MM-DD HH:MM:SS"; NULL as "".
    std::string asText() const;
    // The same value as the 8-bit bytes of the code page, without converting: what the
    // database sends. Valid until the query moves to another row or closes.
    std::string_view asAnsiText() const;

private:
    friend class Query;
    friend class ReadAhead;
    Field(Query& query, std::string name, std::size_t column) : query_(query), name_(std::move(name)), column_(column) {}

    Query& query_;
    std::string name_;
    std::size_t column_;
};

// A statement on the connection, with named parameters. A query that returns rows is opened
// and read row by row; its record count, the number of rows of its result, is known from
// the moment it is opened, without the rows being held in memory (the rows are counted in
// the same snapshot before they are read). Texts of text BLOB columns travel inside the row
// up to inlineTextLimit() bytes; longer texts are read from their BLOB, so every text
// arrives whole. Any other statement is executed.
//
// Every error goes through the connection's error handler and is thrown as DatabaseError.
class Query : public DatabaseObject {
public:
    // Bytes of a text BLOB that travel inside the row unless told otherwise.
    static constexpr std::size_t kDefaultInlineTextLimit = 2048;

    Query(std::string name, Connection& connection);
    ~Query() override;

    // Closes the query and sets a new statement; its parameters are those it names.
    void setSql(std::string statement);
    const std::string& sql() const { return sql_; }

    // The parameter of that name (letter case does not matter); an error when the statement
    // has none.
    Param& paramByName(std::string_view name);

    // Runs a statement that returns rows and stands on its first row (eof when none).
    void open();
    // Ends the cursor; commits the transaction that the query started for itself.
    void close();
    bool active() const { return active_; }
    bool eof() const { return eof_; }
    void next();
    // The number of rows of the open query's result.
    std::int64_t recordCount() const { return recordCount_; }
    Field& fieldByName(std::string_view name);

    // Runs a statement that returns no rows (an insert, update, DDL ...).
    void execute();
    // The engine's plan of the statement the open (or last prepared) query runs, as isql
    // shows it; throws without the error handler.
    std::string plan();
    // Rows changed by the last execute().
    std::int64_t rowsAffected();

    // Texts of text BLOB columns of up to this many bytes travel inside the row (0: every
    // BLOB is read on its own).
    std::size_t inlineTextLimit() const { return inlineTextLimit_; }
    void setInlineTextLimit(std::size_t bytes);
    // Whether open() counts the rows first (recordCount()); on unless set. A query read whole
    // anyway counts its rows itself and spares the database the second pass.
    bool countsRows() const { return countsRows_; }
    void setCountsRows(bool counts) { countsRows_ = counts; }

    // Whether the open query's text BLOBs travel inside its rows.
    bool textBlobsInline() const { return preparedInline_; }
    // Why the prepared statement runs in a slower form than this query asks for (its texts
    // read from their BLOBs one by one, or its rows counted by reading them), as the engine
    // refused the faster one; nothing when it runs as asked.
    const std::optional<std::string>& slowerForm() const { return slowerForm_; }

    // Texts of the result (text columns and text BLOBs) as the bytes stored, without turning
    // them into the connection's character set: a text that it cannot hold then reads as its
    // bytes instead of failing the whole statement. Off unless set.
    bool textAsStoredBytes() const { return textAsStoredBytes_; }
    void setTextAsStoredBytes(bool asStored);

    // ---- for the connection ----
    void endCursor();
    void releaseStatements();
    void forgetConnection();

    // A prepared statement and a column of the result (inside this layer only).
    struct Statement;
    struct Column;
    struct InputShape;

private:
    friend class Field;
    friend class ReadAhead;

    Connection& connection() const;
    void prepare();
    void prepareStatements(const std::vector<std::string>& widening);
    // Whether the statement's texts want the derived table that carries them inline.
    bool wantsDerivedTable() const;
    void prepareDerivedTable(const std::string& unordered, const std::string& outerOrder);
    void prepareCount(const std::string& unordered);
    std::vector<std::string> wideningNeeded() const;
    void bind(Statement& statement);
    void bindText(XSQLVAR& var, const InputShape& shape, const Param& param);
    // Writes the bytes to a new BLOB and binds its id (kept in id until the statement ran).
    void bindBlob(XSQLVAR& var, ISC_QUAD& id, const std::string& bytes, bool text);
    void describeColumns();
    void countRows();
    bool fetch();
    void close(bool success);

    bool columnIsNull(std::size_t column) const;
    std::string_view columnAnsiText(std::size_t column);
    std::string readBlob(const ISC_QUAD& id);

    // Reading without the connection's error handler, which only the thread that owns the
    // window may run: these throw DatabaseError as the client reports it.
    // The column's value as the bytes the database sends (as Field::asAnsiText gives it).
    std::string_view columnBytes(std::size_t column);
    // A column's bytes where they are in the row buffer as such (texts, and a text BLOB's text
    // that travelled inline); nothing for values read or converted first.
    std::optional<std::string_view> bytesInTheRow(const Column& column) const;
    // Moves to the next row; false at the end of the rows.
    bool fetchNextRow();
    // Reports an error of reading the rows as next() does: the query is closed, its automatic
    // transaction rolled back, and the error goes through the connection's error handler.
    [[noreturn]] void failReading(DatabaseError error);

    Connection* connection_;
    std::string sql_;
    PositionalStatement positional_;
    std::vector<std::unique_ptr<Param>> params_;
    std::vector<Param*> placeholderParams_;
    std::size_t inlineTextLimit_;
    bool textAsStoredBytes_ = false;
    bool countsRows_ = true;

    std::unique_ptr<Statement> main_;
    std::unique_ptr<Statement> count_;
    std::uint64_t preparedAttachment_ = 0;
    std::vector<std::string> preparedWidening_;
    bool preparedInline_ = false;
    std::optional<std::string> slowerForm_;
    bool isSelect_ = false;
    std::vector<Column> columns_;
    std::vector<std::unique_ptr<Field>> fields_;

    bool active_ = false;
    bool eof_ = true;
    bool cursorOpen_ = false;
    bool automaticTransaction_ = false;
    std::int64_t recordCount_ = 0;
    std::uint64_t rowNumber_ = 0;
};

}  // namespace ridgemark::database
