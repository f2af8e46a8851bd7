/*
 * Tries, step by step, what a job needs on this desk, prints a line for each step and returns 1 if
 * a step failed. The settings and SYS_INFO.INI are read first; then a hidden main window is made,
 * and the database, client library and reader steps start from what its creation left behind. Each
 * step opens the way to the next: a known location allows the connection, the connection allows
 * the rights and tables to be read, and the rights decide whether templates are counted. A step
 * that cannot be judged is printed as not checked and does not count as a failure.
 */
#include "shell/SelfCheck.h"

#include "database/ClientLibrary.h"
#include "database/ClientLibraryPlaces.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/DeskCopy.h"
#include "database/Query.h"
#include "platform/CodePage.h"
#include "platform/Conversions.h"
#include "platform/Display.h"
#include "platform/Environment.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileIdentity.h"
#include "platform/QtDiagnostics.h"
#include "platform/Messages.h"
#include "platform/Settings.h"
#include "shell/Main.h"
#include "shell/RecordedRun.h"
#include "shell/SysInfoFile.h"

#include <QApplication>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace ridgemark::shell {

namespace fs = std::filesystem;

namespace {

// The tables and columns the jobs use: the scan joins clientes (codigo, nome) to
// TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL); an enrolment also stores BIOMETRICA_IMAGEM.
const std::map<std::string, std::vector<std::string>> kColumnsUsed = {
    {"CLIENTES", {"CODIGO", "NOME"}},
    {"TB_BIOMETRICA3", {"BIOMETRICA_MATRICULA", "DIGITAL", "BIOMETRICA_IMAGEM"}},
};

// "ok" lines and failed ones, aligned, each failure followed by what to do.
class Report {
public:
    explicit Report(std::ostream& out) : out_(out) {}

    void ok(const std::string& step, const std::string& what) { line(step, "ok", what); }
    // A step that does not keep a job from running, but that a person should know of.
    void note(const std::string& step, const std::string& what, const std::string& fix = {})
    {
        // The step is not added to failures_, so a note leaves the closing line and the exit
        // status as they were.
        line(step, "note", what);
        if (!fix.empty())
            out_ << std::string(kIndent, ' ') << "fix: " << oneLine(fix) << '\n';
    }
    void failed(const std::string& step, const std::string& what, const std::string& fix)
    {
        line(step, "FAILED", what);
        // An empty fix prints no second line; the rights and tables steps pass one when a query
        // throws, as the error text is all they know.
        if (!fix.empty())
            out_ << std::string(kIndent, ' ') << "fix: " << oneLine(fix) << '\n';
        failures_.push_back(step);
    }
    // A step that cannot be judged after an earlier one failed.
    void notJudged(const std::string& step, const std::string& why) { line(step, "-", "not checked: " + why); }

    // To be called after the last step, as it judges by the failures collected so far. Failures of
    // "reader" and then "display" end the report with "until these steps are mended: reader,
    // display." and give 1; no failure gives 0.
    int end()
    {
        if (failures_.empty()) {
            out_ << "A job can run on this desk.\n";
            return 0;
        }
        std::string steps;
        for (const std::string& step : failures_)
            steps += (steps.empty() ? "" : ", ") + step;
        out_ << "No job can run on this desk until " << (failures_.size() == 1 ? "this step is" : "these steps are")
             << " mended: " << steps << ".\n";
        return 1;
    }

private:
    // The text of a line starts after 2 blanks, 20 columns of step name and 7 of word, so kIndent
    // is 2 + 20 + 7 = 29 and a fix stands right under the text it belongs to. The widths are
    // minimums: a longer step name is not cut but pushes its line to the right.
    static constexpr std::size_t kLabel = 20;
    static constexpr std::size_t kWord = 7;
    static constexpr std::size_t kIndent = 2 + kLabel + kWord;

    void line(const std::string& step, const char* word, const std::string& what)
    {
        out_ << "  " << std::left << std::setw(static_cast<int>(kLabel)) << step << std::setw(static_cast<int>(kWord))
             << word << oneLine(what) << '\n';
        // Flushed at each line so that the finished steps can be read while a slow one, such as a
        // connection waiting for its server, is still going on.
        out_.flush();
    }

    // A text of several lines (a database's error) on one, its lines parted by " / ".
    static std::string oneLine(std::string text)
    {
        // Line feeds at the end go first, or the text would end in a dangling " / ".
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        // The search resumes where the replacement was put, which holds no line feed itself, so
        // the loop moves on and ends: "a\nb\n" comes out as "a / b".
        for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at))
            text.replace(at, 1, " / ");
        return text;
    }

    // Borrowed from the caller, who keeps the stream alive as long as the report.
    std::ostream& out_;
    // The names of the failed steps in the order they were reported; an empty list is what makes
    // the check succeed.
    std::vector<std::string> failures_;
};

// A name the database's own records hold, as the engine compares it: without the blanks that
// pad it, in capitals.
std::string nameIn(database::Query& query, const char* column)
{
    std::string text = query.fieldByName(column).asText();
    // checkTheRights selects the privilege without trim(), so a padded "S" has to lose its blanks
    // here to be found when the right is looked up.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return platform::UpperCaseAscii(text);
}

// The separator given as last stands before the final item and a comma before the ones between:
// {a, b, c} gives "a, b and c", {a, b} gives "a and b", {a} gives "a" and an empty list an empty
// text.
std::string joined(const std::vector<std::string>& items, const std::string& last = " and ")
{
    std::string text;
    for (std::size_t index = 0; index < items.size(); ++index)
        text += (index == 0 ? "" : index + 1 == items.size() ? last : ", ") + items[index];
    return text;
}

// Counts 1024 * 1024 bytes to the megabyte and keeps one decimal: 1572864 bytes give "1.5 MB".
std::string megabytes(std::uintmax_t bytes)
{
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << static_cast<double>(bytes) / (1024.0 * 1024.0) << " MB";
    return text.str();
}

std::string whenText(fs::file_time_type when)
{
    // The file clock and the system clock may count from different starting points, so the time is
    // carried over by its distance from now: a file written an hour before the file clock's now is
    // put an hour before the system clock's now.
    const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        when - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
    const std::time_t seconds = std::chrono::system_clock::to_time_t(system);
    std::tm utc{};
    // Written out in UTC, so the text does not depend on the time zone set on the desk; gmtime_r
    // fills the caller's own structure instead of a shared one.
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

// The owner and mode of a file, as "root's, 0600".
std::string ownerAndMode(const fs::path& file)
{
    // stat follows links, so the owner and mode are those of the file a link leads to. A failure
    // gives a phrase instead of an error, as the result is only ever put inside a longer message.
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return "cannot be examined";
    return platform::accountName(status.st_uid) + "'s, mode " + platform::octalMode(status.st_mode);
}

// Why a folder could not hold what a job writes there, or nothing: it is there and this
// account may write it, or it is missing and the nearest folder above it may be written
// (the job makes it). Nothing is made here.
std::optional<std::string> whyNotWritable(const fs::path& folder)
{
    std::error_code error;
    fs::path existing = folder;
    // Climbs until something exists: for /a/b/temp with only /a there, /a is what gets judged. A
    // link is not followed here, so one that leads nowhere stops the climb and is then refused as
    // no folder. The comparison with the parent ends the climb at the root, which is its own
    // parent.
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, error)) && existing.has_parent_path()
           && existing.parent_path() != existing)
        existing = existing.parent_path();
    // Only an empty argument gets here, as the climb never moves to an empty parent.
    if (existing.empty())
        return "it names nothing";
    if (!fs::is_directory(existing, error))
        return "\"" + existing.string() + "\" is not a folder";
    // Making an entry in a folder takes the right to search it as well as the right to write it,
    // so both are asked for.
    if (::access(existing.c_str(), W_OK | X_OK) != 0)
        return "\"" + existing.string() + "\" cannot be written by this account (" + ownerAndMode(existing) + ")";
    return std::nullopt;
}

// What the window's creation said, kept for the check's lines instead of being shown.
class CreationMessages : public platform::Messages {
public:
    void showMessage(const std::string& text) override { said.push_back(text); }
    bool askYesNo(const std::string& text) override
    {
        // Nobody is there to answer, so the question is kept with the other texts and the answer
        // is no.
        said.push_back(text);
        return false;
    }
    void reportError(const std::string& text) override { said.push_back(text); }
    void explain(const std::string& text) override { explained.push_back(text); }
    void processPendingMessages() override {}
    std::optional<std::string> runFileDialog(QFileDialog&) override { return std::nullopt; }

    // Compares whole texts, so the wordings that checkTheReader asks for must stay letter for
    // letter what the window reports, "initailize" included.
    bool saidThat(const std::string& text) const { return std::find(said.begin(), said.end(), text) != said.end(); }

    // Messages, questions and errors in one list, in the order they came. checkTheReader adds a
    // text of its own when it starts the reader's libraries itself.
    std::vector<std::string> said;
    std::vector<std::string> explained;
};

struct SettingsRead {
    // Stays as default-constructed when loading throws, so the later steps still have settings to
    // work with.
    platform::Settings settings;
    // False makes the system folder and desk's copy steps "not checked", since built-in settings
    // would tell nothing about the folders meant for this desk.
    bool usable = true;
};

SettingsRead checkSettings(Report& report)
{
    SettingsRead read;
    const fs::path file = platform::Settings::defaultSettingsFile();
    std::error_code error;
    // Only words the line below: a missing file is no failure, as loading then gives the built-in
    // settings.
    const bool there = fs::exists(file, error);
    try {
        platform::LoadedSettings loaded = platform::Settings::load();
        read.settings = std::move(loaded.settings);
        std::string what = file.string()
                           + (there ? " (" + ownerAndMode(file) + ")" : ": none, the built-in settings are used");
        // Says where the password comes from, not what it is. The variable is asked about first,
        // so it is named as the source even when the settings hold a password too.
        const bool fromEnvironment = platform::environmentValue("RIDGEMARK_PASSWORD").has_value();
        if (fromEnvironment)
            what += "; the password comes from RIDGEMARK_PASSWORD";
        else if (!read.settings.password.empty())
            what += "; its password is used (only its owner may read the file)";
        else
            what += "; no password is used";
        // Notes from loading turn the line into a note and are printed in the place of its fix;
        // the step still does not fail.
        if (loaded.notes.empty())
            report.ok("settings file", what);
        else
            report.note("settings file", what, joined(loaded.notes, "; "));
    } catch (const std::exception& failure) {
        read.usable = false;
        report.failed("settings file", failure.what(),
                      "see \"the settings file\" in the troubleshooting guide; the other steps use the built-in settings");
    }
    return read;
}

// Where a job's messages would go, and whether that keeps a job from running.
struct DisplayJudgement {
    // Filled in for every kind, as runSelfCheck prints it both for a display that will do and as
    // the text of the failure.
    std::string line;
    bool fails = false;
};

DisplayJudgement judgeTheDisplay(const platform::MessagesChoice& messagesChoice)
{
    DisplayJudgement judged;
    // A record file and the console need no display, so none is looked for with them. Without a
    // display, a choice left open falls back to the error stream and passes, while an explicit
    // "dialog" fails, because its boxes could not be seen.
    switch (messagesChoice.kind) {
    case platform::MessagesChoice::Kind::Record:
        judged.line = "messages are recorded in " + messagesChoice.recordFile.string() + " (RIDGEMARK_MESSAGES)";
        break;
    case platform::MessagesChoice::Kind::Console:
        judged.line = "messages go to the error stream (RIDGEMARK_MESSAGES=console)";
        break;
    case platform::MessagesChoice::Kind::NotAccepted:
        judged.fails = true;
        judged.line = "RIDGEMARK_MESSAGES=" + messagesChoice.value + " is not an accepted value";
        break;
    case platform::MessagesChoice::Kind::Dialog:
    case platform::MessagesChoice::Kind::ByDisplay: {
        const std::string why = platform::whyNoVisibleDisplay();
        if (why.empty())
            judged.line = "message boxes on the display";
        else if (messagesChoice.kind == platform::MessagesChoice::Kind::Dialog)
            judged.fails = true, judged.line = "RIDGEMARK_MESSAGES=dialog, but no display can be used: " + why;
        else
            judged.line = "messages go to the error stream: " + why;
        break;
    }
    }

    return judged;
}

// SYS_INFO.INI, as the window's creation reads it: its database value.
std::optional<std::string> checkSysInfo(Report& report, const fs::path& here, const platform::Settings& settings)
{
    try {
        // The code page is made inside the try, so a name it does not accept is reported as a
        // failure of this step as well as of the code page step later on.
        std::string value = readDatabaseValue(here / kSysInfoFileName, platform::CodePage(settings.codePage));
        report.ok(kSysInfoFileName, "BASE DE DADOS:" + value);
        return value;
    } catch (const std::exception& failure) {
        report.failed(kSysInfoFileName, failure.what(),
                      std::string("run the check, and Ridgemark, in the folder the office system starts it in; make ")
                          + kSysInfoFileName + " there as the installation guide says (see \"Cannot open file "
                          "\"SYS_INFO.INI\"\" in the troubleshooting guide)");
    }
    // No value makes checkTheLocation print "not checked" and return false, which in turn keeps
    // the connection from being tried.
    return std::nullopt;
}

// Where the database is, as the window's creation took it; whether it is known.
bool checkTheLocation(Report& report, const TMainFrm& window, const std::optional<std::string>& sysInfoValue,
                      const platform::Settings& settings)
{
    const std::string location = window.Database1.params().value("Database");
    // Asked before the location itself: without SYS_INFO.INI the cause is already reported, and an
    // empty location would only add a second failure for it.
    if (!sysInfoValue) {
        report.notJudged("database location", "no SYS_INFO.INI");
        return false;
    }
    if (location.empty()) {
        report.failed("database location", "no location: " + window.whereTheDatabaseWasLookedFor(),
                      "name the database in SYS_INFO.INI's first line, or its alias in the alias file");
        return false;
    }
    // Ruled out before the server is looked for, since a drive path such as C:\base.fdb has a
    // colon just where Firebird's host:path form has one.
    if (database::isWindowsDrivePath(location)) {
        report.failed("database location", "\"" + location + "\" is a Windows path",
                      window.whereTheDatabaseWasLookedFor());
        return false;
    }
    // A value that is no file is the name of an alias, resolved through the alias file.
    const std::string alias = location != *sysInfoValue ? " (the alias \"" + *sysInfoValue + "\" of "
                                                               + settings.aliasRegistry.string() + ")"
                                                         : std::string();
    // A location without a port is shown with 3050, Firebird's usual one, so host "srv" alone
    // reads as "on the server "srv", port 3050". A location that names no server is taken as a
    // file opened in this process.
    if (const auto server = database::serverOf(location))
        report.ok("database location", "on the server \"" + server->host + "\", port "
                                           + (server->port.empty() ? std::string("3050") : server->port) + ": "
                                           + database::databaseFileOf(location).string() + alias);
    else
        report.ok("database location", "a file on this desk, opened embedded: " + location + alias);
    // Says only that there is a location to try; whether a database is really there is found out
    // by the connection step.
    return true;
}

// The Firebird client library, as the window's creation found it, and where it was looked for.
void checkTheClientLibrary(Report& report, const TMainFrm& window, const AppEnvironment& environment,
                           const fs::path& here)
{
    const platform::Settings& settings = environment.settings;
    // Empty when the window's creation found no library in the usual places; the fallback below is
    // then tried.
    const std::string& found = window.FDPhysIBDriverLink1.VendorLib;
    std::vector<std::string> places;
#ifndef _WIN32
    // Collected for the messages alone: the list tells the person which places were looked in, and
    // does not decide which library is used.
    for (const auto& place : database::linuxClientLibraryPlaces(here, platform::programFolder(), environment.libraryFolders))
        places.push_back(place.tested);
#endif
    if (!found.empty()) {
        report.ok("client library", found);
    } else {
        // The library named in the settings goes before the system's default one.
        const fs::path fallback = !settings.clientLibrary.empty() ? fs::path(settings.clientLibrary)
                                                                  : database::ClientLibrary::systemDefault();
        try {
            // Loaded to see whether it can be, as a library that does not load throws. Success is
            // a note and not a plain ok, so that the person learns that the usual places held
            // none.
            database::ClientLibrary::load(fallback);
            report.note("client library", "none in the usual places; " + fallback.string() + " is used",
                        "looked for: " + joined(places, ", "));
        } catch (const std::exception& failure) {
            report.failed("client library", "none found: " + std::string(failure.what()),
                          "install the Firebird client (libfbclient2), or name it in database.client_library; "
                          "looked for: " + joined(places, ", "));
        }
    }

}

// The connection, as a job opens it; whether it opened.
bool checkTheConnection(Report& report, TMainFrm& window, const platform::Settings& settings, bool locationKnown)
{
    if (locationKnown) {
        // A steady clock, because the time taken helps to tell a server that did not answer from
        // other errors, and a change of the desk's clock must not spoil it.
        const auto started = std::chrono::steady_clock::now();
        try {
            // Left open on success: the rights and tables steps query through this connection, and
            // checkTheRightsAndTables closes it.
            window.Database1.open();
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            database::Query version("CheckVersion", window.Database1);
            // rdb$database holds exactly one row, so the select gives the engine's version once.
            version.setSql("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') as V from rdb$database");
            version.open();
            std::ostringstream what;
            what << std::fixed << std::setprecision(2) << took << " s; Firebird " << version.fieldByName("V").asText()
                 << "; user " << settings.userName;
            version.close();
            report.ok("connection", what.str());
            return true;
        } catch (const std::exception& failure) {
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Null for an error of another type; the two tests by code are then passed over and
            // the time and the text decide.
            const auto* error = dynamic_cast<const database::DatabaseError*>(&failure);
            const std::string text = failure.what();
            std::string what;
            // The surest signs come first: the database's error codes, then the time taken, then
            // words in the message. So a login refused after a long wait is still called a refused
            // login. The time test allows a second of slack: with a timeout of 10 s, an error
            // after 9.2 s counts as no answer, since 9.2 + 1 is at least 10.
            if (error && error->hasCode(335544472))
                what = "the server refused the login of " + settings.userName;
            else if (error && error->hasCode(335544722))
                what = "nothing took the connection at the server's port";
            else if (took + 1 >= settings.connectTimeoutSeconds)
                what = "the server did not answer within " + std::to_string(settings.connectTimeoutSeconds) + " s";
            else if (text.find("No such file") != std::string::npos)
                what = "the database is not there";
            else if (text.find("not a valid database") != std::string::npos)
                what = "the file is not a database";
            else
                what = "it could not be opened";
            // The error's own text follows the short reason, so nothing is lost when the reason is
            // only "it could not be opened".
            report.failed("connection", what + ": " + text, window.whereTheDatabaseWasLookedFor(&failure));
        }
    } else {
        report.notJudged("connection", "no database location");
    }
    return false;
}

// The desk user's rights and the tables, from the database's own records (nothing inserted).
// The desk user's rights, from the database's own records (nothing is inserted): whether the
// user may read the stored templates.
bool checkTheRights(Report& report, TMainFrm& window, const platform::Settings& settings)
{
    // Firebird keeps ordinary names in capitals, so the configured name is brought to capitals
    // before it is compared with owners and grants.
    const std::string user = platform::UpperCaseAscii(settings.userName);
    std::map<std::string, std::set<std::string>> rights;  // table -> S, I
    std::map<std::string, std::string> owners;
    try {
        database::Query query("CheckRights", window.Database1);
        query.setSql("select trim(rdb$relation_name) as T, trim(rdb$owner_name) as O from rdb$relations "
                     "where rdb$relation_name in ('CLIENTES', 'TB_BIOMETRICA3')");
        for (query.open(); !query.eof(); query.next())
            owners[nameIn(query, "T")] = nameIn(query, "O");
        query.close();
        query.setSql("select trim(rdb$relation_name) as T, rdb$privilege as P from rdb$user_privileges "
                     "where rdb$object_type = 0 and rdb$user_type = 8 and rdb$relation_name in ('CLIENTES', "
                     "'TB_BIOMETRICA3') and (upper(trim(rdb$user)) = :U or trim(rdb$user) = 'PUBLIC')");
        // Given as a parameter, so a quote in the user name cannot break the statement.
        query.paramByName("U").setText(user);
        // Grants to the user and grants to PUBLIC end up in the same set, as either is enough for
        // a job.
        for (query.open(); !query.eof(); query.next())
            rights[nameIn(query, "T")].insert(nameIn(query, "P"));
        query.close();
        // SYSDBA and a table's owner hold their rights without any grant, so they are asked about
        // before the grants. A table that the queries did not return gets an empty owner and an
        // empty set here, and so counts as lacking the right.
        const auto has = [&](const std::string& table, const std::string& right) {
            return user == "SYSDBA" || owners[table] == user || rights[table].count(right) > 0;
        };
        std::vector<std::string> lacking;
        if (!has("CLIENTES", "S"))
            lacking.push_back("SELECT on clientes");
        if (!has("TB_BIOMETRICA3", "S"))
            lacking.push_back("SELECT on TB_BIOMETRICA3");
        if (!has("TB_BIOMETRICA3", "I"))
            lacking.push_back("INSERT on TB_BIOMETRICA3");
        if (lacking.empty())
            report.ok("rights of the user", settings.userName + ": SELECT on clientes, SELECT and INSERT on TB_BIOMETRICA3");
        else
            report.failed("rights of the user", settings.userName + " lacks " + joined(lacking),
                          "the database's owner grants them: GRANT SELECT ON clientes TO USER " + settings.userName
                              + "; GRANT SELECT, INSERT ON TB_BIOMETRICA3 TO USER " + settings.userName
                              + "; COMMIT (see \"no permission for SELECT access to TABLE CLIENTES\" in the "
                                "troubleshooting guide)");
        // Only the right to read the templates is returned: a user who merely lacks INSERT fails
        // this step, yet the tables step can still count the templates.
        return has("TB_BIOMETRICA3", "S");
    } catch (const std::exception& failure) {
        report.failed("rights of the user", failure.what(), "");
    }
    // Rights that could not be read count as no right to read, so the tables step leaves the count
    // out.
    return false;
}

// The tables and the columns the jobs use, from the database's own records.
void checkTheTables(Report& report, TMainFrm& window, bool mayReadTemplates)
{
    try {
        database::Query query("CheckColumns", window.Database1);
        // A column's type is recorded with its domain, not with the column, hence the join from
        // rdb$relation_fields to rdb$fields through the field source.
        query.setSql("select trim(f.rdb$relation_name) as T, trim(f.rdb$field_name) as C, d.rdb$field_type as Y, "
                     "d.rdb$field_sub_type as S from rdb$relation_fields f join rdb$fields d on d.rdb$field_name = "
                     "f.rdb$field_source where f.rdb$relation_name in ('CLIENTES', 'TB_BIOMETRICA3')");
        // Table, then column, to the pair of type and subtype.
        std::map<std::string, std::map<std::string, std::pair<int, int>>> columns;
        for (query.open(); !query.eof(); query.next())
            columns[nameIn(query, "T")][nameIn(query, "C")] = {
                std::atoi(query.fieldByName("Y").asText().c_str()), std::atoi(query.fieldByName("S").asText().c_str())};
        query.close();
        query.setSql("select trim(rdb$character_set_name) as CS from rdb$database");
        query.open();
        const std::string characterSet = query.fieldByName("CS").asText();
        query.close();
        std::vector<std::string> missing;
        for (const auto& [table, names] : kColumnsUsed) {
            // A missing table is named once and its columns are skipped; they would all be missing
            // too and only lengthen the line.
            if (!columns.count(table)) {
                missing.push_back("the table " + table);
                continue;
            }
            for (const std::string& name : names)
                if (!columns[table].count(name))
                    missing.push_back(table + "." + name);
        }
        constexpr int kBlob = 261, kChar = 14, kVarchar = 37;
        std::vector<std::string> wrong;
        // Looking up a missing table gives an empty map, so find reaches the end and no wrong type
        // is claimed for a column already listed as missing.
        if (const auto digital = columns["TB_BIOMETRICA3"].find("DIGITAL"); digital != columns["TB_BIOMETRICA3"].end()) {
            const auto [type, subtype] = digital->second;
            // The subtype counts for a BLOB only: (261, 1) is text and passes, (261, 0) is
            // refused, and a CHAR or VARCHAR passes whatever its subtype.
            if (type != kVarchar && type != kChar && !(type == kBlob && subtype == 1))
                wrong.push_back("DIGITAL holds no text (a text BLOB or VARCHAR is what the templates need)");
        }
        if (const auto image = columns["TB_BIOMETRICA3"].find("BIOMETRICA_IMAGEM"); image != columns["TB_BIOMETRICA3"].end())
            if (image->second.first != kBlob)
                wrong.push_back("BIOMETRICA_IMAGEM is no BLOB (the JPEG is stored there)");
        if (!missing.empty() || !wrong.empty()) {
            std::vector<std::string> problems;
            if (!missing.empty())
                problems.push_back("missing: " + joined(missing));
            // The missing names make one entry and each wrong type another, so everything to be
            // mended in the tables is said in one run of the check.
            problems.insert(problems.end(), wrong.begin(), wrong.end());
            report.failed("tables", joined(problems, "; "),
                          "the office's tables need clientes (codigo, nome) and TB_BIOMETRICA3 "
                          "(BIOMETRICA_MATRICULA, DIGITAL, BIOMETRICA_IMAGEM), as packaging/tables.sql makes them");
        } else {
            std::string what = "clientes and TB_BIOMETRICA3 with the columns the jobs use; character set "
                               + characterSet;
            // Without SELECT the count would throw, and tables that are in order would be reported
            // as failed; the missing right has its own line already.
            if (mayReadTemplates) {
                query.setSql("select count(*) as N from TB_BIOMETRICA3");
                query.open();
                what += "; " + query.fieldByName("N").asText() + " templates stored";
                query.close();
            }
            report.ok("tables", what);
        }
    } catch (const std::exception& failure) {
        report.failed("tables", failure.what(), "");
    }
}

void checkTheRightsAndTables(Report& report, TMainFrm& window, const platform::Settings& settings, bool connected)
{
    // Both steps still get a line, but only the connection appears among the failures, so the
    // person is sent to the cause.
    if (!connected) {
        report.notJudged("rights of the user", "no connection");
        report.notJudged("tables", "no connection");
        return;
    }
    // The rights are checked first, as the argument of the call, so their line comes before that
    // of the tables.
    checkTheTables(report, window, checkTheRights(report, window, settings));
    try {
        // The database's answers are printed by now. An error on closing is dropped, as it would
        // otherwise end the check before the reader and the folders are looked at.
        window.Database1.close();
    } catch (const std::exception&) {
    }
}

void checkTheReader(Report& report, TMainFrm& window, CreationMessages& creation)
{
    // The reader's libraries and the reader, as the window's creation left them; when the
    // creation stopped before it loaded them (no SYS_INFO.INI), loaded here as it would have.
    biometric::BiometricLibrary ownBinding;
    // Points at the window's binding or at ownBinding, which is declared for the whole function so
    // that the pointer holds to its end.
    biometric::BiometricLibrary* reader = &window.biometricLibrary();
    // Libraries are loaded here only if the window never tried. When it tried and failed, its own
    // binding is kept, because that one holds the load error shown below.
    if (!reader->modules.BSPLibHandle.isLoaded() && !creation.saidThat("LoadLibrary failed !!!")) {
        reader = &ownBinding;
        ownBinding.modules.BSPLibHandle = platform::DynamicLibrary::loadByBareName("NBioBSP.dll", platform::programFolder());
        ownBinding.modules.ImgConvLibHandle =
            platform::DynamicLibrary::loadByBareName("NImgConv.dll", platform::programFolder());
        if (ownBinding.modules.BSPLibHandle.isLoaded()) {
            // The functions have to be taken from the loaded library before any of them is called,
            // so both Load calls come before NBioAPI_Init and the start of the search engine.
            ownBinding.bsp.LoadBSPFunctions();
            ownBinding.search.LoadIndexSearchFunctions();
            ownBinding.bsp.NBioAPI_Init();
            // Recorded in the window's own words, so the test below finds a failed start whether
            // the window or this function made the attempt.
            if (ownBinding.search.NBioAPI_InitIndexSearchEngine() != NBioAPIERROR_NONE)
                creation.said.push_back("Failed to initailize NBioBSP !");
        }
    }
    const auto& modules = reader->modules;
    if (!modules.BSPLibHandle.isLoaded()) {
        report.failed("reader libraries",
                      "libNBioBSP.so was looked for in " + platform::programFolder().string()
                          + " and on the system's library path, and did not load ("
                          + (modules.BSPLibHandle.loadError().empty() ? std::string("LoadLibrary failed !!!")
                                                                      : modules.BSPLibHandle.loadError())
                          + ")",
                      "install the reader's libraries (libNBioBSP.so and libNImgConv.so) there (see \"LoadLibrary "
                      "failed !!!\" in the troubleshooting guide)");
        report.notJudged("reader", "its library did not load");
    } else if (creation.saidThat("Failed to initailize NBioBSP !")) {
        report.failed("reader libraries", "Failed to initailize NBioBSP !: the reader's search engine did not start",
                      "see \"Failed to initailize NBioBSP !\" in the troubleshooting guide");
        report.notJudged("reader", "its library did not start");
    } else {
        std::string what = modules.BSPLibHandle.file().string();
        if (modules.ImgConvLibHandle.isLoaded())
            what += " and " + modules.ImgConvLibHandle.file().string();
        // Missing functions are reported before a missing image library: libraries that lack them
        // are the wrong ones, and adding the other file would not help.
        if (!modules.missingFunctions.empty()) {
            report.failed("reader libraries", what + ", lacking " + joined(modules.missingFunctions),
                          "these are not the reader vendor's libraries that Ridgemark was made for");
        } else if (!modules.ImgConvLibHandle.isLoaded()) {
            report.failed("reader libraries", what + "; libNImgConv.so did not load",
                          "install libNImgConv.so beside libNBioBSP.so");
        } else {
            report.ok("reader libraries", what + ", every function the program calls");
        }
        // Opened and closed again straight away, so the check does not hold the reader that a job
        // needs next.
        if (reader->bsp.NBioAPI_OpenDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE) {
            report.failed("reader", "it could not be opened",
                          "plug the reader in, and close any other program that holds it (see \"Dispositivo "
                          "Falhou!!!\" in the troubleshooting guide)");
        } else if (reader->bsp.NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE) {
            // The reader did open, so this remains a note and does not make the check fail.
            report.note("reader", "opened, but it could not be closed again",
                        "see \"Erro ao desativar dispositivo!!!\" in the troubleshooting guide");
        } else {
            report.ok("reader", "opened and closed again (no finger was asked for)");
        }
    }
}

void checkTheSystemFolder(Report& report, const SettingsRead& read)
{
    const platform::Settings& settings = read.settings;
    std::error_code ignored;
    // Where an enrolment writes the finger's bitmap.
    const fs::path temp = settings.systemFolder / "temp";
    // The settings are asked about first, so with unreadable ones the folder is not even examined.
    // The temp folder itself may be missing: whyNotWritable then judges the nearest folder above
    // it.
    if (!read.usable)
        report.notJudged("system folder", "the settings could not be read");
    else if (const auto why = whyNotWritable(temp))
        report.failed("system folder", settings.systemFolder.string() + ": " + *why,
                      "name a folder of the desk user's in system.folder (RIDGEMARK_SYSTEM_FOLDER)");
    else
        report.ok("system folder", settings.systemFolder.string() + " and its temp/ can be written"
                                       + (fs::exists(temp, ignored) ? "" : " (made by the first enrolment)"));
}

void checkTheDeskCopy(Report& report, const SettingsRead& read, const TMainFrm& window, bool locationKnown)
{
    const platform::Settings& settings = read.settings;
    const std::string location = window.Database1.params().value("Database");
    std::error_code ignored;
    // The desk's copy of the templates.
    if (!read.usable) {
        report.notJudged("desk's copy", "the settings could not be read");
    } else if (settings.deskCopyFolder.empty()) {
        report.ok("desk's copy", "off: every search reads every template from the server");
    } else if (!locationKnown || !database::serverOf(location)) {
        report.ok("desk's copy", "not used: the database is opened embedded, on this desk");
    } else {
        const fs::path& folder = settings.deskCopyFolder;
        // The file is worked out from the folder, the location and the user name, so it can be
        // examined without a connection to the server.
        const fs::path file = database::DeskCopy::fileOf(folder, {location, settings.userName, {}});
        std::string what = "on, in " + folder.string();
        if (fs::exists(file, ignored)) {
            // No row count means that the file could not be read as a copy. That is told in the
            // line but does not fail the step, since the next search replaces it.
            const auto rows = database::DeskCopy::rowsIn(file);
            what += ": " + megabytes(fs::file_size(file, ignored)) + ", "
                    + (rows ? std::to_string(*rows) + " rows" : std::string("damaged (the next search reads it anew)"))
                    + ", last written " + whenText(fs::last_write_time(file, ignored));
        } else {
            what += ": none yet (the first search through the server keeps one)";
        }
        struct stat status {};
        // lstat looks at a link itself, so a link put in the folder's place is seen as no folder,
        // even if it leads to one.
        const bool folderThere = ::lstat(folder.c_str(), &status) == 0;
        // A folder that is there must belong to the effective user and give group and others
        // nothing: mode 0700 passes, while 0750 leaves 050 under the mask 077 and is noted. A
        // folder that is missing raises no objection.
        if (folderThere && (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0))
            report.note("desk's copy", folder.string() + " is not a folder of this user's alone (" + ownerAndMode(folder)
                                          + "): no copy is kept there",
                        "name a folder of the desk user's alone in database.desk_copy (RIDGEMARK_DESK_COPY), or off");
        else
            report.ok("desk's copy", what);
    }

}

}  // namespace

int runSelfCheck(char* program, const platform::MessagesChoice& messagesChoice, std::ostream& out)
{
    std::error_code ignored;
    // The error code form does not throw: if the current folder cannot be told, the path is empty
    // and SYS_INFO.INI is looked for by its bare name.
    const fs::path here = fs::current_path(ignored);
    out << "Ridgemark self-check in " << here.string() << " (nothing is changed)\n";
    Report report(out);

    // Judged first, as a job judges it before Qt starts; said last.
    const DisplayJudgement display = judgeTheDisplay(messagesChoice);
    const SettingsRead read = checkSettings(report);
    const std::optional<std::string> sysInfoValue = checkSysInfo(report, here, read.settings);

    // The main window as a job makes it, hidden, without a display of its own; Qt's notes
    // stay off the error stream, as in a job.
    platform::keepQtDiagnosticsOffTheErrorStream();
    // Has to stand after judgeTheDisplay and before the QApplication, which reads the variable
    // when it is made; set earlier, it could change what is judged about the display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps a reference to argc and uses argv as long as the application lives, so both are
    // locals that outlast it. The word --check is left out of them.
    int argc = 1;
    char* argv[] = {program, nullptr};
    QApplication application(argc, argv);
    // Made before the window and so destroyed after it: the window's messages go here while it
    // lives, and checkTheReader reads them later.
    CreationMessages creation;
    RecordedRun run;
    // Words that are no job: the window is made as for a batch run, without the workbench's
    // file dialogs.
    const AppEnvironment environment{read.settings, creation, run, {"--check"}, platform::programFolder()};
    // The creation does the work that the next steps look at: it settles the database's location,
    // looks for the client library and loads the reader's libraries.
    TMainFrm window(environment);

    const bool locationKnown = checkTheLocation(report, window, sysInfoValue, read.settings);
    checkTheClientLibrary(report, window, environment, here);
    const bool connected = checkTheConnection(report, window, read.settings, locationKnown);
    checkTheRightsAndTables(report, window, read.settings, connected);
    checkTheReader(report, window, creation);
    checkTheSystemFolder(report, read);
    try {
        // Made only to see whether the constructor accepts the name; a failure here gets a line
        // that tells which setting to change.
        platform::CodePage codePage(read.settings.codePage);
        report.ok("code page", read.settings.codePage);
    } catch (const std::exception& failure) {
        report.failed("code page", failure.what(), "name an 8-bit code page in system.code_page (RIDGEMARK_CODE_PAGE)");
    }
    checkTheDeskCopy(report, read, window, locationKnown);
    if (display.fails)
        report.failed("display", display.line, "use RIDGEMARK_MESSAGES=console or record:<file>, or leave it unset");
    else
        report.ok("display", display.line);
    // The program's exit status, which depends on failed steps alone: notes and steps that were
    // not checked leave it at 0.
    return report.end();
}

}  // namespace ridgemark::shell
