// The batch jobs against a server that stops answering at the worst moment (paused with
// SIGSTOP), an insert the database refuses while another desk waits to store, and a picture
// replaced while an enrolment scans. A loopback server of these tests' own, so that pausing
// it never holds up other tests; one test at a time.

#include "OfficeSystem.h"
#include "PausedProcess.h"
#include "TestServer.h"
#include "VirtualDisplay.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <random>
#include <thread>

using namespace ridgemark;
using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

class StalledServer : public ::testing::Test {
protected:
    fs::path reportFile() const { return folder / "desfecho.txt"; }
    std::optional<std::string> report() const { return fileBytes(reportFile()); }
    std::optional<std::string> resultFile() const { return fileBytes(folder / "resultado.txt"); }

    // Clients 1 to count + 1: alice's finger under client 1, the first row of every scan, and
    // after it `count` rows of 500 fingers stored nowhere else.
    void registerAliceFirstAndManyOthers(int count)
    {
        office.addClients(OfficeSystem::numberedClients(1, count + 1));
        const auto others = storedFingerprints("outro", 1, 500);
        std::vector<StoredTemplate> stored{{1, storedFingerprint("alice"), {}}};
        for (int row = 0; row < count; ++row)
            stored.push_back({row + 2, others[static_cast<std::size_t>(row % 500)], {}});
        office.storeMany(stored);
    }

    std::unique_ptr<QProcess> start(const std::string& script, const std::vector<std::string>& words,
                                    std::map<std::string, std::string> environment = {})
    {
        environment.emplace("RIDGEMARK_OUTCOME", reportFile().string());
        return office.start(script, words, environment);
    }

    TestServer server = TestServer::required();
    TestFolder folder;
    OfficeSystem office{folder, server.location(server.dataFolder() / TestServer::uniqueDatabaseName("parado")),
                        {server.user, server.password}};
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

}  // namespace

TEST_F(StalledServer, AFoundClientIsWrittenAtOnceAndStandsWhileTheServerHoldsTheRest)
{
    registerAliceFirstAndManyOthers(20000);
    auto program = start("alice", {"PROCURA", "_", "resultado.txt"});
    // The scan is open and its progress window up; the server stops answering before the
    // rows after the first ones it sent have come.
    ASSERT_TRUE(office.waitForTheScan(*program, std::chrono::seconds(60))) << program->readAllStandardError().toStdString();
    PausedProcess caught(static_cast<pid_t>(program->processId()));
    PausedProcess stalled(server.pid());
    caught.resume();

    // Alice's row came with the first ones: the answer is known, and written at once.
    const bool written = waitFor([&] { return resultFile().has_value(); }, std::chrono::seconds(10));
    // A signal while the run waits for the server changes nothing of it.
    ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
    const bool ended = program->waitForFinished(10000);
    stalled.resume();
    ASSERT_TRUE(ended || program->waitForFinished(60000));
    EXPECT_TRUE(written) << "the result waited for the server";
    EXPECT_TRUE(ended) << "the run waited for the server";
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    EXPECT_EQ(resultFile(), "1\r\n");
    EXPECT_EQ(report(), "found 1\n");
}

TEST_F(StalledServer, ASignalWhileTheServerNeverFinishesTheCommitEndsTheRunAsMaybeStored)
{
    office.addUsualRegister();
    // Committing the program's row takes the server a long while; paused meanwhile, it never
    // finishes.
    office.database().execute(std::string("CREATE TRIGGER T_COMMIT_LENTO ON TRANSACTION COMMIT AS "
                                          "DECLARE FIM TIMESTAMP; BEGIN IF (")
                              + OfficeSystem::sqlForAnotherProcess()
                              + ") THEN BEGIN FIM = DATEADD(15 SECOND TO CAST('NOW' AS TIMESTAMP)); "
                                "WHILE (CAST('NOW' AS TIMESTAMP) < FIM) DO FIM = FIM; END END");
    auto program = start("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"});
    ASSERT_TRUE(office.waitForTheScan(*program, std::chrono::seconds(60))) << program->readAllStandardError().toStdString();
    // 41 rows are scanned in a moment; the commit has begun well before this.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(program->state(), QProcess::Running);
    PausedProcess stalled(server.pid());

    const auto signalled = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
    const bool ended = program->waitForFinished(10000);
    const auto waited = std::chrono::steady_clock::now() - signalled;
    stalled.resume();
    ASSERT_TRUE(ended || program->waitForFinished(60000));
    EXPECT_TRUE(ended) << "the signal waited for the server";
    EXPECT_GE(waited, std::chrono::seconds(4)) << "the commit was not given its few seconds";
    EXPECT_EQ(program->exitCode(), 1) << program->readAllStandardError().toStdString();
    EXPECT_EQ(report(), "maybe-stored\n");
    EXPECT_EQ(office.recordedTexts(MessageKind::Error),
              std::vector<std::string>{"interrupted while the database was committing the row: it may or may not "
                                       "be stored"});
}

TEST_F(StalledServer, ARefusedInsertLetsOtherDesksStoreWhileItsErrorIsOnTheScreen)
{
    VirtualDisplay display;
    if (!display.started())
        GTEST_SKIP() << "no X server (Xvfb) here";
    office.addUsualRegister();
    office.database().execute("CREATE EXCEPTION E_RECUSA 'the office refuses fingerprints of client 250'");
    office.database().execute("CREATE TRIGGER T_RECUSA FOR TB_BIOMETRICA3 BEFORE INSERT AS BEGIN "
                              "IF (NEW.BIOMETRICA_MATRICULA = 250) THEN EXCEPTION E_RECUSA; END");
    // Desk A's insert is refused; its error waits on the screen for a person.
    auto deskA = start("bob", {"INSERE", "250", "1", "_", "resultado.txt", "dedo.jpg"},
                       {{"RIDGEMARK_MESSAGES", "dialog"}, {"DISPLAY", display.name()}});
    const bool shown = display.waitForWindow("Ridgemark", 60000);
    display.saveScreenshot(pictureFolder() / "refused-insert-error.png");

    // Meanwhile desk B stores another finger; it waits for a reservation of the table only
    // a few seconds.
    fs::create_directory(folder / "balcao2");
    folder.write("balcao2/SYS_INFO.INI", "BASE DE DADOS:" + office.database().location() + "\r\n");
    const ProgramRun deskB = runProgram({.words = {"INSERE", "251", "1", "_", "resultado.txt", "dedo.jpg"},
                                         .workingFolder = folder / "balcao2",
                                         .environment = {{"RIDGEMARK_READER_SCRIPT", "carol"},
                                                         {"RIDGEMARK_USER_NAME", server.user},
                                                         {"RIDGEMARK_PASSWORD", server.password},
                                                         {"RIDGEMARK_LOCK_TIMEOUT", "5"}}});
    ::kill(static_cast<pid_t>(deskA->processId()), SIGTERM);
    deskA->waitForFinished(30000);

    ASSERT_TRUE(shown) << "desk A showed no error";
    EXPECT_EQ(deskB.exitStatus, 0) << deskB.standardError;
    EXPECT_EQ(deskB.standardError, "Ridgemark: Digital cadastrada com sucesso\n");
    const auto rows = office.storedRows();
    EXPECT_EQ(rows.back().matricula, 251);
    EXPECT_EQ(rows.size(), 42u);
}

TEST_F(StalledServer, TheStoredPictureIsTheOneTheRunEncodedWhateverTakesItsFilesPlace)
{
    registerAliceFirstAndManyOthers(20000);
    auto program = start("bob", {"INSERE", "20001", "1", "_", "resultado.txt", "dedo.jpg"});
    ASSERT_TRUE(office.waitForTheScan(*program, std::chrono::seconds(60))) << program->readAllStandardError().toStdString();
    std::string encoded;
    {
        // While the enrolment scans, another program puts another picture in the JPEG's place.
        PausedProcess caught(static_cast<pid_t>(program->processId()));
        encoded = folder.read("dedo.jpg");
        folder.write("dedo.jpg", "outra imagem");
    }
    ASSERT_TRUE(program->waitForFinished(60000));
    EXPECT_EQ(program->exitCode(), 0) << program->readAllStandardError().toStdString();
    EXPECT_EQ(report(), "stored\n");
    // Client 20001's new row is the one with a picture.
    const auto rows = office.storedRows();
    const auto stored = std::find_if(rows.begin(), rows.end(),
                                     [](const StoredRow& row) { return row.matricula == 20001 && row.imagem; });
    ASSERT_NE(stored, rows.end());
    EXPECT_TRUE(stored->imagem == encoded) << "the row holds another picture than the run's";
}
