// The real program, started as the office system starts it, without a display.

#include "ProgramRun.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <map>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so a test may delete or replace files in
// the folder without affecting the next one. The tests pass relative names such as result.txt to
// the program and then look for them in this folder, so they hold only if the program resolves
// such names here.
class RunModes : public ::testing::Test {
protected:
    // The database is only named here, not created. The folder member is declared below the
    // constructor but is already built when this body runs, because members are initialised before
    // it.
    RunModes() { folder.write("SYS_INFO.INI", "BASE DE DADOS:" + (folder / "SISTEMA.FDB").string() + "\r\n"); }
    TestFolder folder;
};

}  // namespace

TEST_F(RunModes, AnyWordIsABatchRunThatEndsWithStatusZero)
{
    // Two of the words begin with a job's name, insere and PROCURA, and carry on, so matching by
    // prefix instead of by the whole word would show up here.
    for (const char* word : {"anyword", "insere-not", "PROCURAR"}) {
        const auto run = runProgram({.words = {word}});
        EXPECT_EQ(run.exitStatus, 0) << word << "\n" << run.standardError;
    }
}

TEST_F(RunModes, WithNoVendorLibraryReachableTheConsoleSaysLoadLibraryFailed)
{
    // A copy of the program in a folder of its own has no reader libraries beside it.
    fs::create_directory(folder / "program");
    fs::copy_file(binaryFolder() / "ridgemark", folder / "program" / "ridgemark");
    const auto run = runProgram({.program = folder / "program" / "ridgemark", .words = {"anyword"}});
    // The failed load is reported but does not change the status, since the word asks for no job.
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_NE(run.standardError.find("Ridgemark: LoadLibrary failed !!!"), std::string::npos) << run.standardError;
}

TEST_F(RunModes, AnErrorEscapingTheBatchJobEndsWithStatusOneAndItsText)
{
    // The old file has to exist first; otherwise its absence after the run would prove nothing
    // about deletion.
    folder.write("result.txt", "old result\r\n");
    const auto run = runProgram({.words = {"insere", "42", "abc", "_", "result.txt", "finger.jpg"}});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("'abc' is not a valid integer value"), std::string::npos) << run.standardError;
    EXPECT_FALSE(fs::exists(folder / "result.txt"));  // deleted before the error
}

TEST_F(RunModes, AMissingSysInfoFileIsReportedAndTheBatchJobStillRuns)
{
    // Takes away the file the fixture's constructor wrote, so this run starts without it.
    fs::remove(folder / "SYS_INFO.INI");
    folder.write("result.txt", "old result\r\n");
    const auto run = runProgram({.words = {"PROCURA", "_", "result.txt"},
                                 .environment = {{"RIDGEMARK_OUTCOME", (folder / "outcome.txt").string()}}});
    // The job ran without its reader: its answer is no answer.
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.standardError.find("SYS_INFO.INI"), std::string::npos) << run.standardError;
    EXPECT_FALSE(fs::exists(folder / "result.txt"));
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" check. The text after the prefix is left open and is printed on failure.
    EXPECT_EQ(folder.read("outcome.txt").rfind("setup-failed ", 0), 0u) << folder.read("outcome.txt");
}

TEST_F(RunModes, AnOutcomeReportIsWrittenForEndsBeforeTheJobAndItsFailureChangesNoStatus)
{
    const fs::path report = folder / "outcome.txt";
    // The refused RIDGEMARK_MESSAGES value ends the run before any job starts, yet the report must
    // still be written and must name the variable and its value.
    const auto refused = runProgram({.words = {"PROCURA", "_", "result.txt"},
                                     .environment = {{"RIDGEMARK_MESSAGES", "bogus"},
                                                     {"RIDGEMARK_OUTCOME", report.string()}}});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_EQ(folder.read("outcome.txt").rfind("error RIDGEMARK_MESSAGES=bogus ", 0), 0u) << folder.read("outcome.txt");

    const auto nothing = runProgram({.words = {"anyword"}, .environment = {{"RIDGEMARK_OUTCOME", report.string()}}});
    EXPECT_EQ(nothing.exitStatus, 0);
    // The same path already holds the error report of the previous run. Comparing the whole file
    // shows that a new report replaces the old one instead of being appended to it.
    EXPECT_EQ(folder.read("outcome.txt"), "no-job\n");

    // The folder sem-pasta is never created, so the report cannot be opened for writing. The
    // status must stay 0, with the failure told only on the error stream.
    const auto unwritable = runProgram(
        {.words = {"anyword"}, .environment = {{"RIDGEMARK_OUTCOME", (folder / "sem-pasta" / "outcome.txt").string()}}});
    EXPECT_EQ(unwritable.exitStatus, 0);
    EXPECT_NE(unwritable.standardError.find("the outcome report (RIDGEMARK_OUTCOME) was not written"), std::string::npos)
        << unwritable.standardError;
}

TEST_F(RunModes, WordsThatLookLikeQtOptionsAreTheJobsOwn)
{
    // Qt's GUI application class normally takes -platform and its value out of the argument list
    // and loads that platform plugin; xcb needs an X display. Status 0 shows the pair was treated
    // as ordinary words that name no job.
    const auto run = runProgram({.words = {"-platform", "xcb"}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
}

namespace {

// The program's own lines on the error stream (Qt may add lines of its own about the
// environment).
std::vector<std::string> programLines(const std::string& standardError)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = standardError.find('\n'); end != std::string::npos; end = standardError.find('\n', start)) {
        const std::string line = standardError.substr(start, end - start);
        if (line.starts_with("Ridgemark: "))
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Counts matches that do not overlap, so "aa" occurs twice in "aaaa". The part must not be empty:
// the search would then never move forward and the loop would not end.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// How a run's messages are chosen. Without SYS_INFO.INI the window's creation reports an
// error, which shows where the messages went; a word that is no job does nothing else.
struct MessagesChoice {
    const char* name;
    std::string value;  // "{folder}" stands for the test's folder
    // Also selects the checks: rows with 1 are refused values, for which the test examines the
    // wording of the refusal too.
    int exitStatus;
    bool onTheErrorStream;  // the SYS_INFO.INI report
    bool recorded;          // ... or in {folder}/messages.log
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const MessagesChoice& row, std::ostream* out) { *out << row.name; }

// RunModes already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class MessagesChoices : public RunModes, public ::testing::WithParamInterface<MessagesChoice> {};

}  // namespace

TEST_P(MessagesChoices, TakeTheKnownValuesAndRefuseAnyOtherNamingThem)
{
    const MessagesChoice& row = GetParam();
    fs::remove(folder / "SYS_INFO.INI");
    std::string value = row.value;
    // Replaces the first placeholder only, which is enough for rows that hold at most one; 8 is
    // the length of "{folder}". With the folder /tmp/x, "record:{folder}/messages.log" becomes
    // "record:/tmp/x/messages.log".
    if (const auto at = value.find("{folder}"); at != std::string::npos)
        value.replace(at, 8, folder.path().string());

    const auto run = runProgram({.words = {"nada"}, .environment = {{"RIDGEMARK_MESSAGES", value}}});
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
    // An exact count, so a report written twice fails as surely as one that is lost or sent to the
    // wrong place.
    EXPECT_EQ(occurrences(run.standardError, "Ridgemark: error: Cannot open file \"SYS_INFO.INI\""), row.onTheErrorStream ? 1u : 0u)
        << run.standardError;
    // Existence is tested first, so the log is read only in rows where the run made one.
    const bool recorded = fs::exists(folder / "messages.log") &&
                          folder.read("messages.log").find("SYS_INFO.INI") != std::string::npos;
    EXPECT_EQ(recorded, row.recorded);
    if (row.exitStatus == 1) {
        // One line, naming the variable with its value and the accepted values.
        const auto lines = programLines(run.standardError);
        // Must be an ASSERT: the next checks index lines[0], which does not exist when the list is
        // empty.
        ASSERT_EQ(lines.size(), 1u) << run.standardError;
        EXPECT_EQ(lines[0].rfind("Ridgemark: error: RIDGEMARK_MESSAGES=" + value + " ", 0), 0u) << lines[0];
        EXPECT_TRUE(lines[0].ends_with(
            "; the accepted values are dialog, console and record:<file>, a file that can be written"))
            << lines[0];
    }
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// made of letters, digits or underscores. LetterCase pins down that these values are
// case-sensitive, unlike the job words.
INSTANTIATE_TEST_SUITE_P(
    Values, MessagesChoices,
    ::testing::Values(MessagesChoice{"Unset", "", 0, true, false},
                      MessagesChoice{"Console", "console", 0, true, false},
                      MessagesChoice{"Record", "record:{folder}/messages.log", 0, false, true},
                      MessagesChoice{"Unknown", "stderr", 1, false, false},
                      MessagesChoice{"LetterCase", "CONSOLE", 1, false, false},
                      MessagesChoice{"RecordWithoutAFile", "record:", 1, false, false},
                      MessagesChoice{"RecordIntoAMissingFolder", "record:{folder}/missing/messages.log", 1, false,
                                     false},
                      MessagesChoice{"RecordIntoAFolder", "record:{folder}", 1, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

// Quotes the word "nada" that the settings test passes to the program, so the two must change
// together.
constexpr char kNoJob[] = "Ridgemark: \"nada\" is not a job: the first word must be INSERE or PROCURA (in any "
                         "letter case); nothing was done";

// A settings file and what a run says about it on the error stream.
struct SettingsChoice {
    const char* name;
    const char* config;    // RIDGEMARK_CONFIG, "{folder}" for the test's folder; nullptr: unset
    const char* contents;  // written to {folder}/ridgemark.ini (0600); nullptr: no file
    int exitStatus;
    const char* said;      // the one line about the settings, "{folder}" for the test's folder; "" for none
};

void PrintTo(const SettingsChoice& row, std::ostream* out) { *out << row.name; }

class SettingsChoices : public RunModes, public ::testing::WithParamInterface<SettingsChoice> {};

}  // namespace

TEST_P(SettingsChoices, AreSaidOnceWhenTheyAreMistakes)
{
    const SettingsChoice& row = GetParam();
    // Replaces every placeholder, restarting from the front each time. This ends because the
    // folder's own path does not contain "{folder}".
    const auto withFolder = [&](std::string text) {
        for (auto at = text.find("{folder}"); at != std::string::npos; at = text.find("{folder}"))
            text.replace(at, 8, folder.path().string());
        return text;
    };
    if (row.contents) {
        folder.write("ridgemark.ini", row.contents);
        // Sets the complete mode, so the umask of the machine running the tests has no influence
        // on it.
        fs::permissions(folder / "ridgemark.ini", fs::perms::owner_read | fs::perms::owner_write);
    }
    // The variable is added only when the row has a value, which keeps "unset" distinct from "set
    // to an empty text".
    ProgramStart start{.words = {"nada"}};
    if (row.config)
        start.environment["RIDGEMARK_CONFIG"] = withFolder(row.config);

    const auto run = runProgram(start);
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
    // The first word is no job, which is said first; then what is said about the settings.
    std::vector<std::string> lines{kNoJob};
    if (const std::string said = withFolder(row.said); !said.empty())
        lines.push_back(said);
    // Comparing the whole list checks wording, order and number at once: an extra or repeated line
    // from the program fails.
    EXPECT_EQ(programLines(run.standardError), lines) << run.standardError;
    // hunter2 is the password on the malformed line of one row. The complaint may give the line's
    // number but not its text, and the whole stream is searched, not just the program's own lines.
    EXPECT_EQ(run.standardError.find("hunter2"), std::string::npos) << run.standardError;
}

INSTANTIATE_TEST_SUITE_P(
    Files, SettingsChoices,
    ::testing::Values(
        SettingsChoice{"NoneInTheDefaultPlace", nullptr, nullptr, 0, ""},
        SettingsChoice{"NamedAndThere", "{folder}/ridgemark.ini", "[database]\nuser_name = OFFICE\n", 0, ""},
        SettingsChoice{"NamedButMissing", "{folder}/nao-existe.ini", nullptr, 0,
                       "Ridgemark: the settings file {folder}/nao-existe.ini named by RIDGEMARK_CONFIG does not exist; "
                       "the built-in settings and the environment apply"},
        SettingsChoice{"LinesItDoesNotUse", "{folder}/ridgemark.ini",
                       "[database]\nuser_name = OFFICE\npassword: hunter2\n[impressora]\nporta = 9100\n", 0,
                       "Ridgemark: the settings file {folder}/ridgemark.ini has lines that are ignored: line 3 is not "
                       "\"key = value\", a [section] or a comment; line 4: unknown section [impressora]"},
        SettingsChoice{"AFolderInsteadOfAFile", "{folder}", nullptr, 1,
                       "Ridgemark: error: cannot read the settings file {folder}: it is not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunModes, TheWorkbenchWithoutADisplaySaysItNeedsOneAndEnds)
{
    // Builds the sentence without any prefix, because the error stream puts "Ridgemark: error: "
    // before it and the recorded log puts "error" and a tab.
    const auto said = [](const std::string& why) {
        return "the workbench window needs a display, and there is none (" + why + "); the batch jobs INSERE and "
               "PROCURA run without one";
    };
    // No display at all; a display that Qt is told to draw offscreen.
    for (const auto& [environment, why] :
         {std::pair{std::map<std::string, std::string>{}, std::string("no DISPLAY or WAYLAND_DISPLAY is set")},
          std::pair{std::map<std::string, std::string>{{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "offscreen"}},
                    std::string("QT_QPA_PLATFORM=offscreen draws offscreen")}}) {
        // No words are given, which is what asks for the workbench instead of a batch run. In the
        // second case DISPLAY is set, so the offscreen setting alone must be enough for the
        // refusal.
        const auto run = runProgram({.environment = environment, .timeoutMs = 20000});
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(programLines(run.standardError), std::vector<std::string>{"Ridgemark: error: " + said(why)});
    }
    // Recorded like every other error when the messages are recorded.
    const auto run = runProgram(
        {.environment = {{"RIDGEMARK_MESSAGES", "record:" + (folder / "messages.log").string()}}, .timeoutMs = 20000});
    EXPECT_EQ(run.exitStatus, 1);
    // The whole file is compared, so the log must hold exactly this one record, ended by a
    // newline.
    EXPECT_EQ(folder.read("messages.log"), "error\t" + said("no DISPLAY or WAYLAND_DISPLAY is set") + "\n");
}
