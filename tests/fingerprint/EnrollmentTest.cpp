// Enrolment with the simulated reader, loaded by name from the program's folder.

#include "MainWindowHarness.h"
#include "platform/Errors.h"

#include <QImageReader>
#include <QTableWidget>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::binaryFolder;
using Kind = platform::RecordingMessages::Kind;
namespace fs = std::filesystem;

namespace {

// The tests share one path: createWithReader starts a window with a scripted reader, enroll runs
// one enrolment, and the two strings below receive its results. They keep their values between
// calls within a test, so a second enroll overwrites the first result.
class Enrollment : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {
protected:
    void enroll(const std::string& userId, bool listing, bool show, const fs::path& image = {}, int fingerCode = 9)
    {
        window->EnrollFinger(exported, userId, listing, show, image, fingerCode, returned);
    }

    // Reads the listing as user, finger number and sample. QTableWidget gives null for a cell that
    // was never set, so each listed row must have its first three cells filled.
    std::vector<std::vector<std::string>> rows() const
    {
        std::vector<std::vector<std::string>> cells;
        for (int row = 0; row < window->LVUsers->rowCount(); ++row)
            cells.push_back({window->LVUsers->item(row, 0)->text().toStdString(),
                             window->LVUsers->item(row, 1)->text().toStdString(),
                             window->LVUsers->item(row, 2)->text().toStdString()});
        return cells;
    }

    // Closing an already closed reader fails: so a failure here shows that the reader was closed.
    bool readerWasClosed()
    {
        // The call closes a reader that is still open, so only the first use after an enrolment
        // tells anything; a second one would report closed in any case.
        return window->biometricLibrary().bsp.NBioAPI_CloseDevice(NBioAPI_DEVICE_AUTO) != NBioAPIERROR_NONE;
    }

    // Neither string starts empty, so an empty one after a failure shows that the enrolment
    // cleared it.
    std::string exported = "untouched";
    std::string returned = "untouched";
};

}  // namespace

TEST_F(Enrollment, AGoodEnrolmentListsLogsAndWritesTheImage)
{
    createWithReader("alice");
    enroll("7", true, true, folder / "finger.bmp");
    EXPECT_FALSE(returned.empty());
    EXPECT_EQ(exported, returned);
    // The log holds one template to a line, so a line break inside a template would split it into
    // two entries.
    EXPECT_EQ(returned.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(window->ULTIMA_MSG_FALHA_CADASTRAMENTO, "Sucesso.");
    EXPECT_TRUE(messages.events().empty());  // success is never shown
    // Finger code 9 offers slot 1, finger number 2, with its two impressions.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"7", "2", "0"}, {"7", "2", "1"}}));
    EXPECT_EQ(engineCount(), 2u);
    EXPECT_EQ(folder.read("leitura.txt"), returned + "\r\n");
    QImageReader image(QString::fromStdString((folder / "finger.bmp").string()));
    // Judges the file by its bytes, as the .bmp name alone would not prove what was written.
    image.setDecideFormatFromContent(true);
    EXPECT_EQ(image.format(), "bmp");
    EXPECT_EQ(image.size(), QSize(248, 292));
    EXPECT_NE(window->m_hFIR, 0u);
    EXPECT_EQ(window->ExportAuditData.Length, 0u);  // released at the end
    EXPECT_TRUE(readerWasClosed());
}

TEST_F(Enrollment, TwoEnrolmentsAppendTwoLinesOlderFirst)
{
    createWithReader("alice bob");
    // An earlier line is planted to show that the log is appended to and not started afresh.
    folder.write("leitura.txt", "EARLIER\r\n");
    enroll("1", false, false);
    // Must be copied before the next enroll, which writes its template into the same string.
    const std::string first = returned;
    enroll("2", false, false);
    EXPECT_EQ(folder.read("leitura.txt"), "EARLIER\r\n" + first + "\r\n" + returned + "\r\n");
    EXPECT_NE(first, returned);
    // Two enrolments with two impressions each make four samples in the engine.
    EXPECT_EQ(engineCount(), 4u);  // added without listing in a run without words
    EXPECT_EQ(window->LVUsers->rowCount(), 0);
}

TEST_F(Enrollment, EachFailureLeavesItsTextAndShowsItOnlyWithTheMessageFlag)
{
    struct Case {
        const char* script;
        const char* userId;
        const char* outcome;
    };
    // The first three cases fail at the reader. In the last one the finger is read well and the
    // empty user id is what stops the enrolment.
    const Case cases[] = {
        {"open-fail", "7", "Dispositivo Falhou!!!"},
        {"timeout", "7", "Digital não cadastrada, tente novamente!"},
        {"cancel", "7", "Digital não cadastrada, tente novamente!"},
        {"alice", "", "Número de Usuário não identificado"},
    };
    for (const Case& c : cases) {
        for (const bool show : {false, true}) {
            // Every combination of script and flag starts with a new window, so no text, row or
            // engine entry can come from the one before.
            createWithReader(c.script);
            enroll(c.userId, true, show);
            SCOPED_TRACE(std::string(c.script) + (show ? " shown" : " quiet"));
            EXPECT_EQ(window->ULTIMA_MSG_FALHA_CADASTRAMENTO, c.outcome);
            EXPECT_EQ(messages.texts(Kind::Message), show ? std::vector<std::string>{c.outcome} : std::vector<std::string>{});
            EXPECT_EQ(returned, "");
            // The marker is never reset in this loop, so it also shows that none of the eight runs
            // wrote the exported template.
            EXPECT_EQ(exported, "untouched");
            EXPECT_EQ(window->LVUsers->rowCount(), 0);
            EXPECT_EQ(engineCount(), 0u);
            EXPECT_FALSE(fs::exists(folder / "leitura.txt"));
            EXPECT_TRUE(readerWasClosed());
        }
    }
}

TEST_F(Enrollment, AnEmptyUserIdKeepsTheNewTemplateThatNothingUses)
{
    createWithReader("alice");
    enroll("", true, false);
    // The finger is enrolled before the user id is checked, so the handle stays held after the
    // refusal until it is released later.
    EXPECT_NE(window->m_hFIR, 0u);
}

TEST_F(Enrollment, AReaderThatWillNotOpenLeavesNoTemplate)
{
    createWithReader("alice open-fail");
    enroll("7", false, false);
    // Makes sure that there is a handle to lose; otherwise the zero below could simply mean that
    // none was ever set.
    ASSERT_NE(window->m_hFIR, 0u);
    enroll("8", false, false);
    EXPECT_EQ(window->m_hFIR, 0u);
    EXPECT_EQ(window->ULTIMA_MSG_FALHA_CADASTRAMENTO, "Dispositivo Falhou!!!");
}

TEST_F(Enrollment, AReaderThatWillNotCloseIsAlwaysReportedAndTheOutcomeStands)
{
    // The plus joins both behaviours into one step: the finger is read well and the same reader
    // then fails to close.
    createWithReader("alice+close-fail");
    enroll("7", false, false);
    // The message flag is false here, yet the text is shown: the flag governs only the outcome of
    // the enrolment, not the report about closing.
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Erro ao desativar dispositivo!!!"});
    EXPECT_EQ(window->ULTIMA_MSG_FALHA_CADASTRAMENTO, "Sucesso.");
    EXPECT_FALSE(returned.empty());
}

TEST_F(Enrollment, TheFingerCodeChoosesTheOfferedFinger)
{
    // The finger number listed is the slot plus one. Code 9 offers slot 1 and lists 2, code 1
    // offers slot 5 and lists 6, and codes outside 1 to 9, such as 10 or -3, fall back to slot 0
    // and list 1.
    const std::pair<int, const char*> cases[] = {{9, "2"}, {0, "1"}, {10, "1"}, {1, "6"}, {6, "5"}, {-3, "1"}};
    for (const auto& [code, fingerNumber] : cases) {
        createWithReader("alice");
        enroll("7", true, false, {}, code);
        // Stops here if nothing was listed, because the next line would use a cell that does not
        // exist.
        ASSERT_EQ(window->LVUsers->rowCount(), 2) << code;
        EXPECT_EQ(window->LVUsers->item(0, 1)->text().toStdString(), fingerNumber) << code;
    }
}

TEST_F(Enrollment, ARunWithWordsNeitherAddsNorLogsButReturnsTheTemplate)
{
    createWithReader("alice", {"INSERE", "7"});
    enroll("7", false, false, folder / "finger.bmp");
    EXPECT_FALSE(returned.empty());
    EXPECT_EQ(engineCount(), 0u);
    EXPECT_FALSE(fs::exists(folder / "leitura.txt"));
    // The words hold back the engine and the log but not the image, which depends only on the path
    // given.
    EXPECT_TRUE(fs::exists(folder / "finger.bmp"));
}

TEST_F(Enrollment, ARunWithWordsStillAddsAndListsWithTheListingFlag)
{
    createWithReader("alice", {"INSERE", "7"});
    enroll("7", true, false);
    // The listing flag is enough to have the template added even in a run with words. The log file
    // has no such exception and stays unwritten.
    EXPECT_EQ(engineCount(), 2u);
    EXPECT_EQ(window->LVUsers->rowCount(), 2);
    EXPECT_FALSE(fs::exists(folder / "leitura.txt"));
}

TEST_F(Enrollment, ANegativeUserIdIsListedAsTheUnsignedNumberTheEngineReports)
{
    createWithReader("alice");
    enroll("-5", true, false);
    // The engine holds user ids as 32-bit unsigned numbers, so -5 becomes 4294967296 - 5 =
    // 4294967291.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"4294967291", "2", "0"}, {"4294967291", "2", "1"}}));
}

TEST_F(Enrollment, AUserIdThatIsNoNumberIsAnErrorAndTheReaderIsClosed)
{
    createWithReader("alice");
    // The exception leaves EnrollFinger, so closing the reader and releasing the audit data must
    // also happen on the way out and not only at its normal end.
    EXPECT_THROW(enroll("12a", true, false, folder / "finger.bmp"), platform::ConvertError);
    EXPECT_EQ(returned, "");
    EXPECT_EQ(engineCount(), 0u);
    EXPECT_TRUE(readerWasClosed());
    EXPECT_EQ(window->ExportAuditData.Length, 0u);
}

TEST_F(Enrollment, AnImageFileThatCannotBeWrittenIsAnErrorAndTheReaderIsClosed)
{
    createWithReader("alice");
    // The folder is missing, so the file cannot be created. The image comes late in the enrolment,
    // and nothing done before it is undone.
    EXPECT_THROW(enroll("7", false, false, folder / "no-such-folder" / "finger.bmp"), platform::InOutError);
    EXPECT_FALSE(returned.empty());  // the finger was enrolled before the image failed
    EXPECT_TRUE(readerWasClosed());
    EXPECT_EQ(window->ExportAuditData.Length, 0u);
}

TEST_F(Enrollment, WithoutTheImageLibraryTheFileKeepsTheRawImage)
{
    // A program folder with the reader library but not the image library.
    fs::create_directory(folder / "program");
    // Only the reader library is copied, so the reader loads as usual and the image library is not
    // found in the program folder.
    fs::copy_file(binaryFolder() / "libNBioBSP.so", folder / "program" / "libNBioBSP.so");
    // This test calls create with its own folder instead of createWithReader, so it has to set the
    // reader's script itself.
    environment.set("RIDGEMARK_READER_SCRIPT", "alice");
    create(folder / "program");
    enroll("7", false, false, folder / "finger.raw");
    EXPECT_FALSE(returned.empty());
    // One byte for each pixel and no header: 248 times 292 is 72416 bytes.
    EXPECT_EQ(fs::file_size(folder / "finger.raw"), 248u * 292u);
}
