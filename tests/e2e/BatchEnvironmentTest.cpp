// What a batch run takes from and leaves in the desk around it: the user's folders stay as
// they were, its error stream carries its own messages only, a display that cannot be
// reached is no display, and a client library planted where it starts is not run.

#include "OfficeSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> filesUnder(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        found.push_back(entry.path().lexically_relative(folder).string());
    return found;
}

class BatchEnvironment : public ::testing::Test {
protected:
    BatchEnvironment() { office.addUsualRegister(); }

    // A run as the office system starts it, with console messages on the error stream.
    ProgramRun run(const std::string& script, const std::vector<std::string>& words,
                   std::map<std::string, std::string> environment = {})
    {
        environment["RIDGEMARK_READER_SCRIPT"] = script;
        environment["RIDGEMARK_USER_NAME"] = office.account().user;
        office.database().disconnect();
        return runProgram({.words = words, .workingFolder = folder.path(), .environment = environment});
    }

    TestFolder folder;
    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
};

}  // namespace

TEST_F(BatchEnvironment, ARunWritesNothingInTheUsersFoldersAndOnlyItsOwnMessagesOnTheErrorStream)
{
    fs::create_directory(folder / "casa");
    const std::map<std::string, std::string> bareDesk = {
        {"HOME", (folder / "casa").string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", ""},
        {"XDG_CACHE_HOME", ""},               {"XDG_RUNTIME_DIR", ""}};

    const ProgramRun found = run("alice", {"PROCURA", "_", "resultado.txt"}, bareDesk);
    EXPECT_EQ(found.exitStatus, 0);
    EXPECT_EQ(found.standardError, "");
    EXPECT_EQ(folder.read("resultado.txt"), "42\r\n");

    const ProgramRun nobody = run("bob", {"PROCURA", "_", "resultado.txt"}, bareDesk);
    EXPECT_EQ(nobody.exitStatus, 0);
    EXPECT_EQ(nobody.standardError, "Ridgemark: Digital não encontrada.\n");

    const ProgramRun stored = run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"}, bareDesk);
    EXPECT_EQ(stored.exitStatus, 0);
    EXPECT_EQ(stored.standardError, "Ridgemark: Digital cadastrada com sucesso\n");

    EXPECT_EQ(filesUnder(folder / "casa"), std::vector<std::string>{});
}

TEST_F(BatchEnvironment, ADisplayThatCannotBeReachedIsNoDisplay)
{
    // No X server answers at this display: the run goes on as on a desk without one.
    const ProgramRun run = this->run("bob", {"PROCURA", "_", "resultado.txt"}, {{"DISPLAY", ":87"}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "Ridgemark: Digital não encontrada.\n");
}

// ---------------------------------------------------------------- a planted client library

struct PlantedPlace {
    const char* name;
    fs::perms folder;
    fs::perms file;
    bool loaded;
};

void PrintTo(const PlantedPlace& place, std::ostream* out) { *out << place.name; }

class PlantedClientLibrary : public BatchEnvironment, public ::testing::WithParamInterface<PlantedPlace> {};

TEST_P(PlantedClientLibrary, InTheStartFolderIsLoadedOnlyWhenNobodyElseCanHaveWrittenIt)
{
    const PlantedPlace& place = GetParam();
    const fs::path planted = folder / "libfbclient.so.2";
    fs::copy_file(fs::path(RIDGEMARK_PLANTED_DIR) / "libfbclient.so.2", planted);
    fs::permissions(planted, place.file);
    fs::permissions(folder.path(), place.folder);

    const fs::path mark = folder / "marca.txt";
    const ProgramRun run =
        this->run("alice", {"PROCURA", "_", "resultado.txt"}, {{"RIDGEMARK_PLANTED_MARK", mark.string()}});
    fs::permissions(folder.path(), fs::perms::owner_all);
    EXPECT_EQ(fs::exists(mark), place.loaded) << run.standardError;
    if (place.loaded) {
        // The office's own client in its start folder is used as before (this one is not a client).
        EXPECT_EQ(run.exitStatus, 1);
    } else {
        // Skipped: the system's client reaches the database.
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(folder.read("resultado.txt"), "42\r\n");
    }
}

constexpr auto kOwnerOnly = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                            | fs::perms::others_read | fs::perms::others_exec;

INSTANTIATE_TEST_SUITE_P(
    Places, PlantedClientLibrary,
    ::testing::Values(
        PlantedPlace{"FolderWritableByTheGroup", kOwnerOnly | fs::perms::group_write,
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
        PlantedPlace{"FolderWritableByAnyone", fs::perms::all,
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
        PlantedPlace{"FileWritableByOthers", kOwnerOnly,
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write, false},
        PlantedPlace{"OnlyTheUserCanWriteEither", kOwnerOnly,
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, true}),
    [](const auto& info) { return std::string(info.param.name); });
