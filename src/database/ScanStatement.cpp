#include "database/ScanStatement.h"

namespace ridgemark::database {

std::string scanStatement(bool nameFilter)
{
    std::string statement =
        "select biometrica_matricula, digital from TB_BIOMETRICA3 "
        "inner join clientes on biometrica_matricula = codigo";
    if (nameFilter)
        statement += " where nome like :NOME";
    return statement + " order by biometrica_matricula";
}

std::string stampedScanStatement(bool nameFilter, bool withTemplates)
{
    std::string statement = std::string("select biometrica_matricula, ") + (withTemplates ? "digital, " : "")
                            + "TB_BIOMETRICA3.rdb$db_key as rm_row_key, "
                              "TB_BIOMETRICA3.rdb$record_version as rm_row_version from TB_BIOMETRICA3 "
                              "inner join clientes on biometrica_matricula = codigo";
    if (nameFilter)
        statement += " where nome like :NOME";
    return statement + " order by biometrica_matricula";
}

std::string templatesByCodeStatement(int codes)
{
    std::string statement = "select TB_BIOMETRICA3.rdb$db_key as rm_row_key, TB_BIOMETRICA3.rdb$record_version as "
                            "rm_row_version, digital from TB_BIOMETRICA3 where biometrica_matricula in (";
    for (int code = 1; code <= codes; ++code)
        statement += (code > 1 ? ", :RM_CODE" : ":RM_CODE") + std::to_string(code);
    return statement + ")";
}

bool nameFilterInForce(std::string_view filter) { return !filter.empty() && filter != "_"; }

std::string nameFilterPattern(std::string_view filter) { return std::string(filter) + "%"; }

}  // namespace ridgemark::database
