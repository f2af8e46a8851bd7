// `ridgemark --check` through the real program: a desk set up as the installation guide says
// passes every step, embedded and through the loopback server; each set-up mistake fails its
// own step, with status 1, while every other step is still judged; and the check changes
// nothing on the desk or in the register.

#include "OfficeSystem.h"
#include "SilentPeer.h"
#include "TestServer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// One line of the check: its step, "ok", "note", "FAILED" or "-", and what it says.
struct StepLine {
    std::string word;
    std::string text;
};

// What parse() makes of one run. The map is keyed by step name, so a step printed twice keeps its
// last line, and a step that printed nothing has no entry, which expectOnly() reports.
struct Checked {
    int exitStatus = -1;
    std::map<std::string, StepLine> steps;
    std::string lastLine;
    std::string output;
    std::vector<std::string> strayLines;  // neither a step, a fix, the heading nor the verdict
};

// The names as the check prints them in its first column. parse() recognises lines by them and
// expectOnly() demands a line for each, so a step added to the check or renamed there has to be
// changed here too; until then its line counts as stray.
const std::vector<std::string> kSteps = {"settings file", "SYS_INFO.INI", "database location", "client library",
                                         "connection", "rights of the user", "tables", "reader libraries", "reader",
                                         "system folder", "code page", "desk's copy", "display"};

// Sorts the lines of standard output into steps, fixes, heading, verdict and strays. The columns
// are fixed: 2 blanks, 20 for the step and 7 for the word, so the text starts at 2 + 20 + 7 = 29.
Checked parse(const ProgramRun& run)
{
    Checked checked{run.exitStatus, {}, {}, run.standardOutput};
    std::istringstream lines(run.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        checked.lastLine = line;
        const bool fix = line.rfind(std::string(29, ' ') + "fix: ", 0) == 0;
        const bool headingOrVerdict = line.rfind("Ridgemark self-check in ", 0) == 0
                                      || line.rfind("A job can run", 0) == 0 || line.rfind("No job can run", 0) == 0;
        // A step's text that holds a line break leaves a second line that begins with no step
        // name; it ends up among the strays, and that is how expectOnly() notices it.
        const bool step = std::any_of(kSteps.begin(), kSteps.end(),
                                      [&line](const std::string& name) { return line.rfind("  " + name + " ", 0) == 0; });
        if (!fix && !headingOrVerdict && !step)
            checked.strayLines.push_back(line);
        for (const std::string& step : kSteps) {
            // "  <step padded to 20><word padded to 7><text>"
            if (line.rfind("  " + step + " ", 0) != 0 || line.size() < 29)
                continue;
            // The guard on the length keeps both cuts in range, since substr() throws when it
            // starts beyond the end. An "ok" padded to 7 is cut back to "ok" at its first blank; a
            // word that fills all 7 is kept whole, since find() then gives npos.
            const std::string word = line.substr(22, 7);
            checked.steps[step] = {word.substr(0, word.find(' ')), line.substr(29)};
        }
    }
    return checked;
}

// The whole of a folder: every name under it, with its type, size, mode and time of change.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // Keyed by path relative to the folder, in the map's sorted order, so two snapshots compare
    // with == whatever order the file system lists the names in. The folder itself has no entry.
    std::map<std::string, std::string> seen;
    std::error_code error;
    // A missing folder gives the same empty map as an empty one; a test that needs to tell them
    // apart has to ask for itself.
    if (!fs::exists(folder, error))
        return seen;
    for (auto entry = fs::recursive_directory_iterator(folder, error); entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
        struct stat status {};
        if (::lstat(entry->path().c_str(), &status) != 0)
            continue;
        std::ostringstream what;
        // A directory's size depends on the file system, so 0 stands in for it; its time of change
        // still shows that a name was added to it or removed. Nanoseconds can catch a rewrite
        // within the same second that leaves the size alone.
        what << status.st_mode << ' ' << (S_ISDIR(status.st_mode) ? 0 : status.st_size) << ' ' << status.st_mtim.tv_sec
             << '.' << status.st_mtim.tv_nsec;
        seen[fs::relative(entry->path(), folder).string()] = what.str();
    }
    return seen;
}

class SelfCheck : public ::testing::Test {
protected:
    SelfCheck() { office.addUsualRegister(); }

    // The check as the administrator runs it at the desk: in the office system's folder,
    // with the desk user's settings.
    Checked check(std::map<std::string, std::string> environment = {}, const fs::path& program = {})
    {
        office.database().disconnect();
        // emplace() leaves a key that is already there alone, so what a test passes in wins over
        // these defaults: with RIDGEMARK_USER_NAME given as BALCAO, the office's own user is not
        // put in.
        environment.emplace("RIDGEMARK_USER_NAME", office.account().user);
        if (!office.account().password.empty())
            environment.emplace("RIDGEMARK_PASSWORD", office.account().password);
        environment.emplace("RIDGEMARK_SYSTEM_FOLDER", (folder / "windows").string());
        environment.emplace("XDG_CACHE_HOME", (folder / "cache").string());
        const ProgramRun run = runProgram({.program = program, .words = {"--check"}, .workingFolder = folder.path(),
                                           .environment = environment, .timeoutMs = 60000});
        EXPECT_TRUE(run.standardError.empty()) << run.standardError;
        return parse(run);
    }

    // Every step judged; the failed ones exactly these, the others ok, a note, or not checked
    // after what failed.
    static void expectOnly(const Checked& checked, const std::map<std::string, std::string>& failures)
    {
        // Goes by the list of names, not by the lines that came, so a step left out of the output
        // is an error too. The ASSERT leaves only this function; the calling test goes on after
        // it.
        for (const std::string& step : kSteps) {
            const auto line = checked.steps.find(step);
            ASSERT_NE(line, checked.steps.end()) << "no line for " << step << ":\n" << checked.output;
            const auto failure = failures.find(step);
            if (failure == failures.end()) {
                EXPECT_NE(line->second.word, "FAILED") << step << ":\n" << checked.output;
                continue;
            }
            EXPECT_EQ(line->second.word, "FAILED") << step << ":\n" << checked.output;
            EXPECT_NE(line->second.text.find(failure->second), std::string::npos) << step << ":\n" << checked.output;
        }
        EXPECT_EQ(checked.exitStatus, failures.empty() ? 0 : 1) << checked.output;
        EXPECT_TRUE(checked.strayLines.empty()) << "a step's text ran over its line:\n" << checked.output;
        EXPECT_EQ(checked.lastLine.rfind(failures.empty() ? "A job can run" : "No job can run", 0), 0u) << checked.output;
    }

    // Declared before the office, which is built from it and is destroyed first.
    TestFolder folder;
    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
};

// The base class still sets up its embedded desk; the tests here work on a second desk, whose
// database lies with the loopback server.
class SelfCheckThroughTheServer : public SelfCheck {
protected:
    SelfCheckThroughTheServer() { serverOffice.addUsualRegister(); }

    // Unlike check(), this adds no password: each test passes one or leaves it out, which lets the
    // settings file be the only source of it. It doesn't look at the error stream either.
    Checked checkThroughTheServer(std::map<std::string, std::string> environment = {})
    {
        serverOffice.database().disconnect();
        environment.emplace("RIDGEMARK_USER_NAME", server.user);
        environment.emplace("RIDGEMARK_SYSTEM_FOLDER", (deskFolder / "windows").string());
        environment.emplace("XDG_CACHE_HOME", (deskFolder / "cache").string());
        const ProgramRun run = runProgram({.words = {"--check"}, .workingFolder = deskFolder.path(),
                                           .environment = environment, .timeoutMs = 60000});
        return parse(run);
    }

    // The order matters: the office's location and login come from the server, and its files go
    // into the desk folder, so both have to exist before it.
    TestServer server = TestServer::required();
    TestFolder deskFolder;
    OfficeSystem serverOffice{deskFolder, server.location(server.dataFolder() / TestServer::uniqueDatabaseName("check")),
                              {server.user, server.password}};
};

}  // namespace

TEST_F(SelfCheck, ADeskSetUpAsTheGuideSaysPassesEveryStepEmbedded)
{
    const Checked checked = check();
    expectOnly(checked, {});
    EXPECT_NE(checked.steps.at("tables").text.find("41 templates stored"), std::string::npos) << checked.output;
    EXPECT_NE(checked.steps.at("desk's copy").text.find("embedded"), std::string::npos) << checked.output;
    EXPECT_NE(checked.steps.at("display").text.find("error stream"), std::string::npos) << checked.output;
}

TEST_F(SelfCheckThroughTheServer, ADeskSetUpAsTheGuideSaysPassesEveryStepThroughTheServer)
{
    const Checked checked = checkThroughTheServer({{"RIDGEMARK_PASSWORD", server.password}});
    expectOnly(checked, {});
    EXPECT_NE(checked.steps.at("database location").text.find("on the server \"127.0.0.1\""), std::string::npos)
        << checked.output;
    EXPECT_NE(checked.steps.at("connection").text.find("Firebird 3."), std::string::npos) << checked.output;
    EXPECT_EQ(checked.output.find(server.password), std::string::npos) << "the password was printed";
}

TEST_F(SelfCheckThroughTheServer, ChangesNothingOnTheDeskOrInTheRegister)
{
    // A desk that has searched once: its copy of the templates, its system folder.
    ASSERT_EQ(serverOffice.run("bob", {"PROCURA", "_", "resultado.txt"}, {},
                               {{"RIDGEMARK_SYSTEM_FOLDER", (deskFolder / "windows").string()},
                                {"XDG_CACHE_HOME", (deskFolder / "cache").string()}})
                  .exitStatus,
              0);
    deskFolder.write("resultado.txt", "42\r\n");
    const auto rowsBefore = serverOffice.storedRows();
    // The database lies in the server's data folder, so the whole desk can be compared, without
    // the exception that the embedded test makes.
    const auto deskBefore = snapshot(deskFolder.path());
    // Without a copy in the cache the comparison below would say nothing about one being left
    // alone.
    ASSERT_FALSE(snapshot(deskFolder / "cache").empty()) << "the search kept no copy";

    const Checked checked = checkThroughTheServer({{"RIDGEMARK_PASSWORD", server.password}});
    expectOnly(checked, {});
    EXPECT_NE(checked.steps.at("desk's copy").text.find("41 rows"), std::string::npos) << checked.output;

    EXPECT_EQ(snapshot(deskFolder.path()), deskBefore);
    const auto rowsAfter = serverOffice.storedRows();
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
    for (std::size_t row = 0; row < rowsAfter.size(); ++row) {
        EXPECT_EQ(rowsAfter[row].matricula, rowsBefore[row].matricula);
        EXPECT_EQ(rowsAfter[row].digital, rowsBefore[row].digital);
    }
}

TEST_F(SelfCheck, ChangesNothingInAFolderThatWasNeverUsed)
{
    // The engine writes the database file's header at every attachment, a job's as well: the
    // register is compared by its rows.
    const auto withoutTheDatabase = [this] {
        auto seen = snapshot(folder.path());
        seen.erase("SISTEMA.FDB");
        return seen;
    };
    const auto before = withoutTheDatabase();
    const auto rowsBefore = office.storedRows();
    expectOnly(check(), {});
    EXPECT_EQ(withoutTheDatabase(), before);
    const auto rowsAfter = office.storedRows();
    ASSERT_EQ(rowsAfter.size(), rowsBefore.size());
    for (std::size_t row = 0; row < rowsAfter.size(); ++row)
        EXPECT_EQ(rowsAfter[row].digital, rowsBefore[row].digital);
    EXPECT_FALSE(fs::exists(folder / "windows")) << "the system folder was made";
    EXPECT_FALSE(fs::exists(folder / "cache")) << "the cache was made";
}

// ---------------------------------------------------------------- set-up mistakes

struct Mistake {
    const char* name;
    // Changes the desk, the office, the environment or the program path in place, before the check
    // runs. An environment entry set here stands, since check() only fills in the missing ones.
    std::function<void(TestFolder&, OfficeSystem&, std::map<std::string, std::string>&, fs::path&)> prepare;
    std::map<std::string, std::string> failures;  // step -> a part of its line
};

void PrintTo(const Mistake& mistake, std::ostream* out) { *out << mistake.name; }

class ASetUpMistake : public SelfCheck, public ::testing::WithParamInterface<Mistake> {};

TEST_P(ASetUpMistake, FailsItsStepAndEveryOtherStepIsStillJudged)
{
    std::map<std::string, std::string> environment;
    fs::path program;
    GetParam().prepare(folder, office, environment, program);
    expectOnly(check(environment, program), GetParam().failures);
}

// Each row breaks one thing and names the one step that has to fail. The stopped server is played
// by port 1 of the loopback address, where nothing is expected to listen.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, ASetUpMistake,
    ::testing::Values(
        Mistake{"AStoppedServer",
                [](TestFolder& f, auto&, auto&, auto&) { f.write("SYS_INFO.INI", "BASE DE DADOS:127.0.0.1/1:/dados/SISTEMA.FDB\r\n"); },
                {{"connection", "nothing took the connection"}}},
        Mistake{"ALoginWithoutGrants", [](TestFolder&, auto&, auto& environment, auto&) { environment["RIDGEMARK_USER_NAME"] = "BALCAO"; },
                {{"rights of the user", "BALCAO lacks SELECT on clientes, SELECT on TB_BIOMETRICA3 and INSERT on "
                                        "TB_BIOMETRICA3"}}},
        Mistake{"AWindowsSysInfo",
                [](TestFolder& f, auto&, auto&, auto&) { f.write("SYS_INFO.INI", "BASE DE DADOS:C:\\SISTEMA\\DADOS.FDB\r\n"); },
                {{"database location", "is a Windows path"}}},
        Mistake{"ALowerCaseAliasNameTakenForAFile",
                [](TestFolder& f, auto&, auto&, auto&) { f.write("SYS_INFO.INI", "BASE DE DADOS:/dados/sistema.fdb\r\n"); },
                {{"database location", "no location"}}},
        Mistake{"NoSysInfo", [](TestFolder& f, auto&, auto&, auto&) { fs::remove(f / "SYS_INFO.INI"); },
                {{"SYS_INFO.INI", "SYS_INFO.INI"}}},
        Mistake{"AMissingReaderLibrary",
                [](TestFolder& f, auto&, auto&, fs::path& program) {
                    // The program is copied alone into a folder of its own, away from what lies
                    // beside it in the build folder, so the reader libraries are not found there.
                    fs::create_directory(f / "programa");
                    fs::copy_file(binaryFolder() / "ridgemark", f / "programa" / "ridgemark");
                    program = f / "programa" / "ridgemark";
                },
                {{"reader libraries", "did not load"}}},
        Mistake{"AnUnwritableSystemFolder",
                [](TestFolder& f, auto&, auto& environment, auto&) {
                    // A plain file stands where a parent folder is needed. That stops even root,
                    // whom a folder without write permission would not.
                    f.write("arquivo", "not a folder");
                    environment["RIDGEMARK_SYSTEM_FOLDER"] = (f / "arquivo" / "windows").string();
                },
                {{"system folder", "is not a folder"}}},
        Mistake{"ATableWithoutDigital",
                [](TestFolder&, OfficeSystem& office, auto&, auto&) {
                    office.database().execute("alter table TB_BIOMETRICA3 drop DIGITAL");
                },
                {{"tables", "TB_BIOMETRICA3.DIGITAL"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfCheckThroughTheServer, AWrongPasswordIsTheLoginRefused)
{
    const Checked checked = checkThroughTheServer({{"RIDGEMARK_PASSWORD", "senha-errada"}});
    expectOnly(checked, {{"connection", "the server refused the login"}});
    EXPECT_EQ(checked.output.find("senha-errada"), std::string::npos) << "the password was printed";
}

TEST_F(SelfCheckThroughTheServer, ASettingsFileOthersMayReadHasItsPasswordIgnored)
{
    // The password in the file is the right one, and no other is passed, so the login would go
    // through if the program used it; the refused login shows that it did not.
    deskFolder.write("ridgemark.ini", "[database]\npassword = " + server.password + "\n");
    // Replaces the mode with exactly 0644, whatever the umask gave the file; it is the read right
    // of group and others that counts.
    fs::permissions(deskFolder / "ridgemark.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                                      | fs::perms::others_read);
    const Checked checked = checkThroughTheServer({{"RIDGEMARK_CONFIG", (deskFolder / "ridgemark.ini").string()}});
    expectOnly(checked, {{"connection", "the server refused the login"}});
    EXPECT_EQ(checked.steps.at("settings file").word, "note") << checked.output;
    EXPECT_NE(checked.output.find("its password is ignored"), std::string::npos) << checked.output;
    EXPECT_NE(checked.output.find("no password was sent"), std::string::npos) << checked.output;
    EXPECT_EQ(checked.output.find(server.password), std::string::npos) << "the password was printed";
}

TEST_F(SelfCheck, AServerThatDoesNotAnswerIsToldApartWithinTheConnectionsTimeOut)
{
    SilentPeer silent;
    folder.write("SYS_INFO.INI", "BASE DE DADOS:127.0.0.1/" + std::to_string(silent.port()) + ":/dados/SISTEMA.FDB\r\n");
    // The time-out is cut to 2 s to keep the wait short, and the expected text quotes it, so the
    // two change together. A port nobody listens on gives the other message, "nothing took the
    // connection".
    expectOnly(check({{"RIDGEMARK_CONNECT_TIMEOUT", "2"}}), {{"connection", "did not answer within 2 s"}});
}
