/*
 * Launches the real program against a Firebird database that the test has filled, and gathers what
 * the run left. The constructor writes SYS_INFO.INI and the register methods add rows; run or
 * start then launches the program, whose message log is read back as events. The test's own
 * connection is dropped before each launch and before storedRows reads. The log belongs to the
 * latest launch, while a JobRun keeps its own events.
 */
#include "OfficeSystem.h"

#include "SampleData.h"
#include "database/Connection.h"
#include "database/DriverLink.h"
#include "database/Query.h"

#include <QProcess>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include <unistd.h>

namespace ridgemark::testing {

namespace fs = std::filesystem;

namespace {

platform::Settings settingsFor(const std::string& location, const DatabaseAccount& account)
{
    platform::Settings settings;
    settings.databaseLocation = location;
    settings.userName = account.user;
    settings.password = account.password;
    return settings;
}

}  // namespace

// An empty file gives an empty string and one that cannot be opened gives nullopt, so tests can
// tell an empty answer from none.
std::optional<std::string> fileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

std::vector<std::string> textsOf(const std::vector<platform::RecordingMessages::Event>& events, MessageKind kind)
{
    std::vector<std::string> found;
    for (const auto& event : events)
        if (event.kind == kind)
            found.push_back(event.text);
    return found;
}

}  // namespace

std::vector<std::string> JobRun::texts(MessageKind kind) const { return textsOf(events, kind); }

// account_ is declared before database_, so it is copied before std::move gives the parameter
// away; swapping the declarations would copy a moved-from account.
OfficeSystem::OfficeSystem(TestFolder& folder, const std::string& location, DatabaseAccount account,
                           const std::string& characterSet)
    : folder_(folder), account_(account), database_(location, DigitalColumn::TextBlob, std::move(account), characterSet)
{
    nameDatabase(location);
}

// Only the INI file changes: storedRows still reads the location given to the constructor.
void OfficeSystem::nameDatabase(const std::string& location)
{
    folder_.write("SYS_INFO.INI", "BASE DE DADOS:" + location + "\r\n");
}

// Later steps win: defaults, settings file, the caller's variables, then unset. A name in both
// environment and unset is therefore left out of start.environment.
ProgramStart OfficeSystem::startOf(const std::string& readerScript, const std::vector<std::string>& words,
                                   const fs::path& program, const std::map<std::string, std::string>& environment,
                                   const std::vector<std::string>& unset) const
{
    ProgramStart start;
    start.program = program;
    start.words = words;
    start.workingFolder = folder_.path();
    start.environment = {
        {"RIDGEMARK_READER_SCRIPT", readerScript},
        {"RIDGEMARK_MESSAGES", "record:" + messageLog().string()},
        {"RIDGEMARK_USER_NAME", account_.user},
        {"RIDGEMARK_PASSWORD", account_.password},
    };
    if (!settingsFile_.empty()) {
        start.environment.erase("RIDGEMARK_USER_NAME");
        start.environment.erase("RIDGEMARK_PASSWORD");
        start.unset = {"RIDGEMARK_USER_NAME", "RIDGEMARK_PASSWORD"};
        start.environment["RIDGEMARK_CONFIG"] = settingsFile_.string();
    }
    for (const auto& [name, value] : environment)
        start.environment[name] = value;
    for (const auto& name : unset) {
        start.environment.erase(name);
        start.unset.push_back(name);
    }
    return start;
}

JobRun OfficeSystem::run(const std::string& readerScript, const std::vector<std::string>& words,
                         const fs::path& program, const std::map<std::string, std::string>& environment,
                         const std::vector<std::string>& unset)
{
    database_.disconnect();  // embedded, one process at a time opens the file
    std::error_code ignored;
    // Events of an earlier launch would otherwise be read as this one's. The error_code overload
    // keeps a failed removal from throwing.
    fs::remove(messageLog(), ignored);
    const ProgramRun ran = runProgram(startOf(readerScript, words, program, environment, unset));
    // The order is that of JobRun's fields; the last two are both strings, so swapping them would
    // still compile.
    return {ran.exitStatus, recordedEvents(), ran.standardError, ran.standardOutput};
}

std::unique_ptr<QProcess> OfficeSystem::start(const std::string& readerScript, const std::vector<std::string>& words,
                                              const std::map<std::string, std::string>& environment,
                                              const std::vector<std::string>& unset)
{
    database_.disconnect();
    std::error_code ignored;
    fs::remove(messageLog(), ignored);
    return startProgram(startOf(readerScript, words, {}, environment, unset));
}

std::vector<platform::RecordingMessages::Event> OfficeSystem::recordedEvents() const
{
    if (!fs::exists(messageLog()))
        return {};
    return platform::RecordingMessages::readLog(messageLog());
}

void OfficeSystem::addClients(const std::vector<SampleClient>& clients) { database_.addClients(clients); }

std::vector<SampleClient> OfficeSystem::numberedClients(int first, int last)
{
    std::vector<SampleClient> clients;
    for (int code = first; code <= last; ++code)
        clients.push_back({code, portugueseName(code)});
    return clients;
}

// k = 0 stores under client 1 and k = 39 under client 40; client 41 has no fingerprint. Tests rely
// on the resulting 41 rows and on 42 as alice's code.
void OfficeSystem::addUsualRegister()
{
    addClients(numberedClients(1, 300));
    std::vector<StoredTemplate> stored;
    const auto others = storedFingerprints("outro", 1, 40);
    for (int k = 0; k < 40; ++k)
        stored.push_back({k + 1, others[static_cast<std::size_t>(k)], {}});
    stored.push_back({42, storedFingerprint("alice"), {}});
    storeMany(stored);
}

void OfficeSystem::addLongRegister()
{
    constexpr int kFingers = 2000;
    addClients(numberedClients(1, kLongRegisterRows + 1));
    const auto others = storedFingerprints("outro", 1, kFingers);
    std::vector<StoredTemplate> stored;
    // The remainder reuses 2,000 fingerprints for 50,000 rows: rows 0, 2000 and so on up to 48000
    // take others[0], stored under clients 1, 2001 and so on up to 48001.
    for (int row = 0; row < kLongRegisterRows; ++row)
        stored.push_back({row + 1, others[static_cast<std::size_t>(row % kFingers)], {}});
    stored.push_back({kLongRegisterRows + 1, storedFingerprint("alice"), {}});
    storeMany(stored);
}

std::vector<std::string> OfficeSystem::recordedTexts(MessageKind kind) const
{
    return textsOf(recordedEvents(), kind);
}

// The program must already be in the Running state, as any other gives false at once. start has
// removed the earlier log, so a match is not left over from a previous run.
bool OfficeSystem::waitForTheScan(QProcess& program, std::chrono::seconds timeLimit) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    while (std::chrono::steady_clock::now() < deadline && program.state() == QProcess::Running) {
        if (fileBytes(messageLog()).value_or("").find("process\t") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The process id is fixed when the text is built: for process 4242 it ends in "<> 4242", so build
// it in the process to be exempted. Where MON$REMOTE_PID is NULL the server's id is used, which
// for an embedded engine is the process itself.
std::string OfficeSystem::sqlForAnotherProcess()
{
    return "(SELECT COALESCE(MON$REMOTE_PID, MON$SERVER_PID) FROM MON$ATTACHMENTS "
           "WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION) <> "
           + std::to_string(::getpid());
}

void OfficeSystem::store(int matricula, const std::string& digital) { database_.addTemplates({{matricula, digital, {}}}); }

void OfficeSystem::storeMany(const std::vector<StoredTemplate>& templates) { database_.addTemplates(templates); }

std::vector<StoredRow> OfficeSystem::storedRows()
{
    database_.disconnect();
    // The order of declaration matters: if something throws, the query is destroyed first, then
    // its connection, then the driver link.
    database::DriverLink driverLink;
    database::Connection connection("Reader", driverLink,
                                    database::ConnectionParams::fromSettings(settingsFor(database_.location(), account_)),
                                    "windows-1252");
    database::Query query("Rows", connection);
    query.setTextAsStoredBytes(true);
    connection.open();
    query.setSql("select BIOMETRICA_MATRICULA, DIGITAL, BIOMETRICA_IMAGEM from TB_BIOMETRICA3 "
                 "order by BIOMETRICA_MATRICULA");
    query.open();
    std::vector<StoredRow> rows;
    for (; !query.eof(); query.next()) {
        StoredRow row;
        row.matricula = std::stoi(query.fieldByName("BIOMETRICA_MATRICULA").asText());
        row.digital = std::string(query.fieldByName("DIGITAL").asAnsiText());
        const database::Field& imagem = query.fieldByName("BIOMETRICA_IMAGEM");
        // A NULL column leaves imagem without a value, which stays distinct from an image of zero
        // bytes.
        if (!imagem.isNull())
            row.imagem = std::string(imagem.asAnsiText());
        rows.push_back(std::move(row));
    }
    query.close();
    connection.close();
    return rows;
}

// The location comes from the argument; SYS_INFO.INI is not read here.
std::optional<std::string> OfficeSystem::openingErrorOf(const std::string& location) const
{
    database::DriverLink driverLink;
    database::Connection connection("Database1", driverLink,
                                    database::ConnectionParams::fromSettings(settingsFor(location, account_)),
                                    "windows-1252");
    return openingError(connection);
}

}  // namespace ridgemark::testing
