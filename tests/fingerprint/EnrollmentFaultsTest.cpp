// Enrolment against a fake vendor library, for the faults the simulated reader cannot
// produce and for the exact order of the library calls.

#include "MainWindowHarness.h"

#include <QTableWidget>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::fakeVendorFolder;
using Kind = platform::RecordingMessages::Kind;
namespace fs = std::filesystem;

namespace {

class EnrollmentFaults : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {
protected:
    // Starting with a marker instead of an empty text lets a test tell a result that was cleared
    // from one that was never written.
    std::string exported = "untouched", returned = "untouched";
    // User 7 and finger code 9 are fixed here, which is why the expected engine calls below name
    // user 7 and finger 2.
    void enroll(shell::TMainFrm& window, bool listing, bool show, const fs::path& image = {})
    {
        window.EnrollFinger(exported, "7", listing, show, image, 9, returned);
    }
};

}  // namespace

// The engine refuses the new template, told by a fault of the fake library or by the
// simulated reader's engine, which holds that finger of user 7 already: both adding texts,
// shown only with the message flag, and nothing exported, listed, logged or written.
TEST(EnrollmentRefusedByTheEngine, SetsBothAddingTextsAndStopsBeforeTheExport)
{
    struct Case {
        const char* name;
        bool simulatedReader;
        bool listing;
        bool show;
    };
    const Case cases[] = {
        {"fake library, shown", false, true, true},
        {"fake library, without the message flag", false, false, false},
        {"simulated reader, the finger held already", true, true, true},
    };
    // With the message flag both texts appear in this order. Only the second remains in
    // ULTIMA_MSG_FALHA_CADASTRAMENTO, since it is set last.
    const std::vector<std::string> addingTexts{"Falha para Cadastrar Digital (1)!",
                                               "Falha para Cadastrar Digital (2)!"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case gives it its own window, folder and logs, so a row listed or
        // a file written in one case cannot reach the next.
        ridgemark::testing::MainWindowHarness harness;
        std::string exported = "untouched", returned = "untouched";
        shell::TMainFrm* window = nullptr;
        int listedBefore = 0;
        if (c.simulatedReader) {
            // Two steps are scripted because this case enrols twice: the first alice fills the
            // engine for user 7, and the second is the one refused.
            window = &harness.createWithReader("alice alice");
            window->EnrollFinger(exported, "7", true, false, {}, 9, returned);
            listedBefore = window->LVUsers->rowCount();
            // A good enrolment lists one row for each of its two impressions. If this set-up
            // failed, the refusal checked below would prove nothing.
            ASSERT_EQ(listedBefore, 2);
            // The successful first enrolment logs its template here. Without the removal the check
            // that the refused one writes no log would fail.
            fs::remove(harness.folder / "leitura.txt");
            // The first enrolment filled both strings, so the markers are put back before the one
            // under test.
            exported = returned = "untouched";
        } else {
            window = &harness.create(fakeVendorFolder("full"));
            // Only the adding fails. The reader opens and the finger is enrolled, so the refusal
            // is met with a template already in hand.
            harness.log.failFunctions("NBioAPI_AddFIRToIndexSearchDB");
        }
        // Set-up may have left messages and calls behind; from here on both records belong to the
        // refused enrolment alone.
        harness.messages.clear();
        harness.log.clear();
        window->EnrollFinger(exported, "7", c.listing, c.show, harness.folder / "finger.bmp", 9, returned);
        EXPECT_EQ(harness.messages.texts(Kind::Message), c.show ? addingTexts : std::vector<std::string>{});
        EXPECT_EQ(window->ULTIMA_MSG_FALHA_CADASTRAMENTO, "Falha para Cadastrar Digital (2)!");
        // The two results behave differently on failure: the returned template is cleared at once,
        // while the exported one is written only on success and keeps its old value.
        EXPECT_EQ(returned, "");
        EXPECT_EQ(exported, "untouched");
        EXPECT_EQ(window->LVUsers->rowCount(), listedBefore);
        EXPECT_FALSE(fs::exists(harness.folder / "leitura.txt"));
        EXPECT_FALSE(fs::exists(harness.folder / "finger.bmp"));
        if (!c.simulatedReader) {
            // The call log speaks only for the fake library, so these two checks are skipped with
            // the simulated reader.
            EXPECT_TRUE(harness.log.callsOf("NBioAPI_GetTextFIRFromHandle").empty());
            EXPECT_EQ(harness.log.callsOf("NBioAPI_CloseDevice").size(), 1u);
        }
    }
}

TEST_F(EnrollmentFaults, ATemplateTheLibraryWillNotExportIsAFailedEnrolment)
{
    auto& window = create(fakeVendorFolder("full"));
    // The export comes after the engine has accepted the template, so this fault leaves samples in
    // the engine that must be taken back.
    log.failFunctions("NBioAPI_GetTextFIRFromHandle");
    messages.clear();
    enroll(window, true, true);
    EXPECT_EQ(returned, "");
    EXPECT_EQ(exported, "untouched");
    EXPECT_EQ(window.ULTIMA_MSG_FALHA_CADASTRAMENTO, "Digital não cadastrada, tente novamente!");
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Digital não cadastrada, tente novamente!"});
    EXPECT_FALSE(fs::exists(folder / "leitura.txt"));  // no empty line in the log
    EXPECT_EQ(window.LVUsers->rowCount(), 0);
    // The two samples the engine took are taken out again.
    EXPECT_EQ(log.callsOf("NBioAPI_RemoveDataFromIndexSearchDB"),
              (std::vector<std::string>{"NBioAPI_RemoveDataFromIndexSearchDB user=7 finger=2 sample=0",
                                        "NBioAPI_RemoveDataFromIndexSearchDB user=7 finger=2 sample=1"}));
    // The reader is closed once on this failure path too, neither left open nor closed twice.
    EXPECT_EQ(log.callsOf("NBioAPI_CloseDevice").size(), 1u);
}

TEST_F(EnrollmentFaults, LibraryCallsComeInOrderAndOldHandlesAreReleasedFirst)
{
    auto& window = create(fakeVendorFolder("full"));
    enroll(window, false, false, folder / "finger.bmp");
    // Marks where the second enrolment starts in the log, so that its first calls can be compared
    // separately.
    const std::size_t firstCalls = log.calls().size();
    enroll(window, false, false);
    const auto calls = log.calls();
    // Skips the three calls made while the window was created, as they do not belong to the
    // enrolment.
    const std::vector<std::string> first(calls.begin() + 3, calls.begin() + static_cast<long>(firstCalls));
    // The engine takes the template before its text is exported, which is why a failed export has
    // to undo the adding. The audit data is released after the image step and before the device is
    // closed.
    EXPECT_EQ(first, (std::vector<std::string>{
                         "NBioAPI_OpenDevice handle=77 device=255",
                         "NBioAPI_Enroll handle=77 stored=null payload=null timeout=10000 options=set",
                         "NBioAPI_AddFIRToIndexSearchDB user=7", "NBioAPI_FreeTextFIR text=null",
                         "NBioAPI_GetTextFIRFromHandle fir=11 wide=0", "NBioAPI_FreeTextFIR text=set",
                         "NBioAPI_NBioBSPToImage", "NBioAPI_FreeExportAuditData",
                         "NBioAPI_CloseDevice handle=77 device=255"}));
    const std::vector<std::string> second(calls.begin() + static_cast<long>(firstCalls), calls.begin() + static_cast<long>(firstCalls) + 4);
    // The two old handles go at different moments: 11 before the device is opened, 12 after it and
    // just before the new enrolment. An enrolment whose reader fails to open has thus already lost
    // its old template.
    EXPECT_EQ(second, (std::vector<std::string>{"NBioAPI_FreeFIRHandle fir=11", "NBioAPI_OpenDevice handle=77 device=255",
                                                "NBioAPI_FreeFIRHandle fir=12",
                                                "NBioAPI_Enroll handle=77 stored=null payload=null timeout=10000 options=set"}));
    EXPECT_EQ(returned, "FAKE-TEMPLATE");
    EXPECT_FALSE(fs::exists(folder / "finger.bmp"));  // the library gave no image
}

TEST_F(EnrollmentFaults, ABatchRunWithoutListingLeavesTheEngineAlone)
{
    auto& window = create(fakeVendorFolder("full"), {"INSERE", "7"});
    enroll(window, false, false);
    // With words on the command line and no listing, the template is returned without being added.
    // The same flags in a run without words do add it.
    EXPECT_TRUE(log.callsOf("NBioAPI_AddFIRToIndexSearchDB").empty());
    EXPECT_EQ(returned, "FAKE-TEMPLATE");
    EXPECT_FALSE(fs::exists(folder / "leitura.txt"));
}
