// Which messages a session gets from RIDGEMARK_MESSAGES and the display.

#include "platform/Display.h"

#include "platform/ConsoleMessages.h"
#include "platform/DialogMessages.h"
#include "platform/Errors.h"
#include "platform/RecordingMessages.h"

#include "ScopedEnvironment.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark::platform;
using ridgemark::testing::ScopedEnvironment;
using ridgemark::testing::TestFolder;
namespace fs = std::filesystem;

namespace {

// What a row expects; Error means that the choice is refused with an exception.
enum class Chosen { Dialog, Console, Recording, Error };

struct MessagesCase {
    const char* name;
    std::string value;  // "{folder}" stands for the test's folder
    bool display;       // a display is visible
    Chosen chosen;
};

void PrintTo(const MessagesCase& row, std::ostream* out) { *out << row.name; }

// Tells the kinds apart by their dynamic type. An unknown type gives Error, which fails the
// comparison in the test, since rows that expect Error do not get that far.
Chosen kindOf(const Messages& messages)
{
    if (dynamic_cast<const DialogMessages*>(&messages))
        return Chosen::Dialog;
    if (dynamic_cast<const ConsoleMessages*>(&messages))
        return Chosen::Console;
    if (dynamic_cast<const RecordingMessages*>(&messages))
        return Chosen::Recording;
    return Chosen::Error;
}

// The table of cases is built before a test has its folder, so the path is filled in here. The 8
// is the length of "{folder}"; the first occurrence is replaced, and a value without one comes
// back unchanged.
std::string withFolder(std::string value, const fs::path& folder)
{
    if (const auto at = value.find("{folder}"); at != std::string::npos)
        value.replace(at, 8, folder.string());
    return value;
}

class SessionMessages : public ::testing::TestWithParam<MessagesCase> {};

}  // namespace

TEST_P(SessionMessages, AreChosenByTheVariableOrRefusedNamingItsAcceptedValues)
{
    const MessagesCase& row = GetParam();
    TestFolder folder;
    const std::string value = withFolder(row.value, folder.path());

    // The variables are all set before fromEnvironment() is called, and the empty value serves as
    // the unset case.
    ScopedEnvironment environment("RIDGEMARK_MESSAGES", value);
    environment.set("QT_QPA_PLATFORM", row.display ? "xcb" : "offscreen");
    // A display session is named without asking a server that the tests do not have.
    environment.set("WAYLAND_DISPLAY", row.display ? "wayland-ridgemark-test" : "");
    // Empty in every row, so that an X server on the machine running the tests cannot change the
    // outcome.
    environment.set("DISPLAY", "");

    if (row.chosen != Chosen::Error) {
        const auto messages = createSessionMessages(MessagesChoice::fromEnvironment());
        EXPECT_EQ(kindOf(*messages), row.chosen);
        return;
    }
    try {
        createSessionMessages(MessagesChoice::fromEnvironment());
        ADD_FAILURE() << "RIDGEMARK_MESSAGES=" << value << " was taken";
    } catch (const MessagesChoiceError& error) {
        const std::string text = error.what();
        // Searching backwards from position 0 can match just at the start, so this asks whether
        // the text begins with the setting as given, for example "RIDGEMARK_MESSAGES=boxes " with
        // its space.
        EXPECT_EQ(text.rfind("RIDGEMARK_MESSAGES=" + value + " ", 0), 0u) << text;
        // Dialogs are an accepted value that needs a display; anything else is not accepted.
        const std::string why = value == "dialog"
                                    ? "needs a display, and there is none"
                                    : "the accepted values are dialog, console and record:<file>, a file that can be written";
        EXPECT_NE(text.find(why), std::string::npos) << text;
    }
}

// The display decides for the empty value and for dialog: without one, the first falls back to the
// console while the second is refused. Each row's name becomes part of its test's name, so names
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, SessionMessages,
    ::testing::Values(MessagesCase{"UnsetWithADisplay", "", true, Chosen::Dialog},
                      MessagesCase{"UnsetWithoutADisplay", "", false, Chosen::Console},
                      MessagesCase{"DialogWithADisplay", "dialog", true, Chosen::Dialog},
                      // A box nobody can see would wait for ever.
                      MessagesCase{"DialogWithoutADisplay", "dialog", false, Chosen::Error},
                      MessagesCase{"Console", "console", true, Chosen::Console},
                      MessagesCase{"Record", "record:{folder}/messages.log", true, Chosen::Recording},
                      MessagesCase{"Unknown", "boxes", false, Chosen::Error},
                      MessagesCase{"LetterCaseCounts", "Console", false, Chosen::Error},
                      MessagesCase{"RecordWithoutAFile", "record:", false, Chosen::Error},
                      MessagesCase{"RecordIntoAMissingFolder", "record:{folder}/missing/messages.log", false,
                                   Chosen::Error},
                      MessagesCase{"RecordIntoAFolder", "record:{folder}", false, Chosen::Error}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordingMessagesLog, AFileThatCannotBeWrittenIsRefusedAtOnce)
{
    TestFolder folder;
    // Three paths that cannot be opened as a log: an empty one, one in a folder that does not
    // exist, and a folder itself. The constructor must throw, so the failure shows before a
    // message is lost.
    EXPECT_THROW(RecordingMessages(fs::path()), InOutError);
    EXPECT_THROW(RecordingMessages(folder / "missing" / "log"), InOutError);
    EXPECT_THROW(RecordingMessages(folder.path()), InOutError);
    // A usable log is there from the start, empty, so a reader can tell "nothing said".
    RecordingMessages messages(folder / "log");
    EXPECT_TRUE(fs::exists(folder / "log"));
    // Read while the recorder is still alive, as a reader in another process would do.
    EXPECT_EQ(RecordingMessages::readLog(folder / "log"), std::vector<RecordingMessages::Event>{});
}

TEST(Display, AnXDisplayThatDoesNotAnswerIsNoDisplay)
{
    // The other two variables are emptied so that the answer depends on this X display alone.
    ScopedEnvironment environment("DISPLAY", ":97");  // no X server there
    environment.set("WAYLAND_DISPLAY", "");
    environment.set("QT_QPA_PLATFORM", "");
    EXPECT_FALSE(hasVisibleDisplay());
    // The X display still does not answer, so the Wayland name by itself is enough for a yes; no
    // such server has to be running.
    environment.set("WAYLAND_DISPLAY", "wayland-ridgemark-test");
    EXPECT_TRUE(hasVisibleDisplay());
}
