// Writing a file whole or not at all, under the path's own bytes.

#include "platform/AtomicFile.h"
#include "platform/Errors.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> namesIn(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(AtomicFile, WritesUnderThePathsOwnBytesAndLeavesNoTemporary)
{
    TestFolder folder;
    const fs::path file = folder / "resultado-\xE9.txt";  // not UTF-8
    writeFileAtomically(file, "42\r\n");
    EXPECT_EQ(folder.read(file), "42\r\n");
    writeFileAtomically(file, "7\r\n");
    EXPECT_EQ(folder.read(file), "7\r\n");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"resultado-\xE9.txt"});
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheUsualOnes)
{
    TestFolder folder;
    const fs::path kept = folder / "kept.txt";
    folder.write("kept.txt", "old");
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeFileAtomically(kept, "new");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const mode_t mask = ::umask(022);
    writeFileAtomically(folder / "new.txt", "new");
    ::umask(mask);
    EXPECT_EQ(fs::status(folder / "new.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(AtomicFile, ALinkIsReplacedItselfAndWhatItPointsToIsLeftAlone)
{
    TestFolder folder;
    folder.write("target.txt", "someone else's");
    fs::create_symlink(folder / "target.txt", folder / "link.txt");
    writeFileAtomically(folder / "link.txt", "ours");
    EXPECT_FALSE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(folder.read("link.txt"), "ours");
    EXPECT_EQ(folder.read("target.txt"), "someone else's");
}

struct Refused {
    const char* name;
    std::function<fs::path(const TestFolder&)> make;
    const char* reason;
};

void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class AtomicFileRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(AtomicFileRefuses, WithTheFileNamedAndNothingLeftBehind)
{
    TestFolder folder;
    const fs::path path = GetParam().make(folder);
    const auto before = namesIn(folder.path());
    try {
        writeFileAtomically(path, "bytes");
        FAIL() << "written";
    } catch (const InOutError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("\"" + path.string() + "\""), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().reason), std::string::npos) << text;
    }
    EXPECT_EQ(namesIn(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AtomicFileRefuses,
    ::testing::Values(
        Refused{"NoFileName", [](const TestFolder& folder) { return folder / ""; }, "No file name given."},
        Refused{"AFolder",
                [](const TestFolder& folder) {
                    fs::create_directory(folder / "pasta");
                    return folder / "pasta";
                },
                "It is a folder."},
        Refused{"AFifo",
                [](const TestFolder& folder) {
                    ::mkfifo((folder / "fifo").c_str(), 0644);
                    return folder / "fifo";
                },
                "It is not a regular file."},
        Refused{"AMissingFolder", [](const TestFolder& folder) { return folder / "sem-pasta" / "x.txt"; },
                "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });
