// The mistakes a newcomer or an office's integrator makes with the command line and the
// set-up, and the exact lines the error stream answers each with: which word, which file,
// where it was looked for, what to fix. The real program on a desk without a display (its
// messages on the error stream), the simulated reader and an embedded database.

#include "OfficeSystem.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// What a case's lines may name that only the running test knows.
struct Places {
    // Put in place of each "{folder}" of an expected line; it differs from run to run, so no case
    // can spell it out.
    std::string folder;         // the working folder
    // Stays empty when the case names no location. It may hold several lines, and each becomes an
    // expected line of its own.
    std::string openingError;   // what the database's client says when the location does not open
};

// One row of the tables below, filled by position: the order of the fields is the order in every
// Mistake{...}, so a field added or moved in the middle shifts the values of all the rows. A new
// field is best put last with a default, as standardOutput is.
struct Mistake {
    // Becomes the last part of the test's name through the lambda that closes each table, so
    // within a table it must be unique and made of letters and digits only, as GoogleTest demands.
    const char* name;
    std::vector<std::string> words;
    // Wins over the settings the test adds itself: those are put in with emplace, which leaves a
    // key already there alone.
    std::map<std::string, std::string> environment;
    // Prepares the desk; returns the location the program takes from what the desk's
    // SYS_INFO.INI says, when that is not the database (for the client's error with it).
    std::function<std::optional<std::string>(const TestFolder&)> desk;
    int exitStatus;
    // Every line of the error stream, exactly; "{folder}" and "{opening error}" stand for the
    // test's working folder and the client's error, one line of this list per line of it.
    std::vector<std::string> lines;
    // Written without the line end; the test adds "\n" before it compares the whole report.
    const char* outcome;  // the outcome report's line; nullptr: none written
    // Compared as a prefix, so the default "" accepts whatever the program prints there.
    const char* standardOutput = "";  // its beginning
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Mistake. Without it a failing case would be shown as the raw bytes of the structure instead of
// its name.
void PrintTo(const Mistake& mistake, std::ostream* out) { *out << mistake.name; }

// Changes every occurrence of the mark: with "/t" for "{folder}", "{folder}/a of {folder}/b"
// becomes "/t/a of /t/b". The mark must not be empty, since find would then match at every
// position and the loop would not end.
std::string replaced(std::string text, const std::string& mark, const std::string& by)
{
    // The search goes on behind the text just put in, so a replacement that itself contains the
    // mark is not replaced again and cannot loop for ever.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

// Cuts at each '\n' and drops it: "a\n\nb\n" gives "a", "" and "b". Blank lines in the middle are
// kept, while the final line end adds no empty line. An empty text gives no lines at all, which is
// what a case with an empty list expects of the error stream.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // A last line that lacks its line end still counts; without this step an unfinished message
    // would vanish from the comparison.
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// GoogleTest builds a new fixture for each case, so each one gets its own folder and database and
// may spoil the set-up without touching the next.
class NewcomerMistake : public ::testing::TestWithParam<Mistake> {
protected:
    // The members are complete when this body runs, so the register is filled before the case's
    // desk function changes anything in the folder.
    NewcomerMistake() { office.addUsualRegister(); }

    // Declared before the office, which is built from it, and therefore destroyed after it.
    // Swapping the two would hand the office a folder not yet constructed.
    TestFolder folder;
    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
};

const std::string kLongName(250, 'r');

}  // namespace

// Runs one row: the desk is prepared, the client is asked for its error, the test's connection is
// closed, the program runs, and then its error stream, exit status, report and standard output are
// compared. The checks are EXPECTs, so one failing run shows all the differences at once.
TEST_P(NewcomerMistake, IsAnsweredWithWhatToFix)
{
    const Mistake& mistake = GetParam();
    std::optional<std::string> location;
    // A row with {} here holds an empty std::function, which must not be called (it would throw
    // std::bad_function_call); its desk stays as the fixture made it.
    if (mistake.desk)
        location = mistake.desk(folder);
    Places places{folder.path().string(), {}};
    // The client's wording is fetched at run time instead of being written in the tables, so the
    // cases check that the program passes it on, whatever it is. Should the location open after
    // all, "(it opened)" lands in the expected lines and makes the failure explain itself.
    if (location)
        places.openingError = office.openingErrorOf(*location).value_or("(it opened)");
    // The test lets go of the database before the program starts, so that the program does not
    // meet a connection held by another process on the same embedded file.
    office.database().disconnect();

    // A copy, because the row is const and the settings below have still to be added.
    std::map<std::string, std::string> environment = mistake.environment;
    // A default only: a row that names "bob" or "hand" keeps it, since emplace does nothing when
    // the key exists.
    environment.emplace("RIDGEMARK_READER_SCRIPT", "alice");
    // Likewise a default, which lets ADeskUserWithoutGrants run as BALCAO instead of the office's
    // own account.
    environment.emplace("RIDGEMARK_USER_NAME", office.account().user);
    // No row sets this variable, so the report, if one is written, is at the path read again
    // below.
    environment.emplace("RIDGEMARK_OUTCOME", (folder / "desfecho.txt").string());
    const ProgramRun run = runProgram({.words = mistake.words, .workingFolder = folder.path(),
                                       .environment = environment, .timeoutMs = 30000});

    // Built line by line from the row, with the marks filled in, so that the comparison can be
    // exact.
    std::vector<std::string> expected;
    for (const std::string& line : mistake.lines) {
        // One line of the row grows into as many as the client's error has: an error of two lines
        // gives two expected lines, each with the "Ridgemark: " in front. Only this mark is
        // replaced here, so a row must not put "{folder}" on the same line.
        if (line.find("{opening error}") != std::string::npos) {
            for (const std::string& part : linesOf(places.openingError))
                expected.push_back(replaced(line, "{opening error}", part));
        } else {
            expected.push_back(replaced(line, "{folder}", places.folder));
        }
    }
    // Whole lists are compared: an extra line, a missing one or a changed order fails, not just a
    // different wording.
    EXPECT_EQ(linesOf(run.standardError), expected);
    EXPECT_EQ(run.exitStatus, mistake.exitStatus);
    // Empty optional when there is no file, which keeps "no report" apart from "an empty report".
    const auto report = fileBytes(folder / "desfecho.txt");
    if (mistake.outcome) {
        // The report must be this single line and nothing more, line end included.
        EXPECT_EQ(report, std::string(mistake.outcome) + "\n");
    } else {
        // With no outcome in the row the file must not exist at all, as for the help and version
        // options.
        EXPECT_EQ(report, std::nullopt);
    }
    // rfind with position 0 can match only at the very start, so this asks whether the output
    // begins with the given text.
    EXPECT_EQ(run.standardOutput.rfind(mistake.standardOutput, 0), 0u) << run.standardOutput;
}

// Rows that vary the command line. The messages count words from 1, the job's own included: in
// "procura _ resultado.txt mais palavras" the word "mais" is number 4, and the finger code of
// INSERE is word 3. A word that is no job, or words too many, do not by themselves make the exit
// status 1. The two longest names both have 255 characters (251 and ".jpg" make 255), the usual
// limit of a file name on Linux.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, NewcomerMistake,
    ::testing::Values(
        Mistake{"Help", {"--help"}, {}, {}, 0, {}, nullptr, "Usage:\n  ridgemark "},
        Mistake{"ShortHelp", {"-h"}, {}, {}, 0, {}, nullptr, "Usage:\n  ridgemark "},
        Mistake{"Version", {"--version"}, {}, {}, 0, {}, nullptr, "ridgemark 0.1\n"},
        Mistake{"ShortVersion", {"-V"}, {}, {}, 0, {}, nullptr, "ridgemark 0.1\n"},
        Mistake{"FirstWordIsNoJob",
                {"CADASTRA", "7", "1"},
                {},
                {},
                0,
                {"Ridgemark: \"CADASTRA\" is not a job: the first word must be INSERE or PROCURA (in any letter case); "
                 "nothing was done"},
                "no-job"},
        Mistake{"ExtraWords",
                {"procura", "_", "resultado.txt", "mais", "palavras"},
                {},
                {},
                0,
                {"Ridgemark: the words from 4 on were ignored (\"mais\" \"palavras\"): PROCURA takes 2 words after its "
                 "own; a name filter with blanks must be quoted as one word"},
                "found 42"},
        // "Maria da" unquoted: "da" is taken as the result file and the office's own result
        // file as the image, which holds no picture and is not written over.
        Mistake{"NameFilterWithAnUnquotedBlank",
                {"INSERE", "275", "1", "Maria", "da", "resultado.txt", "dedo.jpg"},
                {{"RIDGEMARK_READER_SCRIPT", "bob"}},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // The words count as INSERE 1, 275 2, 1 3, Maria 4, da 5, resultado.txt 6,
                    // dedo.jpg 7, so this file stands where the image belongs. It has to exist
                    // with text in it, or there would be nothing for the enrolment to refuse to
                    // replace.
                    folder.write("resultado.txt", "Digital n\xE3o cadastrada, tente novamente!\r\n");
                    // No location: this row changes nothing about the database, and its lines do
                    // not quote the client.
                    return std::nullopt;
                },
                1,
                {"Ridgemark: the words from 7 on were ignored (\"dedo.jpg\"): INSERE takes 5 words after its own; a "
                 "name filter with blanks must be quoted as one word",
                 "Ridgemark: error: Cannot create file \"resultado.txt\". It holds something other than a JPEG "
                 "picture, which the enrolment would replace; nothing was done."},
                "error Cannot create file \"resultado.txt\". It holds something other than a JPEG picture, which "
                "the enrolment would replace; nothing was done."},
        Mistake{"InsereAlone",
                {"INSERE"},
                {},
                {},
                1,
                {"Ridgemark: error: '' is not a valid integer value",
                 "Ridgemark: that is the finger code, word 3 of INSERE, which must be a whole number"},
                "error '' is not a valid integer value"},
        Mistake{"ClientCodeNotAWholeNumber",
                {"INSERE", "4x2", "1", "_", "resultado.txt", "dedo.jpg"},
                {{"RIDGEMARK_READER_SCRIPT", "bob"}},
                {},
                1,
                {"Ridgemark: error: '4x2' is not a valid integer value",
                 "Ridgemark: that is the client code, word 2 of INSERE, which must be a whole number"},
                "error '4x2' is not a valid integer value"},
        // No finger is asked for: a reader asked would wait for one in the hand folder.
        Mistake{"ResultFolderMissing",
                {"PROCURA", "_", "sem-pasta/resultado.txt"},
                {{"RIDGEMARK_READER_SCRIPT", "hand"}, {"RIDGEMARK_READER_HAND", "/nonexistent-hand"}},
                {},
                1,
                {"Ridgemark: error: Cannot create file \"sem-pasta/resultado.txt\". Its folder \"sem-pasta\" does "
                 "not exist."},
                "error Cannot create file \"sem-pasta/resultado.txt\". Its folder \"sem-pasta\" does not exist."},
        Mistake{"ImageFolderMissing",
                {"INSERE", "250", "1", "_", "resultado.txt", "sem-pasta/dedo.jpg"},
                {{"RIDGEMARK_READER_SCRIPT", "hand"}, {"RIDGEMARK_READER_HAND", "/nonexistent-hand"}},
                {},
                1,
                {"Ridgemark: error: Cannot create file \"sem-pasta/dedo.jpg\". Its folder \"sem-pasta\" does not "
                 "exist."},
                "error Cannot create file \"sem-pasta/dedo.jpg\". Its folder \"sem-pasta\" does not exist."},
        Mistake{"LongestResultFileName", {"PROCURA", "_", std::string(255, 'r')}, {}, {}, 0, {}, "found 42"},
        Mistake{"LongestImageFileName",
                {"INSERE", "250", "1", "_", "resultado.txt", std::string(251, 'd') + ".jpg"},
                {{"RIDGEMARK_READER_SCRIPT", "bob"}},
                {},
                0,
                {"Ridgemark: Digital cadastrada com sucesso"},
                "stored"},
        Mistake{"ClientNotInTheRegister",
                {"INSERE", "9999", "1", "_", "resultado.txt", "dedo.jpg"},
                {{"RIDGEMARK_READER_SCRIPT", "bob"}},
                {},
                0,
                {"Ridgemark: client 9999 is not in clientes: its fingerprint is stored, but no search and no check for "
                 "duplicates sees it until the client's row is there",
                 "Ridgemark: Digital cadastrada com sucesso"},
                "stored not-in-clientes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows that all run the same PROCURA and vary the desk's files or the environment. Where a row
// expects "{opening error}", its desk function must return the location as the program reads it,
// not as the file spells it, or the client would be asked about another place and the lines would
// differ.
INSTANTIATE_TEST_SUITE_P(
    SetUps, NewcomerMistake,
    ::testing::Values(
        Mistake{"SysInfoMissing",
                kProcura,
                {},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // The file must be gone, not empty, for the message to be "No such file or
                    // directory". The program stops before it has a database value, hence no
                    // location below.
                    fs::remove(folder / "SYS_INFO.INI");
                    return std::nullopt;
                },
                1,
                {"Ridgemark: error: Cannot open file \"SYS_INFO.INI\". No such file or directory",
                 "Ridgemark: SYS_INFO.INI was looked for in {folder}, the folder the program was started in",
                 "Ridgemark: Dispositivo Falhou!!!"},
                "setup-failed Cannot open file \"SYS_INFO.INI\". No such file or directory"},
        // "BASE DADOS:" is 11 characters, not 14: the value begins 3 characters late.
        Mistake{"LabelOfTheWrongLength",
                kProcura,
                {},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // The label "BASE DE DADOS:" takes 14 characters, and the program skips that
                    // many whatever they are. Here they are "BASE DADOS:127", so the value starts
                    // at ".0.0.1".
                    folder.write("SYS_INFO.INI", "BASE DADOS:127.0.0.1/3050:/dados/SISTEMA.FDB\r\n");
                    // The cut value, from which the expected message also takes its server
                    // ".0.0.1" and port 3050.
                    return ".0.0.1/3050:/dados/SISTEMA.FDB";
                },
                1,
                {"Ridgemark: Erro ao abrir base de dados para gravar digital.", "Ridgemark:", "Ridgemark: {opening error}",
                 "Ridgemark: PROCURA could not open the database: the database value \".0.0.1/3050:/dados/SISTEMA.FDB\" of {folder}/SYS_INFO.INI; taken as "
                 "a database on the server \".0.0.1\", port 3050; the user is SYSDBA"},
                "database-unavailable"},
        Mistake{"ByteOrderMark",
                kProcura,
                {},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // The mark's 3 bytes and "BASE DE DAD" make up the 14 characters skipped,
                    // which leaves "OS:" in front of the path. The literal is in two pieces
                    // because a hex escape takes in all hex digits that follow: joined, \xBF would
                    // swallow the "BA" of "BASE".
                    folder.write("SYS_INFO.INI", "\xEF\xBB\xBF" "BASE DE DADOS:/dados/SISTEMA.FDB\r\n");
                    // What is left of the label reads as a server name, so the client is asked
                    // about a server "OS".
                    return "OS:/dados/SISTEMA.FDB";
                },
                1,
                {"Ridgemark: Erro ao abrir base de dados para gravar digital.", "Ridgemark:", "Ridgemark: {opening error}",
                 "Ridgemark: PROCURA could not open the database: the database value \"OS:/dados/SISTEMA.FDB\" of {folder}/SYS_INFO.INI (whose first line "
                 "begins with a UTF-8 byte-order mark, 3 of the 14 characters of its label); taken as a database on "
                 "the server \"OS\", port 3050 (the default); the user is SYSDBA"},
                "database-unavailable"},
        Mistake{"LowerCaseExtensionIsAnAlias",
                kProcura,
                {},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // The fixture's database is SISTEMA.FDB, in capitals. The path differs in the
                    // extension's case alone, and that is enough for the program to look for an
                    // alias instead of a file.
                    folder.write("SYS_INFO.INI", "BASE DE DADOS:" + (folder / "SISTEMA.fdb").string() + "\r\n");
                    return std::string();
                },
                1,
                {"Ridgemark: Erro ao abrir base de dados para gravar digital.", "Ridgemark:", "Ridgemark: {opening error}",
                 "Ridgemark: PROCURA could not open the database: the database value \"{folder}/SISTEMA.fdb\" of {folder}/SYS_INFO.INI holds no .GDB, .MDB "
                 "or .FDB in capitals, so it was taken as the name of an alias: there is no alias file "
                 "{folder}/no-settings/ridgemark/aliases.conf; the user is SYSDBA"},
                "database-unavailable"},
        // Copied from a Windows office: a drive letter is no place on this desk.
        Mistake{"WindowsPathWithADriveLetter",
                kProcura,
                {},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // Each doubled backslash is a single one in the file. The label is right here,
                    // so the value arrives whole and only its meaning is wrong for the desk.
                    folder.write("SYS_INFO.INI", "BASE DE DADOS:C:\\SISTEMA\\SISTEMA.FDB\r\n");
                    // The same value as in the file; the client's answer about a server "C" can
                    // depend on the machine, one more reason to ask for it at run time.
                    return "C:\\SISTEMA\\SISTEMA.FDB";
                },
                1,
                {"Ridgemark: Erro ao abrir base de dados para gravar digital.", "Ridgemark:", "Ridgemark: {opening error}",
                 "Ridgemark: PROCURA could not open the database: the database value \"C:\\SISTEMA\\SISTEMA.FDB\" of "
                 "{folder}/SYS_INFO.INI; that is a Windows path (drive C:), which cannot be a file on this desk "
                 "(Firebird takes \"C\" for the name of a server): the desk's line names the database as this desk "
                 "reaches it, a file here (BASE DE DADOS:/dados/SISTEMA.FDB) or a file of the office's server (BASE "
                 "DE DADOS:servidor:/dados/SISTEMA.FDB, or servidor:C:\\SISTEMA\\SISTEMA.FDB when that server is a "
                 "Windows one); the user is SYSDBA"},
                "database-unavailable"},
        // A server that is not running, or listens elsewhere: nothing takes the connection.
        Mistake{"AServerThatTakesNoConnection",
                kProcura,
                {},
                [](const TestFolder& folder) -> std::optional<std::string> {
                    // The address is the machine itself and the port is 1, where no server is
                    // expected to listen, so the attempt needs no outside network. The port comes
                    // back in the message three times, also inside the ss command.
                    folder.write("SYS_INFO.INI", "BASE DE DADOS:127.0.0.1/1:/dados/SISTEMA.FDB\r\n");
                    // Identical to the text after the label, since all 14 characters of the label
                    // are there.
                    return "127.0.0.1/1:/dados/SISTEMA.FDB";
                },
                1,
                {"Ridgemark: Erro ao abrir base de dados para gravar digital.", "Ridgemark:", "Ridgemark: {opening error}",
                 "Ridgemark: PROCURA could not open the database: the database value \"127.0.0.1/1:/dados/SISTEMA.FDB\" "
                 "of {folder}/SYS_INFO.INI; taken as a database on the server \"127.0.0.1\", port 1; the user is "
                 "SYSDBA; nothing took the connection there: check on the server that Firebird runs (service "
                 "firebird3.0 status) and listens on port 1 for the desks (ss -ltn 'sport = 1'; Debian's server "
                 "listens to itself alone until RemoteBindAddress in firebird.conf is commented out), and that no "
                 "firewall between this desk and it closes that port"},
                "database-unavailable"},
        // A desk's user that the database's owner granted nothing: the database opens, its tables do not.
        Mistake{"ADeskUserWithoutGrants",
                kProcura,
                {{"RIDGEMARK_USER_NAME", "BALCAO"}},
                {},
                1,
                {"Ridgemark: error: no permission for SELECT access to TABLE CLIENTES",
                 "Ridgemark: PROCURA was refused by the database {folder}/SISTEMA.FDB: its user BALCAO lacks the "
                 "rights a desk needs, which the database's owner grants (GRANT SELECT ON clientes TO USER BALCAO; "
                 "GRANT SELECT, INSERT ON TB_BIOMETRICA3 TO USER BALCAO; COMMIT)"},
                "error no permission for SELECT access to TABLE CLIENTES"},
        // windows-1258 holds a letter back for an accent that may follow; ASCII stays itself.
        Mistake{"CodePageThatHoldsBackALetter", kProcura, {{"RIDGEMARK_CODE_PAGE", "windows-1258"}}, {}, 0, {},
                "found 42"},
        Mistake{"CodePageOfTwoBytes",
                kProcura,
                {{"RIDGEMARK_CODE_PAGE", "UTF-16"}},
                {},
                1,
                {"Ridgemark: error: the setting system.code_page (RIDGEMARK_CODE_PAGE) must be an 8-bit code page "
                 "that keeps ASCII as it is (windows-1252, ISO-8859-1, CP850 ...), not 'UTF-16'"},
                "error the setting system.code_page (RIDGEMARK_CODE_PAGE) must be an 8-bit code page that keeps "
                "ASCII as it is (windows-1252, ISO-8859-1, CP850 ...), not 'UTF-16'"},
        Mistake{"CodePageWithoutAscii",
                kProcura,
                {{"RIDGEMARK_CODE_PAGE", "CP037"}},
                {},
                1,
                {"Ridgemark: error: the setting system.code_page (RIDGEMARK_CODE_PAGE) must be an 8-bit code page "
                 "that keeps ASCII as it is (windows-1252, ISO-8859-1, CP850 ...), not 'CP037'"},
                "error the setting system.code_page (RIDGEMARK_CODE_PAGE) must be an 8-bit code page that keeps "
                "ASCII as it is (windows-1252, ISO-8859-1, CP850 ...), not 'CP037'"},
        Mistake{"EmptyVariablesAreUnset",
                kProcura,
                {{"RIDGEMARK_CODE_PAGE", ""}, {"RIDGEMARK_LOCK_TIMEOUT", ""}, {"RIDGEMARK_ALIASES", ""}},
                {},
                0,
                {},
                "found 42"}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands outside the fixture because it needs neither an office nor a database: the program fails
// at its libraries. It relies on a machine that does not have them on its system library path.
TEST(NewcomerMistakes, WithoutTheReaderLibrariesTheErrorStreamSaysWhereTheyWereLookedFor)
{
    TestFolder folder;
    folder.write("SYS_INFO.INI", "BASE DE DADOS:" + (folder / "SISTEMA.FDB").string() + "\r\n");
    // A folder with nothing but the program in it, so that libraries lying beside the built
    // program are not found.
    fs::create_directory(folder / "programa");
    // copy_file carries the permissions over too, so the copy can be executed.
    fs::copy_file(binaryFolder() / "ridgemark", folder / "programa" / "ridgemark");
    const ProgramRun run = runProgram({.program = folder / "programa" / "ridgemark", .words = {"nada"}});
    const auto lines = linesOf(run.standardError);
    // ASSERT and not EXPECT: reading lines[1] of a shorter list would be undefined behaviour, so
    // the test has to stop here.
    ASSERT_GE(lines.size(), 2u) << run.standardError;
    // The first line is left unchecked; the size test above guarantees only that it exists.
    EXPECT_EQ(lines[1], "Ridgemark: LoadLibrary failed !!!");
    ASSERT_GE(lines.size(), 3u);
    // Only the beginning is compared, up to the library's name and colon, because the text after
    // it comes from the system's loader and can vary in wording.
    EXPECT_EQ(lines[2].rfind("Ridgemark: libNBioBSP.so and libNImgConv.so were looked for in the program's folder "
                             + (folder / "programa").string()
                             + " and on the system's library path (ld.so.conf, LD_LIBRARY_PATH): libNBioBSP.so: ",
                             0),
              0u)
        << lines[2];
    // From the loader's own part just the reason is required: the file was missing, rather than
    // present and unusable.
    EXPECT_NE(lines[2].find("No such file"), std::string::npos) << lines[2];
}

// Root writes a settings file that only root may read, then starts the program under another user
// number. The built program must itself lie where that user can reach and execute it, since the
// change of user comes before it is started.
TEST(NewcomerMistakes, ASettingsFileTheDeskUserCannotReadIsSaidWithWhyAndWhatToRun)
{
    // Changing to another user takes root's rights, and the file has to belong to root for the
    // message to come out as expected. Elsewhere the case is skipped, not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "running the program as another account needs root";
    TestFolder folder;
    // Others may enter and list the folder but not write in it. Without this the desk's user could
    // be stopped at the folder, and the refusal would not be about the settings file's own mode.
    fs::permissions(folder.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                       | fs::perms::others_read | fs::perms::others_exec);
    folder.write("SYS_INFO.INI", "BASE DE DADOS:" + (folder / "SISTEMA.FDB").string() + "\r\n");
    const fs::path settings = folder / "ridgemark.ini";
    folder.write("ridgemark.ini", "[database]\nuser = SYSDBA\n");
    // Mode 0600, as the message quotes it: the owner, root, reads and writes, and user 4243 gets
    // nothing.
    fs::permissions(settings, fs::perms::owner_read | fs::perms::owner_write);
    // The desk's user (an account of its own) runs the program; root made the settings file.
    const fs::path asDeskUser = folder / "como-balcao.sh";
    // exec leaves no shell or setpriv in between, so the exit status and error stream are the
    // program's own. --clear-groups drops root's supplementary groups, which could otherwise still
    // grant access. "$@" hands the words on unchanged, and the single quotes keep a path with
    // blanks in one piece.
    folder.write("como-balcao.sh", "#!/bin/sh\nexec setpriv --reuid=4243 --regid=4243 --clear-groups '"
                                       + (binaryFolder() / "ridgemark").string() + "' \"$@\"\n");
    // A file just written is not executable, and runProgram starts the script as a program.
    fs::permissions(asDeskUser, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The settings file is named outright by its full path, so the program tries this one and the
    // message can be compared with the same path.
    const ProgramRun run = runProgram({.program = asDeskUser,
                                       .words = kProcura,
                                       .workingFolder = folder.path(),
                                       .environment = {{"RIDGEMARK_CONFIG", settings.string()},
                                                       {"RIDGEMARK_MESSAGES", "console"}},
                                       .timeoutMs = 30000});
    EXPECT_EQ(run.exitStatus, 1) << run.standardError;
    // The path occurs four times: in the complaint, in the system's error, and in the chown and
    // chmod commands, where it is quoted for the shell. The user appears as the bare number 4243,
    // so the test expects a machine on which that number has no account name.
    const std::string said = "Ridgemark: error: cannot read the settings file " + settings.string()
                             + ": Cannot open file \"" + settings.string() + "\". Permission denied. It belongs to "
                             "root with mode 0600, and the program runs as 4243: the settings file of a desk is its "
                             "user's own; as root, run: chown 4243 '" + settings.string() + "' && chmod 600 '"
                             + settings.string() + "'";
    // Searched for, not compared whole: other lines may stand before or after it on the error
    // stream.
    EXPECT_NE(run.standardError.find(said), std::string::npos) << run.standardError;
}
