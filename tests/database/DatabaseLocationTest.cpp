// The file a Firebird location names.

#include "database/DatabaseLocation.h"

#include <gtest/gtest.h>

using ridgemark::database::databaseFileOf;

TEST(DatabaseLocation, IsThePathOfEveryFormOfLocation)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/dados/SISTEMA.FDB", "/dados/SISTEMA.FDB"},
        {"SISTEMA.FDB", "SISTEMA.FDB"},
        {"servidor:/dados/SISTEMA.FDB", "/dados/SISTEMA.FDB"},
        {"127.0.0.1/3051:/dados/SISTEMA.FDB", "/dados/SISTEMA.FDB"},
        {"localhost:C:\\dados\\SISTEMA.FDB", "C:\\dados\\SISTEMA.FDB"},
        {"C:\\dados\\SISTEMA.FDB", "C:\\dados\\SISTEMA.FDB"},
        {"inet://servidor:3051//dados/SISTEMA.FDB", "/dados/SISTEMA.FDB"},
        {"inet://servidor/SISTEMA", "SISTEMA"},
        {"", ""},
    };
    for (const auto& [location, file] : cases)
        EXPECT_EQ(databaseFileOf(location).string(), file) << location;
}
