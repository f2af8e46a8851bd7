/*
 * Fills an embedded test database with 50 sample clients and walks the scan query from the first
 * row to the end, comparing each row with what the sample data gives for its number. The single
 * test runs twice, once with the stored text in a text BLOB column and once in a varchar, so both
 * must read the same.
 */
#include "database/Connection.h"
#include "database/Query.h"
#include "database/ScanStatement.h"
#include "database/Transaction.h"

#include "SampleData.h"
#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using namespace ridgemark::testing;

namespace {

class EmbeddedQuery : public ::testing::TestWithParam<DigitalColumn> {
protected:
    // Declaration order matters: the database file lies in the folder and the connection takes its
    // parameters from the database, while destruction runs the other way round.
    TestFolder folder;
    TestDatabase database{(folder / "TESTE.FDB").string(), GetParam()};
    database::DriverLink driverLink;
    database::Connection Database1{"Database1", driverLink, database.connectionParams(), "windows-1252"};
    database::Transaction FDTransaction1{"FDTransaction1", Database1};
    database::Query QueCon{"QueCon", Database1};
};

}  // namespace

TEST_P(EmbeddedQuery, ScanReadsEveryTemplateInOrder)
{
    database.fill(50);
    Database1.open();
    QueCon.setSql(database::scanStatement(false));
    QueCon.open();
    EXPECT_EQ(QueCon.recordCount(), 50);
    // Doubles as row counter and expected client number, so after row 50 it stands at 51.
    int expected = 1;
    while (!QueCon.eof()) {
        EXPECT_EQ(QueCon.fieldByName("BIOMETRICA_MATRICULA").asText(), std::to_string(expected));
        EXPECT_EQ(QueCon.fieldByName("digital").asAnsiText(), sampleTemplate(expected));
        ++expected;
        QueCon.next();
    }
    EXPECT_EQ(expected, 51);
    QueCon.close();
    EXPECT_FALSE(FDTransaction1.active());
}

INSTANTIATE_TEST_SUITE_P(Digital, EmbeddedQuery, ::testing::Values(DigitalColumn::TextBlob, DigitalColumn::Varchar),
                         [](const auto& info) { return info.param == DigitalColumn::TextBlob ? "TextBlob" : "Varchar"; });
