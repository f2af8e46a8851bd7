// A folder for what only this account may read: made when missing, used as it is or not at all.

#include "platform/PrivateFolder.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// Returns the whole st_mode, type bits included, so callers can test for a folder as well as for
// permissions. lstat keeps a link from being described by its target.
mode_t modeOf(const fs::path& path)
{
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

// One starting state of the place and the answer expected for it. The refusal is a fragment
// searched for in the message, so the wording around it is free to differ.
struct FolderCase {
    std::string name;
    std::function<void(const fs::path& place)> make;  // what is there before
    std::string refusal;                               // empty when the folder can be used
};

// GoogleTest finds this overload by the argument's type and prints the case by name when a test
// fails.
void PrintTo(const FolderCase& folderCase, std::ostream* out) { *out << folderCase.name; }

class PrivateFolderWhen : public ::testing::TestWithParam<FolderCase> {};

}  // namespace

TEST_P(PrivateFolderWhen, ItIsUsedOnlyAsItIsAndNeverChanged)
{
    const FolderCase& folderCase = GetParam();
    TestFolder folder;
    const fs::path place = folder / "desk-copy";
    folderCase.make(place);
    // symlink_status counts a link as present even without following it, so the link case is also
    // checked for having been left alone.
    const bool existed = fs::exists(fs::symlink_status(place));
    const mode_t before = existed ? modeOf(place) : 0;

    const auto refusal = preparePrivateFolder(place);
    if (folderCase.refusal.empty()) {
        EXPECT_EQ(refusal, std::nullopt);
        EXPECT_TRUE(S_ISDIR(modeOf(place)));
        // No bit for group or others may be set; the owner's bits are left out of this check.
        EXPECT_EQ(modeOf(place) & 077, 0u);
    } else {
        ASSERT_TRUE(refusal.has_value());
        EXPECT_NE(refusal->find(folderCase.refusal), std::string::npos) << *refusal;
    }
    // Compares type and mode together, so tightening an open folder or replacing a link or file by
    // a folder would fail here, even when the refusal itself is right.
    if (existed) {
        EXPECT_EQ(modeOf(place), before) << "a folder that was there was changed";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, PrivateFolderWhen,
    ::testing::Values(
        FolderCase{"Missing", [](const fs::path&) {}, ""},
        FolderCase{"TheAccountsAlone", [](const fs::path& place) { fs::create_directory(place); ::chmod(place.c_str(), 0700); }, ""},
        FolderCase{"OpenToEveryoneAsADropFolder",
                   [](const fs::path& place) { fs::create_directory(place); ::chmod(place.c_str(), 01777); },
                   "others may open it (mode 1777)"},
        FolderCase{"ReadableByOthers", [](const fs::path& place) { fs::create_directory(place); ::chmod(place.c_str(), 0750); },
                   "others may open it (mode 0750)"},
        FolderCase{"ALinkToAFolderOfTheAccounts",
                   [](const fs::path& place) {
                       // The target is a private folder of this account, one that would be
                       // accepted if named directly. The refusal can therefore come only from the
                       // place being a link.
                       fs::create_directory(place.parent_path() / "elsewhere");
                       ::chmod((place.parent_path() / "elsewhere").c_str(), 0700);
                       fs::create_directory_symlink(place.parent_path() / "elsewhere", place);
                   },
                   "it is a link"},
        FolderCase{"AFile", [](const fs::path& place) { std::ofstream(place) << "x"; }, "it is not a folder"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(PrivateFolder, MissingFoldersAboveItAreMadeToo)
{
    TestFolder folder;
    const fs::path place = folder / "cache" / "ridgemark" / "desk-copy";
    EXPECT_EQ(preparePrivateFolder(place), std::nullopt);
    // Checks the exact mode of the innermost folder; nothing is asserted about the modes of the
    // two made above it.
    EXPECT_EQ(modeOf(place) & 0777, 0700u);
}

TEST(PrivateFolder, AnotherAccountsFolderIsRefused)
{
    // Changing a file's owner needs root, so other accounts cannot set up this case.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a folder to another account";
    TestFolder folder;
    const fs::path place = folder / "desk-copy";
    fs::create_directory(place);
    ::chmod(place.c_str(), 0700);
    // With mode 0700 already set, the foreign owner is the one thing left to refuse.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(place.c_str(), kNobody, kNobody), 0);
    const auto refusal = preparePrivateFolder(place);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_NE(refusal->find("belongs to another account"), std::string::npos) << *refusal;
}
