// Telling whether two paths name one file, and removing what an earlier run left.

#include "platform/Errors.h"
#include "platform/FileIdentity.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

// Each spelling is compared with the same database file, so the expected answer depends on the
// file reached and not on the text of the path.
TEST(FileIdentity, TwoPathsNameOneFileHoweverEachIsWritten)
{
    TestFolder folder;
    folder.write("SISTEMA.FDB", "database");
    fs::create_directory(folder / "pasta");
    fs::create_symlink(folder / "SISTEMA.FDB", folder / "atalho");
    // A hard link has its own name and resolves to its own path, so only the identity of the file
    // on disk shows that it is the same one.
    fs::create_hard_link(folder / "SISTEMA.FDB", folder / "copia");
    // The same contents under another name: equal bytes must not make two files one.
    folder.write("outro.FDB", "database");

    const fs::path database = folder / "SISTEMA.FDB";
    const std::vector<std::pair<fs::path, bool>> cases{
        {"SISTEMA.FDB", true},                  // relative to the current folder
        {folder / "pasta" / ".." / "SISTEMA.FDB", true},
        {folder / "atalho", true},
        {folder / "copia", true},
        {folder / "outro.FDB", false},
        {folder / "sistema.fdb", false},        // letter case counts here
        {folder / "ausente.txt", false},
        {"", false},
    };
    for (const auto& [path, same] : cases)
        EXPECT_EQ(namesSameFile(path, database), same) << path;
    // Paths of files that are not there yet compare by where they would be made.
    EXPECT_TRUE(namesSameFile("dedo.jpg", folder / "pasta" / ".." / "dedo.jpg"));
    // Neither file exists, so the paths themselves must differ for the answer to be false.
    EXPECT_FALSE(namesSameFile("dedo.jpg", "resultado.txt"));
}

TEST(FileIdentity, ALeftoverFileOrLinkIsRemovedAndAnythingElseIsLeftAlone)
{
    TestFolder folder;
    folder.write("resultado.txt", "old");
    // The link's target must survive, which shows that removal takes the link itself and does not
    // follow it.
    folder.write("target.txt", "kept");
    fs::create_symlink(folder / "target.txt", folder / "link.txt");
    fs::create_directory(folder / "pasta");
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);

    for (const char* name : {"resultado.txt", "link.txt", "pasta", "fifo", "ausente.txt"})
        EXPECT_NO_THROW(removeLeftover(folder / name)) << name;
    // symlink_status does not follow links, so a link left in place would be seen even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "resultado.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "link.txt")));
    EXPECT_EQ(folder.read("target.txt"), "kept");
    EXPECT_TRUE(fs::is_directory(folder / "pasta"));
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
}

TEST(FileIdentity, ALeftoverThatCannotBeRemovedIsAnErrorNamingIt)
{
    TestFolder folder;
    folder.write("resultado.txt", "old");
    const fs::path file = folder / "resultado.txt";
    // Removing a file needs write permission on its folder, but root passes that check. Root
    // therefore needs the immutable attribute to make removal fail, while other users just lose
    // write permission on the folder.
    const bool root = ::geteuid() == 0;
    if (root) {
        if (std::system(("chattr +i '" + file.string() + "' 2>/dev/null").c_str()) != 0)
            GTEST_SKIP() << "no immutable files here";
    } else {
        fs::permissions(folder.path(), fs::perms::owner_write, fs::perm_options::remove);
    }
    try {
        removeLeftover(file);
        ADD_FAILURE() << "removed";
    } catch (const InOutError& error) {
        EXPECT_NE(std::string(error.what()).find(file.string()), std::string::npos) << error.what();
    }
    // The file must still hold its text after the failed removal. Reading works in both setups,
    // since only changes were blocked.
    EXPECT_EQ(folder.read("resultado.txt"), "old");
    // Undo the block, or the test folder could not be emptied afterwards.
    if (root)
        EXPECT_EQ(std::system(("chattr -i '" + file.string() + "'").c_str()), 0);
    else
        fs::permissions(folder.path(), fs::perms::owner_write, fs::perm_options::add);
}
