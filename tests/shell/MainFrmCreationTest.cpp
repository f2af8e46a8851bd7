/*
 * Builds the main window against variants of a fake vendor library and checks what its creation
 * and its closing do. The fixture writes a valid SYS_INFO.INI, create() picks the variant, and the
 * tests then compare the caption, the recorded messages and the log of library calls. Functions
 * that are to fail must be named to the log before the window is created, since the library is
 * started during creation.
 */
#include "shell/Main.h"
#include "shell/RecordedRun.h"

#include "FakeVendorLog.h"
#include "TestFolder.h"
#include "platform/RecordingMessages.h"

#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::fakeVendorFolder;
using ridgemark::testing::FakeVendorLog;
using ridgemark::testing::TestFolder;
using Kind = platform::RecordingMessages::Kind;

namespace {

class MainFrmCreation : public ::testing::Test {
protected:
    // Written for every test, because without this file the creation stops before a library is
    // loaded. A test of that case removes it again.
    MainFrmCreation() { folder.write("SYS_INFO.INI", "BASE DE DADOS:/dados/SISTEMA.FDB\r\n"); }

    std::unique_ptr<shell::TMainFrm> create(const char* vendorVariant, std::vector<std::string> words = {})
    {
        platform::Settings settings;
        settings.systemFolder = folder / "windows";
        const shell::AppEnvironment environment{settings, messages, run, std::move(words), fakeVendorFolder(vendorVariant)};
        return std::make_unique<shell::TMainFrm>(environment);
    }

    TestFolder folder;
    FakeVendorLog log{folder / "calls.log"};
    platform::RecordingMessages messages;
    shell::RecordedRun run;
};

}  // namespace

TEST_F(MainFrmCreation, AStartedLibraryShowsItsVersionInTheCaption)
{
    log.reportVersion(4, 7);
    const auto window = create("full");
    EXPECT_EQ(window->windowTitle(), "Whorlbench - BSP Version : v4.0007");
    EXPECT_TRUE(messages.events().empty());
    // The label starts as "*" and is emptied in the course of the creation, so an empty text shows
    // that the creation got past that point.
    EXPECT_EQ(window->lblCallback->text(), "");
    EXPECT_EQ(window->Database1.params().value("Database"), "/dados/SISTEMA.FDB");
    // The order counts: the library is initialised, then its search engine, and only then is the
    // version asked. The handle 77 is the fake's, and the later calls must carry it.
    EXPECT_EQ(log.calls(), (std::vector<std::string>{"NBioAPI_Init", "NBioAPI_InitIndexSearchEngine handle=77",
                                                     "NBioAPI_GetVersion handle=77"}));
}

TEST(BspVersionCaption, MinorNumbersCarryAndTheLocaleChoosesTheSeparator)
{
    EXPECT_EQ(shell::bspVersionCaption(4, 7, U'.'), " - BSP Version : v4.0007");
    EXPECT_EQ(shell::bspVersionCaption(4, 7, U','), " - BSP Version : v4,0007");
    // The minor number has four digits after the separator, and what exceeds them is carried:
    // 12345 is 1 * 10000 + 2345, so 5 becomes 6 and 2345 remains. The next case has the largest
    // 32-bit major number, which must not turn negative.
    EXPECT_EQ(shell::bspVersionCaption(5, 12345, U'.'), " - BSP Version : v6.2345");
    EXPECT_EQ(shell::bspVersionCaption(4294967295u, 0, U'.'), " - BSP Version : v4294967295.0000");
}

TEST_F(MainFrmCreation, TheCaptionUsesTheDecimalSeparatorOfTheUsersLocale)
{
    // A QLocale made without arguments is the current default. It is kept to be put back before
    // the check, as the default holds for the whole process and would reach other tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    log.reportVersion(4, 7);
    const auto window = create("full");
    QLocale::setDefault(previous);
    EXPECT_EQ(window->windowTitle(), "Whorlbench - BSP Version : v4,0007");
}

// A start that goes wrong anywhere leaves the design caption; only the two failures of
// loading and starting are said, and nothing is asked of a library that is not there.
TEST_F(MainFrmCreation, AStartThatFailsLeavesTheDesignCaption)
{
    struct Case {
        const char* name;
        const char* vendorVariant;
        const char* failingFunctions;
        std::vector<std::string> shown;
        bool bspLoaded;
        bool versionAsked;
    };
    // A library whose engine does not start stays loaded, so bspLoaded is true there. In the last
    // two rows the version is missing for different reasons: the call is made and fails, or the
    // function is not there and no call is logged.
    const Case cases[] = {
        {"neither library loads", "none-here", "", {"LoadLibrary failed !!!"}, false, false},
        {"only the image library loads", "imgconv-only", "", {"Failed to initailize NBioBSP !"}, false, false},
        {"the search engine fails to start", "full", "NBioAPI_InitIndexSearchEngine",
         {"Failed to initailize NBioBSP !"}, true, false},
        {"the version fails, silently", "full", "NBioAPI_GetVersion", {}, true, true},
        {"the version function is missing, silently", "partial", "", {}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        messages.clear();
        log.failFunctions(c.failingFunctions);
        const auto window = create(c.vendorVariant);
        EXPECT_EQ(window->windowTitle(), "Whorlbench");
        EXPECT_EQ(messages.texts(Kind::Message), c.shown);
        // Counts events of every kind, so an error box beside the expected messages would be
        // noticed as well.
        EXPECT_EQ(messages.events().size(), c.shown.size());
        EXPECT_EQ(window->biometricLibrary().modules.BSPLibHandle.isLoaded(), c.bspLoaded);
        EXPECT_EQ(log.callsOf("NBioAPI_GetVersion").size(), c.versionAsked ? 1u : 0u);
        if (!c.bspLoaded) {
            EXPECT_TRUE(log.calls().empty());
        }
    }
}

TEST_F(MainFrmCreation, AMissingSysInfoFileIsReportedAndNoLibraryIsLoaded)
{
    std::filesystem::remove(folder / "SYS_INFO.INI");
    const auto window = create("full");
    // An ASSERT, because front() on the next line needs at least one text.
    ASSERT_EQ(messages.count(Kind::Error), 1);
    EXPECT_NE(messages.texts(Kind::Error).front().find("SYS_INFO.INI"), std::string::npos);
    EXPECT_EQ(messages.count(Kind::Message), 0);
    EXPECT_EQ(window->lblCallback->text(), "*");  // the rest of the creation did not happen
    EXPECT_FALSE(window->biometricLibrary().modules.BSPLibHandle.isLoaded());
    EXPECT_TRUE(log.calls().empty());
}

TEST_F(MainFrmCreation, ClosingReleasesWhatIsSetTerminatesAndUnloads)
{
    const auto window = create("full");
    // Set by hand, as no finger was captured. The two values differ so that the log shows which
    // handle is freed first.
    window->m_hFIR = 31;
    window->hAuditFIR = 32;
    window->show();
    window->close();
    const auto calls = log.calls();
    // Skips the three calls of the start. What remains must keep this order: both handles are
    // freed while the library is still running, then the engine ends, then the library.
    const std::vector<std::string> closing(calls.begin() + 3, calls.end());
    EXPECT_EQ(closing, (std::vector<std::string>{"NBioAPI_FreeFIRHandle fir=31", "NBioAPI_FreeFIRHandle fir=32",
                                                 "NBioAPI_TerminateIndexSearchEngine handle=77",
                                                 "NBioAPI_Terminate handle=77"}));
    EXPECT_EQ(window->hAuditFIR, 0u);
    EXPECT_FALSE(window->biometricLibrary().modules.BSPLibHandle.isLoaded());
    EXPECT_FALSE(window->biometricLibrary().modules.ImgConvLibHandle.isLoaded());
}

TEST_F(MainFrmCreation, ClosingAfterAFailedStartCallsBothTerminatesAndShowsNothing)
{
    // The start fails and so do both terminates. The failure of the first must not keep the second
    // from being called, and neither is reported.
    log.failFunctions("NBioAPI_InitIndexSearchEngine,NBioAPI_TerminateIndexSearchEngine,NBioAPI_Terminate");
    const auto window = create("full");
    // Drops the message about the failed start, so that the last check sees only what closing
    // adds.
    messages.clear();
    window->show();
    window->close();
    EXPECT_EQ(log.callsOf("NBioAPI_TerminateIndexSearchEngine").size(), 1u);
    EXPECT_EQ(log.callsOf("NBioAPI_Terminate").size(), 1u);
    EXPECT_TRUE(log.callsOf("NBioAPI_FreeFIRHandle").empty());
    EXPECT_TRUE(messages.events().empty());
}

// With no library loaded there is nothing to terminate, so closing must leave the log empty. The
// message from the failed loading is cleared beforehand.
TEST_F(MainFrmCreation, ClosingWhenNoLibraryLoadedCallsNothing)
{
    const auto window = create("none-here");
    messages.clear();
    window->show();
    window->close();
    EXPECT_TRUE(messages.events().empty());
    EXPECT_TRUE(log.calls().empty());
}
