#pragma once

// The office system's side of the batch jobs, for end-to-end tests: a working folder with
// SYS_INFO.INI naming a real Firebird database, calls of the real program with the
// simulated reader's script, and what each call left behind (exit status, messages,
// result file, temporary bitmap, JPEG, rows).

#include "ProgramRun.h"
#include "ReaderTemplates.h"
#include "TestDatabase.h"
#include "TestFolder.h"
#include "platform/RecordingMessages.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ridgemark::platform {

inline void PrintTo(const RecordingMessages::Event& event, std::ostream* out)
{
    static const char* const kinds[] = {"message", "question", "error", "process", "filedialog"};
    *out << kinds[static_cast<int>(event.kind)] << " \"" << event.text << "\"";
}

}  // namespace ridgemark::platform

namespace ridgemark::testing {

// A file's bytes exactly as stored; nothing when it cannot be read.
std::optional<std::string> fileBytes(const std::filesystem::path& file);

using MessageKind = platform::RecordingMessages::Kind;

// What an earlier run left in the result file, and the calls most tests make: client 250's
// first finger enrolled, and a search over everyone, both answering in resultado.txt.
inline constexpr char kOldResult[] = "resultado anterior\r\n";
inline const std::vector<std::string> kInsere = {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"};
inline const std::vector<std::string> kProcura = {"PROCURA", "_", "resultado.txt"};

// One call of the program: its exit status, every message, error report and "process
// pending messages" it recorded, and its error stream.
struct JobRun {
    int exitStatus = -1;
    std::vector<platform::RecordingMessages::Event> events;
    std::string standardError;
    std::string standardOutput;

    std::vector<std::string> texts(MessageKind kind) const;
    // Neither a message nor an error report: only the progress window's message processing.
    bool showedNothing() const { return texts(MessageKind::Message).empty() && texts(MessageKind::Error).empty(); }
};

struct StoredRow {
    int matricula = 0;
    std::string digital;                 // 8-bit text as stored
    std::optional<std::string> imagem;   // bytes; nothing when NULL
};

class OfficeSystem {
public:
    // The database at location (a file for embedded access, or a server location).
    OfficeSystem(TestFolder& folder, const std::string& location, DatabaseAccount account = {},
                 const std::string& characterSet = "WIN1252");

    // Starts the program in the working folder with these words while the reader follows
    // the script; waits for it to end. Nothing of the test holds the database meanwhile.
    // environment adds to or replaces the variables of the start; unset takes variables out.
    JobRun run(const std::string& readerScript, const std::vector<std::string>& words,
               const std::filesystem::path& program = {}, const std::map<std::string, std::string>& environment = {},
               const std::vector<std::string>& unset = {});
    // The same start, returned while the program runs (for a test that ends it half-way).
    std::unique_ptr<QProcess> start(const std::string& readerScript, const std::vector<std::string>& words,
                                    const std::map<std::string, std::string>& environment = {},
                                    const std::vector<std::string>& unset = {});
    // The file the program records its messages in (empty until a run).
    std::filesystem::path messageLog() const { return folder_ / "mensagens.log"; }
    std::vector<platform::RecordingMessages::Event> recordedEvents() const;
    // The texts of the recorded events of one kind.
    std::vector<std::string> recordedTexts(MessageKind kind) const;
    // Waits until the program has recorded its first message processing: the progress
    // window is up and the scan under way. False when it ended or took too long first.
    bool waitForTheScan(QProcess& program, std::chrono::seconds timeLimit = std::chrono::seconds(30)) const;

    // SYS_INFO.INI names this location instead (for a database that is not there).
    void nameDatabase(const std::string& location);
    // Later runs take their settings from this file (RIDGEMARK_CONFIG) instead of being given
    // the user name and password in the environment.
    void readSettingsFrom(const std::filesystem::path& settingsFile) { settingsFile_ = settingsFile; }

    // The register: clients, and stored fingerprints as 8-bit text.
    void addClients(const std::vector<SampleClient>& clients);
    // Clients first to last with Portuguese names.
    static std::vector<SampleClient> numberedClients(int first, int last);
    // The register most tests start from: clients 1 to 300, the fingerprints of forty other
    // fingers under clients 1 to 40, and alice's under client 42.
    void addUsualRegister();
    // A register long enough that a scan takes a while: 2,000 fingers, each stored under 25
    // clients (clients 1 to 50,000), and alice's last of all, under client 50,001. A PROCURA
    // of alice that finished would write her code; an INSERE of bob that finished would
    // store a row.
    void addLongRegister();
    static constexpr int kLongRegisterRows = 50000;
    void store(int matricula, const std::string& digital);
    void storeMany(const std::vector<StoredTemplate>& templates);
    // Every stored row, in client-code order.
    std::vector<StoredRow> storedRows();
    std::size_t storedCount() { return storedRows().size(); }

    // Where a batch enrolment leaves the finger as a bitmap.
    std::filesystem::path temporaryBitmap() const { return folder_ / "windows" / "temp" / "teste2.bmp"; }
    // The text that opening the database named in SYS_INFO.INI fails with, as the
    // program's connection reports it; nothing when it opens.
    std::optional<std::string> openingErrorOf(const std::string& location) const;

    // An SQL condition, for triggers: the statement runs for another process than this test's
    // own (the program's), whether embedded or through a server.
    static std::string sqlForAnotherProcess();

    TestDatabase& database() { return database_; }
    const DatabaseAccount& account() const { return account_; }

private:
    ProgramStart startOf(const std::string& readerScript, const std::vector<std::string>& words,
                         const std::filesystem::path& program, const std::map<std::string, std::string>& environment,
                         const std::vector<std::string>& unset) const;

    TestFolder& folder_;
    DatabaseAccount account_;
    std::filesystem::path settingsFile_;
    TestDatabase database_;
};

}  // namespace ridgemark::testing
