#include "database/AliasRegistry.h"
#include "database/DatabaseError.h"
#include "platform/Errors.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::TestFolder;

namespace {

class AliasRegistryFile : public ::testing::Test {
protected:
    AliasRegistryFile()
    {
        // 8-bit text in the code page, CR LF line ends, as the office's files are.
        folder.write("aliases.conf",
                     "# aliases of the office\r\n"
                     "[SISTEMA]\r\n"
                     "SERVER NAME=servidor:/dados/SISTEMA.FDB\r\n"
                     "USER NAME=SYSDBA  \r\n"
                     "\r\n"
                     "; another\r\n"
                     "[ Filial S\xe3o Jos\xe9 ]\r\n"
                     "DATABASE NAME=/dados/filial.fdb\r\n"
                     "[vazio]\r\n");
    }

    TestFolder folder;
    platform::CodePage codePage{"windows-1252"};
    database::AliasRegistry registry{folder / "aliases.conf", codePage};
};

}  // namespace

TEST_F(AliasRegistryFile, GivesTheAliasLinesAsWritten)
{
    EXPECT_EQ(registry.aliasParameters("SISTEMA"),
              (std::vector<std::string>{"SERVER NAME=servidor:/dados/SISTEMA.FDB", "USER NAME=SYSDBA  "}));
    EXPECT_EQ(registry.aliasParameters("sistema"), registry.aliasParameters("SISTEMA"));
    // Only ASCII letters are taken without regard to their case.
    EXPECT_THROW(registry.aliasParameters("FILIAL SÃO JOSÉ"), database::DatabaseError);
    EXPECT_EQ(registry.aliasParameters("Filial São José"), std::vector<std::string>{"DATABASE NAME=/dados/filial.fdb"});
    EXPECT_TRUE(registry.aliasParameters("VAZIO").empty());
}

TEST_F(AliasRegistryFile, AMissingAliasOrFileIsAnError)
{
    EXPECT_THROW(registry.aliasParameters("OUTRA"), database::DatabaseError);
    const database::AliasRegistry missing(folder / "none.conf", codePage);
    EXPECT_THROW(missing.aliasParameters("SISTEMA"), platform::InOutError);
}
