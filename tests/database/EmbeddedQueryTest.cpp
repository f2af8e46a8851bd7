// The query layer against real Firebird databases opened embedded (a file of the test's own).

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
using database::DatabaseError;

namespace {

std::string digitalName(const ::testing::TestParamInfo<DigitalColumn>& info)
{
    return info.param == DigitalColumn::TextBlob ? "TextBlob" : "Varchar";
}

// A test database of the test's own, and the three database objects of the main window on it.
class EmbeddedDatabase : public ::testing::Test {
protected:
    explicit EmbeddedDatabase(DigitalColumn digital = DigitalColumn::TextBlob)
        : database((folder / "TESTE.FDB").string(), digital)
    {
    }

    std::unique_ptr<database::Connection> newConnection(const std::string& name)
    {
        return std::make_unique<database::Connection>(name, driverLink, database.connectionParams(), "windows-1252");
    }

    // The codes of the scan's rows, read to the end; the record count must match.
    std::vector<int> scanCodes(database::Query& query)
    {
        std::vector<int> codes;
        const auto count = query.recordCount();
        while (!query.eof()) {
            codes.push_back(std::stoi(query.fieldByName("biometrica_matricula").asText()));
            query.next();
        }
        EXPECT_EQ(static_cast<std::int64_t>(codes.size()), count);
        return codes;
    }

    // How many stored templates another connection sees committed.
    int committedTemplates()
    {
        auto other = newConnection("Other");
        other->open();
        database::Query count("CountQuery", *other);
        count.setSql("select count(*) as TOTAL from TB_BIOMETRICA3");
        count.open();
        return std::stoi(count.fieldByName("TOTAL").asText());
    }

    TestFolder folder;
    TestDatabase database;
    database::DriverLink driverLink;
    database::Connection Database1{"Database1", driverLink, database.connectionParams(), "windows-1252"};
    database::Transaction FDTransaction1{"FDTransaction1", Database1};
    database::Query QueCon{"QueCon", Database1};
};

class EmbeddedScan : public EmbeddedDatabase, public ::testing::WithParamInterface<DigitalColumn> {
protected:
    EmbeddedScan() : EmbeddedDatabase(GetParam()) {}
};

}  // namespace

TEST_P(EmbeddedScan, ReadsEveryTemplateOfAnExistingClientInCodeOrder)
{
    database.addClients({{3, "Célia Brandão"}, {1, "José da Silva"}, {2, "Inês Falcão"}});
    database.addTemplates({{2, sampleTemplate(2), {}},
                           {3, sampleTemplate(3), {}},
                           {99, sampleTemplate(99), {}},  // no such client: not scanned
                           {1, sampleTemplate(1, 2), {}},
                           {1, sampleTemplate(1, 1), {}}});
    Database1.open();
    QueCon.setSql(database::scanStatement(false));
    QueCon.open();
    EXPECT_TRUE(FDTransaction1.active());
    EXPECT_EQ(QueCon.recordCount(), 4);
    std::vector<std::string> rows;
    database::Field& code = QueCon.fieldByName("BIOMETRICA_MATRICULA");
    database::Field& digital = QueCon.fieldByName("Digital");
    while (!QueCon.eof()) {
        rows.push_back(code.asText() + ":" + std::string(digital.asAnsiText()));
        QueCon.next();
    }
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_TRUE(rows[0] == "1:" + sampleTemplate(1, 1) || rows[0] == "1:" + sampleTemplate(1, 2));
    EXPECT_NE(rows[0], rows[1]);
    EXPECT_EQ(rows[1].substr(0, 2), "1:");
    EXPECT_EQ(rows[2], "2:" + sampleTemplate(2));
    EXPECT_EQ(rows[3], "3:" + sampleTemplate(3));
    QueCon.close();
    EXPECT_FALSE(FDTransaction1.active()) << "the query's own transaction ends with it";
}

TEST_P(EmbeddedScan, TheOrderOfTheRowsIsTheOuterStatementsAndComesFromAnIndex)
{
    database.addClients({{1, "José da Silva"}, {2, "Inês Falcão"}});
    database.addTemplates({{2, sampleTemplate(2), {}}, {1, sampleTemplate(1), {}}});
    Database1.open();
    // As the batch jobs read it: every text as its stored bytes, inside the rows.
    QueCon.setTextAsStoredBytes(true);
    QueCon.setSql(database::scanStatement(false));
    QueCon.open();

    // The statement the engine runs, as the monitoring tables of another attachment show it:
    // a table derived from a statement promises no order, so the order must be its own.
    auto monitor = newConnection("Monitor");
    monitor->open();
    database::Query running("Running", *monitor);
    running.setSql("select mon$sql_text as TEXTO from mon$statements "
                   "where mon$attachment_id <> current_connection and mon$state <> 0");
    running.open();
    ASSERT_FALSE(running.eof());
    const std::string text = running.fieldByName("TEXTO").asText();
    running.close();
    const auto derived = text.rfind(") RM_ROW");
    const auto order = text.rfind("ORDER BY");
    ASSERT_NE(derived, std::string::npos) << text;
    ASSERT_NE(order, std::string::npos) << text;
    EXPECT_GT(order, derived) << text;
    EXPECT_TRUE(text.ends_with("ORDER BY 1")) << text;
    // ... and the engine walks an index for it instead of sorting the rows with their texts.
    EXPECT_FALSE(QueCon.plan().starts_with("PLAN SORT")) << QueCon.plan();
    EXPECT_EQ(scanCodes(QueCon), (std::vector<int>{1, 2}));
}

TEST_P(EmbeddedScan, NameFiltersMatchWithLikeAndBindEveryCharacterSafely)
{
    database.addClients({{1, "José da Silva"},
                         {2, "Joana D'Arc Souza"},
                         {3, "Jose Sem Acento"},
                         {4, "Josefa Lima"},
                         {5, "D'Ávila Souza"},
                         {6, "Ana 100% Silva"},
                         {7, "Maria_Clara Souza"},
                         {8, "MariaXClara Souza"}});
    std::vector<StoredTemplate> templates;
    for (int code = 1; code <= 8; ++code)
        templates.push_back({code, sampleTemplate(code), {}});
    database.addTemplates(templates);

    const std::string longerThanNome = "José da Silva" + std::string(kNomeLength, '%');
    const std::vector<std::pair<std::string, std::vector<int>>> cases{
        {"José", {1}},
        {"Jos_", {1, 3, 4}},
        {"Jose", {3, 4}},
        {"Joana D'Arc", {2}},
        {"D'", {5}},
        {"D'Á", {5}},
        {"%Souza", {2, 5, 7, 8}},
        {"Ana 100%", {6}},
        {"Maria_Clara", {7, 8}},
        {"'; delete from clientes; --", {}},
        {longerThanNome, {1}},
        {std::string(kNomeLength + 1, 'J'), {}},
        {std::string(5000, 'x'), {}},
    };
    Database1.open();
    QueCon.setSql(database::scanStatement(true));
    for (const auto& [filter, expected] : cases) {
        ASSERT_TRUE(database::nameFilterInForce(filter));
        QueCon.paramByName("nome").setText(database::nameFilterPattern(filter));
        QueCon.open();
        EXPECT_EQ(scanCodes(QueCon), expected) << "filter " << filter;
        QueCon.close();
    }
    QueCon.setSql(database::scanStatement(false));
    QueCon.open();
    EXPECT_EQ(scanCodes(QueCon), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    QueCon.close();
    EXPECT_EQ(committedTemplates(), 8);
}

TEST_P(EmbeddedScan, AnEmptyResultIsAtItsEndAtOnce)
{
    database.fill(3);
    Database1.open();
    QueCon.setSql(database::scanStatement(true));
    QueCon.paramByName("NOME").setText("Ninguém%");
    QueCon.open();
    EXPECT_TRUE(QueCon.eof());
    EXPECT_EQ(QueCon.recordCount(), 0);
    QueCon.next();
    EXPECT_TRUE(QueCon.eof());
    QueCon.close();
}

TEST_P(EmbeddedScan, TheCountAndTheRowsComeFromTheSameSnapshot)
{
    database.fill(20);
    Database1.open();
    QueCon.setSql(database::scanStatement(false));
    QueCon.open();
    ASSERT_EQ(QueCon.recordCount(), 20);
    // Another office desk (the test database's own attachment) stores a template meanwhile.
    database.addTemplates({{5, sampleTemplate(5, 2), {}}});
    EXPECT_EQ(scanCodes(QueCon).size(), 20u);
    QueCon.close();
    QueCon.open();
    EXPECT_EQ(QueCon.recordCount(), 21);
    EXPECT_EQ(scanCodes(QueCon).size(), 21u);
}

TEST_P(EmbeddedScan, TextsOfEveryLengthAreReadWhole)
{
    const std::size_t longest = GetParam() == DigitalColumn::TextBlob ? 100000 : kDigitalVarcharLength;
    const std::size_t limit = database::Query::kDefaultInlineTextLimit;
    std::vector<std::string> texts{"abc", "", sampleTemplate(3, 1, 256), sampleTemplate(4, 1, std::min(limit, longest)),
                                   sampleTemplate(5, 1, longest)};
    if (GetParam() == DigitalColumn::TextBlob)
        texts.push_back(sampleTemplate(6, 1, limit + 1));
    std::vector<SampleClient> clients;
    for (std::size_t index = 0; index < texts.size() + 1; ++index)
        clients.push_back({static_cast<int>(index + 1), portugueseName(static_cast<int>(index + 1))});
    database.addClients(clients);
    std::vector<StoredTemplate> templates;
    for (std::size_t index = 0; index < texts.size(); ++index)
        templates.push_back({static_cast<int>(index + 1), texts[index], {}});
    database.addTemplates(templates);
    database.execute("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA) values (" + std::to_string(texts.size() + 1) + ")");

    Database1.open();
    QueCon.setSql(database::scanStatement(false));
    QueCon.open();
    if (GetParam() == DigitalColumn::TextBlob) {
        EXPECT_TRUE(QueCon.textBlobsInline());
    }
    database::Field& digital = QueCon.fieldByName("DIGITAL");
    for (std::size_t index = 0; index < texts.size(); ++index) {
        ASSERT_FALSE(QueCon.eof());
        EXPECT_EQ(digital.asAnsiText(), texts[index]) << "text of " << texts[index].size() << " characters";
        EXPECT_EQ(digital.asText(), texts[index]);
        QueCon.next();
    }
    ASSERT_FALSE(QueCon.eof());
    EXPECT_TRUE(digital.isNull());
    EXPECT_EQ(digital.asText(), "");
    QueCon.next();
    EXPECT_TRUE(QueCon.eof());
}

INSTANTIATE_TEST_SUITE_P(Digital, EmbeddedScan, ::testing::Values(DigitalColumn::TextBlob, DigitalColumn::Varchar),
                         digitalName);

TEST_F(EmbeddedDatabase, TextBlobsReadOneByOneGiveTheSameRows)
{
    database.fill(40);
    database.addTemplates({{7, sampleTemplate(7, 2, 70000), {}}});
    Database1.open();
    QueCon.setSql(database::scanStatement(false));
    std::vector<std::string> inlineRows;
    QueCon.open();
    while (!QueCon.eof()) {
        inlineRows.emplace_back(QueCon.fieldByName("digital").asAnsiText());
        QueCon.next();
    }
    QueCon.close();
    QueCon.setInlineTextLimit(0);
    QueCon.open();
    EXPECT_FALSE(QueCon.textBlobsInline());
    std::vector<std::string> blobRows;
    while (!QueCon.eof()) {
        blobRows.emplace_back(QueCon.fieldByName("digital").asAnsiText());
        QueCon.next();
    }
    EXPECT_EQ(blobRows.size(), 41u);
    EXPECT_EQ(inlineRows, blobRows);
}

TEST_F(EmbeddedDatabase, AFieldFollowsItsColumnAcrossStatementsAndReopening)
{
    database.addClients({{1, "Ana Lemos"}, {2, "Inês Sampaio"}});
    Database1.open();
    QueCon.setSql("select codigo, nome from clientes order by codigo");
    QueCon.open();
    database::Field& nome = QueCon.fieldByName("NOME");
    EXPECT_EQ(nome.asText(), "Ana Lemos");
    QueCon.close();
    QueCon.setSql("select nome, codigo from clientes where codigo = :C");
    QueCon.paramByName("C").setInteger(2);
    QueCon.open();
    EXPECT_EQ(nome.asText(), "Inês Sampaio");
    EXPECT_EQ(&QueCon.fieldByName("nome"), &nome);
    QueCon.close();
    QueCon.setSql("select codigo from clientes");
    QueCon.open();
    EXPECT_THROW(nome.asText(), DatabaseError);
}

TEST_F(EmbeddedDatabase, InsertsTextAndAFilesBytesAsBlobsAndReadsThemBack)
{
    database.addClients({{42, "Conceição Magalhães"}});
    std::string image;
    for (int index = 0; index < 100000; ++index)
        image += static_cast<char>(index * 7 % 256);
    folder.write("finger.jpg", image);
    const std::string longText = sampleTemplate(42, 3, 40000);

    Database1.open();
    QueCon.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL, BIOMETRICA_IMAGEM) "
                  "values (:MATRICULA, :ARQUIVO, :IMAGEM)");
    QueCon.paramByName("MATRICULA").setInteger(42);
    QueCon.paramByName("ARQUIVO").setTextBlob("digital de Conceição");
    QueCon.paramByName("IMAGEM").loadBlobFromFile(folder / "finger.jpg");
    QueCon.execute();
    EXPECT_EQ(QueCon.rowsAffected(), 1);
    QueCon.paramByName("ARQUIVO").setText(longText);  // longer than any VARCHAR: goes as a BLOB
    QueCon.paramByName("IMAGEM").setNull();
    QueCon.execute();

    QueCon.setSql("select DIGITAL, BIOMETRICA_IMAGEM, c.nome from TB_BIOMETRICA3 "
                  "join clientes c on c.codigo = BIOMETRICA_MATRICULA where BIOMETRICA_MATRICULA = :M "
                  "order by BIOMETRICA_IMAGEM nulls last");
    QueCon.paramByName("M").setInteger(42);
    QueCon.open();
    EXPECT_EQ(QueCon.fieldByName("digital").asText(), "digital de Conceição");
    EXPECT_EQ(QueCon.fieldByName("digital").asAnsiText(), "digital de Concei\xe7\xe3o");
    EXPECT_EQ(QueCon.fieldByName("nome").asText(), "Conceição Magalhães");
    EXPECT_EQ(QueCon.fieldByName("BIOMETRICA_IMAGEM").asAnsiText(), image);
    QueCon.next();
    EXPECT_EQ(QueCon.fieldByName("digital").asAnsiText(), longText);
    EXPECT_TRUE(QueCon.fieldByName("BIOMETRICA_IMAGEM").isNull());
    QueCon.next();
    EXPECT_TRUE(QueCon.eof());
}

TEST_F(EmbeddedDatabase, StatementsOutsideAnExplicitTransactionCommitThemselves)
{
    database.fill(2);
    Database1.open();
    QueCon.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (:M, :ARQUIVO)");
    QueCon.paramByName("M").setInteger(1);
    QueCon.paramByName("ARQUIVO").setText(sampleTemplate(1, 5));
    QueCon.execute();
    EXPECT_FALSE(FDTransaction1.active());
    EXPECT_EQ(committedTemplates(), 3);

    FDTransaction1.start();
    QueCon.execute();
    QueCon.execute();
    EXPECT_TRUE(FDTransaction1.active());
    EXPECT_EQ(committedTemplates(), 3);
    FDTransaction1.rollback();
    EXPECT_EQ(committedTemplates(), 3);

    FDTransaction1.start();
    QueCon.execute();
    Database1.commit();
    EXPECT_FALSE(FDTransaction1.active());
    EXPECT_EQ(committedTemplates(), 4);
    EXPECT_NO_THROW(FDTransaction1.commit()) << "nothing happens without an active transaction";
    EXPECT_NO_THROW(Database1.rollback());
}

// ---------------------------------------------------------------- texts as stored bytes

struct StoredBytesCase {
    DigitalColumn digital;
    std::size_t inlineLimit;
};

void PrintTo(const StoredBytesCase& stored, std::ostream* out)
{
    *out << (stored.digital == DigitalColumn::TextBlob ? "text BLOB" : "VARCHAR") << ", inline limit "
         << stored.inlineLimit;
}

// A database of another program that keeps its texts in UTF-8, read through a connection in
// windows-1252: texts that windows-1252 cannot hold read as their bytes, and every other
// row as it always does.
class TextAsStoredBytes : public ::testing::TestWithParam<StoredBytesCase> {
protected:
    TestFolder folder;
    TestDatabase database{(folder / "UNICODE.FDB").string(), GetParam().digital, {}, "UTF8"};
    database::DriverLink driverLink;
};

TEST_P(TextAsStoredBytes, ReadsEveryTextAsItsBytesWithoutStoppingAtOnesTheCodePageLacks)
{
    const std::string chinese = "digital \xE4\xB8\xAD\xE6\x96\x87";     // UTF-8
    const std::string accented = "Jos\xC3\xA9";                      // "José", also in windows-1252
    const std::string longChinese = std::string(3000, 'x') + "\xE4\xB8\xAD";
    std::vector<std::string> texts{chinese, sampleTemplate(2), accented};
    if (GetParam().digital == DigitalColumn::TextBlob)
        texts.push_back(longChinese);
    {
        database::Connection unicode("Unicode", driverLink, database.connectionParams(), "UTF-8");
        database::Query insert("Insert", unicode);
        unicode.open();
        for (std::size_t index = 0; index < texts.size(); ++index) {
            insert.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (" + std::to_string(index + 1)
                          + ", :D)");
            insert.paramByName("D").setText(texts[index]);
            insert.execute();
        }
        insert.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA) values (99)");
        insert.execute();
    }

    database::Connection connection("Database1", driverLink, database.connectionParams(), "windows-1252");
    database::Query query("QueCon", connection);
    connection.open();
    query.setInlineTextLimit(GetParam().inlineLimit);
    query.setTextAsStoredBytes(true);
    query.setSql("select BIOMETRICA_MATRICULA, DIGITAL from TB_BIOMETRICA3 order by BIOMETRICA_MATRICULA");
    query.open();
    database::Field& digital = query.fieldByName("DIGITAL");
    for (const std::string& text : texts) {
        ASSERT_FALSE(query.eof());
        EXPECT_FALSE(digital.isNull());
        EXPECT_EQ(digital.asAnsiText(), text);
        query.next();
    }
    ASSERT_FALSE(query.eof());
    EXPECT_TRUE(digital.isNull());
    query.next();
    EXPECT_TRUE(query.eof());
}

INSTANTIATE_TEST_SUITE_P(Columns, TextAsStoredBytes,
                         ::testing::Values(StoredBytesCase{DigitalColumn::TextBlob, database::Query::kDefaultInlineTextLimit},
                                           StoredBytesCase{DigitalColumn::TextBlob, 0},
                                           StoredBytesCase{DigitalColumn::Varchar, database::Query::kDefaultInlineTextLimit}));

namespace {

// The statements the batch scans run, each with the parameters it names set.
struct ScanStatementCase {
    std::string name;
    std::string statement;
    bool readsTemplates;  // DIGITAL (a text BLOB or a VARCHAR) among its columns
};

void PrintTo(const ScanStatementCase& scan, std::ostream* out) { *out << scan.name; }

class ScanStatementRunsAsWritten
    : public EmbeddedDatabase,
      public ::testing::WithParamInterface<std::tuple<ScanStatementCase, DigitalColumn>> {
protected:
    ScanStatementRunsAsWritten() : EmbeddedDatabase(std::get<1>(GetParam())) {}
};

}  // namespace

// Their speed depends on the form they run in: texts inside the rows, the rows counted by the
// engine. The engine refusing that form would leave them slower and say why.
TEST_P(ScanStatementRunsAsWritten, InTheFormItsSpeedDependsOn)
{
    const ScanStatementCase& scan = std::get<0>(GetParam());
    database.addClients({{1, "José da Silva"}, {2, "Inês Falcão"}});
    database.addTemplates({{1, sampleTemplate(1), {}}, {2, sampleTemplate(2), {}}});
    Database1.open();
    QueCon.setTextAsStoredBytes(true);
    QueCon.setSql(scan.statement);
    for (const char* parameter : {"NOME", "RM_SINCE", "RM_UPTO"}) {
        if (scan.statement.find(std::string(":") + parameter) != std::string::npos)
            QueCon.paramByName(parameter).setText(parameter == std::string("NOME") ? "J%" : "1");
    }
    for (int code = 1; code <= 32; ++code)
        if (scan.statement.find(":RM_CODE" + std::to_string(code)) != std::string::npos)
            QueCon.paramByName("RM_CODE" + std::to_string(code)).setText("1");
    QueCon.open();
    EXPECT_EQ(QueCon.slowerForm(), std::nullopt);
    EXPECT_EQ(QueCon.textBlobsInline(), scan.readsTemplates && std::get<1>(GetParam()) == DigitalColumn::TextBlob);
    EXPECT_FALSE(QueCon.eof());
    QueCon.close();
}

INSTANTIATE_TEST_SUITE_P(
    Scans, ScanStatementRunsAsWritten,
    ::testing::Combine(
        ::testing::Values(ScanStatementCase{"Plain", database::scanStatement(false), true},
                          ScanStatementCase{"PlainFiltered", database::scanStatement(true), true},
                          ScanStatementCase{"Stamped", database::stampedScanStatement(false), true},
                          ScanStatementCase{"StampedFiltered", database::stampedScanStatement(true), true},
                          ScanStatementCase{"Identities", database::identityScanStatement(database::IdentityRows::All), true},
                          ScanStatementCase{"IdentitiesMarkedByTheFilter",
                                            database::identityScanStatement(database::IdentityRows::AllWithFilter), true},
                          ScanStatementCase{"IdentitiesFiltered",
                                            database::identityScanStatement(database::IdentityRows::Filtered), true},
                          ScanStatementCase{"TemplatesByCode", database::templatesByCodeStatement(32), true},
                          ScanStatementCase{"Count", database::scanCountStatement(true), false}),
        ::testing::Values(DigitalColumn::TextBlob, DigitalColumn::Varchar)),
    [](const auto& info) {
        return std::get<0>(info.param).name + (std::get<1>(info.param) == DigitalColumn::TextBlob ? "TextBlob" : "Varchar");
    });

TEST_F(EmbeddedDatabase, AStatementThatCannotRunInItsFasterFormSaysWhy)
{
    database.addClients({{1, "José da Silva"}});
    database.addTemplates({{1, sampleTemplate(1), {}}});
    Database1.open();
    QueCon.setTextAsStoredBytes(true);
    // An order of an expression, which a derived table around the statement cannot restate.
    QueCon.setSql("select biometrica_matricula, digital from TB_BIOMETRICA3 order by biometrica_matricula + 0");
    QueCon.open();
    ASSERT_TRUE(QueCon.slowerForm().has_value());
    EXPECT_NE(QueCon.slowerForm()->find("biometrica_matricula + 0"), std::string::npos) << *QueCon.slowerForm();
    EXPECT_FALSE(QueCon.textBlobsInline());
    // Read all the same, whole.
    EXPECT_EQ(std::string(QueCon.fieldByName("digital").asAnsiText()), sampleTemplate(1));
    QueCon.close();
}
