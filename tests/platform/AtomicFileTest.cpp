// Writing a file whole or not at all, under the path's own bytes.

#include "platform/AtomicFile.h"
#include "platform/Errors.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// A directory iterator gives its entries in no particular order, so the names are sorted to let
// two lists be compared directly.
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
    // The second text is one byte shorter than the first, so writing over the old bytes without
    // cutting the file would leave a stray line feed.
    writeFileAtomically(file, "7\r\n");
    EXPECT_EQ(folder.read(file), "7\r\n");
    // Comparing the whole list, not just looking for the file, is what would reveal a temporary
    // left beside it.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"resultado-\xE9.txt"});
}

// The names that appear in a folder while something is done there: each entry made or moved
// in, in order.
class FolderWatch {
public:
    // Non-blocking, so that reading an empty queue fails at once and ends the loop in
    // namesThatAppeared instead of waiting for an event. Creation and moving in are both watched,
    // so a temporary name is noticed even if it is renamed or removed straight away.
    explicit FolderWatch(const fs::path& folder) : descriptor_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (descriptor_ < 0 || ::inotify_add_watch(descriptor_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            ADD_FAILURE() << "cannot watch " << folder;
    }
    ~FolderWatch() { ::close(descriptor_); }
    // A copy would close the same descriptor a second time.
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Reading takes the events out of the queue, so a second call returns just the names that
    // appeared since the first.
    std::vector<std::string> namesThatAppeared() const
    {
        std::vector<std::string> names;
        // Aligned because the bytes are read in place as inotify_event structures. One read
        // returns as many whole events as fit.
        alignas(inotify_event) char buffer[8192];
        for (ssize_t got; (got = ::read(descriptor_, buffer, sizeof buffer)) > 0;) {
            for (char* next = buffer; next < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(next);
                names.push_back(event->name);
                // Events differ in length: len counts the name with its zero padding. For
                // "resultado.txt" that is 16 bytes after a header of 16, so the next event starts
                // 32 bytes on.
                next += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }

private:
    int descriptor_;
};

TEST(AtomicFile, ANewFileIsNamedOnlyWhenWholeSoAKilledWriterLeavesNothingBehind)
{
    TestFolder folder;
    // A probe: O_TMPFILE opens a file without a name, which not every file system supports. Where
    // it fails, the test is skipped, since a writer there needs a temporary name that the watch
    // would report.
    const int unnamed = ::open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed < 0)
        GTEST_SKIP() << "this file system has no unnamed files";
    ::close(unnamed);
    // The watch must stand before the write, as inotify reports nothing that happened earlier.
    const FolderWatch watch(folder.path());
    writeFileAtomically(folder / "resultado.txt", std::string(1 << 20, 'x'));
    // No other name ever stood in the folder, so SIGKILL at any moment of the write leaves
    // no file there, or the whole one.
    EXPECT_EQ(watch.namesThatAppeared(), std::vector<std::string>{"resultado.txt"});
    EXPECT_EQ(fs::file_size(folder / "resultado.txt"), 1u << 20);
}

TEST(AtomicFile, AReplacedFileKeepsItsPermissionsAndANewOneTakesTheUsualOnes)
{
    TestFolder folder;
    const fs::path kept = folder / "kept.txt";
    folder.write("kept.txt", "old");
    // Mode 0640 differs from the 0644 expected of a new file below, so permissions that were reset
    // instead of kept would show.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    writeFileAtomically(kept, "new");
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // What a new file gets depends on the process's mask, so it is fixed for the call and then put
    // back: 0666 without 022 gives 0644.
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
    // Writing through the link would change target.txt and leave the link standing; the three
    // checks below tell that apart from replacing the link.
    fs::create_symlink(folder / "target.txt", folder / "link.txt");
    writeFileAtomically(folder / "link.txt", "ours");
    EXPECT_FALSE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(folder.read("link.txt"), "ours");
    EXPECT_EQ(folder.read("target.txt"), "someone else's");
}

// One path that must be refused: make prepares it inside the test's folder and returns it, and
// reason is a part of the error text expected.
struct Refused {
    const char* name;
    std::function<fs::path(const TestFolder&)> make;
    const char* reason;
};

// GoogleTest finds this by the parameter's type and prints the name in place of the structure's
// raw bytes.
void PrintTo(const Refused& refused, std::ostream* out) { *out << refused.name; }

class AtomicFileRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(AtomicFileRefuses, WithTheFileNamedAndNothingLeftBehind)
{
    TestFolder folder;
    const fs::path path = GetParam().make(folder);
    // Listed after make has run, because some cases create a folder or a FIFO themselves.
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
                    // Opening a FIFO for writing normally waits for a reader, so a writer that
                    // tried it would hang here instead of failing.
                    return folder / "fifo";
                },
                "It is not a regular file."},
        Refused{"AMissingFolder", [](const TestFolder& folder) { return folder / "sem-pasta" / "x.txt"; },
                "No such file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtomicFileWriter, ALargeFileWrittenInPiecesTakesThePlaceWholeAtCommitAndNotBefore)
{
    TestFolder folder;
    const fs::path file = folder / "copia.copy";
    writeFileAtomically(file, "old");
    std::string expected;
    {
        AtomicFileWriter writer(file, FileAccess::OwnerOnly, AtomicFileWriter::Durability::LeftToTheSystem);
        writer.append("HEADER--");
        // The pieces add up to 300 * 7919 = 2375700 bytes, and their odd length keeps them from
        // lining up with round buffer sizes. The letter changes from piece to piece, so a lost or
        // swapped one would show.
        for (int piece = 0; piece < 300; ++piece) {
            const std::string bytes(7919, static_cast<char>('a' + piece % 26));
            writer.append(bytes);
            expected += bytes;
        }
        // Replaces the first eight bytes with eight others, so the size stays at 8 plus the
        // pieces; expected holds the pieces without the header.
        writer.overwrite(0, "header++");
        EXPECT_EQ(writer.size(), 8 + expected.size());
        EXPECT_EQ(folder.read(file), "old") << "the new content showed before the commit";
        writer.commit();
    }
    EXPECT_EQ(folder.read(file), "header++" + expected);
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask takes off the file type bits that st_mode also carries.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"copia.copy"});
}

TEST(AtomicFileWriter, AWriterGivenUpLeavesTheOldFileAndNothingBesideIt)
{
    TestFolder folder;
    const fs::path file = folder / "copia.copy";
    writeFileAtomically(file, "old");
    {
        // The block ends without a commit, so it is the destructor that gives the new content up.
        AtomicFileWriter writer(file, FileAccess::OwnerOnly, AtomicFileWriter::Durability::Flushed);
        // The bytes appended fill offsets 0 to 3145727; a byte written at 3 << 20 would be the
        // first one beyond them.
        writer.append(std::string(3 << 20, 'x'));
        // Nothing may be written past what was appended.
        EXPECT_THROW(writer.overwrite(3 << 20, "y"), InOutError);
    }
    EXPECT_EQ(folder.read(file), "old");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"copia.copy"});
}
