// The rules by which a run judges what lies at an output path, in-process over a real folder:
// another file of the run however it is named, what is never an answer whatever its name, and
// what is no file of the run's own to replace. The end-to-end tests show that the program
// applies them before anything is removed or written.

#include "shell/RunFiles.h"

#include "platform/Errors.h"

#include "TestDatabase.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

using namespace ridgemark;
using namespace ridgemark::testing;
using shell::FilePurpose;
using shell::RunFiles;
namespace fs = std::filesystem;

namespace {

// One row of the table below. An empty prepare means that the folder stays as the fixture left it.
struct OutputCase {
    const char* name;
    std::function<void(const TestFolder&)> prepare;  // what lies in the folder beforehand
    const char* output;                              // in the folder, or absolute
    FilePurpose purpose;
    const char* refusal;  // a part of the error; nullptr when the output may be written
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputCase; without it a failing row would be printed as raw bytes.
void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

// The target need not exist, which the case of a link that names nothing relies on.
void link(const TestFolder& folder, const char* name, const fs::path& target)
{
    fs::create_symlink(target, folder / name);
}

// Makes a real backup with Firebird's gbak, which has to be on the PATH. The single quotes keep
// paths with spaces whole. The tool's own output is discarded, so a failure shows the command
// instead; the ASSERT leaves this helper only, not the test that called it.
void gbakBackupOf(const TestFolder& folder, const char* database, const char* backup)
{
    const std::string command = "gbak -b -user SYSDBA '" + (folder / database).string() + "' '"
                                + (folder / backup).string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Each row runs on a new fixture, so no case sees the links, modes or renamed files of another.
class AnOutputPath : public ::testing::TestWithParam<OutputCase> {
protected:
    AnOutputPath()
    {
        // The temporary object is gone at the end of this statement; the file has to stay behind,
        // because later cases link to it and back it up.
        TestDatabase(databaseFile().string(), DigitalColumn::TextBlob).keepOnDestruction();
        folder.write("SYS_INFO.INI", "BASE DE DADOS:" + databaseFile().string() + "\r\n");
        folder.write("ridgemark.ini", "[database]\n");
        files.add(databaseFile(), FilePurpose::DatabaseFile);
        files.add(folder / "SYS_INFO.INI", FilePurpose::SysInfo);
        files.add(folder / "ridgemark.ini", FilePurpose::SettingsFile);
        // Listed but not created, so the case that writes it as "./dedo.jpg" has to be recognised
        // from the path alone, with no file there to compare.
        files.add(folder / "dedo.jpg", FilePurpose::ImageFile);
    }

    fs::path databaseFile() const { return folder / "SISTEMA.FDB"; }

    TestFolder folder;
    RunFiles files;
};

}  // namespace

TEST_P(AnOutputPath, IsJudgedBeforeAnythingIsRemovedOrWrittenThere)
{
    const OutputCase& row = GetParam();
    // Calling an empty std::function throws, hence the check. The preparation comes before the
    // path is added and judged, so that both see the links and files it makes.
    if (row.prepare)
        row.prepare(folder);
    const fs::path output = fs::path(row.output).is_absolute() ? fs::path(row.output) : folder / row.output;
    // The output is on the list itself when it is judged, so the accepted cases also show that a
    // path is not refused for matching its own entry.
    files.add(output, row.purpose);
    try {
        // Only InOutError counts as a refusal; any other exception escapes and fails the test. The
        // line after this one is reached when nothing was thrown, and fails if the row expected a
        // refusal.
        files.refuseAsOutput(output, row.purpose);
        EXPECT_EQ(row.refusal, nullptr) << "taken as an output";
    } catch (const platform::InOutError& error) {
        const std::string text = error.what();
        // Has to stop here on a null, since the search on the next line may not be given a null
        // pointer.
        ASSERT_NE(row.refusal, nullptr) << text;
        EXPECT_NE(text.find(row.refusal), std::string::npos) << text;
        // It names the path and says that nothing was done.
        EXPECT_NE(text.find(output.string()), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with("; nothing was done.")) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, AnOutputPath,
    ::testing::Values(
        // An earlier answer, or nothing: the run's to replace.
        OutputCase{"NothingThere", {}, "resultado.txt", FilePurpose::ResultFile, nullptr},
        OutputCase{"AnEarlierAnswer", [](const TestFolder& f) { f.write("resultado.txt", "42\r\n"); },
                   "resultado.txt", FilePurpose::ResultFile, nullptr},
        OutputCase{"AnyReadableText", [](const TestFolder& f) { f.write("resultado.txt", "qualquer coisa\r\n"); },
                   "resultado.txt", FilePurpose::ResultFile, nullptr},
        OutputCase{"AScriptNobodyMayRun", [](const TestFolder& f) { f.write("copia.sh", "#!/bin/sh\necho 42\n"); },
                   "copia.sh", FilePurpose::ResultFile, nullptr},
        OutputCase{"TwoLettersWithNoProgramBehindThem", [](const TestFolder& f) { f.write("saida.txt", "MZ 42\r\n"); },
                   "saida.txt", FilePurpose::ResultFile, nullptr},
        OutputCase{"ALinkThatNamesNothing", [](const TestFolder& f) { link(f, "resultado.txt", f / "ausente.txt"); },
                   "resultado.txt", FilePurpose::ResultFile, nullptr},
        OutputCase{"AnEmptyPath", {}, "", FilePurpose::ResultFile, nullptr},

        // Another file of the run, however it is named.
        OutputCase{"TheDatabase", {}, "SISTEMA.FDB", FilePurpose::ResultFile, "is the database file"},
        OutputCase{"TheDatabaseThroughAnotherFolder", [](const TestFolder& f) { fs::create_directory(f / "pasta"); },
                   "pasta/../SISTEMA.FDB", FilePurpose::ResultFile, "is the database file"},
        OutputCase{"ALinkToTheDatabase", [](const TestFolder& f) { link(f, "atalho.txt", f / "SISTEMA.FDB"); },
                   "atalho.txt", FilePurpose::ImageFile, "is the database file"},
        OutputCase{"AHardLinkToTheDatabase",
                   [](const TestFolder& f) { fs::create_hard_link(f / "SISTEMA.FDB", f / "copia.txt"); }, "copia.txt",
                   FilePurpose::ResultFile, "is the database file"},
        OutputCase{"TheImagePath", {}, "./dedo.jpg", FilePurpose::ResultFile, "is the image file"},
        OutputCase{"TheSysInfoFile", {}, "SYS_INFO.INI", FilePurpose::TemporaryBitmap,
                   "is the SYS_INFO.INI that names the database"},
        OutputCase{"ALinkToTheSettingsFile", [](const TestFolder& f) { link(f, "saida.txt", f / "ridgemark.ini"); },
                   "saida.txt", FilePurpose::OutcomeReport, "is the settings file"},

        // Never an answer, whatever its name.
        OutputCase{"AnotherDatabase",
                   [](const TestFolder& f) {
                       // Created under a database name and then renamed, so that "notas.txt" gives
                       // no hint and only the content can tell. The expected text is "a database
                       // file", as distinct from "the database file" of the run.
                       TestDatabase((f / "OUTRO.FDB").string(), DigitalColumn::Varchar).keepOnDestruction();
                       fs::rename(f / "OUTRO.FDB", f / "notas.txt");
                   },
                   "notas.txt", FilePurpose::ResultFile, "is a database file"},
        OutputCase{"ADatabaseBackup", [](const TestFolder& f) { gbakBackupOf(f, "SISTEMA.FDB", "copia.txt"); },
                   "copia.txt", FilePurpose::ResultFile, "is a database backup (made by gbak)"},
        OutputCase{"ALinuxLibrary",
                   [](const TestFolder& f) { fs::copy_file(binaryFolder() / "libNBioBSP.so", f / "biblioteca.txt"); },
                   "biblioteca.txt", FilePurpose::ResultFile, "is a program or library file"},
        OutputCase{"AScriptThatCanBeRun",
                   [](const TestFolder& f) {
                       // Begins with the same "#!/bin/sh" as the accepted script above; what sets
                       // it apart is the execute bit added on the next line, which leaves the
                       // other mode bits as they were.
                       f.write("copia.sh", "#!/bin/sh\ncp -r /escritorio /backup\n");
                       fs::permissions(f / "copia.sh", fs::perms::owner_exec, fs::perm_options::add);
                   },
                   "copia.sh", FilePurpose::ResultFile, "is a program or library file"},
        OutputCase{"AWindowsProgram",
                   [](const TestFolder& f) { f.write("SISTEMA.EXE", "MZ\x90" + std::string(61, '\0') + "PE"); },
                   "SISTEMA.EXE", FilePurpose::ImageFile, "is a program or library file"},

        // No file of the run's own to replace.
        OutputCase{"ALinkToTheProgramsOutput", [](const TestFolder& f) { link(f, "saida.txt", "/dev/stdout"); },
                   "saida.txt", FilePurpose::ResultFile, "a name of the system's"},
        OutputCase{"ADescriptorOfTheProcess", {}, "/dev/fd/1", FilePurpose::ResultFile, "a name of the system's"},
        OutputCase{"ANewNameInDev", {}, "/dev/ridgemark-resultado.txt", FilePurpose::OutcomeReport,
                   "a name of the system's"},
        OutputCase{"ALinkToADevice", [](const TestFolder& f) { link(f, "nulo.txt", "/dev/null"); }, "nulo.txt",
                   FilePurpose::ImageFile, "a name of the system's"},
        OutputCase{"ALinkToAPipe",
                   [](const TestFolder& f) {
                       // Nothing ever writes to this pipe, so an ordinary open for reading would
                       // block; the test ends only if the check does not wait on it.
                       ASSERT_EQ(::mkfifo((f / "fila").c_str(), 0644), 0);
                       link(f, "canal.txt", f / "fila");
                   },
                   "canal.txt", FilePurpose::ResultFile, "which is a pipe"},
        OutputCase{"AFileItsOwnModeKeepsFromBeingRead",
                   [](const TestFolder& f) {
                       // Written first, because once the mode is cleared an ordinary account could
                       // not open the file. Without an option, permissions() replaces the whole
                       // mode, so not even the owner's bits remain.
                       f.write("notas.txt", "notas\r\n");
                       fs::permissions(f / "notas.txt", fs::perms::none);
                   },
                   "notas.txt", FilePurpose::ResultFile, "a file this run cannot read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnOutputPathOfAnotherAccount, ThatTheRunCannotReadIsRefusedAndOneItCanReadIsTaken)
{
    // Looks at the effective user, which is the one that decides whether chown is allowed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another account needs root";
    // chown takes a plain number, so no account with this id has to exist.
    constexpr uid_t kOtherAccount = 4242;
    TestFolder folder;
    // Nothing is added to the list, so a refusal here cannot come from a match with another file
    // of the run.
    RunFiles files;
    // The modes are 0600 and 0404. As both owner and group are changed to the other account, the
    // bits for others are what apply to the run: none for "fechado.txt", read for "aberto.txt".
    for (const auto& [name, mode] : {std::pair{"fechado.txt", fs::perms::owner_read | fs::perms::owner_write},
                                     std::pair{"aberto.txt", fs::perms::owner_read | fs::perms::others_read}}) {
        folder.write(name, "de outra conta\r\n");
        ASSERT_EQ(::chown((folder / name).c_str(), kOtherAccount, kOtherAccount), 0);
        fs::permissions(folder / name, mode);
    }
    // Root reads anything, but the run is judged as anyone would be: the mode bits decide.
    EXPECT_THROW(files.refuseAsOutput(folder / "fechado.txt", FilePurpose::ResultFile), platform::InOutError);
    // The mode 0404 has no write bit at all, so being readable is enough for the file to be taken.
    EXPECT_NO_THROW(files.refuseAsOutput(folder / "aberto.txt", FilePurpose::ResultFile));
}
