// The paths of the batch jobs as a careless or hostile office may give them: a result file
// that cannot be deleted, paths that name the office's database by another name, links,
// devices, and paths whose bytes are not UTF-8. The real program, the simulated reader and
// an embedded database, as in the other end-to-end tests.

#include "OfficeSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kOldBitmap[] = "bitmap anterior";

fs::file_type typeOf(const fs::path& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type();
}

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// Makes a file that not even its owner can delete, and lets it go again at the end, so the
// test folder can be removed. As root that takes the immutable attribute; otherwise a folder
// without write permission.
class UndeletableFile {
public:
    explicit UndeletableFile(fs::path file) : file_(std::move(file)) {}
    ~UndeletableFile()
    {
        if (immutable_ && !shell("chattr -i '" + file_.string() + "' 2>/dev/null"))
            ADD_FAILURE() << "cannot make " << file_ << " deletable again";
        if (lockedFolder_)
            fs::permissions(file_.parent_path(), fs::perms::owner_all, fs::perm_options::add);
    }
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    // False when neither way works here.
    bool lock()
    {
        if (::geteuid() == 0) {
            immutable_ = shell("chattr +i '" + file_.string() + "' 2>/dev/null");
            return immutable_;
        }
        fs::permissions(file_.parent_path(), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        lockedFolder_ = true;
        return true;
    }

private:
    fs::path file_;
    bool immutable_ = false;
    bool lockedFolder_ = false;
};

class BatchPaths : public ::testing::Test {
protected:
    BatchPaths()
    {
        office.addUsualRegister();
        folder.write("resultado.txt", kOldResult);
        folder.write(office.temporaryBitmap().lexically_relative(folder.path()), kOldBitmap);
        office.database().disconnect();  // every page on the disk
        databaseBytes = *fileBytes(databaseFile());
    }

    fs::path databaseFile() const { return folder / "SISTEMA.FDB"; }
    std::optional<std::string> resultFile() const { return fileBytes(folder / "resultado.txt"); }

    // The run ended with one error report holding the text, before the reader was used and
    // before anything was deleted or written; the database is as it was.
    void expectRefusedBeforeAnything(const JobRun& run, const std::string& errorText)
    {
        EXPECT_EQ(run.exitStatus, 1) << run.standardError;
        EXPECT_TRUE(run.texts(MessageKind::Message).empty());
        EXPECT_TRUE(run.texts(MessageKind::ProcessMessages).empty());
        const auto errors = run.texts(MessageKind::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors.front().find(errorText), std::string::npos) << errors.front();
        EXPECT_EQ(fileBytes(office.temporaryBitmap()), kOldBitmap);
        EXPECT_FALSE(fs::exists(folder / "dedo.jpg"));
        EXPECT_TRUE(fileBytes(databaseFile()) == databaseBytes) << "the database file was changed";
        EXPECT_EQ(office.storedCount(), 41u);
        databaseBytes = *fileBytes(databaseFile());  // as the count left it, for a next run
    }

    TestFolder folder;
    OfficeSystem office{folder, databaseFile().string()};
    std::string databaseBytes;
};

}  // namespace

// ---------------------------------------------------------------- a stale result

TEST_F(BatchPaths, AResultFileThatCannotBeDeletedEndsTheRunBeforeTheReaderIsUsed)
{
    UndeletableFile stale(folder / "resultado.txt");
    if (!stale.lock())
        GTEST_SKIP() << "no way to make an undeletable file here";
    for (const auto& words : {std::vector<std::string>{"PROCURA", "_", "resultado.txt"},
                              std::vector<std::string>{"INSERE", "7", "1", "_", "resultado.txt", "dedo.jpg"}}) {
        // bob is stored nowhere: a run that went on would find nobody, or store him.
        const JobRun run = office.run("bob", words);
        expectRefusedBeforeAnything(run, "resultado.txt");
        EXPECT_EQ(resultFile(), kOldResult);
    }
}

// ---------------------------------------------------------------- paths that name the database

struct NamedDatabase {
    const char* name;
    std::vector<std::string> words;
    std::function<void(const TestFolder&)> prepare;  // what the office left in the folder
    const char* error;
};

void PrintTo(const NamedDatabase& path, std::ostream* out) { *out << path.name; }

class PathNamingTheDatabase : public BatchPaths, public ::testing::WithParamInterface<NamedDatabase> {};

TEST_P(PathNamingTheDatabase, EndsTheRunBeforeAnythingIsDeletedOrWritten)
{
    if (GetParam().prepare)
        GetParam().prepare(folder);
    const JobRun run = office.run("bob", GetParam().words);
    expectRefusedBeforeAnything(run, GetParam().error);
    // An earlier result at the run's own result path is gone all the same, never read as
    // this run's; a file of that name that is not the run's result path stays.
    const bool ownResultPath = GetParam().words[0] == "INSERE" ? GetParam().words[4] == "resultado.txt"
                                                               : GetParam().words[2] == "resultado.txt";
    EXPECT_EQ(resultFile(), ownResultPath ? std::nullopt : std::optional<std::string>(kOldResult));
    EXPECT_TRUE(fs::is_regular_file(databaseFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PathNamingTheDatabase,
    ::testing::Values(
        NamedDatabase{"ResultPathIsALinkToTheDatabase", {"PROCURA", "_", "atalho.txt"},
                      [](const TestFolder& folder) { fs::create_symlink(folder / "SISTEMA.FDB", folder / "atalho.txt"); },
                      "database"},
        NamedDatabase{"ImagePathIsTheDatabase", {"INSERE", "7", "1", "_", "resultado.txt", "SISTEMA.FDB"}, {},
                      "database"},
        NamedDatabase{"ResultPathIsTheImagePath", {"INSERE", "7", "1", "_", "dedo.jpg", "./dedo.jpg"}, {},
                      "image"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BatchPaths, ATemporaryBitmapLinkedToTheDatabaseIsRefusedAndKept)
{
    const fs::path bitmap = office.temporaryBitmap();
    fs::remove(bitmap);
    fs::create_symlink(databaseFile(), bitmap);
    const JobRun run = office.run("bob", {"INSERE", "7", "1", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(typeOf(bitmap), fs::file_type::symlink);
    EXPECT_TRUE(fileBytes(databaseFile()) == databaseBytes) << "the database file was changed";
    EXPECT_EQ(resultFile(), std::nullopt) << "the earlier result was left to be read as this run's";
}

// ---------------------------------------------------------------- what the start-of-run delete takes

TEST_F(BatchPaths, ALinkAtTheResultPathIsDeletedItselfAndItsTargetKept)
{
    folder.write("outro.txt", "de outro programa\r\n");
    fs::remove(folder / "resultado.txt");
    fs::create_symlink(folder / "outro.txt", folder / "resultado.txt");
    const JobRun run = office.run("bob", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.texts(MessageKind::Message), std::vector<std::string>{"Digital não encontrada."});
    EXPECT_EQ(typeOf(folder / "resultado.txt"), fs::file_type::not_found);
    EXPECT_EQ(fileBytes(folder / "outro.txt"), "de outro programa\r\n");
}

TEST_F(BatchPaths, AFifoAtTheResultPathIsNeitherDeletedNorReplaced)
{
    fs::remove(folder / "resultado.txt");
    ASSERT_EQ(::mkfifo((folder / "resultado.txt").c_str(), 0644), 0);

    const JobRun nobody = office.run("bob", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(nobody.exitStatus, 0) << nobody.standardError;
    EXPECT_EQ(nobody.texts(MessageKind::Message), std::vector<std::string>{"Digital não encontrada."});
    EXPECT_EQ(typeOf(folder / "resultado.txt"), fs::file_type::fifo);

    // A client found has nowhere to go: an error, and the fifo stays what it is.
    const JobRun found = office.run("alice", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(found.exitStatus, 1);
    ASSERT_EQ(found.texts(MessageKind::Error).size(), 1u);
    EXPECT_NE(found.texts(MessageKind::Error).front().find("resultado.txt"), std::string::npos);
    EXPECT_EQ(typeOf(folder / "resultado.txt"), fs::file_type::fifo);
}

TEST_F(BatchPaths, ADeviceAtTheResultPathIsNotDeleted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    fs::remove(folder / "resultado.txt");
    // The same device as /dev/null.
    ASSERT_EQ(::mknod((folder / "resultado.txt").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    const JobRun run = office.run("bob", {"PROCURA", "_", "resultado.txt"});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(typeOf(folder / "resultado.txt"), fs::file_type::character);
}

// ---------------------------------------------------------------- words that are not UTF-8

TEST_F(BatchPaths, AResultPathThatIsNotUtf8IsWrittenUnderItsOwnBytes)
{
    const std::string name = "resultado-\xE9.txt";  // "é" in windows-1252
    folder.write(name, kOldResult);
    const JobRun nobody = office.run("bob", {"PROCURA", "_", name});
    EXPECT_EQ(nobody.exitStatus, 0) << nobody.standardError;
    EXPECT_FALSE(fs::exists(folder / name)) << "the old result file was not deleted";

    const JobRun found = office.run("alice", {"PROCURA", "_", name});
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    EXPECT_EQ(fileBytes(folder / name), "42\r\n");
    EXPECT_FALSE(fs::exists(folder / "resultado-\xEF\xBF\xBD.txt"));
}

TEST_F(BatchPaths, AnImagePathThatIsNotUtf8IsWrittenAndStoredUnderItsOwnBytes)
{
    const std::string image = "dedo-\xE7\xE3o.jpg";  // "ção" in windows-1252
    const JobRun run = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", image});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});
    const auto jpeg = fileBytes(folder / image);
    ASSERT_TRUE(jpeg) << "no JPEG under the image path's own bytes";
    const auto rows = office.storedRows();
    ASSERT_EQ(rows.back().matricula, 250);
    EXPECT_EQ(rows.back().imagem, jpeg);
}

TEST_F(BatchPaths, ANameFilterTypedInTheCodePageFindsTheAccentedName)
{
    office.addClients({{500, "João Araújo"}});
    office.store(500, storedFingerprint("carol"));
    for (const std::string filter : {"Jo\xE3o", "João"}) {  // windows-1252, then UTF-8
        const JobRun run = office.run("carol", {"PROCURA", filter, "resultado.txt"});
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(resultFile(), "500\r\n") << filter;
    }
}
