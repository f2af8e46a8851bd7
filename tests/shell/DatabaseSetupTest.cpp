// The main window's database set-up (SYS_INFO.INI, the alias registry, the client library)
// and the connection's event handlers, against real Firebird databases opened embedded.

#include "shell/Main.h"
#include "shell/RecordedRun.h"

#include "FakeVendorLog.h"
#include "SampleData.h"
#include "TestDatabase.h"
#include "TestFolder.h"
#include "database/ClientLibraryPlaces.h"
#include "database/ScanStatement.h"
#include "platform/RecordingMessages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace ridgemark;
using namespace ridgemark::testing;
using Kind = platform::RecordingMessages::Kind;
using database::DatabaseError;
namespace fs = std::filesystem;

namespace {

// Both the message() and the what() of a replaced error are compared with this text as a whole, so
// the accents and the closing full stop count too.
constexpr char kConflictText[] = "conflito de alterações simultâneas, tente novamente.";

// The tests change settings and the files in folder first and then call create(), because the
// window reads them while it is being built. Messages from successive windows collect in the one
// messages member until a test clears it.
class DatabaseSetup : public ::testing::Test {
protected:
    DatabaseSetup()
    {
        settings.userName = "SYSDBA";  // embedded access, as the test databases' owner
        settings.systemFolder = folder / "windows";
        settings.aliasRegistry = folder / "aliases.conf";
    }

    // A main window whose SYS_INFO.INI has this first line (after the 14-character label).
    std::unique_ptr<shell::TMainFrm> create(const std::string& databaseValue,
                                            fs::path programFolder = fakeVendorFolder("full"),
                                            std::vector<fs::path> libraryFolders = database::systemLibraryFolders())
    {
        // The file is 8-bit text in the code page, as the office system writes it.
        folder.write("SYS_INFO.INI",
                     platform::CodePage(settings.codePage).toAnsi("BASE DE DADOS:" + databaseValue + "\r\nsegunda linha .FDB\r\n"));
        // Settings, messages and run are the fixture's own, so a test can inspect them after
        // creation. The empty braces stand for the list of words: these windows are given no job.
        const shell::AppEnvironment environment{settings, messages, run, {}, std::move(programFolder),
                                                std::move(libraryFolders)};
        return std::make_unique<shell::TMainFrm>(environment);
    }

    // Builds a window for this one question and returns the location it settled on. The messages
    // are cleared first, so a count taken afterwards belongs to this creation alone. The second
    // line that create() writes ends in .FDB: a reader that ran on past the first line would take
    // an alias for a file specification.
    std::string configuredLocation(const std::string& databaseValue)
    {
        messages.clear();
        return create(databaseValue)->Database1.params().value("Database");
    }

    // Declared first because log builds its path from it. Members are destroyed in reverse order,
    // so the folder also outlives the log.
    TestFolder folder;
    FakeVendorLog log{folder / "calls.log"};
    platform::RecordingMessages messages;
    shell::RecordedRun run;
    platform::Settings settings;
};

// A main window configured for a test database, and a second desk's connection to it.
class MainWindowDatabase : public DatabaseSetup {
protected:
    // The file is filled before the window learns of it and before the second desk connects. The
    // window's own Database1 is left closed here, so each test that needs it opens it and can put
    // its handlers in place first.
    MainWindowDatabase()
    {
        // The later counts start from these three rows: 4 after one insert that lasted, 5 after
        // two, 3 when the insert was undone.
        database.fill(3);
        window = create(database.location());
        other->open();
    }

    // Counts through the second desk's connection, which does not see the window's uncommitted
    // rows. The same question asked inside the window's own transaction would count them too and
    // prove nothing about a commit.
    int committedTemplates()
    {
        database::Query count("CountQuery", *other);
        count.setSql("select count(*) as TOTAL from TB_BIOMETRICA3");
        count.open();
        return std::stoi(count.fieldByName("TOTAL").asText());
    }

    // Ends the main window's attachment from the other desk, as a server administrator would.
    void endWindowsAttachment()
    {
        // This borrows QueCon and overwrites its SQL, so a caller that needs a statement of its
        // own there must set it after this call. The window's connection has to be open, as the
        // number asked for is that of its current attachment.
        database::Query& query = window->QueCon;
        query.setSql("select current_connection as ID from rdb$database");
        query.open();
        const std::string id = query.fieldByName("ID").asText();
        query.close();
        database::Query kill("Kill", *other);
        // In Firebird, deleting a row of mon$attachments ends that attachment. The window is not
        // told: it finds out at its next command.
        kill.setSql("delete from mon$attachments where mon$attachment_id = " + id);
        kill.execute();
    }

    // True once no attachment of the engine in this process holds the database file (the
    // engine keeps an open database's file locked); false when it still does after a minute.
    static bool waitUntilTheEngineLetsGoOf(const fs::path& file)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            // The file is opened anew in each round, and a lock won by the probe goes with the
            // close below, so the probe never holds the file itself. A file that cannot be opened
            // counts as not free: with a wrong path the result is false after the full minute.
            const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // An flock lock belongs to the open file description, not to the process, so this
            // probe collides with the engine's lock although both live in one process. LOCK_NB
            // makes it fail at once instead of blocking beyond the time limit.
            const bool free = descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
            if (descriptor >= 0)
                ::close(descriptor);
            if (free)
                return true;
            // Tested after the probe, so the file is tried at least once however slow the machine
            // is.
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The order of these members matters: the connection is built from both the database's
    // parameters and the link. On destruction the window goes first, then the second connection,
    // its link and last the database.
    TestDatabase database{(folder / "SISTEMA.FDB").string(), DigitalColumn::TextBlob};
    database::DriverLink otherLink;
    std::unique_ptr<database::Connection> other = std::make_unique<database::Connection>(
        "Other", otherLink, database.connectionParams(), "windows-1252");
    // Empty until the constructor's body, because create() needs the location of the finished
    // database.
    std::unique_ptr<shell::TMainFrm> window;
};

}  // namespace

TEST_F(DatabaseSetup, TheDatabaseValueIsAFileSpecificationOrAnAlias)
{
    // The two sections hold the same two keys in opposite order. The later line gives the
    // location: DATABASE NAME for SISTEMA, SERVER NAME for FILIAL.
    folder.write("aliases.conf",
                 "[SISTEMA]\r\nSERVER NAME=srv:/alias/SISTEMA.FDB\r\nDATABASE NAME=/alias/ultimo.fdb\r\n"
                 "[FILIAL]\r\nDATABASE NAME=/alias/filial.fdb\r\nSERVER NAME=srv:/alias/FILIAL.FDB\r\n");
    // Blanks and tabs around the value go, those inside it stay, and the ç must survive the way
    // through the file's code page. The ending in capitals marks a file specification; a location
    // taken from the registry may end in lower case, as /alias/ultimo.fdb does. An unknown alias
    // gives an empty location without a message.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"  servidor:/dados/SISTEMA.FDB  ", "servidor:/dados/SISTEMA.FDB"},
        {"/dados/antigo.GDB", "/dados/antigo.GDB"},
        {"C:\\dados\\base.MDB", "C:\\dados\\base.MDB"},
        {"servidor:/dados com espaço/X.FDB\t", "servidor:/dados com espaço/X.FDB"},
        {"SISTEMA", "/alias/ultimo.fdb"},
        {"FILIAL", "srv:/alias/FILIAL.FDB"},
        {"/dados/sistema.fdb", ""},  // lower case: an alias name, and no such alias
        {"NENHUM", ""},
    };
    for (const auto& [value, location] : cases) {
        EXPECT_EQ(configuredLocation(value), location) << value;
        EXPECT_EQ(messages.count(Kind::Message), 0) << value;
    }
    std::filesystem::remove(folder / "aliases.conf");
    EXPECT_EQ(configuredLocation("SISTEMA"), "") << "no registry: no message, no location";
    EXPECT_EQ(messages.count(Kind::Message), 0);
}

TEST_F(DatabaseSetup, AnEmptyDatabaseValueIsReportedAndLeavesNoLocation)
{
    // Set so that falling back on it would show: an empty value must leave the location empty even
    // when the settings have one. A value of blanks and a tab counts as empty too.
    settings.databaseLocation = "/configurado/PADRAO.FDB";
    for (const std::string value : {"", "    \t "}) {
        EXPECT_EQ(configuredLocation(value), "");
        EXPECT_EQ(messages.texts(Kind::Message),
                  std::vector<std::string>{"Parametros incorretos para procurar dados da base de dados."});
    }
}

TEST_F(DatabaseSetup, ReadServerSettingsRefusesAnEmptyAliasOrKey)
{
    folder.write("aliases.conf", "[SISTEMA]\r\nSERVER NAME=srv:/a.fdb\r\nUSER NAME=SYSDBA\r\n");
    const auto window = create("/dados/X.FDB");
    messages.clear();
    EXPECT_EQ(window->ReadServerSettings("", "SERVER NAME"), "");
    EXPECT_EQ(window->ReadServerSettings("SISTEMA", ""), "");
    // Two equal texts, one for each refused call above. The call that follows shows that keys
    // other than the two location keys can be read as well.
    EXPECT_EQ(messages.texts(Kind::Message),
              std::vector<std::string>(2, "Parametros incorretos para procurar dados da base de dados."));
    EXPECT_EQ(window->ReadServerSettings("SISTEMA", "USER NAME"), "SYSDBA");
}

// The search runs through the current folder, which is the test folder itself, then the program
// folder, then the system folders in the order given. The files hold just an x: a library is
// chosen because it is there, and nothing is loaded at this stage.
TEST_F(DatabaseSetup, TheClientLibraryIsLookedForInTheCurrentProgramAndSystemFolders)
{
    const fs::path program = folder / "programa";
    const fs::path system = folder / "sistema";
    folder.write("programa/libfbclient.so.2", "x");
    folder.write("sistema/libfbclient.so", "x");

    EXPECT_EQ(create("/d/X.FDB", program, {system})->FDPhysIBDriverLink1.VendorLib, (program / "libfbclient.so.2").string());
    // Now both the current and the program folder have a library, and the current folder wins.
    folder.write("libfbclient.so.2", "x");
    EXPECT_EQ(create("/d/X.FDB", program, {system})->FDPhysIBDriverLink1.VendorLib,
              (folder.path() / "libfbclient.so.2").string());
    EXPECT_EQ(create("/d/X.FDB", folder / "nada", {system})->FDPhysIBDriverLink1.VendorLib,
              (folder.path() / "libfbclient.so.2").string());
    fs::remove(folder / "libfbclient.so.2");
    // The folders nada and vazio are not created, so missing folders are passed over. The one in
    // sistema has no .2 at its end, so the plain name is accepted too.
    EXPECT_EQ(create("/d/X.FDB", folder / "nada", {folder / "vazio", system})->FDPhysIBDriverLink1.VendorLib,
              (system / "libfbclient.so").string());
}

TEST_F(DatabaseSetup, WithoutAClientLibraryTheConfiguredOneIsUsed)
{
    settings.clientLibrary = "/opt/firebird/lib/libfbclient.so.2";
    messages.clear();
    const auto window = create("/d/X.FDB", folder / "nada", {folder / "vazio"});
    EXPECT_EQ(messages.texts(Kind::Message).front(), "Arquivo do Firebird fbclient.dll não encontrado.");
    // VendorLib holds just what the search found and stays empty here; it is libraryToLoad() that
    // turns to the configured path. Code that needs the library in use must ask the latter.
    EXPECT_EQ(window->FDPhysIBDriverLink1.VendorLib, "");
    EXPECT_EQ(window->FDPhysIBDriverLink1.libraryToLoad(), "/opt/firebird/lib/libfbclient.so.2");
    EXPECT_FALSE(window->Database1.connected()) << "the connection stays closed until a job opens it";
}

// The search accepts the file by its name, so creating the window succeeds and the failure comes
// at open(), as a DatabaseError that names the full path.
TEST_F(DatabaseSetup, AClientLibraryThatCannotBeLoadedIsAClearError)
{
    folder.write("libfbclient.so.2", "not a library");
    const auto window = create((folder / "X.FDB").string());
    try {
        window->Database1.open();
        // FAIL() returns from the test and throws nothing, so the catch below cannot swallow it.
        FAIL() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find((folder.path() / "libfbclient.so.2").string() + " cannot be loaded"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_FALSE(window->Database1.connected());
}

// Calls the handler directly, without opening a connection. The first and the last case share the
// words "lock conflict on no wait transaction", yet the one without codes keeps its text.
TEST_F(DatabaseSetup, OnlyConflictsToldByTheirStatusCodesAreReplaced)
{
    const auto window = create("/d/X.FDB");
    struct Case {
        std::string text;
        std::vector<long> codes;
        bool replaced;
    };
    // Firebird's status codes: isc_lock_conflict, isc_update_conflict, isc_deadlock,
    // isc_concurrent_transaction, isc_lock_timeout; isc_unique_key_violation,
    // isc_network_error.
    const std::vector<Case> cases{
        {"lock conflict on no wait transaction\nupdate conflicts with concurrent update", {335544345L, 335544451L},
         true},
        {"deadlock\nconcurrent transaction number is 42", {335544336L, 335544878L}, true},
        {"lock time-out on wait transaction\nAcquire lock for relation (TB_BIOMETRICA3) failed",
         {335544510L, 335544382L},
         true},
        // The database's messages in another language, or reworded: the codes decide.
        {"conflito de bloqueio numa transação sem espera", {335544345L}, true},
        {"violation of PRIMARY or UNIQUE KEY constraint (lock conflict)", {335544665L}, false},
        {"Unable to complete network request to host \"deadlock\"", {335544721L}, false},
        {"lock conflict on no wait transaction", {}, false},
    };
    for (const auto& [text, codes, replaced] : cases) {
        // Not const, because the handler rewrites the message in the error it is given.
        DatabaseError error(text, codes);
        window->Database1Error(window->Database1, &window->QueCon, error);
        EXPECT_EQ(error.message(), replaced ? kConflictText : text);
    }
}

TEST_F(MainWindowDatabase, ALockConflictReachesTheUserAsTheConflictTextAndLeavesNoTransaction)
{
    database::Transaction otherTransaction("OtherTransaction", *other);
    database::Query otherUpdate("OtherUpdate", *other);
    // Started explicitly so that the update stays uncommitted and keeps its hold on the row with
    // codigo 1, which the window then tries to change.
    otherTransaction.start();
    otherUpdate.setSql("update clientes set nome = 'Outro balcão' where codigo = 1");
    otherUpdate.execute();

    window->Database1.open();
    window->QueCon.setSql("update clientes set nome = :NOME where codigo = 1");
    window->QueCon.paramByName("NOME").setText("Este balcão");
    try {
        window->QueCon.execute();
        FAIL() << "no conflict";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(), kConflictText);
    }
    // The window started no transaction itself here; the one the failed command ran in must not be
    // left open either.
    EXPECT_FALSE(window->FDTransaction1.active());

    // In an explicit transaction, the work done before the conflict is rolled back with it.
    window->FDTransaction1.start();
    // Only another name for QueCon: the conflicting update below goes through the same query and
    // the same transaction as the insert.
    database::Query& insert = window->QueCon;
    insert.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (2, :ARQUIVO)");
    insert.paramByName("ARQUIVO").setText(sampleTemplate(2, 9));
    insert.execute();
    insert.setSql("update clientes set nome = 'Este balcão' where codigo = 1");
    EXPECT_THROW(insert.execute(), DatabaseError);
    EXPECT_FALSE(window->FDTransaction1.active());
    otherTransaction.commit();
    // Still the three rows of the fixture: had the insert outlived the conflict, there would be 4.
    EXPECT_EQ(committedTemplates(), 3);
}

TEST_F(MainWindowDatabase, OtherErrorsKeepTheirTextAndTheTransaction)
{
    window->Database1.open();
    window->FDTransaction1.start();
    // The misspelt keyword makes Firebird reject the statement. That is no conflict, so its own
    // text must come through and, unlike after a conflict, the transaction stays open for the
    // caller to end.
    window->QueCon.setSql("selec codigo from clientes");
    try {
        window->QueCon.open();
        FAIL() << "opened";
    } catch (const DatabaseError& error) {
        EXPECT_NE(std::string(error.what()).find("Token unknown"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(window->FDTransaction1.active());
    window->FDTransaction1.rollback();
}

TEST_F(MainWindowDatabase, ALostConnectionIsAttachedAnewAndTheCommandRunsAgain)
{
    int recoveries = 0;
    // Counts the call and passes it on to the window's own handler, which gets action by reference
    // and answers through it. A handler that merely counted would leave the recovery untested.
    window->Database1.OnRecover = [&](database::Connection& sender, const database::DatabaseObject* initiator,
                                      const DatabaseError& error, database::RecoverAction& action) {
        ++recoveries;
        EXPECT_EQ(initiator, &window->QueCon);
        EXPECT_TRUE(error.connectionLost());
        window->Database1Recover(sender, initiator, error, action);
    };
    window->Database1.open();
    endWindowsAttachment();
    // Set after the attachment was ended, since that helper leaves its own SQL in QueCon.
    window->QueCon.setSql(database::scanStatement(false));
    window->QueCon.open();
    EXPECT_EQ(recoveries, 1);
    EXPECT_EQ(window->QueCon.recordCount(), 3);
    EXPECT_EQ(window->QueCon.fieldByName("digital").asAnsiText(), sampleTemplate(1));
    window->QueCon.close();

    // An insert is run again too, once: it had not been committed when the connection went.
    endWindowsAttachment();
    window->QueCon.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (3, 'x')");
    window->QueCon.execute();
    EXPECT_EQ(recoveries, 2);
    // Three rows and the one insert: 3 would mean it was lost, 5 that it ran twice.
    EXPECT_EQ(committedTemplates(), 4);
}

TEST_F(MainWindowDatabase, RecoveryGivesUpAfterItsAttemptsWithTheLastError)
{
    int recoveries = 0;
    window->Database1.OnRecover = [&](database::Connection& sender, const database::DatabaseObject* initiator,
                                      const DatabaseError& error, database::RecoverAction& action) {
        ++recoveries;
        window->Database1Recover(sender, initiator, error, action);
    };
    window->Database1.open();
    endWindowsAttachment();
    // Three attachments hold the file: the window's, the second desk's and the test database's
    // own. The last two are closed here, or the wait below would run out.
    other->close();
    database.disconnect();
    database.keepOnDestruction();
    // The engine ends the window's attachment on a thread of its own, and keeps the database
    // open for it until then: renamed away before, the file would still be found under its
    // old name. The engine holds the file locked while it is open: that state is waited for.
    ASSERT_TRUE(waitUntilTheEngineLetsGoOf(folder / "SISTEMA.FDB"));
    fs::rename(folder / "SISTEMA.FDB", folder / "MOVIDO.FDB");  // the database is gone meanwhile
    window->QueCon.setSql(database::scanStatement(false));
    try {
        window->QueCon.open();
        FAIL() << "opened";
    } catch (const DatabaseError& error) {
        // The file name shows that the error comes from a failed attempt to attach again, not from
        // the first loss.
        EXPECT_NE(std::string(error.what()).find("SISTEMA.FDB"), std::string::npos) << error.what();
    }
    // One call for the loss itself and one after each failed attempt to attach, hence the one
    // added.
    EXPECT_EQ(recoveries, shell::kDatabaseReconnectAttempts + 1);
    EXPECT_FALSE(window->FDTransaction1.active());
}

TEST_F(MainWindowDatabase, ALostConnectionInsideAnExplicitTransactionIsReportedNotRetried)
{
    int recoveries = 0;
    // Only counts, as it must not be called at all: a new attachment could run one command again
    // but not bring back the earlier work of the lost transaction.
    window->Database1.OnRecover = [&](auto&, auto*, auto&, auto&) { ++recoveries; };
    window->Database1.open();
    window->FDTransaction1.start();
    window->QueCon.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (3, 'x')");
    window->QueCon.execute();
    endWindowsAttachment();
    EXPECT_THROW(window->QueCon.execute(), DatabaseError);
    EXPECT_EQ(recoveries, 0);
    window->Database1.close();
    EXPECT_EQ(committedTemplates(), 3) << "the uncommitted insert is not run again behind the user's back";
}

TEST_F(MainWindowDatabase, AfterEachCommitTheExtraCommitChangesNothing)
{
    int afterCommits = 0;
    // Forwards to the window's own handler, so the extra commit really happens inside the event.
    // If that commit raised the event again, the counts below would be too high.
    window->Database1.AfterCommit = [&](database::Connection& sender) {
        ++afterCommits;
        window->Database1AfterCommit(sender);
    };
    window->Database1.open();
    window->QueCon.setSql("insert into TB_BIOMETRICA3 (BIOMETRICA_MATRICULA, DIGITAL) values (2, 'y')");
    window->QueCon.execute();
    EXPECT_EQ(afterCommits, 1);
    window->FDTransaction1.start();
    // QueCon still has its SQL, so this is a second insert, now inside the explicit transaction.
    // It raises no event until the commit.
    window->QueCon.execute();
    window->Database1.commit();
    EXPECT_EQ(afterCommits, 2);
    EXPECT_FALSE(window->FDTransaction1.active());
    window->Database1.commit();  // nothing active: nothing happens
    EXPECT_EQ(afterCommits, 2);
    EXPECT_EQ(committedTemplates(), 5);
}
