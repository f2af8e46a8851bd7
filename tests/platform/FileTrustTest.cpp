// Who besides the trusted users can change a file or read it, by ownership and mode bits.
// The tests may run as root, which is why nothing here tries the access itself.

#include "platform/FileTrust.h"

#include "TestFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// An owner that is neither root nor the user the tests run as.
constexpr uid_t kStranger = 4242;

class FileTrust : public ::testing::Test {
protected:
    // office/desk/ridgemark.ini, all private to their owner to begin with.
    FileTrust()
    {
        folder.write("office/desk/ridgemark.ini", "[database]\n");
        setMode("office", 0700);
        setMode("office/desk", 0700);
        setMode("office/desk/ridgemark.ini", 0600);
    }

    void SetUp() override
    {
        // Everything hinges on the test folder's own way from the root being safe.
        const auto writer = findUntrustedWriter(folder.path(), trusted);
        if (writer)
            GTEST_SKIP() << "the test folder itself can be changed by others: " << writer->describe();
    }

    void TearDown() override
    {
        // Folders the owner cannot write would keep the test folder from being removed.
        for (const char* name : {"office", "office/desk"})
            ::chmod((folder / name).c_str(), 0700);
    }

    void setMode(const fs::path& name, mode_t mode) const
    {
        ASSERT_EQ(::chmod((folder / name).c_str(), mode), 0) << name;
    }

    // Gives a place to kStranger; only root can.
    bool giveToStranger(const fs::path& name) const { return ::chown((folder / name).c_str(), kStranger, -1) == 0; }

    TestFolder folder;
    const TrustedUsers trusted = TrustedUsers::rootAndCurrentUser();
};

struct WriterCase {
    const char* name;
    mode_t fileMode;
    mode_t deskMode;
    mode_t officeMode;
    const char* place;   // where the untrusted writer is found; "" when nowhere
    const char* reason;
};

void PrintTo(const WriterCase& row, std::ostream* out) { *out << row.name; }

class WritersByMode : public FileTrust, public ::testing::WithParamInterface<WriterCase> {};

}  // namespace

TEST_P(WritersByMode, TheFirstPlaceOpenToOthersFromTheRootDownIsNamed)
{
    const WriterCase& row = GetParam();
    setMode("office", row.officeMode);
    setMode("office/desk", row.deskMode);
    setMode("office/desk/ridgemark.ini", row.fileMode);

    const auto writer = findUntrustedWriter(folder / "office/desk/ridgemark.ini", trusted);
    if (std::string(row.place).empty()) {
        EXPECT_EQ(writer, std::nullopt) << writer->describe();
    } else {
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->place, folder / row.place);
        EXPECT_EQ(writer->reason, row.reason);
        EXPECT_EQ(writer->describe(), (folder / row.place).string() + " " + row.reason);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, WritersByMode,
    ::testing::Values(
        WriterCase{"Private", 0600, 0700, 0700, "", ""},
        WriterCase{"ReadableByAll", 0644, 0755, 0755, "", ""},
        WriterCase{"ReadOnlyEvenForTheOwner", 0400, 0500, 0755, "", ""},
        WriterCase{"FileWritableByGroup", 0660, 0755, 0755, "office/desk/ridgemark.ini", "is writable by its group"},
        WriterCase{"FileWritableByEveryone", 0602, 0755, 0755, "office/desk/ridgemark.ini", "is writable by everyone"},
        WriterCase{"FolderWritableByGroup", 0600, 0770, 0755, "office/desk", "is writable by its group"},
        WriterCase{"FolderWritableByEveryone", 0600, 0757, 0755, "office/desk", "is writable by everyone"},
        // From the root down: the outer folder is named first.
        WriterCase{"TwoFoldersOpen", 0600, 0777, 0775, "office", "is writable by its group"},
        WriterCase{"FolderAboveOpen", 0600, 0700, 0777, "office", "is writable by everyone"},
        // Others may add to a sticky folder but not remove or rename what is not theirs.
        WriterCase{"StickyFolderOfATrustedOwner", 0600, 01777, 0755, "", ""},
        WriterCase{"StickyFolderButFileWritable", 0666, 01777, 0755, "office/desk/ridgemark.ini",
                   "is writable by everyone"},
        // The sticky bit protects a folder's entries; on a file it protects nothing.
        WriterCase{"StickyBitOnAWritableFile", 01602, 0755, 0755, "office/desk/ridgemark.ini",
                   "is writable by everyone"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTrust, AnOwnerOtherThanRootOrTheUserCanChangeAnything)
{
    if (!giveToStranger("office/desk"))
        GTEST_SKIP() << "only root can give a folder to another user";
    // Even private and sticky: its owner can change the modes back at will.
    setMode("office/desk", 01700);
    const auto writer = findUntrustedWriter(folder / "office/desk/ridgemark.ini", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, folder / "office/desk");
    EXPECT_EQ(writer->reason, "belongs to user 4242");

    // Trusting that user too makes the path safe.
    EXPECT_EQ(findUntrustedWriter(folder / "office/desk/ridgemark.ini", TrustedUsers({::geteuid(), kStranger})),
              std::nullopt);
}

TEST_F(FileTrust, RootIsAlwaysTrustedAndOthersOnlyWhenNamed)
{
    EXPECT_TRUE(TrustedUsers().contains(0));
    EXPECT_FALSE(TrustedUsers().contains(kStranger));
    EXPECT_TRUE(TrustedUsers({kStranger}).contains(kStranger));
    EXPECT_TRUE(TrustedUsers::rootAndCurrentUser().contains(::geteuid()));
}

TEST_F(FileTrust, ALinkIsFollowedAndJudgedWhereItLiesAndWhereItLeads)
{
    folder.write("open/planted.ini", "[database]\n");
    setMode("open", 0777);

    // A safe link to a file in an open folder: the open folder is named.
    fs::create_symlink(folder / "open/planted.ini", folder / "office/desk/link.ini");
    auto writer = findUntrustedWriter(folder / "office/desk/link.ini", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, folder / "open");

    // A link in an open folder to a safe file: others can point it elsewhere at any time.
    fs::create_symlink(folder / "office/desk/ridgemark.ini", folder / "open/link.ini");
    writer = findUntrustedWriter(folder / "open/link.ini", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, folder / "open");

    // A relative link through a chain of safe links to a safe file.
    fs::create_symlink("desk", folder / "office/desk-link");
    fs::create_symlink("../office/desk-link/ridgemark.ini", folder / "office/again.ini");
    EXPECT_EQ(findUntrustedWriter(folder / "office/again.ini", trusted), std::nullopt);
    // A link to a folder that is open, reached through a safe link.
    fs::create_symlink(folder / "open", folder / "office/to-open");
    writer = findUntrustedWriter(folder / "office/to-open/planted.ini", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, folder / "open");
}

TEST_F(FileTrust, ALinkThatLeadsToItselfIsNotFollowedForEver)
{
    fs::create_symlink("loop", folder / "office/loop");
    const auto writer = findUntrustedWriter(folder / "office/loop", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->reason, "leads through too many links");
}

TEST_F(FileTrust, AMissingFileIsJudgedByTheFoldersThatWouldHoldIt)
{
    EXPECT_EQ(findUntrustedWriter(folder / "office/desk/missing.so", trusted), std::nullopt);
    EXPECT_EQ(findUntrustedWriter(folder / "office/missing/deeper/missing.so", trusted), std::nullopt);
    setMode("office/desk", 0777);
    const auto writer = findUntrustedWriter(folder / "office/desk/missing.so", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, folder / "office/desk");
}

TEST_F(FileTrust, ARelativePathStartsAtTheCurrentFolderAndItsFoldersCount)
{
    fs::current_path(folder / "office/desk");
    EXPECT_EQ(findUntrustedWriter("ridgemark.ini", trusted), std::nullopt);
    setMode("office", 0770);
    const auto writer = findUntrustedWriter("ridgemark.ini", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, folder / "office");
    fs::current_path(folder.path());
}

TEST_F(FileTrust, TheSystemsOwnFoldersAreSafeAndTmpIsStickyNotOpen)
{
    EXPECT_EQ(findUntrustedWriter("/usr/lib", trusted), std::nullopt);
    struct stat tmp {};
    ASSERT_EQ(::stat("/tmp", &tmp), 0);
    if (tmp.st_uid != 0 || !(tmp.st_mode & S_ISVTX))
        GTEST_SKIP() << "/tmp is not the usual root-owned sticky folder here";
    // What is in /tmp stays its owner's; what is not there yet anyone may put there.
    EXPECT_EQ(findUntrustedWriter("/tmp", trusted), std::nullopt);
    const auto writer = findUntrustedWriter("/tmp/ridgemark-no-such-file", trusted);
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->place, "/tmp");
}

TEST_F(FileTrust, AMissingFileInAStickyFolderCanBeCreatedByAnyoneWhoMayWriteThere)
{
    setMode("office/desk", 01777);
    EXPECT_EQ(findUntrustedWriter(folder / "office/desk/ridgemark.ini", trusted), std::nullopt);
    const auto missing = findUntrustedWriter(folder / "office/desk/missing.so", trusted);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->place, folder / "office/desk");
    EXPECT_EQ(missing->reason, "is writable by everyone, so anyone may create missing.so in it");
    // A folder missing on the way: whoever may create it may fill it.
    EXPECT_TRUE(findUntrustedWriter(folder / "office/desk/missing/deeper/missing.so", trusted));
    setMode("office/desk", 01770);
    const auto byGroup = findUntrustedWriter(folder / "office/desk/missing.so", trusted);
    ASSERT_TRUE(byGroup);
    EXPECT_EQ(byGroup->reason, "is writable by its group, so its members may create missing.so in it");
}

struct ReadCase {
    mode_t mode;
    bool readable;
};

class ReadersByMode : public FileTrust, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadersByMode, GroupOrOthersMayReadByTheModeBitsAlone)
{
    setMode("office/desk/ridgemark.ini", GetParam().mode);
    EXPECT_EQ(readableByGroupOrOthers(folder / "office/desk/ridgemark.ini"), GetParam().readable);
    // Through a link the file's own bits count, not the link's.
    fs::create_symlink(folder / "office/desk/ridgemark.ini", folder / "office/link.ini");
    EXPECT_EQ(readableByGroupOrOthers(folder / "office/link.ini"), GetParam().readable);
}

INSTANTIATE_TEST_SUITE_P(Modes, ReadersByMode,
                         ::testing::Values(ReadCase{0600, false}, ReadCase{0400, false}, ReadCase{0700, false},
                                           ReadCase{0620, false}, ReadCase{0640, true}, ReadCase{0604, true},
                                           ReadCase{0644, true}, ReadCase{0660, true}),
                         [](const auto& info) {
                             char name[16];
                             std::snprintf(name, sizeof name, "Mode%04o", unsigned(info.param.mode));
                             return std::string(name);
                         });

TEST_F(FileTrust, AMissingFileIsReadByNobody)
{
    EXPECT_FALSE(readableByGroupOrOthers(folder / "office/desk/missing.ini"));
}
