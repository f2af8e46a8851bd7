// The batch jobs run in-process on a main window with recorded messages, the simulated
// reader and a real embedded database, so that a test can look at the progress window at
// the moments the job lets the window system catch up, and change the world in between.

#include "MainWindowHarness.h"
#include "OfficeSystem.h"
#include "SampleData.h"
#include "progress/Progress.h"

#include <gtest/gtest.h>

using namespace ridgemark;
using namespace ridgemark::testing;
using progress::fProgress;
namespace fs = std::filesystem;

namespace {

// What the progress window showed at one moment.
struct Seen {
    double position;
    QString counter;
    QString heading;
    bool visible;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out)
{
    *out << seen.position << " \"" << seen.counter.toStdString() << "\" \"" << seen.heading.toStdString() << "\""
         << (seen.visible ? " shown" : " hidden");
}

class ScanProgress : public ::testing::Test, protected MainWindowHarness {
protected:
    ScanProgress() { settings.userName = "SYSDBA"; }

    // Clients 1 to count, each with the fingerprint of another finger than the reader's.
    void registerOthers(int count)
    {
        std::vector<SampleClient> clients;
        std::vector<StoredTemplate> stored;
        const auto others = count > 0 ? storedFingerprints("outro", 1, count)
                                      : std::vector<std::string>{};
        for (int code = 1; code <= count; ++code) {
            clients.push_back({code, portugueseName(code)});
            stored.push_back({code, others[static_cast<std::size_t>(code - 1)], {}});
        }
        clients.push_back({900, "Cliente novo"});
        office.addClients(clients);
        if (!stored.empty())
            office.storeMany(stored);
    }

    // Runs the job with the reader's script; records what the progress window shows at every
    // message processing and at every message.
    void runJob(const std::string& script, std::vector<std::string> words)
    {
        office.database().disconnect();
        auto& window = createWithReader(script, std::move(words));
        messages.onEvent = [this](const platform::RecordingMessages::Event& event) {
            auto& seen = event.kind == platform::RecordingMessages::Kind::ProcessMessages ? atProcessing : atMessage;
            if (fProgress)
                seen.push_back({fProgress->pb1->Position(), fProgress->cyLabel1->Caption(),
                                fProgress->myLabel3D1->Caption(), fProgress->isVisible()});
            if (onProcessing && event.kind == platform::RecordingMessages::Kind::ProcessMessages)
                onProcessing();
        };
        window.processa_parametros();
        EXPECT_EQ(fProgress, nullptr) << "the progress window outlived its scan";
        EXPECT_FALSE(window.Database1.connected());
    }

    OfficeSystem office{folder, (folder / "SISTEMA.FDB").string()};
    std::vector<Seen> atProcessing;
    std::vector<Seen> atMessage;
    std::function<void()> onProcessing;
};

const QString kSearchHeading = QStringLiteral("Progresso da Pesquisa");
const QString kEnrolmentHeading = QStringLiteral("Verificando Digital nos cadastros");

}  // namespace

struct CatchingUp {
    int storedRows;
    std::vector<double> positions;  // of the gauge, at each time the window catches up
};

void PrintTo(const CatchingUp& rows, std::ostream* out) { *out << rows.storedRows << " rows"; }

class ScanProgressOfRows : public ScanProgress, public ::testing::WithParamInterface<CatchingUp> {};

TEST_P(ScanProgressOfRows, TheWindowCatchesUpAfterShowingAndAfterEvery30thRowWithoutAMatchOnly)
{
    const auto& [rows, positions] = GetParam();
    registerOthers(rows);
    runJob("bob", {"PROCURA", "_", "resultado.txt"});
    const QString total = "/" + QString::number(rows);
    std::vector<Seen> expected;
    for (const double position : positions)
        expected.push_back({position, QString::number(position) + total, kSearchHeading, true});
    EXPECT_EQ(atProcessing, expected);
    // "Digital não encontrada." comes while the window still shows the whole scan.
    EXPECT_EQ(atMessage, std::vector<Seen>({{static_cast<double>(rows), QString::number(rows) + total, kSearchHeading,
                                             true}}));
    EXPECT_EQ(messages.texts(platform::RecordingMessages::Kind::Message),
              std::vector<std::string>{"Digital não encontrada."});
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanProgressOfRows,
                         ::testing::Values(CatchingUp{0, {0}}, CatchingUp{29, {0}}, CatchingUp{30, {0, 30}},
                                           CatchingUp{95, {0, 30, 60, 90}}));

TEST_F(ScanProgress, WithNoStoredFingerprintsTheCounterShowsZeroOfZeroAndEnrolmentStoresAtOnce)
{
    registerOthers(0);
    runJob("bob", {"INSERE", "900", "1", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(atProcessing, std::vector<Seen>({{0, "0/0", kEnrolmentHeading, true}}));
    EXPECT_EQ(messages.texts(platform::RecordingMessages::Kind::Message),
              std::vector<std::string>{"Digital cadastrada com sucesso"});
    EXPECT_TRUE(atMessage.empty()) << "the window was still there after the insert";
    ASSERT_EQ(office.storedCount(), 1u);
    EXPECT_EQ(office.storedRows().front().matricula, 900);
}

TEST_F(ScanProgress, TheDuplicateMessageComesWhileTheWindowShowsWhereTheScanStopped)
{
    registerOthers(40);
    office.store(35, storedFingerprint("alice"));  // beside outro35, in either order
    runJob("alice", {"INSERE", "900", "1", "_", "resultado.txt", "dedo.jpg"});
    ASSERT_EQ(atMessage.size(), 1u);
    EXPECT_EQ(atMessage.front().heading, kEnrolmentHeading);
    EXPECT_TRUE(atMessage.front().visible);
    // Rows 1 to 34 did not match, row 35 of client 35 may be either of its two.
    EXPECT_GE(atMessage.front().position, 34);
    EXPECT_LE(atMessage.front().position, 35);
    EXPECT_EQ(messages.texts(platform::RecordingMessages::Kind::Message),
              std::vector<std::string>{"Digital já encontrada no cadastro de código 000035. Procedimento abortado."});
    EXPECT_EQ(office.storedCount(), 41u);
}

TEST_F(ScanProgress, AJpegThatVanishesBeforeTheInsertLeavesTheRowWithoutItsImage)
{
    registerOthers(10);
    onProcessing = [this] { fs::remove(folder / "dedo.jpg"); };
    runJob("bob", {"INSERE", "900", "1", "_", "resultado.txt", "dedo.jpg"});
    EXPECT_EQ(messages.texts(platform::RecordingMessages::Kind::Message),
              std::vector<std::string>{"Digital cadastrada com sucesso"});
    const auto rows = office.storedRows();
    ASSERT_EQ(rows.size(), 11u);
    EXPECT_EQ(rows.back().matricula, 900);
    EXPECT_FALSE(rows.back().digital.empty());
    EXPECT_EQ(rows.back().imagem, std::nullopt);
}
