/*
 * Checks the rewriting of SQL text without opening a database. Named markers such as :NOME become
 * question marks, and the resulting statement carries its text, the names in order and the offset
 * of each mark. That statement is then the input for putting other text where the marks stand.
 * Splitting off the final ORDER BY works on plain SQL text and needs no earlier step.
 */
#include "database/DatabaseError.h"
#include "database/SqlText.h"

#include <gtest/gtest.h>

using namespace ridgemark::database;

TEST(SqlText, NamedParametersBecomePositionalInOrderAndRepeat)
{
    // Names come back in upper case, so :matricula and :Matricula give the same name, yet each
    // occurrence keeps its own entry because values are matched by position.
    const auto statement =
        toPositional("INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (:matricula, :ARQUIVO) -- :x\n"
                     "/* :y */ RETURNING :Matricula");
    EXPECT_EQ(statement.text, "INSERT INTO TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) VALUES (?, ?) -- :x\n"
                              "/* :y */ RETURNING ?");
    EXPECT_EQ(statement.names, (std::vector<std::string>{"MATRICULA", "ARQUIVO", "MATRICULA"}));
    // Offsets index the rewritten text, not the input, where the longer markers would shift them.
    ASSERT_EQ(statement.offsets.size(), 3u);
    for (const std::size_t offset : statement.offsets)
        EXPECT_EQ(statement.text[offset], '?');
}

TEST(SqlText, MarkersInsideLiteralsAndQuotedNamesStayText)
{
    // The doubled quote does not end the literal, so :c is still inside it; only :NOME lies
    // outside quotes.
    const auto statement = toPositional("select 'a:b '':c', \"x:y\" from t where nome like :NOME||':z'");
    EXPECT_EQ(statement.text, "select 'a:b '':c', \"x:y\" from t where nome like ?||':z'");
    EXPECT_EQ(statement.names, std::vector<std::string>{"NOME"});
}

TEST(SqlText, AQuestionMarkOfItsOwnIsRefused)
{
    // A bare mark would be a placeholder with no entry among the names.
    EXPECT_THROW(toPositional("select * from clientes where codigo = ?"), DatabaseError);
    EXPECT_NO_THROW(toPositional("select '?' from clientes"));
}

TEST(SqlText, ReplacementsGoWhereThePlaceholdersStand)
{
    const auto statement = toPositional("select 1 from t where a = :A and b like :B and c = :C");
    // Entries pair with placeholders by position. An empty one keeps the plain mark, and a
    // replacement has to bring its own.
    EXPECT_EQ(replacePlaceholders(statement, {"", "CAST(? AS VARCHAR(256))", ""}),
              "select 1 from t where a = ? and b like CAST(? AS VARCHAR(256)) and c = ?");
    EXPECT_EQ(replacePlaceholders(statement, {}), statement.text);
}

TEST(SqlText, TheLastOrderOfTheOuterStatementIsCutOffWithItsItems)
{
    struct Case {
        const char* statement;
        // Keeps the blank before the order words; without an outer order it is the whole statement
        // and the items are empty.
        const char* body;
        std::vector<std::string> items;
    };
    // Only commas outside the select list separate items: "t.a DESC, 2 nulls last" gives two, each
    // with its direction and null placement.
    const Case cases[] = {
        {"select a, b from t order by a", "select a, b from t ", {"a"}},
        {"select a, b from t ORDER  BY t.a DESC, 2 nulls last", "select a, b from t ", {"t.a DESC", "2 nulls last"}},
        // An order inside parentheses, literals or comments is not the statement's.
        {"select a from (select a from t order by a) d", "select a from (select a from t order by a) d", {}},
        {"select 'order by x' from t -- order by y", "select 'order by x' from t -- order by y", {}},
        {"select a from t /* order by a */ where b = 1 order by b", "select a from t /* order by a */ where b = 1 ",
         {"b"}},
        // A column named like the words is no order.
        {"select reorder, byname from t", "select reorder, byname from t", {}},
        {"select a, count(*) from t group by a order by count(*) desc, a", "select a, count(*) from t group by a ",
         {"count(*) desc", "a"}},
    };
    for (const Case& row : cases) {
        const OrderedStatement split = splitOrder(row.statement);
        EXPECT_EQ(split.body, row.body) << row.statement;
        EXPECT_EQ(split.orderItems, row.items) << row.statement;
    }
}
