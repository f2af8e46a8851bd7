// The reader tool gives the templates and images the reader gives.

#include "ReaderSession.h"
#include "ProgramRun.h"
#include "TestFolder.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace ridgemark;
using namespace ridgemark::testing;

namespace {

ProgramRun tool(std::vector<std::string> words)
{
    return runProgram({.program = binaryFolder() / "ridgemark-reader-tool", .words = std::move(words)});
}

TEST(ReaderTool, PrintsTheTemplateACaptureGivesAtThatTakeAndSeed)
{
    std::optional<std::string> second;
    {
        // Capturing x first moves hank to the second capture, which the tool counts as take 1. The
        // block ends the session before the tool runs, so the seed reaches the tool only through
        // its argument.
        ReaderSession session({.script = "x hank", .seed = "3"});
        session.captureText();
        second = session.captureText();
    }
    const ProgramRun run = tool({"template", "hank", "--take", "1", "--seed", "3"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, *second + "\n");
}

TEST(ReaderTool, PrintsOneTemplatePerLineForARangeOfNames)
{
    const ProgramRun run = tool({"templates", "user", "1", "3"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const ProgramRun single = tool({"template", "user2"});
    std::vector<std::string> lines;
    std::string line;
    // A line counts only once its newline arrives, so three lines also means the last one is
    // terminated. The range 1 to 3 gives user1, user2 and user3, which makes lines[1] the one to
    // compare with user2.
    for (char c : run.standardOutput) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1] + "\n", single.standardOutput);
    EXPECT_NE(lines[0], lines[1]);
}

TEST(ReaderTool, FindsAFingerWhoseTemplateHasTheAskedLength)
{
    const ProgramRun run = tool({"find-length", "ref", "656"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const auto newline = run.standardOutput.find('\n');
    const std::string name = run.standardOutput.substr(0, newline);
    // Output is the name, a newline, the text and a newline. With a four-letter name and 656
    // characters the size is 662, and 662 - 4 - 2 = 656 drops both newlines.
    const std::string text = run.standardOutput.substr(newline + 1, run.standardOutput.size() - newline - 2);
    EXPECT_EQ(text.size(), 656u);
    // The printed name must lead back to the same template when asked for by itself.
    EXPECT_EQ(tool({"template", name}).standardOutput, text + "\n");
}

TEST(ReaderTool, WritesTheImageAsABmpOfTheReadersSize)
{
    TestFolder folder;
    const ProgramRun run = tool({"image", "ivy", (folder / "ivy.bmp").string()});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString((folder / "ivy.bmp").string())));
    EXPECT_EQ(image.size(), QSize(248, 292));
    EXPECT_NE(tool({"image", "ivy"}).exitStatus, 0);  // a missing file name is a usage error
}

}  // namespace
