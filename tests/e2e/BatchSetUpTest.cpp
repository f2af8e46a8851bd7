// A batch run's set-up as a hostile or careless desk may leave it: files that block or never
// end, a dialog nobody can see, a home folder that is not set, a fingerprint image others
// could read, and settings that name files anyone could still create. The real program, the
// simulated reader and an embedded database.

#include "OfficeSystem.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

class BatchSetUp : public ::testing::Test {
protected:
    BatchSetUp() { office.addUsualRegister(); }

    fs::path databaseFile() const { return folder / "SISTEMA.FDB"; }
    fs::path reportFile() const { return folder / "desfecho.txt"; }
    std::optional<std::string> report() const { return fileBytes(reportFile()); }

    // Runs the program with console messages on the error stream (the office system's words,
    // the environment given), as a desk without a display does.
    ProgramRun runOnConsole(const std::vector<std::string>& words, std::map<std::string, std::string> environment,
                            const std::vector<std::string>& unset = {})
    {
        environment.emplace("RIDGEMARK_READER_SCRIPT", "alice");
        environment.emplace("RIDGEMARK_USER_NAME", office.account().user);
        environment.emplace("RIDGEMARK_OUTCOME", reportFile().string());
        office.database().disconnect();
        return runProgram(
            {.words = words, .workingFolder = folder.path(), .environment = environment, .unset = unset, .timeoutMs = 30000});
    }

    TestFolder folder;
    OfficeSystem office{folder, databaseFile().string()};
};

fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

}  // namespace

// ---------------------------------------------------------------- a signal during set-up

namespace {

struct BlockedSetUp {
    const char* name;
    int signal;
    // Leaves a device that never answers where the set-up reads (a terminal's master side
    // that no one writes to); returns the environment of the run. (SYS_INFO.INI, an alias
    // registry or a message record that is a FIFO no longer blocks the run: it is refused at
    // once, OwnAnswersTest.)
    std::function<std::map<std::string, std::string>(BatchSetUp&, const TestFolder&)> block;
    bool recorded;  // the run's messages are recorded (else they go to the error stream)
};

void PrintTo(const BlockedSetUp& setUp, std::ostream* out) { *out << setUp.name; }

class SignalDuringSetUp : public BatchSetUp, public ::testing::WithParamInterface<BlockedSetUp> {};

constexpr char kSilentDevice[] = "/dev/ptmx";

void linkToASilentDevice(const fs::path& path)
{
    fs::remove(path);
    fs::create_symlink(kSilentDevice, path);
}

// The process holds the silent device open: its set-up reads it, and waits.
bool holdsTheSilentDevice(pid_t process)
{
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        if (target == kSilentDevice || target.starts_with("/dev/pts/ptmx"))
            return true;
    }
    return false;
}

}  // namespace

TEST_P(SignalDuringSetUp, EndsTheRunAsDuringTheJob)
{
    const BlockedSetUp& setUp = GetParam();
    if (!fs::exists(kSilentDevice))
        GTEST_SKIP() << "no " << kSilentDevice << " here";
    folder.write("resultado.txt", kOldResult);
    std::map<std::string, std::string> environment = setUp.block(*this, folder);
    environment["RIDGEMARK_OUTCOME"] = reportFile().string();
    const auto program = office.start("alice", kProcura, environment);
    const auto pid = static_cast<pid_t>(program->processId());
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !holdsTheSilentDevice(pid) && program->state() == QProcess::Running && std::chrono::steady_clock::now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(holdsTheSilentDevice(pid)) << program->readAllStandardError().toStdString();
    ASSERT_EQ(program->state(), QProcess::Running) << program->readAllStandardError().toStdString();

    ::kill(static_cast<pid_t>(program->processId()), setUp.signal);
    const bool ended = program->waitForFinished(10000);
    if (!ended) {
        program->kill();
        program->waitForFinished();
    }
    ASSERT_TRUE(ended) << "the run did not end at the signal";
    EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program->exitCode(), 1);
    EXPECT_EQ(report(), "interrupted\n");
    EXPECT_EQ(fileBytes(folder / "resultado.txt"), std::nullopt);
    if (setUp.recorded) {
        EXPECT_EQ(office.recordedTexts(MessageKind::Error), std::vector<std::string>{"interrupted"});
    } else {
        EXPECT_NE(program->readAllStandardError().toStdString().find("Ridgemark: error: interrupted"),
                  std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, SignalDuringSetUp,
    ::testing::Values(
        BlockedSetUp{"SysInfoIsASilentDevice", SIGTERM,
                     [](BatchSetUp&, const TestFolder& folder) {
                         linkToASilentDevice(folder / "SYS_INFO.INI");
                         return std::map<std::string, std::string>{};
                     },
                     true},
        BlockedSetUp{"SysInfoIsASilentDeviceAndSigint", SIGINT,
                     [](BatchSetUp&, const TestFolder& folder) {
                         linkToASilentDevice(folder / "SYS_INFO.INI");
                         return std::map<std::string, std::string>{};
                     },
                     true},
        BlockedSetUp{"SysInfoIsASilentDeviceAndSighupOnTheConsole", SIGHUP,
                     [](BatchSetUp&, const TestFolder& folder) {
                         linkToASilentDevice(folder / "SYS_INFO.INI");
                         return std::map<std::string, std::string>{{"RIDGEMARK_MESSAGES", "console"}};
                     },
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- files without an end

TEST_F(BatchSetUp, ASysInfoFileWithoutAnEndIsReadOnlyAsFarAsItsDatabaseValue)
{
    fs::remove(folder / "SYS_INFO.INI");
    fs::create_symlink("/dev/zero", folder / "SYS_INFO.INI");
    const ProgramRun ran = runOnConsole(kProcura, {});
    // Nothing but NULs where the location belongs: no location, and the run says so.
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_NE(ran.standardError.find("Parametros incorretos para procurar dados da base de dados."), std::string::npos)
        << ran.standardError;
    EXPECT_EQ(report(), "database-unavailable\n");
}

TEST_F(BatchSetUp, AnAliasRegistryWithoutAnEndIsRefusedWithAClearError)
{
    office.nameDatabase("SISTEMA");
    const ProgramRun ran = runOnConsole(kProcura, {{"RIDGEMARK_ALIASES", "/dev/zero"}});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_NE(ran.standardError.find("the alias registry /dev/zero is larger than"), std::string::npos)
        << ran.standardError;
    EXPECT_EQ(report(), "database-unavailable\n");
}

TEST_F(BatchSetUp, ASettingsFileLargerThanAnyRealOneIsRefusedWithAClearError)
{
    {
        std::ofstream settings(folder / "ridgemark.ini", std::ios::binary);
        settings << "[database]\n";
        const std::string comment = "# " + std::string(1022, 'x') + "\n";
        for (int line = 0; line < 2048; ++line)
            settings << comment;
    }
    fs::permissions(folder / "ridgemark.ini", fs::perms::owner_read | fs::perms::owner_write);
    const ProgramRun ran = runOnConsole(kProcura, {{"RIDGEMARK_CONFIG", (folder / "ridgemark.ini").string()}});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_NE(ran.standardError.find("the settings file " + (folder / "ridgemark.ini").string() + " is larger than"),
              std::string::npos)
        << ran.standardError;
}

// ---------------------------------------------------------------- a dialog nobody can see

TEST_F(BatchSetUp, DialogMessagesWithoutADisplayAreAnErrorBeforeAnythingIsDone)
{
    folder.write("resultado.txt", kOldResult);
    const ProgramRun ran = runOnConsole(kInsere, {{"RIDGEMARK_MESSAGES", "dialog"}});
    EXPECT_EQ(ran.exitStatus, 1) << ran.standardError;
    EXPECT_NE(ran.standardError.find("Ridgemark: error: RIDGEMARK_MESSAGES=dialog needs a display"), std::string::npos)
        << ran.standardError;
    EXPECT_EQ(report().value_or("").rfind("error RIDGEMARK_MESSAGES=dialog", 0), 0u) << report().value_or("");
    EXPECT_EQ(fileBytes(folder / "resultado.txt"), std::nullopt);
    EXPECT_FALSE(fs::exists(folder / "dedo.jpg"));
    EXPECT_EQ(office.storedCount(), 41u);
}

// ---------------------------------------------------------------- a home folder that is not set

namespace {

struct Home {
    const char* name;
    std::map<std::string, std::string> environment;  // "{folder}" stands for the test's folder
    std::vector<std::string> unset;
    const char* planted;  // where a settings file is planted, under the working folder
};

void PrintTo(const Home& home, std::ostream* out) { *out << home.name; }

class UnusableHome : public BatchSetUp, public ::testing::WithParamInterface<Home> {};

}  // namespace

TEST_P(UnusableHome, NeverTakesSettingsFromTheWorkingFolder)
{
    const Home& home = GetParam();
    // Whoever can write the office's working folder plants settings there; read, they would
    // end every run with an error.
    folder.write(home.planted, "[database]\nlock_timeout = nunca\n");
    fs::permissions(folder / home.planted, fs::perms::owner_read | fs::perms::owner_write);
    std::map<std::string, std::string> environment;
    for (auto [name, value] : home.environment) {
        if (const auto at = value.find("{folder}"); at != std::string::npos)
            value.replace(at, 8, folder.path().string());
        environment[name] = value;
    }
    const ProgramRun ran = runOnConsole(kProcura, environment, home.unset);
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    EXPECT_EQ(fileBytes(folder / "resultado.txt"), "42\r\n");
    EXPECT_EQ(report(), "found 42\n");
}

INSTANTIATE_TEST_SUITE_P(
    Homes, UnusableHome,
    ::testing::Values(Home{"Unset", {}, {"HOME", "XDG_CONFIG_HOME"}, ".config/ridgemark/ridgemark.ini"},
                      Home{"Empty", {{"HOME", ""}}, {"XDG_CONFIG_HOME"}, ".config/ridgemark/ridgemark.ini"},
                      Home{"Relative", {{"HOME", "casa"}}, {"XDG_CONFIG_HOME"}, "casa/.config/ridgemark/ridgemark.ini"},
                      Home{"RelativeConfigFolder", {{"HOME", "{folder}/casa"}, {"XDG_CONFIG_HOME", "config"}}, {},
                           "config/ridgemark/ridgemark.ini"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the fingerprint image left on the desk

TEST_F(BatchSetUp, TheEnrolledFingersBitmapAndTheFoldersMadeForItAreTheUsersOwn)
{
    const ProgramRun ran = runOnConsole(kInsere, {{"RIDGEMARK_READER_SCRIPT", "bob"}});
    ASSERT_EQ(ran.exitStatus, 0) << ran.standardError;
    const fs::path bitmap = office.temporaryBitmap();
    ASSERT_TRUE(fs::exists(bitmap));
    EXPECT_EQ(permissionsOf(bitmap), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(permissionsOf(bitmap.parent_path()), fs::perms::owner_all);
    EXPECT_EQ(permissionsOf(bitmap.parent_path().parent_path()), fs::perms::owner_all);
}

// ---------------------------------------------------------------- a file anyone may still create

TEST_F(BatchSetUp, AFileTheSettingsNameIsNotUsedWhileAnyoneCouldStillCreateIt)
{
    // A shared folder as /tmp is: sticky and writable by everyone. Nothing is in it yet.
    fs::create_directory(folder / "partilhada");
    fs::permissions(folder / "partilhada", fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(folder / "config");
    fs::permissions(folder / "config", fs::perms::owner_all);
    const fs::path settings = folder / "config" / "ridgemark.ini";
    {
        std::ofstream out(settings);
        out << "[database]\nclient_library = " << (folder / "partilhada" / "libfbclient.so.2").string()
            << "\nalias_registry = " << (folder / "partilhada" / "aliases.conf").string() << "\n";
    }
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    const ProgramRun ran = runOnConsole(kProcura, {{"RIDGEMARK_CONFIG", settings.string()}});
    EXPECT_EQ(ran.exitStatus, 0) << ran.standardError;
    for (const char* name : {"the client library ", "the alias registry "}) {
        const auto said = ran.standardError.find(name);
        ASSERT_NE(said, std::string::npos) << name << "\n" << ran.standardError;
        const std::string line = ran.standardError.substr(said, ran.standardError.find('\n', said) - said);
        EXPECT_NE(line.find("does not exist"), std::string::npos) << line;
        EXPECT_NE(line.find("would not be used"), std::string::npos) << line;
    }
}
