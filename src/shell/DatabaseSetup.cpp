// The main window's database set-up: where the office system's database is, which Firebird
// client library reaches it, and how the connection's events are handled.

#include "shell/Main.h"

#include "shell/JobRun.h"
#include "shell/SysInfoFile.h"

#include "database/AliasRegistry.h"
#include "database/ClientLibraryPlaces.h"
#include "database/DatabaseError.h"
#include "database/DatabaseLocation.h"
#include "database/ServerSettings.h"
#include "platform/Conversions.h"
#include "platform/Errors.h"
#include "platform/FileContents.h"
#include "platform/FileTrust.h"

#include <QGuiApplication>
#include <filesystem>

namespace ridgemark::shell {

namespace fs = std::filesystem;

namespace {

// The value names a database file rather than an alias (upper case only, as written).
bool namesDatabaseFile(const std::string& value)
{
    for (const char* extension : {".GDB", ".MDB", ".FDB"})
        if (value.find(extension) != std::string::npos)
            return true;
    return false;
}

}  // namespace

void TMainFrm::ConfigureDatabase()
{
    std::error_code ignored;
    const fs::path startFolder = fs::current_path(ignored);
    try {
        sysInfoValue_ = readDatabaseValue(kSysInfoFileName, codePage_);
    } catch (const platform::InOutError& error) {
        throw platform::Explained<platform::InOutError>(error.what(), std::string(kSysInfoFileName)
                                                                          + " was looked for in " + startFolder.string()
                                                                          + ", the folder the program was started in");
    }
    LocateClientLibrary();
    if (namesDatabaseFile(sysInfoValue_))
        Database1.params().setDatabase(sysInfoValue_);
    else
        Database1.params().setDatabase(ReadServerSettings(sysInfoValue_, "SERVER NAME"));
    env_.run.claim(database::databaseFileOf(Database1.params().value("Database")), FilePurpose::DatabaseFile);
}

namespace {

// Firebird's "your user name and password are not defined": the server refused the login.
constexpr long kLoginRefused = 335544472;
// "Failed to establish a connection": nothing listens at the server's port (or a firewall refused).
constexpr long kConnectionRefused = 335544722;
// "no permission for ... access to ...": the user lacks a right on a table.
constexpr long kNoPermission = 335544352;

}  // namespace

std::string TMainFrm::whereTheDatabaseWasLookedFor(const std::exception* error) const
{
    std::error_code ignored;
    const fs::path sysInfo = fs::current_path(ignored) / kSysInfoFileName;
    const std::string job(env_.words.jobName());
    std::string said = (job.empty() ? std::string("the database could not be opened") : job + " could not open the "
                        "database") + ": the database value \"" + sysInfoValue_ + "\" of " + sysInfo.string();
    if (platform::leadingBytes(sysInfo, 3) == "\xEF\xBB\xBF")
        said += " (whose first line begins with a UTF-8 byte-order mark, 3 of the 14 characters of its label)";
    const std::string& location = Database1.params().value("Database");
    if (!namesDatabaseFile(sysInfoValue_)) {
        const fs::path& aliases = env_.settings.aliasRegistry;
        said += " holds no .GDB, .MDB or .FDB in capitals, so it was taken as the name of an alias: ";
        std::error_code error;
        if (aliases.empty())
            said += "there is no alias file";
        else if (!fs::exists(aliases, error))
            said += "there is no alias file " + aliases.string();
        else if (location.empty())
            said += "the alias file " + aliases.string() + " gives no location for it";
        else
            said += "the alias file " + aliases.string() + " gives the location \"" + location + "\"";
    }
    if (!location.empty()) {
        if (database::isWindowsDrivePath(location)) {
            said += "; that is a Windows path (drive " + location.substr(0, 2) + "), which cannot be a file on this "
                    "desk (Firebird takes \"" + location.substr(0, 1) + "\" for the name of a server): the desk's "
                    "line names the database as this desk reaches it, a file here (BASE DE DADOS:/dados/SISTEMA.FDB) "
                    "or a file of the office's server (BASE DE DADOS:servidor:/dados/SISTEMA.FDB, or "
                    "servidor:" + location + " when that server is a Windows one)";
        } else if (const auto server = database::serverOf(location)) {
            said += "; taken as a database on the server \"" + server->host + "\", port "
                    + (server->port.empty() ? std::string("3050 (the default)") : server->port);
            const std::string path = database::databaseFileOf(location).string();
            if (database::isWindowsDrivePath(path))
                said += "; the path \"" + path + "\" is in Windows form, which only a Windows server holds";
        } else {
            said += "; taken as a file on this desk, opened embedded";
        }
    }
    said += "; the user is " + env_.settings.userName;
    const auto* refused = dynamic_cast<const database::DatabaseError*>(error);
    if (refused && refused->hasCode(kLoginRefused) && env_.settings.password.empty())
        said += "; the server refused that user, and no password was sent: none is set that may be used "
                "(database.password in a settings file that only its owner may read, or RIDGEMARK_PASSWORD); the "
                "server's administrator lists the users with SHOW USERS in isql";
    else if (refused && refused->hasCode(kLoginRefused))
        said += "; the server refused that user with the password given: check the password (database.password in "
                "the settings file, or RIDGEMARK_PASSWORD) and that the user " + env_.settings.userName
                + " exists on the server (its administrator lists the users with SHOW USERS in isql)";
    if (refused && refused->hasCode(kConnectionRefused)) {
        const auto server = database::serverOf(location);
        const std::string port = server && !server->port.empty() ? server->port : std::string("3050");
        said += "; nothing took the connection there: check on the server that Firebird runs (service firebird3.0 "
                "status) and listens on port " + port + " for the desks (ss -ltn 'sport = " + port + "'; Debian's "
                "server listens to itself alone until RemoteBindAddress in firebird.conf is commented out), and that "
                "no firewall between this desk and it closes that port";
    }
    return said;
}

std::string TMainFrm::explanationOf(const std::exception& error) const
{
    if (const std::string* own = platform::explanationOf(error))
        return *own;
    const auto* refused = dynamic_cast<const database::DatabaseError*>(&error);
    if (!refused || !refused->hasCode(kNoPermission))
        return {};
    const std::string& user = env_.settings.userName;
    return std::string(env_.words.jobName()) + " was refused by the database " + Database1.params().value("Database")
           + ": its user " + user + " lacks the rights a desk needs, which the database's owner grants (GRANT SELECT "
           "ON clientes TO USER " + user + "; GRANT SELECT, INSERT ON TB_BIOMETRICA3 TO USER " + user + "; COMMIT)";
}

std::string TMainFrm::ReadServerSettings(const std::string& alias, const std::string& key)
{
    if (key.empty() || alias.empty()) {
        messages_.showMessage("Parametros incorretos para procurar dados da base de dados.");
        return {};
    }
    std::string found;
    try {
        const database::AliasRegistry registry(env_.settings.aliasRegistry, codePage_);
        found = database::scanServerSetting(registry.aliasParameters(alias), key);
    } catch (const database::AliasRegistryTooLarge& error) {
        // Not a mistake the database's error would explain later.
        messages_.showMessage(error.what());
    } catch (const database::AliasRegistryNotAFile& error) {
        messages_.showMessage(error.what());
    } catch (const std::exception&) {
        // A missing registry or alias leaves the location empty; opening the connection
        // reports it later.
    }
    return found;
}

void TMainFrm::LocateClientLibrary()
{
    FDPhysIBDriverLink1.VendorLib.clear();
    std::error_code ignored;
    const fs::path currentFolder = fs::current_path(ignored);
#ifdef _WIN32
    const auto places = database::windowsClientLibraryPlaces(currentFolder.string(), env_.programFolder.string(),
                                                             systemFolders_.GetWindowsFolder().string());
#else
    const auto places = database::linuxClientLibraryPlaces(currentFolder, env_.programFolder, env_.libraryFolders);
#endif
    const platform::TrustedUsers trusted = platform::TrustedUsers::rootAndCurrentUser();
    const std::string found = database::firstExistingPlace(places, [&](const std::string& file) {
        std::error_code error;
        if (!fs::is_regular_file(file, error))
            return false;
        // Whoever can write the folder the office starts the program from could have put a
        // client library there: one is taken only while nobody but this user and root can
        // have changed it or its folders.
        return fs::path(file).parent_path() != currentFolder || !platform::findUntrustedWriter(file, trusted);
    });
    if (found.empty())
        messages_.showMessage("Arquivo do Firebird fbclient.dll não encontrado.");
    else
        FDPhysIBDriverLink1.VendorLib = found;
    env_.run.claim(found, FilePurpose::ClientLibrary);
}

void TMainFrm::connectDatabaseEvents()
{
    Database1.OnError = [this](database::Connection& sender, const database::DatabaseObject* initiator,
                               database::DatabaseError& error) { Database1Error(sender, initiator, error); };
    Database1.OnRecover = [this](database::Connection& sender, const database::DatabaseObject* initiator,
                                 const database::DatabaseError& error, database::RecoverAction& action) {
        Database1Recover(sender, initiator, error, action);
    };
    Database1.AfterCommit = [this](database::Connection& sender) { Database1AfterCommit(sender); };
    Database1.OnBusy = [](bool busy) {
        if (busy)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::restoreOverrideCursor();
    };
}

void TMainFrm::Database1Error(database::Connection& sender, const database::DatabaseObject*,
                              database::DatabaseError& error)
{
    // Told by the database's status codes, whatever language its messages are in. A
    // transaction that waits for another writer ends its wait with a time-out: the same
    // conflict, only later.
    if (!error.concurrentChange())
        return;
    error.setMessage("conflito de alterações simultâneas, tente novamente.");
    try {
        sender.rollback();
    } catch (const database::DatabaseError&) {
        // The transaction ends either way; the conflict is what the user needs to hear of.
    }
}

void TMainFrm::Database1Recover(database::Connection& sender, const database::DatabaseObject*,
                                const database::DatabaseError&, database::RecoverAction& action)
{
    action = sender.recoveryAttempt() <= kDatabaseReconnectAttempts ? database::RecoverAction::Retry
                                                                    : database::RecoverAction::Fail;
}

void TMainFrm::Database1AfterCommit(database::Connection& sender)
{
    // With nothing active the extra commit does nothing; the connection never runs this
    // handler from inside itself.
    try {
        sender.commit();
    } catch (const database::DatabaseError&) {
    }
}

}  // namespace ridgemark::shell
