// The lock of a result path: where it lies, who may hold it, what a second taker is told,
// and that it goes with its holder.

#include "platform/PathLock.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// lstat looks at the entry itself, so a link would not pass for its target. The mask drops the
// file type and keeps the permission, set-id and sticky bits, which lets the result be compared
// with 0600.
mode_t modeOf(const fs::path& file)
{
    struct stat status {};
    EXPECT_EQ(::lstat(file.c_str(), &status), 0) << file;
    return status.st_mode & 07777;
}

std::string bytesOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(PathLock, LiesBesideThePathAndASecondTakerIsToldWhoHoldsIt)
{
    TestFolder folder;
    const fs::path result = folder / "resultado.txt";
    const fs::path lockFile = folder / ".resultado.txt.ridgemark-lock";
    EXPECT_EQ(PathLock::lockFileOf(result), lockFile);
    {
        // The lock lives as long as this object. The inner block ends its life, so the checks
        // after it see the released state.
        const auto held = PathLock::acquire(result, "result file");
        ASSERT_TRUE(held);
        EXPECT_EQ(modeOf(lockFile), 0600u);
        EXPECT_EQ(bytesOf(lockFile), std::to_string(::getpid()) + "\n");
        try {
            // The extra "." spells the same path differently and must still meet the same lock.
            // The taker is this very process, so being the holder already does not let a second
            // acquire through.
            PathLock::acquire(folder.path() / "." / "resultado.txt", "result file");
            ADD_FAILURE() << "taken twice";
        } catch (const PathLockError& error) {
            EXPECT_TRUE(error.held());
            EXPECT_EQ(error.holder(), ::getpid());
            EXPECT_NE(std::string(error.what()).find("Another run (process " + std::to_string(::getpid())
                                                     + ") is using the result file"),
                      std::string::npos)
                << error.what();
        }
    }
    EXPECT_FALSE(fs::exists(lockFile)) << "the lock outlived its holder";
    // Once released, the path can be locked again; this temporary lock is gone at the end of the
    // statement.
    EXPECT_TRUE(PathLock::acquire(result, "result file"));
}

TEST(PathLock, AFileOfItsOwnAccountThatOthersMayOpenIsReplacedByOneTheyMayNot)
{
    TestFolder folder;
    const fs::path lockFile = folder / ".resultado.txt.ridgemark-lock";
    // The leftover names process 1, which exists on a running system, yet acquire succeeds: a
    // number in the file is not enough to count as a holder.
    std::ofstream(lockFile) << "1\n";
    fs::permissions(lockFile, fs::perms(0644));
    const auto held = PathLock::acquire(folder / "resultado.txt", "result file");
    ASSERT_TRUE(held);
    EXPECT_EQ(modeOf(lockFile), 0600u);
}

TEST(PathLock, ANameTooLongForItsLockTakesAHashedOne)
{
    TestFolder folder;
    // A name of 255 bytes is the longest common Linux file systems accept. The usual pattern would
    // add a leading dot and the 15 characters of ".ridgemark-lock", making 271, so another name
    // has to be used.
    const fs::path result = folder / std::string(255, 'r');
    const fs::path lockFile = PathLock::lockFileOf(result);
    EXPECT_EQ(lockFile.parent_path(), folder.path());
    EXPECT_LE(lockFile.filename().string().size(), 255u);
    EXPECT_TRUE(lockFile.filename().string().ends_with(".ridgemark-lock"));
    const auto held = PathLock::acquire(result, "result file");
    ASSERT_TRUE(held);
    EXPECT_TRUE(fs::is_regular_file(lockFile));
}

TEST(PathLock, NamesNoLockForAFolderAndRefusesAMissingFolder)
{
    TestFolder folder;
    // None of these three paths ends in a file name, so there is nothing to lock: acquire returns
    // an empty result and does not throw.
    EXPECT_FALSE(PathLock::acquire("", "result file"));
    EXPECT_FALSE(PathLock::acquire(folder / ".", "result file"));
    EXPECT_FALSE(PathLock::acquire(folder.path().string() + "/", "result file"));
    try {
        PathLock::acquire(folder / "sem-pasta" / "resultado.txt", "result file");
        ADD_FAILURE() << "locked in a folder that is not there";
    } catch (const PathLockError& error) {
        // held() separates the two kinds of failure: here nobody has the lock, it just could not
        // be made.
        EXPECT_FALSE(error.held());
        EXPECT_EQ(std::string(error.what()), "Cannot create file \"" + (folder / "sem-pasta" / "resultado.txt").string()
                                                 + "\". Its folder \"" + (folder / "sem-pasta").string()
                                                 + "\" does not exist.");
    }
}
