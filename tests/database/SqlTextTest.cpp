#include "database/DatabaseError.h"
#include "database/SqlText.h"

#include <gtest/gtest.h>

using namespace ridgemark::database;

TEST(SqlText, NamedParametersBecomePositionalInOrderAndRepeat)
{
    const auto statement =
        toPositional("INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (:matricula, :ARQUIVO) -- :x\n"
                     "/* :y */ RETURNING :Matricula");
    EXPECT_EQ(statement.text, "INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (?, ?) -- :x\n"
                              "/* :y */ RETURNING ?");
    EXPECT_EQ(statement.names, (std::vector<std::string>{"MATRICULA", "ARQUIVO", "MATRICULA"}));
    ASSERT_EQ(statement.offsets.size(), 3u);
    for (const std::size_t offset : statement.offsets)
        EXPECT_EQ(statement.text[offset], '?');
}

TEST(SqlText, MarkersInsideLiteralsAndQuotedNamesStayText)
{
    const auto statement = toPositional("select 'a:b '':c', \"x:y\" from t where nome like :NOME||':z'");
    EXPECT_EQ(statement.text, "select 'a:b '':c', \"x:y\" from t where nome like ?||':z'");
    EXPECT_EQ(statement.names, std::vector<std::string>{"NOME"});
}

TEST(SqlText, AQuestionMarkOfItsOwnIsRefused)
{
    EXPECT_THROW(toPositional("select * from clientes where codigo = ?"), DatabaseError);
    EXPECT_NO_THROW(toPositional("select '?' from clientes"));
}

TEST(SqlText, ReplacementsGoWhereThePlaceholdersStand)
{
    const auto statement = toPositional("select 1 from t where a = :A and b like :B and c = :C");
    EXPECT_EQ(replacePlaceholders(statement, {"", "CAST(? AS VARCHAR(256))", ""}),
              "select 1 from t where a = ? and b like CAST(? AS VARCHAR(256)) and c = ?");
    EXPECT_EQ(replacePlaceholders(statement, {}), statement.text);
}
