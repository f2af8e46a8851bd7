// Reading a query's rows ahead on a thread of their own, against real embedded databases.

#include "database/Connection.h"
#include "database/Query.h"
#include "database/ReadAhead.h"
#include "database/ScanStatement.h"
#include "database/Transaction.h"

#include "SampleData.h"
#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace ridgemark;
using namespace ridgemark::testing;
using database::DatabaseError;
using database::ReadAhead;

namespace {

// A register of clients 1 to count, each with one stored text; every seventh text is longer
// than the query's inline limit (read from its BLOB), and client count + 1 has a row without one.
class ReadAheadOf : public ::testing::Test {
protected:
    // Small enough that the register holds texts on both sides of it: the short ones ask for 200
    // to 249 characters, the long ones for 768.
    static constexpr std::size_t kInlineLimit = 256;

    std::string textOf(int code) const
    {
        // Client 7 asks for 256 * 3 = 768 characters, client 8 for 200 + 8 = 208. The short branch
        // peaks at 249 (client 99, for one), so it stays below the limit.
        return sampleTemplate(code, 1, code % 7 == 0 ? kInlineLimit * 3 : 200 + static_cast<std::size_t>(code % 50));
    }

    // The extra client gets its row by plain SQL that names just the client number, which leaves
    // the text null. registerOf(3) makes clients 1 to 4, texts for 1 to 3 and a bare row for 4, so
    // a scan gives count + 1 rows.
    void registerOf(int count)
    {
        std::vector<SampleClient> clients;
        std::vector<StoredTemplate> stored;
        for (int code = 1; code <= count + 1; ++code)
            clients.push_back({code, portugueseName(code)});
        for (int code = 1; code <= count; ++code)
            stored.push_back({code, textOf(code), {}});
        database.addClients(clients);
        database.addTemplates(stored);
        database.execute("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA) values (" + std::to_string(count + 1) + ")");
    }

    // Sets the limit and the byte form before opening, so that the rows are fetched under them. A
    // non-empty name is bound to NOME, so it needs a statement with that parameter, such as
    // scanStatement(true); without a name no parameter is touched.
    void openScan(const std::string& statement = database::scanStatement(false), const std::string& name = {})
    {
        Database1.open();
        QueCon.setInlineTextLimit(kInlineLimit);
        QueCon.setTextAsStoredBytes(true);
        QueCon.setSql(statement);
        if (!name.empty())
            QueCon.paramByName("NOME").setText(database::nameFilterPattern(name));
        QueCon.open();
    }

    // Every row of the open query as "code:text", read ahead.
    std::vector<std::string> readAhead()
    {
        std::vector<std::string> rows;
        // The order of this field list fixes the indexes into a row: [0] is the client number, [1]
        // the text.
        ReadAhead reading(QueCon, {&QueCon.fieldByName("biometrica_matricula"), &QueCon.fieldByName("digital")});
        while (const ReadAhead::Row* row = reading.next())
            rows.push_back(std::string((*row)[0]) + ":" + std::string((*row)[1]));
        // Asking again after the end must go on giving null instead of waiting or failing.
        EXPECT_EQ(reading.next(), nullptr) << "rows after the end";
        return rows;
    }

    // The query and the connection are declared last, so they are destroyed before the database
    // and the folder they work on.
    TestFolder folder;
    TestDatabase database{(folder / "TESTE.FDB").string(), DigitalColumn::TextBlob};
    database::DriverLink driverLink;
    database::Connection Database1{"Database1", driverLink, database.connectionParams(), "windows-1252"};
    database::Query QueCon{"QueCon", Database1};
};

// The parameter is the count passed to registerOf, so the query has one row more than it says.
class ReadAheadRows : public ReadAheadOf, public ::testing::WithParamInterface<int> {};

}  // namespace

TEST_P(ReadAheadRows, AreEveryRowOfTheQueryInItsOrderWithTheValuesItsFieldsGive)
{
    const int count = GetParam();
    registerOf(count);
    std::vector<std::string> expected;
    for (int code = 1; code <= count; ++code)
        expected.push_back(std::to_string(code) + ":" + textOf(code));
    // The row without a text comes out as an empty value after the colon. With count 0 it is the
    // sole row, "1:".
    expected.push_back(std::to_string(count + 1) + ":");

    openScan();
    EXPECT_EQ(readAhead(), expected);
    // The connection is the caller's again: the query ends and its transaction commits.
    QueCon.close();
    EXPECT_FALSE(Database1.transaction().active());
    QueCon.open();
    // Opening the same query again shows that the finished reading left nothing behind that blocks
    // the connection.
    EXPECT_EQ(QueCon.recordCount(), count + 1);
}

// With the extra row, 62, 63 and 64 give 63, 64 and 65 rows, and 127, 128 and 129 give 128, 129
// and 130, so the sizes fall just below, on and just above 64 and, from 128 up, on and above 128.
INSTANTIATE_TEST_SUITE_P(Counts, ReadAheadRows, ::testing::Values(0, 1, 62, 63, 64, 127, 128, 129, 1000));

TEST_F(ReadAheadOf, AnEmptyResultHasNoRows)
{
    // The table does hold rows here; it is the name filter that leaves the result empty.
    registerOf(3);
    openScan(database::scanStatement(true), "Ninguém");
    EXPECT_EQ(readAhead(), std::vector<std::string>{});
}

TEST_F(ReadAheadOf, StoppingEarlyGivesTheConnectionBackWhereverTheReadingGot)
{
    // Far more rows than the ten taken below, so the reading is stopped well before the caller has
    // seen the end.
    registerOf(2000);
    openScan();
    const std::vector<const database::Field*> fields{&QueCon.fieldByName("biometrica_matricula"),
                                                     &QueCon.fieldByName("digital")};
    {
        ReadAhead reading(QueCon, fields);
        for (int code = 1; code <= 10; ++code) {
            const ReadAhead::Row* row = reading.next();
            ASSERT_NE(row, nullptr);
            EXPECT_EQ((*row)[0], std::to_string(code));
        }
        // Has to come before the count below, which uses the same connection while QueCon is still
        // open.
        reading.stop();
        EXPECT_EQ(reading.next(), nullptr) << "a row after stopping";
        // The connection answers another statement in the same transaction at once.
        database::Query count("Count", Database1);
        count.setSql("select count(*) as N from clientes");
        count.open();
        EXPECT_EQ(count.fieldByName("N").asText(), "2001");
        count.close();
    }
    {
        // Left without being stopped, it stops as it goes; the query stands after the rows given.
        ReadAhead again(QueCon, fields);
        const ReadAhead::Row* row = again.next();
        ASSERT_NE(row, nullptr);
        // The exact row is left open, because how far the first reader had got past client 10 when
        // it stopped depends on timing.
        EXPECT_GT(std::stoi(std::string((*row)[0])), 10);
    }
    QueCon.close();
    EXPECT_FALSE(Database1.transaction().active());
}

TEST_F(ReadAheadOf, AReadingErrorComesAfterTheRowsBeforeItThroughTheErrorHandlerOnTheCallersThread)
{
    registerOf(400);
    // Collects one thread id per handler call, so a single comparison at the end proves both that
    // the handler ran once and that it ran on this thread.
    std::vector<std::thread::id> handlerThreads;
    Database1.OnError = [&](database::Connection&, const database::DatabaseObject* initiator, DatabaseError& error) {
        handlerThreads.push_back(std::this_thread::get_id());
        EXPECT_EQ(initiator, &QueCon);
        // The changed message is looked for in the caught exception, which shows that the
        // handler's version of the error is the one thrown.
        error.setMessage("as the handler says: " + error.message());
    };
    // Client 300's row cannot be computed.
    openScan("select biometrica_matricula, digital, 1 / (biometrica_matricula - 300) as broken from TB_BIOMETRICA3 "
             "order by biometrica_matricula");
    std::vector<int> codes;
    try {
        ReadAhead reading(QueCon, {&QueCon.fieldByName("biometrica_matricula"), &QueCon.fieldByName("digital")});
        while (const ReadAhead::Row* row = reading.next())
            codes.push_back(std::stoi(std::string((*row)[0])));
        // Records the failure without leaving the function, so the checks after the catch still
        // run.
        ADD_FAILURE() << "no error after " << codes.size() << " rows";
    } catch (const DatabaseError& error) {
        // rfind with position 0 can match at the very start alone, so this is a "starts with"
        // test.
        EXPECT_EQ(std::string(error.what()).rfind("as the handler says: ", 0), 0u) << error.what();
    }
    // The divisor is zero for client 300 and the statement sorts by client number, so exactly
    // clients 1 to 299 come before the error.
    EXPECT_EQ(codes.size(), 299u);
    EXPECT_EQ(codes.back(), 299);
    EXPECT_EQ(handlerThreads, std::vector<std::thread::id>{std::this_thread::get_id()});
    // Nothing here closes the query: the error itself must have ended it.
    EXPECT_FALSE(QueCon.active());
    EXPECT_FALSE(Database1.transaction().active()) << "the query's own transaction was rolled back";
}

TEST_F(ReadAheadOf, APauseLendsTheConnectionBetweenRowsAndTheRowsGoOnInOrderAfterIt)
{
    registerOf(1000);
    openScan();
    ReadAhead reading(QueCon, {&QueCon.fieldByName("biometrica_matricula"), &QueCon.fieldByName("digital")});
    std::vector<int> codes;
    // Five rounds of 90 take 450 of the 1001 rows; the loop after the pauses takes the other 551.
    for (int pause = 0; pause < 5; ++pause) {
        for (int row = 0; row < 90; ++row) {
            const ReadAhead::Row* got = reading.next();
            ASSERT_NE(got, nullptr);
            codes.push_back(std::stoi(std::string((*got)[0])));
        }
        // The count below may use the connection only between pause() and resume(), and its query
        // is closed again before the reading goes on.
        reading.pause();
        // What was read ahead is there to look at, in order, right after the last row given.
        std::vector<int> ahead;
        // Looking does not use the rows up: the same rows must still come from next() later, or
        // the final list would have gaps.
        reading.forEachRowAhead([&](const ReadAhead::Row& row) { ahead.push_back(std::stoi(std::string(row[0]))); });
        // After the first round codes.back() is 90, so the rows ahead must be 91, 92 and so on. If
        // nothing was read ahead, the loop checks nothing.
        for (std::size_t index = 0; index < ahead.size(); ++index)
            EXPECT_EQ(ahead[index], codes.back() + 1 + static_cast<int>(index));
        // The connection answers a statement of the caller's in the scan's transaction.
        database::Query count("Count", Database1);
        count.setSql("select count(*) as N from clientes");
        count.open();
        EXPECT_EQ(count.fieldByName("N").asText(), "1001");
        count.close();
        reading.resume();
    }
    while (const ReadAhead::Row* row = reading.next())
        codes.push_back(std::stoi(std::string((*row)[0])));
    // A fatal check, since a wrong count would make the comparison by position below meaningless.
    ASSERT_EQ(codes.size(), 1001u);
    for (std::size_t index = 0; index < codes.size(); ++index)
        EXPECT_EQ(codes[index], static_cast<int>(index) + 1);
}

TEST_F(ReadAheadOf, RowsOnlyLookedAtEndQuietlyAtAReadingErrorAndTellTheEndApart)
{
    registerOf(400);
    int handlerCalls = 0;
    Database1.OnError = [&](database::Connection&, const database::DatabaseObject*, DatabaseError&) { ++handlerCalls; };
    // Runs a statement through nextUntil and returns the last client number seen. Null ends the
    // loop both at the end of the rows and at an error, so reachedTheEnd is what tells the two
    // apart.
    const auto lastCodeLookedAt = [&](const std::string& statement, bool& reachedTheEnd) {
        openScan(statement);
        ReadAhead reading(QueCon, {&QueCon.fieldByName("biometrica_matricula"), &QueCon.fieldByName("digital")});
        // Set far ahead so that the rows or the error end the loop, not the clock.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        int last = 0;
        while (const ReadAhead::Row* row = reading.nextUntil(deadline))
            last = std::stoi(std::string((*row)[0]));
        reachedTheEnd = reading.reachedTheEnd();
        reading.stop();
        QueCon.close();
        return last;
    };
    bool reachedTheEnd = false;
    EXPECT_EQ(lastCodeLookedAt(database::scanStatement(false), reachedTheEnd), 401);
    EXPECT_TRUE(reachedTheEnd);
    // Client 300's row cannot be computed.
    EXPECT_EQ(lastCodeLookedAt("select biometrica_matricula, digital, 1 / (biometrica_matricula - 300) as broken "
                               "from TB_BIOMETRICA3 order by biometrica_matricula",
                               reachedTheEnd),
              299);
    // The reading broke off at client 300, after 299 good rows, so it must not count as complete
    // although nothing was thrown.
    EXPECT_FALSE(reachedTheEnd);
    EXPECT_EQ(handlerCalls, 0) << "an error of rows only looked at went through the error handler";
}
