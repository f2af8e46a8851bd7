// The desk's copy of the templates it read through the server, end to end: after each change
// of the register (or of the copy itself), a search with the copy answers exactly as the same
// search without it, on the same register, and a stale copy would have answered otherwise.

#include "OfficeSystem.h"
#include "TestServer.h"
#include "Unwritable.h"
#include "database/Query.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace ridgemark;
using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// What the office system gets from one search.
struct Answer {
    int exitStatus = -1;
    std::optional<std::string> result;
    std::vector<std::string> messages;

    bool operator==(const Answer&) const = default;
};

void PrintTo(const Answer& answer, std::ostream* out)
{
    *out << "status " << answer.exitStatus << ", result " << (answer.result ? *answer.result : "none");
    for (const auto& message : answer.messages)
        *out << ", \"" << message << "\"";
}

const Answer kNotFound{0, std::nullopt, {"Digital não encontrada."}};
Answer found(int code) { return {0, std::to_string(code) + "\r\n", {}}; }

// The usual register through the test server; the helpers are public for the cases' table.
class DeskCopyThroughTheServer : public ::testing::Test {
public:
    DeskCopyThroughTheServer()
    {
        office.addUsualRegister();
        // Clients 7 and 42 are the ones the filter "ZZ" admits.
        office.database().execute("update clientes set nome = 'ZZ ' || nome where codigo in (7, 42)");
        office.database().disconnect();
    }

    fs::path desk(const std::string& name) const { return folder.path() / ("desk-" + name); }

    // PROCURA of the finger under the filter, keeping the desk's copy in the desk's folder, or
    // none ("").
    Answer search(const std::string& finger, const std::string& filter, const std::string& deskName)
    {
        office.database().disconnect();
        const fs::path result = folder.path() / "resultado.txt";
        const JobRun run = office.run(finger, {"PROCURA", filter, "resultado.txt"}, {},
                                      {{"RIDGEMARK_DESK_COPY", deskName.empty() ? "off" : desk(deskName).string()}});
        Answer answer{run.exitStatus, fileBytes(result), run.texts(MessageKind::Message)};
        if (run.exitStatus != 0)
            answer.messages.push_back(run.standardError);
        return answer;
    }

    // The search with the desk's copy, and the same without; both must give the expected answer.
    void expectSameAnswer(const std::string& finger, const std::string& filter, const std::string& deskName,
                          const Answer& expected)
    {
        const Answer withCopy = search(finger, filter, deskName);
        const Answer without = search(finger, filter, "");
        EXPECT_EQ(without, expected) << "without the copy, " << finger << " under \"" << filter << "\"";
        EXPECT_EQ(withCopy, without) << "with desk " << deskName << "'s copy, " << finger << " under \"" << filter
                                     << "\"";
    }

    // The one file of the desk's copy.
    fs::path copyFile(const std::string& deskName) const
    {
        std::vector<fs::path> files;
        if (fs::is_directory(desk(deskName)))
            for (const auto& entry : fs::directory_iterator(desk(deskName)))
                files.push_back(entry.path());
        return files.size() == 1 ? files.front() : fs::path();
    }

    void replaceTemplate(int code, const std::string& finger)
    {
        office.database().execute("update TB_BIOMETRICA3 set digital = '" + storedFingerprint(finger)
                                  + "' where biometrica_matricula = " + std::to_string(code));
        office.database().disconnect();
    }

    void store(int code, const std::string& finger)
    {
        office.store(code, storedFingerprint(finger));
        office.database().disconnect();
    }

    void remove(int code)
    {
        office.database().execute("delete from TB_BIOMETRICA3 where biometrica_matricula = " + std::to_string(code));
        office.database().disconnect();
    }

    // The value (column RM_VALUE) of the first row a statement selects, as text, through an
    // attachment of its own.
    std::string valueOf(const std::string& statement)
    {
        office.database().disconnect();
        database::DriverLink driverLink;
        database::Connection connection("Probe", driverLink, office.database().connectionParams(), "windows-1252");
        database::Query query("Probe", connection);
        connection.open();
        query.setSql(statement);
        query.open();
        std::string value = query.eof() ? std::string() : std::string(query.fieldByName("RM_VALUE").asText());
        query.close();
        connection.close();
        return value;
    }

    // The server's number for its next transaction.
    std::int64_t nextTransaction() { return std::stoll(valueOf("select mon$next_transaction as rm_value from mon$database")); }
    // The office goes on working until the server's transactions have passed that number.
    void workPast(std::int64_t transaction)
    {
        while (nextTransaction() <= transaction)
            office.database().execute("update clientes set nome = nome where codigo = 1");
        office.database().disconnect();
    }
    // Where the stored row of a client lies and which transaction stored it, as one text.
    std::string placeOf(int code)
    {
        return valueOf("select cast(rdb$db_key as varchar(16) character set octets) || '/' || "
                       "cast(rdb$record_version as varchar(20)) as rm_value from TB_BIOMETRICA3 where biometrica_matricula = "
                       + std::to_string(code));
    }

    fs::path databaseFile() const { return server.dataFolder() / fs::path(location.substr(location.find(':') + 1)).filename(); }

    // An enrolment of the finger under the code at a desk (its copy, or none), as the office
    // system reads it: the result file's line, or the duplicate message, or the success message.
    Answer enrol(const std::string& finger, int code, const std::string& deskName)
    {
        office.database().disconnect();
        const JobRun run = office.run(finger, {"INSERE", std::to_string(code), "1", "_", "resultado.txt", "dedo.jpg"},
                                      {},
                                      {{"RIDGEMARK_DESK_COPY", deskName.empty() ? "off" : desk(deskName).string()}});
        Answer answer{run.exitStatus, fileBytes(folder.path() / "resultado.txt"), run.texts(MessageKind::Message)};
        if (run.exitStatus != 0)
            answer.messages.push_back(run.standardError);
        return answer;
    }

    // Every byte that the desk keeps in its copy's folder, files of any name.
    std::string everythingKeptBy(const std::string& deskName) const
    {
        std::string bytes;
        if (fs::is_directory(desk(deskName)))
            for (const auto& entry : fs::recursive_directory_iterator(desk(deskName)))
                if (entry.is_regular_file())
                    bytes += fileBytes(entry.path()).value_or("");
        return bytes;
    }

    // gbak through the server, as an office's administrator runs it.
    void gbak(const std::vector<std::string>& words)
    {
        QStringList arguments{"-user", QString::fromStdString(server.user), "-password",
                              QString::fromStdString(server.password)};
        for (const auto& word : words)
            arguments << QString::fromStdString(word);
        QProcess process;
        process.start("gbak", arguments);
        ASSERT_TRUE(process.waitForFinished(120000));
        ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString()
                                         << process.readAllStandardOutput().toStdString();
    }

    TestServer server = TestServer::required();
    TestFolder folder;
    std::string location = server.location(server.dataFolder() / TestServer::uniqueDatabaseName("copia"));
    OfficeSystem office{folder, location, {server.user, server.password}};
};

// Each case: what the desk searched before (which filled its copy), what changed since, and
// the search after it with its right answer.
struct ChangeCase {
    std::string name;
    std::string primeFinger;
    std::string primeFilter;
    std::function<void(DeskCopyThroughTheServer&)> change;
    std::string finger;
    std::string filter;
    Answer expected;
};

void PrintTo(const ChangeCase& change, std::ostream* out) { *out << change.name; }

class DeskCopyAfterAChange : public DeskCopyThroughTheServer, public ::testing::WithParamInterface<ChangeCase> {};

}  // namespace

TEST_P(DeskCopyAfterAChange, AnswersAsWithoutTheCopy)
{
    const ChangeCase& change = GetParam();
    search(change.primeFinger, change.primeFilter, "a");
    ASSERT_FALSE(copyFile("a").empty()) << "the first search kept no copy";
    change.change(*this);
    expectSameAnswer(change.finger, change.filter, "a", change.expected);
    // The copy the last search left serves the next one just as well.
    expectSameAnswer(change.finger, change.filter, "a", change.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DeskCopyAfterAChange,
    ::testing::Values(
        ChangeCase{"RowsAddedBeforeTheMatch", "alice", "_", [](DeskCopyThroughTheServer& t) { t.store(7, "alice"); }, "alice", "_",
                   found(7)},
        ChangeCase{"ATemplateChangedInPlace", "alice", "_", [](DeskCopyThroughTheServer& t) { t.replaceTemplate(42, "bob"); },
                   "alice", "_", kNotFound},
        ChangeCase{"ATemplateChangedInPlaceToTheOneSearched", "bob", "_",
                   [](DeskCopyThroughTheServer& t) { t.replaceTemplate(3, "bob"); }, "bob", "_", found(3)},
        ChangeCase{"RowsDeleted", "alice", "_", [](DeskCopyThroughTheServer& t) { t.remove(42); }, "alice", "_", kNotFound},
        ChangeCase{"ARowDeletedAndAnotherStoredForTheSameClient", "alice", "_",
                   [](DeskCopyThroughTheServer& t) {
                       t.remove(42);
                       t.store(42, "bob");
                   },
                   "alice", "_", kNotFound},
        ChangeCase{"ARowDeletedAndTheFingerStoredUnderAnotherClient", "alice", "_",
                   [](DeskCopyThroughTheServer& t) {
                       t.remove(5);
                       t.remove(42);
                       t.store(5, "alice");
                   },
                   "alice", "_", found(5)},
        // The first search stopped at client 3: the copy holds the clients before it alone.
        ChangeCase{"NothingAfterAFirstSearchThatStoppedEarly", "outro3", "_", [](DeskCopyThroughTheServer&) {},
                   "alice", "_", found(42)},
        ChangeCase{"RowsAddedAfterAFirstSearchThatStoppedEarly", "outro3", "_",
                   [](DeskCopyThroughTheServer& t) { t.store(2, "alice"); }, "alice", "_", found(2)},
        ChangeCase{"AFilterThatAdmitsMoreClientsThanLastTime", "alice", "ZZ",
                   [](DeskCopyThroughTheServer& t) { t.store(3, "alice"); }, "alice", "_", found(3)},
        ChangeCase{"AFilterThatAdmitsFewerClientsThanLastTime", "alice", "_",
                   [](DeskCopyThroughTheServer& t) { t.store(3, "alice"); }, "alice", "ZZ", found(42)}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(DeskCopyThroughTheServer, TheDatabaseReplacedByARestoreOfItsBackupIsNotTakenForTheSame)
{
    const fs::path backup = folder.path() / "copia.fbk";
    gbak({"-b", location, backup.string()});
    replaceTemplate(42, "bob");
    search("bob", "_", "a");
    ASSERT_FALSE(copyFile("a").empty());
    gbak({"-rep", backup.string(), location});
    // The restored register holds alice under 42 again, and bob nowhere.
    expectSameAnswer("bob", "_", "a", kNotFound);
    expectSameAnswer("alice", "_", "a", found(42));
}

TEST_F(DeskCopyThroughTheServer, AnotherDatabaseAtTheSamePathIsNotTakenForTheSame)
{
    search("alice", "_", "a");
    ASSERT_FALSE(copyFile("a").empty());
    // Made the same way, so that its rows have the same keys and versions as the first's, but
    // with bob where alice was.
    office.database().drop();
    TestDatabase other(location, DigitalColumn::TextBlob, {server.user, server.password});
    other.addClients(OfficeSystem::numberedClients(1, 300));
    std::vector<StoredTemplate> stored;
    const auto others = storedFingerprints("outro", 1, 40);
    for (int k = 0; k < 40; ++k)
        stored.push_back({k + 1, others[static_cast<std::size_t>(k)], {}});
    stored.push_back({42, storedFingerprint("bob"), {}});
    other.addTemplates(stored);
    other.execute("update clientes set nome = 'ZZ ' || nome where codigo in (7, 42)");
    other.disconnect();
    expectSameAnswer("alice", "_", "a", kNotFound);
    expectSameAnswer("bob", "_", "a", found(42));
}

TEST_F(DeskCopyThroughTheServer, ACopyThatIsDamagedTruncatedOrAnotherUsersIsDroppedAndMadeAnew)
{
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    const auto flipByteAt = [](double where) {
        return [where](const fs::path& file) {
            std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
            const auto at = static_cast<std::streamoff>(static_cast<double>(fs::file_size(file)) * where);
            bytes.seekg(at);
            char byte = 0;
            bytes.read(&byte, 1);
            bytes.seekp(at);
            byte = static_cast<char>(byte ^ 0x01);
            bytes.write(&byte, 1);
        };
    };
    // A copy whose alice no longer matches alice: a scan that took it would find nobody.
    const auto spoilAlice = [](const fs::path& file) {
        std::string bytes = fileBytes(file).value_or("");
        const std::string alice = storedFingerprint("alice");
        const auto at = bytes.find(alice);
        ASSERT_NE(at, std::string::npos);
        const std::string bob = storedFingerprint("bob");
        bytes.replace(at, std::min(alice.size(), bob.size()), bob.substr(0, std::min(alice.size(), bob.size())));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    std::vector<Damage> damages = {
        {"alice's template spoilt", spoilAlice},
        {"a byte of a template changed", flipByteAt(0.6)},
        {"a byte of the header changed", flipByteAt(0.001)},
        {"cut in half", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
        {"cut short by one byte", [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) - 1); }},
        {"a byte added", [](const fs::path& file) { std::ofstream(file, std::ios::app | std::ios::binary) << 'x'; }},
        {"emptied", [](const fs::path& file) { fs::resize_file(file, 0); }},
        {"readable by others", [](const fs::path& file) { ::chmod(file.c_str(), 0644); }},
        {"a link to another file",
         [](const fs::path& file) {
             const fs::path elsewhere = file.parent_path().parent_path() / "elsewhere.copy";
             fs::rename(file, elsewhere);
             fs::create_symlink(elsewhere, file);
         }},
    };
    if (::geteuid() == 0) {
        constexpr uid_t kNobody = 65534;
        damages.push_back({"another user's file", [](const fs::path& file) {
                               ASSERT_EQ(::chown(file.c_str(), kNobody, kNobody), 0);
                           }});
    }
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        search("alice", "_", "a");
        const fs::path file = copyFile("a");
        ASSERT_FALSE(file.empty());
        damage.apply(file);
        expectSameAnswer("alice", "_", "a", found(42));
        expectSameAnswer("bob", "_", "a", kNotFound);
        // Made anew, whole, and of this user's alone.
        const fs::path remade = copyFile("a");
        ASSERT_FALSE(remade.empty());
        struct stat status {};
        ASSERT_EQ(::lstat(remade.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_uid, ::geteuid());
        const std::string kept = everythingKeptBy("a");
        for (const StoredRow& row : office.storedRows())
            EXPECT_NE(kept.find(row.digital), std::string::npos) << "client " << row.matricula << "'s template";
    }
}

TEST_F(DeskCopyThroughTheServer, ACopyOfAnotherDatabaseUserIsNotUsed)
{
    // The server's SYSDBA searches from the same desk folder; its copy is put where the test
    // user's would be.
    std::map<std::string, std::string> sysdba;
    std::ifstream passwordFile(server.stateFolder / "SYSDBA.password");
    for (std::string line; std::getline(passwordFile, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            sysdba[line.substr(0, equals)] = line.substr(equals + 1);
    ASSERT_EQ(sysdba["ISC_USER"], "SYSDBA");

    search("alice", "_", "a");
    const fs::path mine = copyFile("a");
    ASSERT_FALSE(mine.empty());
    fs::rename(mine, folder.path() / "mine.copy");
    const JobRun asSysdba =
        office.run("alice", {"PROCURA", "_", "resultado.txt"}, {},
                   {{"RIDGEMARK_DESK_COPY", desk("a").string()}, {"RIDGEMARK_USER_NAME", "SYSDBA"},
                    {"RIDGEMARK_PASSWORD", sysdba["ISC_PASSWORD"]}});
    ASSERT_EQ(asSysdba.exitStatus, 0) << asSysdba.standardError;
    const fs::path theirs = copyFile("a");
    ASSERT_FALSE(theirs.empty());
    EXPECT_NE(theirs.filename(), mine.filename()) << "one file per database and user";
    fs::rename(theirs, mine);

    replaceTemplate(42, "bob");
    expectSameAnswer("alice", "_", "a", kNotFound);
    expectSameAnswer("bob", "_", "a", found(42));
}

TEST_F(DeskCopyThroughTheServer, TwoDesksEachKeepTheirOwnCopy)
{
    search("alice", "_", "a");
    store(7, "alice");
    search("alice", "_", "b");
    ASSERT_FALSE(copyFile("a").empty());
    ASSERT_FALSE(copyFile("b").empty());
    replaceTemplate(7, "bob");
    remove(42);
    store(11, "alice");
    for (const char* deskName : {"a", "b"}) {
        SCOPED_TRACE(deskName);
        expectSameAnswer("alice", "_", deskName, found(11));
        expectSameAnswer("bob", "_", deskName, found(7));
    }
}

TEST_F(DeskCopyThroughTheServer, EmbeddedAccessAndTheSettingOffKeepNothing)
{
    search("alice", "_", "");
    EXPECT_FALSE(fs::exists(desk("off")));
    TestFolder embeddedFolder;
    OfficeSystem embedded{embeddedFolder, (embeddedFolder.path() / "SISTEMA.FDB").string()};
    embedded.addUsualRegister();
    embedded.database().disconnect();
    const JobRun run = embedded.run("alice", {"PROCURA", "_", "resultado.txt"}, {},
                                    {{"RIDGEMARK_DESK_COPY", desk("embedded").string()}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(fileBytes(embeddedFolder.path() / "resultado.txt"), "42\r\n");
    EXPECT_FALSE(fs::exists(desk("embedded")));
}

namespace {

// Services of the test server, run as an office's administrator runs them (gfix, fbsvcmgr).
void administer(const TestServer& server, const std::string& tool, std::vector<std::string> words)
{
    // fbsvcmgr takes the service manager first, and its options without a leading dash.
    const bool services = tool == "fbsvcmgr";
    QStringList arguments;
    if (services)
        arguments << QString::fromStdString(words.front());
    arguments << (services ? "user" : "-user") << QString::fromStdString(server.user)
              << (services ? "password" : "-password") << QString::fromStdString(server.password);
    for (std::size_t index = services ? 1 : 0; index < words.size(); ++index)
        arguments << QString::fromStdString(services && words[index].starts_with('-') ? words[index].substr(1)
                                                                                     : words[index]);
    QProcess process;
    process.start(QString::fromStdString(tool), arguments);
    ASSERT_TRUE(process.waitForFinished(120000));
    ASSERT_EQ(process.exitCode(), 0) << tool << ": " << process.readAllStandardError().toStdString()
                                     << process.readAllStandardOutput().toStdString();
}

}  // namespace

// The history that row keys, versions and the database's creation time cannot tell apart: the
// register's file is put back from an older copy of itself, and the office stores another
// finger in the very place and transaction where the finger the desk read had been.
class DeskCopyAfterAPutBack : public DeskCopyThroughTheServer, public ::testing::WithParamInterface<std::string> {
protected:
    // The older register, taken aside as the method does it.
    void takeAside()
    {
        office.database().disconnect();
        if (GetParam() == "file copy") {
            fs::copy_file(databaseFile(), folder.path() / "aside.fdb");
        } else {
            // Through the server's service manager, which reads and writes the files itself.
            administer(server, "fbsvcmgr", {serviceManager(), "-action_nbak", "-dbname", databaseFile().string(),
                                            "-nbk_file", backupFile().string(), "-nbk_level", "0"});
        }
    }
    // The older register back in its place (no attachment meanwhile).
    void putBack()
    {
        office.database().disconnect();
        if (GetParam() == "file copy") {
            // Written over the file itself, which keeps the server's ownership of it.
            fs::copy_file(folder.path() / "aside.fdb", databaseFile(), fs::copy_options::overwrite_existing);
        } else {
            fs::remove(databaseFile());
            administer(server, "fbsvcmgr", {serviceManager(), "-action_nrest", "-dbname", databaseFile().string(),
                                            "-nbk_file", backupFile().string()});
        }
    }
    std::string serviceManager() const { return "127.0.0.1/" + std::to_string(server.port) + ":service_mgr"; }
    fs::path backupFile() const { return server.dataFolder() / (databaseFile().stem().string() + ".nbk"); }
};

TEST_P(DeskCopyAfterAPutBack, AnswersAsWithoutTheCopyOnceTheOfficeWorksOnPastWhatTheCopyRead)
{
    takeAside();
    const std::int64_t carolsTransaction = nextTransaction();
    store(201, "carol");
    const std::string carolsPlace = placeOf(201);
    ASSERT_EQ(search("carol", "_", "a"), found(201));
    ASSERT_FALSE(copyFile("a").empty());
    const std::int64_t readUpTo = nextTransaction();

    putBack();
    // The office's work since the older register was taken, up to where carol was stored.
    while (nextTransaction() < carolsTransaction) {
    }
    store(201, "dave");
    // The precondition of the case: dave's row lies where carol's lay, stored by the same
    // transaction, in a database of the same creation time.
    ASSERT_EQ(placeOf(201), carolsPlace);
    workPast(readUpTo);

    expectSameAnswer("carol", "_", "a", kNotFound);
    expectSameAnswer("dave", "_", "a", found(201));
    // Nor is carol's finger refused as stored under 201.
    const Answer enrolled = enrol("carol", 250, "a");
    EXPECT_EQ(enrolled, (Answer{0, std::nullopt, {"Digital cadastrada com sucesso"}}));
}

INSTANTIATE_TEST_SUITE_P(Methods, DeskCopyAfterAPutBack, ::testing::Values("file copy", "nbackup"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param == "file copy" ? std::string("FileCopy") : std::string("Nbackup");
                         });

TEST_F(DeskCopyThroughTheServer, ARowStoredInADeletedRowsPlaceAfterASweepIsNotTakenForIt)
{
    search("alice", "_", "a");
    const std::string alicesPlace = placeOf(42);
    remove(42);
    administer(server, "gfix", {"-sweep", location});
    store(42, "bob");
    // The precondition of the case: bob's row took the place alice's row left.
    const std::string bobsPlace = placeOf(42);
    ASSERT_EQ(bobsPlace.substr(0, bobsPlace.find('/')), alicesPlace.substr(0, alicesPlace.find('/')));
    expectSameAnswer("alice", "_", "a", kNotFound);
    expectSameAnswer("bob", "_", "a", found(42));
}

// What the office erases leaves the desk with the desk's next scan, however that scan ends.
struct ErasureCase {
    std::string name;
    std::function<Answer(DeskCopyThroughTheServer&)> nextScan;
    Answer expected;
};

void PrintTo(const ErasureCase& erasure, std::ostream* out) { *out << erasure.name; }

class DeskCopyAfterAnErasure : public DeskCopyThroughTheServer, public ::testing::WithParamInterface<ErasureCase> {};

TEST_P(DeskCopyAfterAnErasure, TheErasedTemplateIsNoLongerOnTheDesk)
{
    const ErasureCase& erasure = GetParam();
    search("alice", "_", "a");
    const std::string alice = storedFingerprint("alice");
    ASSERT_NE(everythingKeptBy("a").find(alice), std::string::npos) << "the first search kept no copy of alice";
    remove(42);
    EXPECT_EQ(erasure.nextScan(*this), erasure.expected);
    EXPECT_EQ(everythingKeptBy("a").find(alice), std::string::npos) << "alice's template is still on the desk";
}

INSTANTIATE_TEST_SUITE_P(
    Scans, DeskCopyAfterAnErasure,
    ::testing::Values(
        ErasureCase{"ASearchThatFindsNobody", [](DeskCopyThroughTheServer& t) { return t.search("bob", "_", "a"); },
                    kNotFound},
        ErasureCase{"ASearchThatFindsAClientBeforeTheErasedRow",
                    [](DeskCopyThroughTheServer& t) { return t.search("outro3", "_", "a"); }, found(3)},
        ErasureCase{"ASearchWhoseFilterDoesNotAdmitTheErasedRowsClient",
                    [](DeskCopyThroughTheServer& t) { return t.search("bob", "ZZ", "a"); }, kNotFound},
        ErasureCase{"AnEnrolmentRefusedAsADuplicate",
                    [](DeskCopyThroughTheServer& t) { return t.enrol("outro3", 250, "a"); },
                    Answer{0, std::nullopt, {"Digital já encontrada no cadastro de código 000003. Procedimento abortado."}}},
        ErasureCase{"AnEnrolmentStored", [](DeskCopyThroughTheServer& t) { return t.enrol("bob", 250, "a"); },
                    Answer{0, std::nullopt, {"Digital cadastrada com sucesso"}}}),
    [](const ::testing::TestParamInfo<ErasureCase>& info) { return info.param.name; });

// A folder named for the copy that is there already and is not the desk user's alone is left
// as it is, and keeps no copy.
TEST_F(DeskCopyThroughTheServer, AFolderThatOthersShareIsLeftAsItIsAndKeepsNoCopy)
{
    struct Shared {
        std::string name;
        mode_t mode;
        bool othersOwnIt;
    };
    std::vector<Shared> folders = {{"a drop folder open to everyone", 01777, false},
                                   {"a folder others may read", 0755, false}};
    if (::geteuid() == 0)
        folders.push_back({"another user's folder", 0700, true});
    for (const Shared& shared : folders) {
        SCOPED_TRACE(shared.name);
        const fs::path place = folder.path() / ("shared-" + std::to_string(&shared - folders.data()));
        fs::create_directory(place);
        ASSERT_EQ(::chmod(place.c_str(), shared.mode), 0);
        if (shared.othersOwnIt) {
            constexpr uid_t kNobody = 65534;
            ASSERT_EQ(::chown(place.c_str(), kNobody, kNobody), 0);
        }
        office.database().disconnect();
        const JobRun run = office.run("alice", {"PROCURA", "_", "resultado.txt"}, {},
                                      {{"RIDGEMARK_DESK_COPY", place.string()}});
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(fileBytes(folder.path() / "resultado.txt"), "42\r\n");
        struct stat status {};
        ASSERT_EQ(::lstat(place.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, shared.mode);
        EXPECT_TRUE(fs::is_empty(place)) << "a copy was kept there";
        const std::string said = "keeps no copy of the templates in \"" + place.string() + "\"";
        const auto first = run.standardError.find(said);
        EXPECT_NE(first, std::string::npos) << run.standardError;
        EXPECT_EQ(run.standardError.find(said, first + 1), std::string::npos) << "said more than once:\n"
                                                                             << run.standardError;
    }
}

TEST_F(DeskCopyThroughTheServer, ADeskThatCannotKeepItsCopySaysWhyOnceAndAnswersAllTheSame)
{
    fs::create_directory(desk("a"));
    ASSERT_EQ(::chmod(desk("a").c_str(), 0700), 0);
    const Unwritable readOnly(desk("a"));
    if (!readOnly.held())
        GTEST_SKIP() << "no folder can be made unwritable here";
    office.database().disconnect();
    const JobRun run = office.run("alice", {"PROCURA", "_", "resultado.txt"}, {},
                                  {{"RIDGEMARK_DESK_COPY", desk("a").string()}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(fileBytes(folder.path() / "resultado.txt"), "42\r\n");
    EXPECT_TRUE(fs::is_empty(desk("a")));
    const std::string said = "the desk could not keep its copy of the templates";
    const auto first = run.standardError.find(said);
    EXPECT_NE(first, std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find(said, first + 1), std::string::npos) << run.standardError;
}
