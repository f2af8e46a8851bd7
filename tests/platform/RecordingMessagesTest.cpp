/*
 * Calls the recording message handler directly and compares its list of events with the calls
 * made. Answers are queued beforehand and used up in order, and an optional log file carries the
 * events to a later reader. Line breaks for display are checked separately.
 */
#include "platform/RecordingMessages.h"

#include "TestFolder.h"

#include <QFileDialog>
#include <gtest/gtest.h>

using namespace ridgemark::platform;
using ridgemark::testing::TestFolder;
using Kind = RecordingMessages::Kind;

TEST(RecordingMessages, RecordsEveryCallAndAnswersAsTold)
{
    RecordingMessages messages;
    messages.yesNoAnswers = {true};
    messages.fileDialogAnswers = {std::string("/tmp/a.ISDB")};
    // The dialog is never opened; its object name is what identifies it in the events.
    QFileDialog dialog;
    dialog.setObjectName("SaveDialog1");

    messages.showMessage("Digital cadastrada com sucesso");
    EXPECT_TRUE(messages.askYesNo("Sure?"));
    EXPECT_FALSE(messages.askYesNo("Again?"));  // the queue is empty: No
    messages.processPendingMessages();
    EXPECT_EQ(messages.runFileDialog(dialog), std::optional<std::string>("/tmp/a.ISDB"));
    // The single queued answer is used up, so this call returns nothing, as a cancelled dialog
    // would.
    EXPECT_EQ(messages.runFileDialog(dialog), std::nullopt);
    messages.reportError("boom");

    const std::vector<RecordingMessages::Event> expected = {
        {Kind::Message, "Digital cadastrada com sucesso"}, {Kind::Question, "Sure?"}, {Kind::Question, "Again?"},
        {Kind::ProcessMessages, ""}, {Kind::FileDialog, "SaveDialog1"}, {Kind::FileDialog, "SaveDialog1"},
        {Kind::Error, "boom"}};
    EXPECT_EQ(messages.events(), expected);
    EXPECT_EQ(messages.count(Kind::Question), 2);
}

TEST(RecordingMessages, ALogFileKeepsCarriageReturnsAndBackslashesExactly)
{
    const TestFolder folder;
    {
        // The inner block destroys the recorder before the log is read back.
        RecordingMessages messages(folder / "messages.log");
        // The text holds carriage returns, a backslash and a newline. Reading back exactly two
        // events shows that the newline inside the text does not split its entry.
        messages.showMessage("Erro ao abrir base de dados para gravar digital.\r\rC:\\x\nnext");
        messages.processPendingMessages();
    }
    const auto events = RecordingMessages::readLog(folder / "messages.log");
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].text, "Erro ao abrir base de dados para gravar digital.\r\rC:\\x\nnext");
    EXPECT_EQ(events[1].kind, Kind::ProcessMessages);
}

TEST(Messages, LineBreaksForDisplay)
{
    // "\r\n" counts as one break, while "\r\r" gives two and a lone "\r" at the end gives one.
    EXPECT_EQ(withDisplayLineBreaks("a\r\rb\r\nc\nd\r"), "a\n\nb\nc\nd\n");
}
