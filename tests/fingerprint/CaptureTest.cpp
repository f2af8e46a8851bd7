// Capture and comparison against a fake vendor library: the order of the library calls
// and what reaches the library.

#include "MainWindowHarness.h"

#include <QFrame>
#include <QLabel>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::fakeVendorFolder;
using Kind = platform::RecordingMessages::Kind;

namespace {

// Each test gets its own harness, which supplies the window, the log of library calls, the
// recorded messages and a folder. The fake library keeps running with a named function made to
// fail, so a test can set one fault and check what is still called after it.
class CaptureCalls : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {};

}  // namespace

TEST_F(CaptureCalls, TwoCapturesInARowReleaseTheFirstTemplateAndKeepTheAuditHandleZeroBetween)
{
    auto& window = create(fakeVendorFolder("full"));
    std::string captured;
    EXPECT_TRUE(window.CaptureFinger(captured, "REFERENCE", true));  // the fake always matches
    EXPECT_EQ(captured, "FAKE-TEMPLATE");
    EXPECT_EQ(window.m_hFIR, 21u);
    EXPECT_EQ(window.hAuditFIR, 0u);
    // This count splits the log: the entries before this index belong to the start of the window
    // and the first capture, and the entry at this index is the first call of the second capture.
    const std::size_t firstCalls = log.calls().size();
    EXPECT_FALSE(window.CaptureFinger(captured, "", true));  // no reference: never true
    const auto calls = log.calls();
    // The first three calls come from creating the window, before any capture, and are skipped.
    // The rest shows the order that matters: the text is exported and released before the
    // comparison, and the second handle, 22, is freed before the device is closed, while 21 stays
    // in m_hFIR.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.begin() + static_cast<long>(firstCalls)),
              (std::vector<std::string>{
                  "NBioAPI_OpenDevice handle=77 device=255",
                  "NBioAPI_Capture handle=77 purpose=2 timeout=10000 options=null", "NBioAPI_FreeTextFIR text=null",
                  "NBioAPI_GetTextFIRFromHandle fir=21 wide=0", "NBioAPI_FreeTextFIR text=set",
                  "NBioAPI_VerifyMatch processed=2 stored=4", "NBioAPI_FreeFIRHandle fir=22",
                  "NBioAPI_CloseDevice handle=77 device=255"}));
    // The template kept from the first capture is released at the start of the next one. Without
    // this each capture would leave a handle behind in the library.
    EXPECT_EQ(calls[firstCalls], "NBioAPI_FreeFIRHandle fir=21");
    // There is still one comparison after two captures, because an empty reference skips the
    // library call instead of comparing with an empty text.
    EXPECT_TRUE(log.callsOf("NBioAPI_VerifyMatch").size() == 1);
    EXPECT_EQ(captured, "FAKE-TEMPLATE");
}

TEST_F(CaptureCalls, ACaptureIntoThePanelShowsThePromptOnlyAroundTheCapture)
{
    auto& window = create(fakeVendorFolder("full"));
    messages.clear();
    bool promptShownWhileProcessing = false;
    // The count limits the sample to a single ProcessMessages event. The capture pumps messages
    // twice, and a later look at the hidden prompt would otherwise overwrite the result.
    messages.onEvent = [&](const platform::RecordingMessages::Event& event) {
        if (event.kind == Kind::ProcessMessages && messages.count(Kind::ProcessMessages) == 1)
            promptShownWhileProcessing = window.Label3->isVisibleTo(&window);
    };
    std::string captured;
    window.CaptureFinger(captured, "", false);
    EXPECT_TRUE(promptShownWhileProcessing);
    EXPECT_EQ(messages.count(Kind::ProcessMessages), 2);
    EXPECT_FALSE(window.Label3->isVisibleTo(&window));
    // With the last argument false the capture passes options to the library, where the same call
    // with true passes null.
    EXPECT_EQ(log.callsOf("NBioAPI_Capture"),
              std::vector<std::string>{"NBioAPI_Capture handle=77 purpose=2 timeout=10000 options=set"});
}

TEST_F(CaptureCalls, AReaderThatWillNotOpenIsReportedAndNotClosed)
{
    auto& window = create(fakeVendorFolder("full"));
    log.failFunctions("NBioAPI_OpenDevice");
    // A made-up old handle. The zero expected below shows that the capture drops the old template
    // before it knows whether the reader opens.
    window.m_hFIR = 5;
    messages.clear();
    std::string captured = "old";
    EXPECT_FALSE(window.CaptureFinger(captured, "REFERENCE", false));
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Dispositivo Falhou!!!"});
    EXPECT_EQ(captured, "");
    EXPECT_EQ(window.m_hFIR, 0u);
    // A close without a successful open would act on a device this capture never held.
    EXPECT_TRUE(log.callsOf("NBioAPI_CloseDevice").empty());
    EXPECT_FALSE(window.Label3->isVisibleTo(&window));
}

TEST_F(CaptureCalls, AFailedComparisonCallIsNoMatchButKeepsTheCapturedTemplate)
{
    auto& window = create(fakeVendorFolder("full"));
    // The fake matches by default, so a false result here can only come from the failed call and
    // not from the texts.
    log.failFunctions("NBioAPI_VerifyMatch");
    std::string captured;
    EXPECT_FALSE(window.CaptureFinger(captured, "REFERENCE", true));
    EXPECT_EQ(captured, "FAKE-TEMPLATE");
    EXPECT_FALSE(window.MatchTemplates("A", "B"));
}

TEST_F(CaptureCalls, AReaderThatWillNotCloseIsReportedAndTheResultStands)
{
    auto& window = create(fakeVendorFolder("full"));
    log.failFunctions("NBioAPI_CloseDevice");
    messages.clear();
    std::string captured;
    // The match is decided before the device is closed, so a failed close adds a message but does
    // not turn true into false.
    EXPECT_TRUE(window.CaptureFinger(captured, "REFERENCE", true));
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Erro ao desativar dispositivo!!!"});
}

TEST_F(CaptureCalls, WithoutTheLibraryEverythingFailsQuietlyButTheReader)
{
    auto& window = create(fakeVendorFolder("none-here"));
    messages.clear();
    std::string captured;
    EXPECT_FALSE(window.CaptureFinger(captured, "REFERENCE", true));
    EXPECT_FALSE(window.MatchTemplates("A", "A"));
    // One message for two calls: the capture reports the reader, and MatchTemplates, which needs
    // no reader, adds nothing even though it is given two equal texts.
    EXPECT_EQ(messages.texts(Kind::Message), std::vector<std::string>{"Dispositivo Falhou!!!"});
}
