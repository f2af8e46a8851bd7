/*
 * Checks how the companion of a search engine file is named, written and read back. The name comes
 * from the engine file's path, the text from rows of three numbers, and reading gives each line as
 * a list of strings without checking its shape. A caller must therefore test the number of fields
 * before using them.
 */
#include "fingerprint/CompanionFile.h"

#include "TestFolder.h"
#include "platform/Errors.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

TEST(CompanionFile, TheCompanionLiesBesideTheSearchEngineFileForEveryName)
{
    const std::pair<fs::path, fs::path> cases[] = {
        {"/data/users.ISDB", "/data/users.FID"},              // the ordinary name, as it always was
        {"/data/users.isdb", "/data/users.FID"},
        {"/data/v1.2/users.ISDB", "/data/v1.2/users.FID"},    // a dot in a folder's name
        {"/data/users.db", "/data/users.FID"},                // an extension of another length
        {"/data/archive.2024.ISDB", "/data/archive.2024.FID"},
        {"/data/users", "/data/users.FID"},                   // no extension at all
        {"users.ISDB", "users.FID"},
    };
    // Only the last extension of the file name is replaced, so archive.2024.ISDB gives
    // archive.2024.FID and the dot in the folder v1.2 is left alone.
    for (const auto& [file, companion] : cases)
        EXPECT_EQ(fingerprint::companionFileName(file), companion) << file;
}

TEST(CompanionFile, RowsAreTabSeparatedDecimalLinesEndedByCrLf)
{
    EXPECT_EQ(fingerprint::companionFileText({}), "");
    EXPECT_EQ(fingerprint::companionFileText({{3, 1, 12}, {-5, 0, 0}}), "3\t1\t12\r\n-5\t0\t0\r\n");
}

TEST(CompanionFile, ReadingTakesFieldsAsWrittenSkipsEmptyLinesAndKeepsOddShapes)
{
    const TestFolder folder;
    const platform::CodePage codePage;
    // The sample mixes CrLf and bare Lf, and its last line has no line end. Fields stay text, so
    // 007 keeps its zeros, and a tab at the end of a line gives an empty last field.
    folder.write("users.FID", "3\t1\t12\r\n\r\n007\t2\t0\nno tabs\r\n1\t2\t3\t4\r\ntrailing\t\r\nlast\t1\t1");
    const auto rows = fingerprint::readCompanionFile(folder / "users.FID", codePage);
    const std::vector<QStringList> expected = {
        {"3", "1", "12"}, {"007", "2", "0"}, {"no tabs"}, {"1", "2", "3", "4"}, {"trailing", ""}, {"last", "1", "1"}};
    EXPECT_EQ(rows, expected);
}

TEST(CompanionFile, AMissingCompanionIsAFileError)
{
    const TestFolder folder;
    const platform::CodePage codePage;
    EXPECT_THROW(fingerprint::readCompanionFile(folder / "missing.FID", codePage), platform::InOutError);
}
