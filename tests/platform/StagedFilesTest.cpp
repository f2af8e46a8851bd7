// Files that take their places together or not at all, on real files of a test folder.

#include "platform/Errors.h"
#include "platform/StagedFiles.h"

#include "TestFolder.h"
#include "Unwritable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace ridgemark;
using ridgemark::platform::StagedFiles;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Stages a pair: the first file written by someone else under its temporary name (as a
// library writes its own file), the second by StagedFiles itself.
void stagePair(StagedFiles& files, const TestFolder& folder, const std::string& first, const std::string& second)
{
    const fs::path written = files.stage(folder / "pair.db");
    std::ofstream(written, std::ios::binary) << first;
    files.write(files.stage(folder / "pair.list"), second);
}

TEST(StagedFiles, PutsEveryFileInPlaceAndKeepsTheReplacedFilesPermissions)
{
    TestFolder folder;
    folder.write("pair.db", "old database");
    fs::permissions(folder / "pair.db", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    StagedFiles files;
    stagePair(files, folder, "new database", "new list");
    EXPECT_EQ(namesIn(folder.path()).size(), 3u);  // the old file and the two new ones, under other names
    EXPECT_EQ(folder.read("pair.db"), "old database");
    files.commit();
    EXPECT_EQ(folder.read("pair.db"), "new database");
    EXPECT_EQ(folder.read("pair.list"), "new list");
    EXPECT_EQ(fs::status(folder / "pair.db").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"pair.db", "pair.list"}));
}

TEST(StagedFiles, LeftUncommittedLeavesThePlacesAndNoTemporaryFiles)
{
    TestFolder folder;
    folder.write("pair.db", "old database");
    {
        StagedFiles files;
        stagePair(files, folder, "new database", "new list");
    }
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"pair.db"});
    EXPECT_EQ(folder.read("pair.db"), "old database");
}

TEST(StagedFiles, APlaceThatIsAFolderStopsTheCommitBeforeAnythingMoves)
{
    TestFolder folder;
    folder.write("pair.db", "old database");
    fs::create_directories(folder / "pair.list" / "inside");
    StagedFiles files;
    stagePair(files, folder, "new database", "new list");
    try {
        files.commit();
        ADD_FAILURE() << "committed";
    } catch (const platform::InOutError& error) {
        EXPECT_NE(std::string(error.what()).find("pair.list"), std::string::npos) << error.what();
    }
    EXPECT_EQ(folder.read("pair.db"), "old database");
}

// The second place refuses its file only when the first has moved already: the first is
// put back as it was, or taken away when its place held nothing.
TEST(StagedFiles, ARenameThatFailsPutsTheFilesMovedBeforeBack)
{
    for (const bool firstExisted : {true, false}) {
        TestFolder folder;
        if (firstExisted)
            folder.write("pair.db", "old database");
        folder.write("pair.list", "old list");
        ridgemark::testing::Unwritable locked(folder / "pair.list");
        if (!locked.held())
            GTEST_SKIP() << "cannot make a file unwritable here";
        {
            StagedFiles files;
            stagePair(files, folder, "new database", "new list");
            EXPECT_THROW(files.commit(), platform::InOutError);
        }
        const auto names = namesIn(folder.path());
        if (firstExisted) {
            EXPECT_EQ(folder.read("pair.db"), "old database");
            EXPECT_EQ(names, (std::set<std::string>{"pair.db", "pair.list"}));
        } else {
            EXPECT_EQ(names, std::set<std::string>{"pair.list"});
        }
        EXPECT_EQ(folder.read("pair.list"), "old list");
    }
}

TEST(StagedFiles, WritingNeverOpensWhatSomeoneElsePutUnderTheTemporaryName)
{
    TestFolder folder;
    folder.write("target", "someone's file");
    StagedFiles files;
    const fs::path temporary = files.stage(folder / "pair.list");
    fs::create_symlink(folder / "target", temporary);
    EXPECT_THROW(files.write(temporary, "list"), platform::InOutError);
    EXPECT_EQ(folder.read("target"), "someone's file");
    EXPECT_THROW(files.stage(folder.path() / ""), platform::InOutError);
}

}  // namespace
