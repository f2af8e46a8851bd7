/*
 * Writes small SYS_INFO.INI files byte by byte into a test folder and checks what
 * readDatabaseValue takes from them. One table of contents and expected values covers the cutting,
 * trimming and conversion, and a separate test covers an absent file.
 */
#include "shell/SysInfoFile.h"

#include "platform/Errors.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::TestFolder;

TEST(SysInfoFile, TheValueIsLineOneFromCharacter15Trimmed)
{
    const platform::CodePage codePage;
    const TestFolder folder;
    // The first 14 characters are dropped whatever they are: "BASE DE DADOS:" is exactly 14 long,
    // so the value starts at "localhost". Blanks inside a value stay, while those around it go.
    const std::pair<std::string, std::string> cases[] = {
        {"BASE DE DADOS:localhost:/dados/SISTEMA.FDB\r\nsecond line", "localhost:/dados/SISTEMA.FDB"},
        {"12345678901234   /dados/com espaco/A.FDB  \t\r\n", "/dados/com espaco/A.FDB"},
        {"12345678901234SISTEMA", "SISTEMA"},                                 // one line, no line end
        {"12345678901234\n/second/line.FDB", ""},                             // only line 1 counts
        {"short", ""},
        {"12345678901234Jos\xE9", "José"},                                    // 8-bit text
        {"12345678901234" + std::string(310, 'x'), std::string(300, 'x')},   // at most 300 characters
    };
    for (const auto& [content, expected] : cases) {
        folder.write("SYS_INFO.INI", content);
        EXPECT_EQ(shell::readDatabaseValue(folder / "SYS_INFO.INI", codePage), expected) << content;
    }
}

TEST(SysInfoFile, AMissingFileIsAnInputOutputError)
{
    const platform::CodePage codePage;
    const TestFolder folder;
    EXPECT_THROW(shell::readDatabaseValue(folder / "SYS_INFO.INI", codePage), platform::InOutError);
}
