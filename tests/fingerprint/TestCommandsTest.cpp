// The six test commands on the real window with the simulated reader.

#include "MainWindowHarness.h"
#include "fingerprint/ReferenceTemplate.h"
#include "shell/ImageBox.h"
#include "shell/JpegEncoder.h"

#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::binaryFolder;
using Kind = platform::RecordingMessages::Kind;
namespace fs = std::filesystem;

namespace {

// Text templates of named fingers, as the reader tool prints them.
std::vector<std::string> readerTemplates(const std::string& prefix, int first, int last)
{
    // Runs the reader tool as a separate process with the words templates, prefix, first, last,
    // and takes one template from each line it prints.
    QProcess tool;
    tool.start(QString::fromStdString((binaryFolder() / "ridgemark-reader-tool").string()),
               {"templates", QString::fromStdString(prefix), QString::number(first), QString::number(last)});
    // A failed wait is recorded but does not leave the function, so a caller that needs a certain
    // number of templates checks the size itself.
    EXPECT_TRUE(tool.waitForFinished(60000));
    std::vector<std::string> templates;
    // Splitting at the line feed leaves an empty piece after the last one, which must not count as
    // a template.
    for (const QByteArray& line : tool.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            templates.push_back(line.toStdString());
    return templates;
}

// The harness is a protected base, so test bodies use its messages, folder, engineCount and
// createWithReader directly.
class TestCommands : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {
protected:
};

}  // namespace

// The reader is scripted to fail on opening, so a single "Compativel" and no other message shows
// that this command gets its answer without a capture.
TEST_F(TestCommands, TheReferenceComparedWithItselfMatchesWithoutTheReader)
{
    auto& window = createWithReader("open-fail");
    window.Button6->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Compativel"});
    EXPECT_EQ(window.Label5->text(), "Digitais 0");
    EXPECT_EQ(std::string(fingerprint::kReferenceTemplate).size(), 656u);
}

// Each click takes the next word of the reader script: the first finger matches the built-in
// reference and the second, bob, does not.
TEST_F(TestCommands, ALiveFingerIsComparedWithTheReference)
{
    auto& window = createWithReader("ref2068 bob");
    window.Button5->click();
    window.Button5->click();
    EXPECT_EQ(messages.texts(Kind::Message), (std::vector<std::string>{"Compativel", "Não Compativel"}));
}

// The script is empty because this button inserts the reference template and needs no finger. The
// second click shows two messages, first the one naming the refused ID and then the general
// failure.
TEST_F(TestCommands, InsertingTheReferenceTwiceUnderOneUserIdIsRefusedTheSecondTime)
{
    auto& window = createWithReader("");
    window.EdtUserID->setText("5");
    window.Button1->click();
    window.Button1->click();
    EXPECT_EQ(messages.texts(Kind::Message),
              (std::vector<std::string>{"Dedo inserido com sucesso", "Falha para inserir a Digital (5) em memória",
                                        "Falha ao inserir dedo"}));
    // The ID stays at 5 even after the insertion that worked; unlike enrolling, this command does
    // not advance it.
    EXPECT_EQ(window.EdtUserID->text(), "5");
    EXPECT_EQ(window.LVUsers->rowCount(), 0);
    EXPECT_EQ(engineCount(), 1u);
    EXPECT_EQ(window.Label5->text(), "Digitais 0");  // half of one, rounded down
}

// The general failure message follows the request for an ID, just as it follows a refused
// insertion.
TEST_F(TestCommands, AnEmptyUserIdIsAskedFor)
{
    auto& window = createWithReader("");
    window.EdtUserID->setText("");
    window.Button1->click();
    EXPECT_EQ(messages.texts(Kind::Message),
              (std::vector<std::string>{"Informe um ID do usuário", "Falha ao inserir dedo"}));
}

// The engine ends with 2 + 1 + 2 = 5 samples, and 5 / 2 is shown as 2. The ID goes from 1 to 2
// with alice, stays at 2 for the reference, and reaches 3 with bob.
TEST_F(TestCommands, EnrollingWritesTheBitmapAddsWithoutListingAndCountsHalfTheSamples)
{
    auto& window = createWithReader("alice bob timeout");
    window.Button4->click();
    window.Button1->click();  // a fifth sample, after the two fingers below
    window.Button4->click();
    EXPECT_EQ(window.EdtUserID->text(), "3");
    EXPECT_EQ(window.LVUsers->rowCount(), 0);
    EXPECT_EQ(engineCount(), 5u);
    EXPECT_EQ(window.Label5->text(), "Digitais 2");
    QImageReader bitmap(QString::fromStdString((folder / "windows" / "temp" / "teste2.bmp").string()));
    EXPECT_EQ(bitmap.size(), QSize(248, 292));
    // Cleared so that the next check sees only what the timed-out capture shows.
    messages.clear();
    window.Button4->click();
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Digital não cadastrada, tente novamente!"});
    EXPECT_EQ(window.EdtUserID->text(), "3");
}

// Registration takes the first alice, the first search takes the second and finds ID 1, and the
// second search takes bob, whom nobody registered.
TEST_F(TestCommands, SearchingWritesTheJpegAndNamesTheUserButLeavesTheCandidateList)
{
    auto& window = createWithReader("alice alice bob");
    window.BtnRegistor->click();
    window.Button3->click();
    window.Button3->click();
    EXPECT_EQ(messages.texts(Kind::Message), (std::vector<std::string>{"Dedo encontrado no ID 1", "Dedo não encontrado"}));
    EXPECT_EQ(window.LVCandidate->rowCount(), 0);
    QImageReader jpeg(QString::fromStdString((folder / "windows" / "temp" / "TESTE.JPG").string()));
    // The format is then judged from the bytes, so the .JPG name alone cannot satisfy the check.
    jpeg.setDecideFormatFromContent(true);
    EXPECT_EQ(jpeg.format(), "jpeg");
    EXPECT_EQ(window.Image1->picture().size(), QSize(93, 101));
    // The panel's picture at quality 90.
    EXPECT_EQ(folder.read(folder / "windows" / "temp" / "TESTE.JPG"), shell::encodeJpeg(window.Image1->picture(), 90));
}

TEST_F(TestCommands, WithoutEnrolmentLogTheCountIsStillRefreshed)
{
    auto& window = createWithReader("");
    window.Button2->click();
    EXPECT_EQ(messages.texts(Kind::Message),
              std::vector<std::string>{"arquivo de leitura.txt nao encontrado, grave algumas digitais antes de tentar "
                                       "ler o arquivo"});
    EXPECT_EQ(window.Label5->text(), "Digitais 0");
}

TEST_F(TestCommands, RefillingFromTheEnrolmentLogNumbersTheStoredLinesAndShowsProgressEvery20Lines)
{
    // 45 lines: templates of 43 fingers, an empty line (line 10) and a damaged one (line 30).
    const auto templates = readerTemplates("log", 1, 43);
    // The loop below takes exactly 43 templates, 45 lines less the two special ones, so a shorter
    // list would be read past its end.
    ASSERT_EQ(templates.size(), 43u);
    std::string log;
    // Counts templates apart from lines, because the empty and the damaged line use none.
    std::size_t next = 0;
    for (int line = 1; line <= 45; ++line) {
        if (line == 10)
            log += "\r\n";
        else if (line == 30)
            log += "Uk0BAQdamaged\r\n";
        else
            log += templates[next++] + "\r\n";
    }
    folder.write("leitura.txt", log);

    auto& window = createWithReader("");
    // The 7 and the stray row are there to be overridden: numbering must start again at 1 and the
    // list must be emptied before it is filled.
    window.EdtUserID->setText("7");
    window.LVUsers->insertRow(0);
    std::vector<std::string> progressTexts;
    // The label is overwritten as the command goes on, so its text is noted at each moment the
    // command lets the window process events.
    messages.onEvent = [&](const platform::RecordingMessages::Event& event) {
        if (event.kind == Kind::ProcessMessages)
            progressTexts.push_back(window.Label5->text().toStdString());
    };
    window.Button2->click();
    EXPECT_EQ(progressTexts, (std::vector<std::string>{"Lendo 20", "Lendo 40"}));
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Falha para inserir a Digital (29) em memória"});
    EXPECT_EQ(engineCount(), 43u);
    EXPECT_EQ(window.Label5->text(), "Digitais 21");
    EXPECT_EQ(window.EdtUserID->text(), "44");
    ASSERT_EQ(window.LVUsers->rowCount(), 43);  // emptied first, then one row per stored line
    EXPECT_EQ(window.LVUsers->item(0, 0)->text(), "1");
    EXPECT_EQ(window.LVUsers->item(42, 0)->text(), "43");
}
