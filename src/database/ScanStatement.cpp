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

bool nameFilterInForce(std::string_view filter) { return !filter.empty() && filter != "_"; }

std::string nameFilterPattern(std::string_view filter) { return std::string(filter) + "%"; }

}  // namespace ridgemark::database
