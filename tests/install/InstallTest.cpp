// The install rules as a desk meets them: `cmake --install` of this build into a fresh
// prefix, then the installed program's batch jobs with the simulated reader installed
// beside it, started the ways an office starts a program.

#include "OfficeSystem.h"
#include "ScopedEnvironment.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// Paths relative to the prefix, compared as a whole set, so an extra installed file fails the test
// just as an absent one does. A file added to the install rules must be added here too.
const std::set<std::string> kProgramFiles = {
    "bin/ridgemark",
    "lib/ridgemark/ridgemark",
    "share/doc/ridgemark/README.md.gz",
    "share/doc/ridgemark/calling.md.gz",
    "share/doc/ridgemark/changelog.gz",
    "share/doc/ridgemark/copyright",
    "share/doc/ridgemark/install.md.gz",
    "share/doc/ridgemark/settings.md.gz",
    "share/doc/ridgemark/troubleshooting.md.gz",
    "share/doc/ridgemark/workbench.md.gz",
    "share/man/man1/ridgemark.1.gz",
    "share/ridgemark/tables.sql",
};
// The simulated reader's libraries go into the program's own folder, lib/ridgemark, while its two
// tools go into bin.
const std::set<std::string> kReaderSimFiles = {
    "bin/ridgemark-reader-tool",
    "bin/ridgemark-testdb",
    "lib/ridgemark/libNBioBSP.so",
    "lib/ridgemark/libNImgConv.so",
    "share/doc/ridgemark-reader-sim/README.md.gz",
    "share/doc/ridgemark-reader-sim/changelog.gz",
    "share/doc/ridgemark-reader-sim/copyright",
    "share/doc/ridgemark-reader-sim/reader-sim.md.gz",
    "share/man/man1/ridgemark-reader-tool.1.gz",
    "share/man/man1/ridgemark-testdb.1.gz",
};

// Runs `cmake --install` of this build into prefix: every component, or only the one named.
void install(const fs::path& prefix, const std::string& component = {})
{
    // The build root and the cmake command are macros set by the build, so the rules under test
    // are those of the build the test belongs to.
    QStringList arguments{"--install", RIDGEMARK_BUILD_ROOT, "--prefix", QString::fromStdString(prefix.string())};
    if (!component.empty())
        arguments << "--component" << QString::fromStdString(component);
    QProcess cmake;
    // Error output is merged in so that the failure message below shows the whole of what cmake
    // printed.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(RIDGEMARK_CMAKE_COMMAND, arguments);
    // A fatal assertion needs a function returning void and leaves only this helper. The calling
    // test goes on and fails again at its own checks.
    ASSERT_TRUE(cmake.waitForFinished(120000)) << "cmake --install did not end";
    // Checked before the exit code, which means nothing if the process crashed.
    ASSERT_EQ(cmake.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAll().toStdString();
}

// Every file and link under the prefix (not folders), relative to it.
std::set<std::string> installedEntries(const fs::path& prefix)
{
    std::set<std::string> entries;
    // is_directory follows links, so a link to a folder needs the second condition to be listed.
    // The relative path is worked out from the text alone, which keeps bin/ridgemark under its own
    // name instead of its target's.
    for (auto it = fs::recursive_directory_iterator(prefix); it != fs::recursive_directory_iterator(); ++it)
        if (!it->is_directory() || it->is_symlink())
            entries.insert(it->path().lexically_relative(prefix).generic_string());
    return entries;
}

// All three execute bits are required: mode 755 passes, while 744 lets only the owner run the file
// and fails.
bool runnableByAnyone(const fs::path& file)
{
    const auto permissions = fs::status(file).permissions();
    constexpr auto all = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    return (permissions & all) == all;
}

// Fixture with an office set up in a temporary folder and a place for the installed tree. Each
// test runs install itself, because the tests differ in the components they need.
class Installed : public ::testing::Test {
protected:
    Installed() { office.addUsualRegister(); }

    fs::path prefix() const { return folder / "prefix"; }
    // Tells a job that wrote no result file from one that wrote an empty one.
    std::optional<std::string> resultFile() const
    {
        if (!fs::exists(folder / "resultado.txt"))
            return std::nullopt;
        return folder.read("resultado.txt");
    }

    // Must stay declared before office, which is built from it and is destroyed before it.
    TestFolder folder;
    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
};

}  // namespace

TEST(InstallLayout, EveryComponentInstallsExactlyItsProgramsManualPagesAndDocuments)
{
    TestFolder folder;
    install(folder / "prefix");
    std::set<std::string> expected = kProgramFiles;
    expected.insert(kReaderSimFiles.begin(), kReaderSimFiles.end());
    EXPECT_EQ(installedEntries(folder / "prefix"), expected);
}

// The installed set must equal the program's own list, so a reader library or tool assigned to the
// wrong component shows up here.
TEST(InstallLayout, TheProgramComponentAloneHoldsNoReader)
{
    TestFolder folder;
    install(folder / "prefix", "Program");
    EXPECT_EQ(installedEntries(folder / "prefix"), kProgramFiles);
}

TEST(InstallLayout, BinHoldsARelativeLinkToTheProgramAndEverythingThatRunsIsRunnable)
{
    TestFolder folder;
    const fs::path prefix = folder / "prefix";
    install(prefix);

    // Fatal, because read_symlink throws on something that is not a link.
    ASSERT_TRUE(fs::is_symlink(prefix / "bin/ridgemark"));
    const fs::path target = fs::read_symlink(prefix / "bin/ridgemark");
    // A relative target still holds when the whole prefix is moved; an absolute one would keep
    // pointing to the old place.
    EXPECT_TRUE(target.is_relative()) << target;
    EXPECT_EQ(fs::canonical(prefix / "bin/ridgemark"), fs::canonical(prefix / "lib/ridgemark/ridgemark"));
    for (const char* program : {"lib/ridgemark/ridgemark", "bin/ridgemark-reader-tool", "bin/ridgemark-testdb"})
        EXPECT_TRUE(runnableByAnyone(prefix / program)) << program;

    // Compressed as man(1) and Debian read them.
    for (const char* compressed : {"share/man/man1/ridgemark.1.gz", "share/man/man1/ridgemark-reader-tool.1.gz",
                                   "share/man/man1/ridgemark-testdb.1.gz", "share/doc/ridgemark/changelog.gz",
                                   "share/doc/ridgemark/README.md.gz", "share/doc/ridgemark/install.md.gz",
                                   "share/doc/ridgemark-reader-sim/reader-sim.md.gz"})
        EXPECT_EQ(folder.read(fs::path("prefix") / compressed).substr(0, 2), "\x1f\x8b") << compressed;
}

// ---------------------------------------------------------------- the installed program's jobs

TEST_F(Installed, EnrolsAndThenFindsAFingerWithTheReaderInstalledBesideIt)
{
    install(prefix());
    // The result file and the picture are given as bare names and turn up in the test folder,
    // where the checks below look for them.
    const JobRun stored = office.run("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"},
                                     prefix() / "bin/ridgemark");
    EXPECT_EQ(stored.exitStatus, 0) << stored.standardError;
    EXPECT_EQ(stored.texts(MessageKind::Message), std::vector<std::string>{"Digital cadastrada com sucesso"});
    EXPECT_EQ(office.storedCount(), 42u);
    EXPECT_TRUE(fs::exists(folder / "dedo.jpg"));

    const JobRun found = office.run("bob", {"PROCURA", "_", "resultado.txt"}, prefix() / "bin/ridgemark");
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    // A successful search shows no message; its answer, the code 250 stored above, is only in the
    // result file.
    EXPECT_TRUE(found.showedNothing()) << found.standardError;
    EXPECT_EQ(resultFile(), "250\r\n");

    // The same finger under another code is refused. The message names the holder padded to six
    // digits, 250 as 000250, and the stored count stays at 42.
    const JobRun refused = office.run("bob", {"INSERE", "251", "1", "_", "resultado.txt", "dedo.jpg"},
                                      prefix() / "bin/ridgemark");
    EXPECT_EQ(refused.texts(MessageKind::Message),
              std::vector<std::string>{"Digital já encontrada no cadastro de código 000250. Procedimento abortado."});
    EXPECT_EQ(office.storedCount(), 42u);
}

// However the office reaches the program, it finds its folder from its real file, after
// following every link, and the reader libraries there.
struct StartPath {
    const char* name;
    // Given the prefix and an existing empty folder, prepares the way in and returns the path to
    // start. It may move the installed tree, so the prefix need not exist afterwards. A plain
    // function pointer is enough because the lambdas capture nothing.
    fs::path (*program)(const fs::path& prefix, const fs::path& elsewhere);
};

void PrintTo(const StartPath& start, std::ostream* out) { *out << start.name; }

class StartedThrough : public Installed, public ::testing::WithParamInterface<StartPath> {};

TEST_P(StartedThrough, FindsTheReaderBesideTheProgram)
{
    install(prefix());
    // Has to exist first: neither a link nor a moved tree can be placed in a folder that is not
    // there.
    fs::create_directory(folder / "elsewhere");
    // Called after the install, since some of these functions link to the installed tree or move
    // it.
    const fs::path program = GetParam().program(prefix(), folder / "elsewhere");

    const JobRun found = office.run("alice", {"PROCURA", "_", "resultado.txt"}, program);
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    EXPECT_TRUE(found.showedNothing()) << found.standardError;
    // Finding alice's code takes a working capture, so this also shows that the reader libraries
    // were loaded, whichever path was started.
    EXPECT_EQ(resultFile(), "42\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    InstallTest, StartedThrough,
    ::testing::Values(
        StartPath{"TheLinkInBin", [](const fs::path& prefix, const fs::path&) { return prefix / "bin/ridgemark"; }},
        StartPath{"TheProgramItself",
                  [](const fs::path& prefix, const fs::path&) { return prefix / "lib/ridgemark/ridgemark"; }},
        StartPath{"ALinkToTheLinkInAnotherFolder",
                  [](const fs::path& prefix, const fs::path& elsewhere) {
                      // Makes a chain of two links. Stopping after the first would give the bin
                      // folder, where there are no reader libraries.
                      fs::create_symlink(prefix / "bin/ridgemark", elsewhere / "ridgemark");
                      return elsewhere / "ridgemark";
                  }},
        StartPath{"TheInstalledTreeMovedElsewhere",
                  [](const fs::path& prefix, const fs::path& elsewhere) {
                      // The whole tree moves, so a path fixed at install time would no longer lead
                      // to the libraries.
                      fs::rename(prefix, elsewhere / "moved");
                      return elsewhere / "moved" / "bin/ridgemark";
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// A desk with the vendor's libraries installs the program alone and puts the libraries
// beside it, or in a folder of the system's library path; a library in the current
// directory is never taken. The simulated reader's libraries stand in for the vendor's.
struct VendorPlace {
    const char* name;
    const char* folder;  // under the test folder, or "program" for the program's own
    // Whether the folder is also put into LD_LIBRARY_PATH for the run.
    bool onLibraryPath;
    // The expected outcome: true for a search that finds alice, false for the load failure message
    // and no result file.
    bool found;
};

void PrintTo(const VendorPlace& place, std::ostream* out) { *out << place.name; }

class VendorLibraries : public Installed, public ::testing::WithParamInterface<VendorPlace> {};

TEST_P(VendorLibraries, AreFoundBesideTheProgramOrOnTheLibraryPathButNeverInTheCurrentDirectory)
{
    const VendorPlace place = GetParam();
    // Only the program is installed, so the libraries copied below are the only ones in this tree.
    install(prefix(), "Program");
    // The place "." is the test folder itself, where the job also leaves its result file.
    const fs::path libraries =
        std::string_view(place.folder) == "program" ? prefix() / "lib/ridgemark" : folder / place.folder;
    fs::create_directories(libraries);
    for (const char* library : {"libNBioBSP.so", "libNImgConv.so"})
        fs::copy_file(binaryFolder() / library, libraries / library, fs::copy_options::overwrite_existing);
    // Declared outside the condition so that the setting lasts until the job has run.
    ScopedEnvironment environment;
    if (place.onLibraryPath)
        environment.set("LD_LIBRARY_PATH", libraries.string());

    const JobRun run = office.run("alice", {"PROCURA", "_", "resultado.txt"}, prefix() / "bin/ridgemark");
    const auto messages = run.texts(MessageKind::Message);
    const bool loadFailed =
        std::find(messages.begin(), messages.end(), "LoadLibrary failed !!!") != messages.end();
    EXPECT_EQ(loadFailed, !place.found) << run.standardError;
    // When the libraries are not found there must be no result file at all, not merely an empty
    // one.
    EXPECT_EQ(resultFile(), place.found ? std::optional<std::string>("42\r\n") : std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(InstallTest, VendorLibraries,
                         ::testing::Values(VendorPlace{"BesideTheProgram", "program", false, true},
                                           VendorPlace{"OnTheLibraryPath", "vendor-lib", true, true},
                                           VendorPlace{"InTheCurrentDirectory", ".", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ridgemark-testdb, installed with the simulated reader, makes its register's fingerprints
// with the reader tool installed beside it (not the build's), and the installed program
// finds them.
TEST_F(Installed, TheInstalledTestdbMakesARegisterWithTheToolBesideIt)
{
    install(prefix());
    // The tool beside it, watched: a script in its place notes each call and runs it.
    const fs::path bin = prefix() / "bin";
    // The real tool keeps working under another name in the same folder, so the script can find it
    // from its own path.
    fs::rename(bin / "ridgemark-reader-tool", bin / "watched-reader-tool");
    // The script adds its arguments as one line to the call log, then replaces itself with the
    // real tool and the same arguments, so the caller gets the tool's own output and exit status.
    folder.write(bin / "ridgemark-reader-tool",
                 "#!/bin/sh\necho \"$@\" >> '" + (folder / "tool-calls.txt").string() +
                     "'\nexec \"$(dirname \"$0\")/watched-reader-tool\" \"$@\"\n");
    // A newly written file is not executable, so the script needs this before it can be started.
    fs::permissions(bin / "ridgemark-reader-tool", fs::perms::owner_all);

    const fs::path made = folder / "ENSAIO.FDB";
    const auto testdb = runProgram({.program = bin / "ridgemark-testdb",
                                    .words = {made.string(), "text-blob", "5", "0", "--reader-fingers", "3"},
                                    .environment = {{"RIDGEMARK_USER_NAME", office.account().user}}});
    ASSERT_EQ(testdb.exitStatus, 0) << testdb.standardError;
    const auto calls = fileBytes(folder / "tool-calls.txt");
    ASSERT_TRUE(calls) << "the installed ridgemark-testdb did not run the reader tool beside it";
    // The words are the prefix, the first and the last number, so three reader fingers mean
    // cliente1 to cliente3.
    EXPECT_NE(calls->find("templates cliente 1 3"), std::string::npos) << *calls;

    // Points the office at the register just made instead of the usual one the fixture set up.
    office.nameDatabase(made.string());
    const JobRun found = office.run("cliente2", {"PROCURA", "_", "resultado.txt"}, bin / "ridgemark");
    EXPECT_EQ(found.exitStatus, 0) << found.standardError;
    // The finger cliente2 belongs to client 2, so the templates made by the tool and the finger on
    // the simulated reader must agree.
    EXPECT_EQ(resultFile(), "2\r\n");
}
