#include "database/ScanStatement.h"

namespace ridgemark::database {

namespace {

constexpr char kJoin[] = " from TB_BIOMETRICA3 inner join clientes on biometrica_matricula = codigo";
constexpr char kFilter[] = " where nome like :NOME";
constexpr char kOrder[] = " order by biometrica_matricula";
// The stamp's columns. The hash is a BIGINT, which a dialect 1 connection would get as a
// double: it travels as its decimal text, exactly.
constexpr char kStamp[] = "TB_BIOMETRICA3.rdb$db_key as rm_row_key, "
                          "TB_BIOMETRICA3.rdb$record_version as rm_row_version, "
                          "cast(hash(digital) as varchar(20)) as rm_row_check";

}  // namespace

std::string scanStatement(bool nameFilter)
{
    return std::string("select biometrica_matricula, digital") + kJoin + (nameFilter ? kFilter : "") + kOrder;
}

std::string scanCountStatement(bool nameFilter)
{
    // With the number of the transaction that counts (a BIGINT, as text for dialect 1).
    return std::string("select count(*) as rm_rows, cast(current_transaction as varchar(20)) as rm_transaction") + kJoin
           + (nameFilter ? kFilter : "");
}

std::string stampedScanStatement(bool nameFilter)
{
    return std::string("select biometrica_matricula, digital, ") + kStamp + kJoin + (nameFilter ? kFilter : "")
           + kOrder;
}

std::string identityScanStatement(IdentityRows rows)
{
    // The copy's own rows come without their templates.
    const std::string sent = "TB_BIOMETRICA3.rdb$record_version >= :RM_SINCE or biometrica_matricula >= :RM_UPTO";
    std::string statement = std::string("select biometrica_matricula, ") + kStamp + ", case when " + sent
                            + " then 1 else 0 end as rm_sent, case when " + sent + " then digital end as digital";
    if (rows == IdentityRows::AllWithFilter)
        statement += ", case when nome like :NOME then 1 else 0 end as rm_admitted";
    return statement + kJoin + (rows == IdentityRows::Filtered ? kFilter : "") + kOrder;
}

std::string templatesByCodeStatement(int codes)
{
    std::string statement = std::string("select ") + kStamp + ", digital from TB_BIOMETRICA3 where biometrica_matricula in (";
    for (int code = 1; code <= codes; ++code)
        statement += (code > 1 ? ", :RM_CODE" : ":RM_CODE") + std::to_string(code);
    return statement + ")";
}

bool nameFilterInForce(std::string_view filter) { return !filter.empty() && filter != "_"; }

std::string nameFilterPattern(std::string_view filter) { return std::string(filter) + "%"; }

}  // namespace ridgemark::database
