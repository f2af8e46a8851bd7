// A batch run touches only its own answers, and nothing outside the program costs one: a Qt
// platform that cannot start, paths that are no file of the office's (a link to a device or
// to a descriptor of the process, a file the run cannot read, a database's delta file), two
// names of one place, two runs sharing a result path, and pipes that nobody serves. The real
// program, the simulated reader and an embedded database.

#include "OfficeSystem.h"
#include "PausedProcess.h"
#include "SilentPeer.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

constexpr char kOldReport[] = "found 250\n";
// An account that is not the one the tests run as, nor root.
constexpr uid_t kOtherAccount = 4242;

fs::file_type typeOf(const fs::path& path)
{
    std::error_code ignored;
    return fs::symlink_status(path, ignored).type();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// An X display number that nobody serves here.
std::string silentDisplay()
{
    for (int number = 87; number < 200; ++number)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
            return ":" + std::to_string(number);
    return ":199";
}

class OwnAnswers : public ::testing::Test {
protected:
    OwnAnswers()
    {
        office.addUsualRegister();
        folder.write("resultado.txt", kOldResult);
        folder.write("desfecho.txt", kOldReport);
        office.database().disconnect();
    }

    fs::path reportFile() const { return folder / "desfecho.txt"; }
    std::optional<std::string> report() const { return fileBytes(reportFile()); }
    std::optional<std::string> resultFile() const { return fileBytes(folder / "resultado.txt"); }

    JobRun run(const std::string& script, const std::vector<std::string>& words,
               std::map<std::string, std::string> environment = {})
    {
        environment.emplace("RIDGEMARK_OUTCOME", reportFile().string());
        return office.run(script, words, {}, environment);
    }

    // The run was refused before the reader was used: status 1, one error that holds the
    // text, the report says so, and the file at the refused path is as it was.
    void expectRefused(const JobRun& ran, const std::string& text)
    {
        EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
        EXPECT_TRUE(ran.texts(MessageKind::ProcessMessages).empty()) << "the reader was used";
        const auto errors = ran.texts(MessageKind::Error);
        ASSERT_EQ(errors.size(), 1u) << ran.standardError;
        EXPECT_TRUE(contains(errors.front(), text)) << errors.front();
        ASSERT_TRUE(report());
        EXPECT_TRUE(report()->starts_with("error ")) << *report();
    }

    TestFolder folder;
    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
};

// ---------------------------------------------------------------- Qt never costs an answer

// An X display that accepts the connection and never answers (a frozen X server, a stalled
// ssh -X forward): a silent peer on the TCP port of a display number.
struct FrozenDisplay {
    SilentPeer peer;
    std::string displayName() const { return "127.0.0.1:" + std::to_string(peer.port() - 6000); }
};

struct QtStart {
    const char* name;
    std::map<std::string, std::string> environment;  // {display} is the test's own X display
    bool needsDisplay;
};

void PrintTo(const QtStart& start, std::ostream* out) { *out << start.name; }

class APlatformThatCannotStart : public OwnAnswers, public ::testing::WithParamInterface<QtStart> {
protected:
    std::map<std::string, std::string> environment()
    {
        std::map<std::string, std::string> values = GetParam().environment;
        for (auto& [name, value] : values) {
            if (value == "{display}")
                value = display.name();
            if (value == "{frozen}")
                value = frozen.displayName();
        }
        return values;
    }
    VirtualDisplay display;
    FrozenDisplay frozen;
};

TEST_P(APlatformThatCannotStart, LeavesTheJobToRunWithoutADisplay)
{
    if (GetParam().needsDisplay && !display.started())
        GTEST_SKIP() << "no X server (Xvfb) here";
    for (const auto& [script, words, answer, line] :
         {std::tuple{"bob", kProcura, std::optional<std::string>(), "not-found\n"},
          std::tuple{"alice", kProcura, std::optional<std::string>("42\r\n"), "found 42\n"}}) {
        folder.write("resultado.txt", kOldResult);
        folder.write("desfecho.txt", kOldReport);
        const JobRun ran = run(script, words, environment());
        EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
        EXPECT_EQ(resultFile(), answer);
        EXPECT_EQ(report(), line);
    }
}

TEST_P(APlatformThatCannotStart, EndsADialogRunWithItsOwnErrorAndNoEarlierAnswer)
{
    if (GetParam().needsDisplay && !display.started())
        GTEST_SKIP() << "no X server (Xvfb) here";
    auto values = environment();
    values["RIDGEMARK_MESSAGES"] = "dialog";
    const JobRun ran = run("bob", kProcura, values);
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_TRUE(contains(ran.standardError, "Ridgemark: error: RIDGEMARK_MESSAGES=dialog needs a display"))
        << ran.standardError;
    EXPECT_EQ(resultFile(), std::nullopt) << "the earlier result survived";
    ASSERT_TRUE(report());
    EXPECT_TRUE(report()->starts_with("error RIDGEMARK_MESSAGES=dialog")) << *report();
}

INSTANTIATE_TEST_SUITE_P(
    Platforms, APlatformThatCannotStart,
    ::testing::Values(QtStart{"WaylandWithoutACompositor", {{"WAYLAND_DISPLAY", "wayland-ridgemark-none"}}, false},
                      QtStart{"APlatformThatIsNotThereWithoutADisplay", {{"QT_QPA_PLATFORM", "nenhuma"}}, false},
                      QtStart{"APlatformThatIsNotThereOnALiveDisplay",
                              {{"DISPLAY", "{display}"}, {"QT_QPA_PLATFORM", "wayland"}}, true},
                      QtStart{"AnXDisplayThatAcceptsAndNeverAnswers", {{"DISPLAY", "{frozen}"}}, false},
                      // Platforms of the machine's own screen, which end the program when they
                      // cannot have it, beside a display variable that names nothing.
                      QtStart{"EglfsBesideAWaylandDisplayOfNothing",
                              {{"WAYLAND_DISPLAY", "wayland-ridgemark-none"}, {"QT_QPA_PLATFORM", "eglfs"}}, false},
                      QtStart{"MinimaleglBesideAWaylandDisplayOfNothing",
                              {{"WAYLAND_DISPLAY", "wayland-ridgemark-none"}, {"QT_QPA_PLATFORM", "minimalegl"}}, false},
                      QtStart{"LinuxfbBesideAWaylandDisplayOfNothing",
                              {{"WAYLAND_DISPLAY", "wayland-ridgemark-none"}, {"QT_QPA_PLATFORM", "linuxfb"}}, false},
                      QtStart{"EglfsOnALiveDisplay", {{"DISPLAY", "{display}"}, {"QT_QPA_PLATFORM", "eglfs"}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The workbench needs a display; without one that Qt can use it says which and why.
struct WorkbenchStart {
    const char* name;
    std::map<std::string, std::string> environment;
    const char* says;
};

void PrintTo(const WorkbenchStart& start, std::ostream* out) { *out << start.name; }

class AWorkbenchWithoutAUsableDisplay : public ::testing::TestWithParam<WorkbenchStart> {};

TEST_P(AWorkbenchWithoutAUsableDisplay, EndsWithItsOwnMessage)
{
    TestFolder folder;
    FrozenDisplay frozen;
    std::map<std::string, std::string> environment = GetParam().environment;
    for (auto& [name, value] : environment) {
        if (value == "{silent}")
            value = silentDisplay();
        if (value == "{frozen}")
            value = frozen.displayName();
    }
    const ProgramRun ran = runProgram({.workingFolder = folder.path(), .environment = environment, .timeoutMs = 20000});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    std::string says = GetParam().says;
    if (const auto at = says.find("{silent}"); at != std::string::npos)
        says.replace(at, 8, silentDisplay());
    if (const auto at = says.find("{frozen}"); at != std::string::npos)
        says.replace(at, 8, frozen.displayName());
    EXPECT_TRUE(contains(ran.standardError, says)) << ran.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Displays, AWorkbenchWithoutAUsableDisplay,
    ::testing::Values(
        WorkbenchStart{"AnXDisplayThatDoesNotAnswer", {{"DISPLAY", "{silent}"}},
                       "the X display \"{silent}\" named by DISPLAY did not answer"},
        WorkbenchStart{"WaylandWithoutACompositor", {{"WAYLAND_DISPLAY", "wayland-ridgemark-none"}},
                       "Qt could not start its platform wayland (WAYLAND_DISPLAY=wayland-ridgemark-none)"},
        WorkbenchStart{"NoDisplayAtAll", {}, "no DISPLAY or WAYLAND_DISPLAY is set"},
        WorkbenchStart{"AnXDisplayThatAcceptsAndNeverAnswers", {{"DISPLAY", "{frozen}"}},
                       "the X display \"{frozen}\" named by DISPLAY did not answer"},
        WorkbenchStart{"EglfsBesideAWaylandDisplayOfNothing",
                       {{"WAYLAND_DISPLAY", "wayland-ridgemark-none"}, {"QT_QPA_PLATFORM", "eglfs"}},
                       "QT_QPA_PLATFORM=eglfs shows no window on a display"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AWorkbenchOnALiveDisplay, SaysAMistypedMessagesChoiceInItsOwnBoxAndEndsWithStatusOne)
{
    VirtualDisplay display;
    if (!display.started())
        GTEST_SKIP() << "no X server (Xvfb) here";
    TestFolder folder;
    auto program = startProgram({.workingFolder = folder.path(),
                                 .environment = {{"DISPLAY", display.name()}, {"RIDGEMARK_MESSAGES", "dialogo"}}});
    const bool shown = display.waitForWindow("Ridgemark", 20000);
    display.saveScreenshot(pictureFolder() / "workbench-mistyped-messages.png");
    if (shown)
        std::system(("DISPLAY=" + display.name() + " xdotool search --onlyvisible --name '^Ridgemark$' "
                     "windowfocus --sync key Return >/dev/null 2>&1").c_str());
    ASSERT_TRUE(program->waitForFinished(20000)) << "the box was never answered";
    EXPECT_TRUE(shown) << "on " << display.name() << ", status " << program->exitCode() << ": "
                       << program->readAllStandardError().toStdString();
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "the workbench aborted";
    EXPECT_EQ(program->exitCode(), 1);
}

// ---------------------------------------------------------------- only the run's own files

// The rules themselves are a table in-process (tests/shell/RunFilesTest.cpp); these show that
// a run applies them before the reader is used, and leaves the file as it was.

struct ForeignPath {
    const char* name;
    std::vector<std::string> words;
    const char* path;  // in the test folder, or absolute
    std::function<void(const TestFolder&)> prepare;
    const char* says;
};

void PrintTo(const ForeignPath& path, std::ostream* out) { *out << path.name; }

class APathThatIsNotTheRunsOwn : public OwnAnswers, public ::testing::WithParamInterface<ForeignPath> {};

TEST_P(APathThatIsNotTheRunsOwn, IsRefusedBeforeTheJobAndLeftAsItWas)
{
    GetParam().prepare(folder);
    const fs::path path = fs::path(GetParam().path).is_absolute() ? fs::path(GetParam().path) : folder / GetParam().path;
    const fs::file_type typeBefore = typeOf(path);
    const auto bytesBefore = typeBefore == fs::file_type::regular ? fileBytes(path) : std::nullopt;
    const JobRun ran = run("bob", GetParam().words);
    expectRefused(ran, GetParam().says);
    const auto errors = ran.texts(MessageKind::Error);
    EXPECT_TRUE(!errors.empty() && contains(errors.front(), GetParam().path));
    EXPECT_EQ(typeOf(path), typeBefore);
    if (bytesBefore) {
        EXPECT_TRUE(fileBytes(path) == bytesBefore) << "the file was replaced";
    }
    EXPECT_EQ(office.storedCount(), 41u);
}

void linkTo(const TestFolder& folder, const char* name, const fs::path& target) { fs::create_symlink(target, folder / name); }

void ownedByAnotherAccount(const TestFolder& folder, const char* name, const std::string& bytes)
{
    folder.write(name, bytes);
    ASSERT_EQ(::chown((folder / name).c_str(), kOtherAccount, kOtherAccount), 0);
    ASSERT_EQ(::chmod((folder / name).c_str(), 0600), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, APathThatIsNotTheRunsOwn,
    ::testing::Values(
        ForeignPath{"ResultIsALinkToADevice", {"PROCURA", "_", "nulo.txt"}, "nulo.txt",
                    [](const TestFolder& f) { linkTo(f, "nulo.txt", "/dev/null"); }, "a name of the system's"},
        ForeignPath{"ImageIsAFileTheRunCannotRead", {"INSERE", "7", "1", "_", "resultado.txt", "foto.jpg"}, "foto.jpg",
                    [](const TestFolder& f) { ownedByAnotherAccount(f, "foto.jpg", "\xFF\xD8\xFF de outra conta"); },
                    "a file this run cannot read"},
        // Never an answer, whatever the file's name.
        ForeignPath{"ResultIsAWindowsProgram", {"INSERE", "7", "1", "_", "SISTEMA.EXE", "dedo.jpg"}, "SISTEMA.EXE",
                    [](const TestFolder& f) { f.write("SISTEMA.EXE", "MZ\x90" + std::string(61, '\0') + "PE"); },
                    "is a program or library file"},
        ForeignPath{"ResultIsADatabaseBackup", {"PROCURA", "_", "copia.txt"}, "copia.txt",
                    [](const TestFolder& f) {
                        ASSERT_EQ(std::system(("gbak -b -user SYSDBA '" + (f / "SISTEMA.FDB").string() + "' '"
                                               + (f / "copia.txt").string() + "' >/dev/null 2>&1").c_str()), 0);
                    },
                    "is a database backup (made by gbak)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OwnAnswers, AReadableFileOfAnyOtherContentAtTheResultPathIsStillRemoved)
{
    folder.write("resultado.txt", "qualquer coisa do escritório\r\n");
    ASSERT_EQ(::chown((folder / "resultado.txt").c_str(), kOtherAccount, kOtherAccount), 0);
    ASSERT_EQ(::chmod((folder / "resultado.txt").c_str(), 0644), 0);
    const JobRun ran = run("bob", kProcura);
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_EQ(resultFile(), std::nullopt);
    EXPECT_EQ(report(), "not-found\n");
}

TEST_F(OwnAnswers, TextsThatBeginAsAProgramDoesWithoutBeingOneAreStillRemoved)
{
    // A script nobody may run, and two letters with no program behind them.
    for (const std::string& text : {std::string("#!/bin/sh\necho 42\n"), std::string("MZ 42\r\n")}) {
        folder.write("resultado.txt", text);
        const JobRun ran = run("bob", kProcura);
        EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
        EXPECT_EQ(resultFile(), std::nullopt) << text;
        EXPECT_EQ(report(), "not-found\n");
    }
}

TEST_F(OwnAnswers, AResultInTheSharedMemoryFolderIsAnOfficesOwnFile)
{
    const fs::path result = "/dev/shm/ridgemark-" + std::to_string(::getpid()) + "-resultado.txt";
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm here";
    struct Remove {
        fs::path file;
        ~Remove() { fs::remove(file); }
    } remove{result};
    const JobRun ran = run("alice", {"PROCURA", "_", result.string()});
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_EQ(fileBytes(result), "42\r\n");
}

TEST_F(OwnAnswers, ADatabasesDeltaFileNamedAsTheResultIsRefusedAndTheDatabaseStillOpens)
{
    const fs::path database = folder / "SISTEMA.FDB";
    if (std::system(("nbackup -L '" + database.string() + "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "nbackup cannot lock the database here";
    const fs::path delta = database.string() + ".delta";
    ASSERT_TRUE(fs::is_regular_file(delta));
    const auto deltaBytes = fileBytes(delta);
    for (const auto& words : {std::vector<std::string>{"PROCURA", "_", delta.string()},
                              std::vector<std::string>{"INSERE", "7", "1", "_", delta.string(), "dedo.jpg"}}) {
        const JobRun ran = run("bob", words);
        expectRefused(ran, "delta");
        EXPECT_TRUE(fileBytes(delta) == deltaBytes) << "the delta file was changed";
    }
    EXPECT_EQ(std::system(("nbackup -N '" + database.string() + "' >/dev/null 2>&1").c_str()), 0);
    EXPECT_EQ(office.storedCount(), 41u);
}

// Two names of one place that does not exist yet: a bind mount of the folder.
TEST_F(OwnAnswers, TheReportUnderAnotherMountOfTheResultsFolderIsRefused)
{
    fs::create_directory(folder / "bA");
    fs::create_directory(folder / "bB");
    if (::mount((folder / "bA").c_str(), (folder / "bB").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "no bind mounts here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{folder / "bB"};
    const JobRun ran = office.run("bob", {"PROCURA", "_", "bA/r.txt"}, {},
                                  {{"RIDGEMARK_OUTCOME", (folder / "bB/r.txt").string()}});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    ASSERT_EQ(ran.texts(MessageKind::Error).size(), 1u);
    EXPECT_TRUE(contains(ran.texts(MessageKind::Error).front(), "is the outcome report"))
        << ran.texts(MessageKind::Error).front();
    EXPECT_FALSE(fs::exists(folder / "bA/r.txt")) << "the outcome report was written over the result file";
}

// An earlier report that cannot be removed (a file system mounted read-only) stays: the run
// then does nothing, ends with status 1, and says so on the error stream, where an office
// that reads reports looks when one is not what it expects.
TEST_F(OwnAnswers, AnEarlierReportOnAReadOnlyFileSystemEndsTheRunSayingItIsNotItsAnswer)
{
    fs::create_directory(folder / "so-leitura");
    if (::mount("tmpfs", (folder / "so-leitura").c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no mounts here";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount(at.c_str()); }
    } unmount{folder / "so-leitura"};
    folder.write("so-leitura/desfecho.txt", kOldReport);
    ASSERT_EQ(::mount(nullptr, (folder / "so-leitura").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    const fs::path report = folder / "so-leitura" / "desfecho.txt";
    const JobRun ran = office.run("alice", kProcura, {}, {{"RIDGEMARK_OUTCOME", report.string()}});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_TRUE(ran.texts(MessageKind::ProcessMessages).empty()) << "the reader was used";
    EXPECT_TRUE(contains(ran.standardError, "Ridgemark: error: the outcome report (RIDGEMARK_OUTCOME) \""
                                                + report.string() + "\" still holds what an earlier run left there"))
        << ran.standardError;
    EXPECT_EQ(fileBytes(report), kOldReport);
    EXPECT_EQ(resultFile(), std::nullopt) << "the earlier result was left";
}

// The message record is a file of the run like the others.
struct RecordedInto {
    const char* name;
    const char* record;  // in the test folder
    const char* says;
};

void PrintTo(const RecordedInto& into, std::ostream* out) { *out << into.name; }

class AMessageRecord : public OwnAnswers, public ::testing::WithParamInterface<RecordedInto> {};

TEST_P(AMessageRecord, ThatIsAnotherFileOfTheRunIsRefusedAndLeftAsItWas)
{
    const fs::path record = folder / GetParam().record;
    const auto before = fileBytes(record);
    ASSERT_TRUE(before);
    const JobRun ran = run("bob", kProcura, {{"RIDGEMARK_MESSAGES", "record:" + record.string()}});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_TRUE(contains(ran.standardError, GetParam().says)) << ran.standardError;
    EXPECT_TRUE(fileBytes(record) == before) << "the record was appended to " << GetParam().record;
    EXPECT_EQ(resultFile(), std::nullopt);
    EXPECT_EQ(office.storedCount(), 41u);
}

INSTANTIATE_TEST_SUITE_P(
    Records, AMessageRecord,
    ::testing::Values(RecordedInto{"SysInfo", "SYS_INFO.INI", "is the SYS_INFO.INI that names the database"},
                      RecordedInto{"TheDatabase", "SISTEMA.FDB", "database"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a run killed between naming the new picture beside the image and the rename left
// there is removed by the next run of that image path; nothing else of that form is.
TEST_F(OwnAnswers, AKilledWritersTemporaryPictureIsRemovedByTheNextRunAndNothingElse)
{
    const std::string jpeg = "\xFF\xD8\xFF\xE0 uma foto anterior";
    folder.write("dedo.jpg", jpeg);
    folder.write("dedo.jpg.tmp-123456789", jpeg);           // the killed run's
    folder.write("dedo.jpg.tmp-42x", jpeg);                 // not a number
    folder.write("dedo.jpg.tmp-77", "notas do escritorio");  // not a picture
    folder.write("outro.jpg.tmp-5", jpeg);                  // another image's
    folder.write("dedo.jpg.tmp-55", jpeg);                  // another account's
    ASSERT_EQ(::chown((folder / "dedo.jpg.tmp-55").c_str(), kOtherAccount, kOtherAccount), 0);
    fs::create_symlink(folder / "dedo.jpg", folder / "dedo.jpg.tmp-66");  // a link

    const JobRun ran = run("bob", kInsere);
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_EQ(report(), "stored\n");
    EXPECT_FALSE(fs::exists(folder / "dedo.jpg.tmp-123456789")) << "the killed run's picture is still there";
    for (const char* kept : {"dedo.jpg.tmp-42x", "dedo.jpg.tmp-77", "outro.jpg.tmp-5", "dedo.jpg.tmp-55"})
        EXPECT_TRUE(fs::is_regular_file(folder / kept)) << kept;
    EXPECT_EQ(typeOf(folder / "dedo.jpg.tmp-66"), fs::file_type::symlink);
}

// ---------------------------------------------------------------- two runs, one result path

// Polls a state of another process until it holds; false when it did not within the limit.
bool waitFor(const std::function<bool()>& state, std::chrono::seconds limit = std::chrono::seconds(60))
{
    for (const auto until = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < until;) {
        if (state())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return state();
}

// The names a run may have left in a folder that begin with a dot: its locks' files.
std::vector<std::string> hiddenFiles(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("."))
            found.push_back(entry.path().filename().string());
    return found;
}

class TwoRuns : public OwnAnswers {
protected:
    TwoRuns() { fs::create_directory(folder / "mao"); }

    // A first PROCURA that waits at its reader for a person, caught once it holds the result
    // path: the earlier answer there is gone, which it removes only under the path's lock.
    std::unique_ptr<QProcess> startHeldFirstRun()
    {
        folder.write("resultado.txt", kOldResult);
        auto first = office.start("hand", kProcura,
                                  {{"RIDGEMARK_READER_HAND", (folder / "mao").string()},
                                   {"RIDGEMARK_OUTCOME", reportFile().string()},
                                   {"TMPDIR", (folder / "sem-pasta").string()}});
        EXPECT_TRUE(waitFor([&] { return !fs::exists(folder / "resultado.txt") || first->state() != QProcess::Running; }));
        EXPECT_EQ(first->state(), QProcess::Running) << first->readAllStandardError().toStdString();
        return first;
    }

    // A second call with the same result path and outcome report, as the office system makes it.
    ProgramRun secondRun(const std::vector<std::string>& words)
    {
        return runProgram({.words = words,
                           .workingFolder = folder.path(),
                           .environment = {{"RIDGEMARK_READER_SCRIPT", "bob"},
                                           {"RIDGEMARK_MESSAGES", "console"},
                                           {"RIDGEMARK_USER_NAME", office.account().user},
                                           {"RIDGEMARK_PASSWORD", office.account().password},
                                           {"RIDGEMARK_OUTCOME", reportFile().string()},
                                           {"TMPDIR", (folder / "sem-pasta").string()}},
                           .timeoutMs = 30000});
    }
};

// Two windows of the office system, or a caller that gave up waiting and called again: the
// second call ends at once, touching nothing of the first's, and the first caller reads its
// own answer. The temporary folder (TMPDIR) names nothing: the lock does not depend on it.
TEST_F(TwoRuns, ASecondRunOnAHeldResultPathEndsAtOnceAndTheFirstCallerReadsItsOwnAnswer)
{
    for (const auto& words : {kProcura, kInsere}) {
        SCOPED_TRACE(words.front());
        const auto first = startHeldFirstRun();
        ASSERT_EQ(first->state(), QProcess::Running);
        const std::string holder = std::to_string(first->processId());
        ProgramRun second;
        {
            // Kept wherever it is (at its reader, or on its way there) while the second call comes.
            PausedProcess held(static_cast<pid_t>(first->processId()));
            second = secondRun(words);
        }
        EXPECT_EQ(second.exitStatus, 1) << second.standardError;
        EXPECT_TRUE(contains(second.standardError, "Ridgemark: error: Another run (process " + holder
                                                       + ") is using the result file \"resultado.txt\""))
            << second.standardError;
        EXPECT_FALSE(contains(second.standardError, "Digital")) << "the second run used its reader";
        EXPECT_EQ(resultFile(), std::nullopt) << "the second run wrote at the first run's result path";
        EXPECT_EQ(report(), std::nullopt) << "the second run wrote the first run's outcome report";

        // The person places alice's finger on the first run's reader.
        folder.write("mao/alice", "");
        ASSERT_TRUE(first->waitForFinished(60000));
        EXPECT_EQ(first->exitCode(), 0) << first->readAllStandardError().toStdString();
        EXPECT_EQ(resultFile(), "42\r\n") << "the first caller lost its answer";
        EXPECT_EQ(report(), "found 42\n");
        EXPECT_EQ(office.storedCount(), 41u);
        EXPECT_EQ(hiddenFiles(folder.path()), std::vector<std::string>{}) << "a lock file was left behind";
    }
}

// Whatever another account leaves at the name of a result path's lock (it may write the
// shared folder, as it could put anything at the result path itself), no run goes on
// without its lock: it ends at once with status 1, saying why, and touches nothing.
struct PlantedLock {
    const char* name;
    std::function<void(const fs::path& lockFile, const fs::path& folder)> plant;
    const char* says;
    bool anotherAccount;
};

void PrintTo(const PlantedLock& planted, std::ostream* out) { *out << planted.name; }

class ALockNameFilledBeforehand : public OwnAnswers, public ::testing::WithParamInterface<PlantedLock> {};

TEST_P(ALockNameFilledBeforehand, EndsTheRunAtOnceAndLeavesTheEarlierAnswer)
{
    if (GetParam().anotherAccount && ::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another account needs root";
    // A shared folder, as /tmp is: anyone may make names in it.
    fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit);
    const fs::path lockFile = folder / ".resultado.txt.ridgemark-lock";
    GetParam().plant(lockFile, folder.path());
    const fs::file_type typeBefore = typeOf(lockFile);
    for (const auto& words : {kProcura, kInsere}) {
        folder.write("resultado.txt", kOldResult);
        const JobRun ran = run("alice", words);
        expectRefused(ran, GetParam().says);
        const auto errors = ran.texts(MessageKind::Error);
        EXPECT_TRUE(!errors.empty() && contains(errors.front(), "The result file \"resultado.txt\" cannot be kept "
                                                                "from other runs"));
        EXPECT_EQ(resultFile(), kOldResult) << "the earlier answer was removed without the lock";
        EXPECT_EQ(typeOf(lockFile), typeBefore);
    }
    EXPECT_EQ(office.storedCount(), 41u);
}

INSTANTIATE_TEST_SUITE_P(
    Planted, ALockNameFilledBeforehand,
    ::testing::Values(
        PlantedLock{"AFileOfAnotherAccount",
                    [](const fs::path& lock, const fs::path&) {
                        std::ofstream(lock) << "4242\n";
                        ASSERT_EQ(::chown(lock.c_str(), kOtherAccount, kOtherAccount), 0);
                        ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
                    },
                    "belongs to 4242", true},
        PlantedLock{"APipeOfAnotherAccount",
                    [](const fs::path& lock, const fs::path&) {
                        ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0);
                        ASSERT_EQ(::chown(lock.c_str(), kOtherAccount, kOtherAccount), 0);
                    },
                    "belongs to 4242", true},
        PlantedLock{"APipe", [](const fs::path& lock, const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
                    "is a pipe", false},
        PlantedLock{"ALinkToAFile",
                    [](const fs::path& lock, const fs::path& folder) {
                        std::ofstream(folder / "alvo.txt") << "alvo\n";
                        fs::create_symlink(folder / "alvo.txt", lock);
                    },
                    "is a link", false},
        PlantedLock{"AFolder", [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); },
                    "is a folder", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The lock of a running run is a file of its own account that no other account can open,
// so none can hold it: tried as another account while the run holds it.
TEST_F(TwoRuns, NoOtherAccountCanOpenARunsLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a command as another account needs root";
    if (std::system("command -v setpriv >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no setpriv here";
    // The folder itself keeps nobody out: only the lock's own mode does.
    fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit);
    const auto first = startHeldFirstRun();
    ASSERT_EQ(first->state(), QProcess::Running);
    const fs::path lockFile = folder / ".resultado.txt.ridgemark-lock";
    {
        PausedProcess held(static_cast<pid_t>(first->processId()));
        struct stat status {};
        ASSERT_EQ(::lstat(lockFile.c_str(), &status), 0) << "no lock beside the result file";
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, ::geteuid());
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        const std::string asAnother = "setpriv --reuid=" + std::to_string(kOtherAccount) + " --regid="
                                      + std::to_string(kOtherAccount) + " --clear-groups -- ";
        EXPECT_NE(std::system((asAnother + "sh -c 'exec 3<\"" + lockFile.string() + "\"' 2>/dev/null").c_str()), 0)
            << "another account opened the lock";
        EXPECT_NE(std::system((asAnother + "sh -c 'rm -f \"" + lockFile.string() + "\"' 2>/dev/null").c_str()), 0);
        EXPECT_TRUE(fs::exists(lockFile)) << "another account removed the lock";
    }
    folder.write("mao/alice", "");
    ASSERT_TRUE(first->waitForFinished(60000));
    EXPECT_EQ(resultFile(), "42\r\n");
    EXPECT_FALSE(fs::exists(lockFile));
}

// ---------------------------------------------------------------- no hang before the job

struct Pipe {
    const char* name;
    const char* variable;  // that names the pipe; none: the pipe is SYS_INFO.INI itself
    const char* prefix;
};

void PrintTo(const Pipe& pipe, std::ostream* out) { *out << pipe.name; }

class APipeNobodyServes : public OwnAnswers, public ::testing::WithParamInterface<Pipe> {};

TEST_P(APipeNobodyServes, EndsTheRunAtOnceWithNoEarlierAnswer)
{
    const std::string pipe = GetParam().variable ? "fila" : "SYS_INFO.INI";
    fs::remove(folder / pipe);
    ASSERT_EQ(::mkfifo((folder / pipe).c_str(), 0644), 0);
    if (GetParam().variable && std::string(GetParam().variable) == "RIDGEMARK_ALIASES")
        office.nameDatabase("SISTEMA");  // an alias: the registry is read
    auto start = ProgramStart{.words = kProcura,
                              .workingFolder = folder.path(),
                              .environment = {{"RIDGEMARK_READER_SCRIPT", "bob"},
                                              {"RIDGEMARK_MESSAGES", "console"},
                                              {"RIDGEMARK_USER_NAME", office.account().user},
                                              {"RIDGEMARK_PASSWORD", office.account().password},
                                              {"RIDGEMARK_OUTCOME", reportFile().string()}},
                              .timeoutMs = 20000};
    if (GetParam().variable)
        start.environment[GetParam().variable] = std::string(GetParam().prefix) + (folder / pipe).string();
    const ProgramRun ran = runProgram(start);
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_TRUE(contains(ran.standardError, pipe)) << ran.standardError;
    EXPECT_TRUE(contains(ran.standardError, "pipe")) << ran.standardError;
    EXPECT_EQ(resultFile(), std::nullopt);
    EXPECT_EQ(typeOf(folder / pipe), fs::file_type::fifo);
}

INSTANTIATE_TEST_SUITE_P(Pipes, APipeNobodyServes,
                         ::testing::Values(Pipe{"MessageRecord", "RIDGEMARK_MESSAGES", "record:"},
                                           Pipe{"AliasRegistry", "RIDGEMARK_ALIASES", ""},
                                           Pipe{"SysInfo", nullptr, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
