// The helper programs explain themselves (the simulated reader's tool, the sample-database
// tool and the matcher's measure): --help prints the usage on standard output and ends with
// 0; a bad word names what is wrong, prints the usage on the error stream and ends with 2,
// before anything is made or measured.

#include "ProgramRun.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

using namespace ridgemark::testing;
namespace fs = std::filesystem;

namespace {

// One call of a helper program and how it has to end. exitStatus also picks the branch of the
// test: 0 expects the usage on standard output, anything else a complaint on the error stream.
struct ToolCall {
    const char* name;
    const char* tool;
    std::vector<std::string> words;
    int exitStatus;
    const char* complaint;  // the first line on the error stream; "" for --help
};

// Lets GoogleTest name the row in a failure instead of printing the struct's bytes.
void PrintTo(const ToolCall& row, std::ostream* out) { *out << row.name; }

class ToolUsage : public ::testing::TestWithParam<ToolCall> {
protected:
    TestFolder folder;
};

}  // namespace

TEST_P(ToolUsage, HelpAndBadWordsPrintTheUsage)
{
    const ToolCall& row = GetParam();
    const fs::path tool = binaryFolder() / row.tool;
    // Asked before the run, so a tool that was left out gives a skipped test and not a failed
    // start. This holds for whichever tool the row names.
    if (!fs::exists(tool))
        GTEST_SKIP() << tool << " is not built (benchmarks left out of this build)";

    const auto run = runProgram({.program = tool, .words = row.words});
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.standardError;
    // The blank after the name makes sure that the whole program name was printed, not a longer
    // one that begins the same way.
    const std::string usage = "usage: " + std::string(row.tool) + " ";
    if (row.exitStatus == 0) {
        // Found at position 0: for --help nothing may come before the usage, and the usage has to
        // mention --help itself.
        EXPECT_EQ(run.standardOutput.rfind(usage, 0), 0u) << run.standardOutput;
        EXPECT_NE(run.standardOutput.find("--help"), std::string::npos) << run.standardOutput;
    } else {
        EXPECT_EQ(run.standardOutput, "");
        // The complaint, a blank line, then the usage. For the row with --clients=3 the complaint
        // reads: ridgemark-testdb: unknown option "--clients=3"
        const std::string firstLine = std::string(row.tool) + ": " + row.complaint + "\n\n";
        // Searched for anywhere, so other text may come before the complaint on the error stream;
        // what follows it is fixed.
        const auto at = run.standardError.find(firstLine);
        ASSERT_NE(at, std::string::npos) << run.standardError;
        // Cut right behind the blank line and only as long as the expected beginning, so the rest
        // of the usage can change freely. The ASSERT above has made sure that the position is a
        // real one.
        EXPECT_EQ(run.standardError.substr(at + firstLine.size(), usage.size()), usage) << run.standardError;
    }
    // Holds for help and bad words alike, and looks for the three letters anywhere: a row whose
    // complaint quotes a word containing them would fail here.
    EXPECT_EQ(run.standardError.find("nan"), std::string::npos) << run.standardError;
    // Nothing was made in the working folder.
    EXPECT_TRUE(fs::is_empty(folder.path())) << "a bad call left files behind";
}

// Many rows sit just outside what is accepted: finger number 11 where the range ends at 10, 11
// reader fingers for 10 clients, 1 and 10001 where fingers runs from 2 to 10000. A word such as
// 300x shows that the whole word has to be a number. The rows with -h after other words show that
// help is still given there. A new row needs a name of its own, since it ends the test's name.
INSTANTIATE_TEST_SUITE_P(
    Calls, ToolUsage,
    ::testing::Values(
        ToolCall{"TestdbHelp", "ridgemark-testdb", {"--help"}, 0, ""},
        ToolCall{"TestdbHelpAmongOtherWords", "ridgemark-testdb", {"X.FDB", "varchar", "-h"}, 0, ""},
        ToolCall{"TestdbNoWords", "ridgemark-testdb", {}, 2, "a location and the column type are needed"},
        ToolCall{"TestdbUnknownColumn", "ridgemark-testdb", {"X.FDB", "blob"}, 2,
                 "the column type is text-blob or varchar, not \"blob\""},
        ToolCall{"TestdbClientsNotANumber", "ridgemark-testdb", {"X.FDB", "varchar", "300x"}, 2,
                 "clients is a whole number from 0 up, not \"300x\""},
        ToolCall{"TestdbTemplatesNegative", "ridgemark-testdb", {"X.FDB", "varchar", "300", "-1"}, 2,
                 "templates per client is a whole number from 0 up, not \"-1\""},
        ToolCall{"TestdbTooManyWords", "ridgemark-testdb", {"X.FDB", "varchar", "3", "1", "9"}, 2,
                 "too many words: \"9\""},
        ToolCall{"TestdbReaderFingersWithoutANumber", "ridgemark-testdb", {"X.FDB", "varchar", "--reader-fingers"}, 2,
                 "--reader-fingers needs a number"},
        ToolCall{"TestdbReaderFingersNotANumber", "ridgemark-testdb",
                 {"X.FDB", "varchar", "--reader-fingers", "many"}, 2,
                 "--reader-fingers needs a whole number from 0 up, not \"many\""},
        ToolCall{"TestdbMoreReaderFingersThanClients", "ridgemark-testdb",
                 {"X.FDB", "varchar", "10", "--reader-fingers", "11"}, 2,
                 "--reader-fingers 11 is more than the 10 clients"},
        ToolCall{"TestdbUnknownOption", "ridgemark-testdb", {"X.FDB", "varchar", "--clients=3"}, 2,
                 "unknown option \"--clients=3\""},
        ToolCall{"ReaderToolHelp", "ridgemark-reader-tool", {"--help"}, 0, ""},
        ToolCall{"ReaderToolHelpAfterACommand", "ridgemark-reader-tool", {"template", "ana", "-h"}, 0, ""},
        ToolCall{"ReaderToolNoWords", "ridgemark-reader-tool", {}, 2, "a command is needed"},
        ToolCall{"ReaderToolUnknownCommand", "ridgemark-reader-tool", {"fingerprint", "ana"}, 2,
                 "unknown command \"fingerprint\""},
        ToolCall{"ReaderToolTooFewWords", "ridgemark-reader-tool", {"templates", "user", "1"}, 2,
                 "templates needs PREFIX FIRST LAST"},
        ToolCall{"ReaderToolTooManyWords", "ridgemark-reader-tool", {"template", "ana", "bob"}, 2,
                 "too many words: \"bob\""},
        ToolCall{"ReaderToolUnknownOption", "ridgemark-reader-tool", {"template", "ana", "--takes", "1"}, 2,
                 "unknown option \"--takes\""},
        ToolCall{"ReaderToolTakeWithoutANumber", "ridgemark-reader-tool", {"template", "ana", "--take"}, 2,
                 "--take needs a number"},
        ToolCall{"ReaderToolNegativeSeed", "ridgemark-reader-tool", {"template", "ana", "--seed", "-1"}, 2,
                 "--seed is a whole number from 0 up, not \"-1\""},
        ToolCall{"ReaderToolEnrolFingerOutOfRange", "ridgemark-reader-tool", {"template", "ana", "--enrol", "11"}, 2,
                 "--enrol is a finger number from 1 to 10, not \"11\""},
        ToolCall{"ReaderToolRangeNotANumber", "ridgemark-reader-tool", {"templates", "user", "1", "3x"}, 2,
                 "LAST is a whole number from 0 up, not \"3x\""},
        ToolCall{"ReaderToolSampleBeyondTheTake", "ridgemark-reader-tool", {"image", "ana", "ana.bmp", "--sample", "1"},
                 2, "--sample 1 is beyond the take's 1 sample"},
        ToolCall{"MatcherHelp", "ridgemark-matcher-accuracy", {"--help"}, 0, ""},
        ToolCall{"MatcherFingersNotANumber", "ridgemark-matcher-accuracy", {"many"}, 2,
                 "fingers is a whole number from 2 to 10000, not \"many\""},
        ToolCall{"MatcherOneFingerHasNoImpostors", "ridgemark-matcher-accuracy", {"1"}, 2,
                 "fingers is a whole number from 2 to 10000, not \"1\""},
        ToolCall{"MatcherOneImpressionHasNoGenuinePairs", "ridgemark-matcher-accuracy", {"10", "1"}, 2,
                 "impressions is a whole number from 2 to 10, not \"1\""},
        ToolCall{"MatcherTooManyFingers", "ridgemark-matcher-accuracy", {"10001"}, 2,
                 "fingers is a whole number from 2 to 10000, not \"10001\""},
        ToolCall{"MatcherNegativeImpressions", "ridgemark-matcher-accuracy", {"10", "-4"}, 2,
                 "impressions is a whole number from 2 to 10, not \"-4\""},
        ToolCall{"MatcherTooManyWords", "ridgemark-matcher-accuracy", {"10", "2", "3"}, 2, "too many words: \"3\""},
        ToolCall{"MatcherUnknownOption", "ridgemark-matcher-accuracy", {"--fingers", "10"}, 2,
                 "unknown option \"--fingers\""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MatcherAccuracy, ASmallRunPrintsRatesThatAreNumbers)
{
    const fs::path tool = binaryFolder() / "ridgemark-matcher-accuracy";
    if (!fs::exists(tool))
        GTEST_SKIP() << tool << " is not built (benchmarks left out of this build)";
    // 20 fingers with 2 impressions each: a small run, yet enough to give pairs of both kinds.
    const auto run = runProgram({.program = tool, .words = {"20", "2"}});
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    // Two impressions make one genuine pair per finger, 20 in all. The 190 impostor comparisons
    // match one for each pair of different fingers, 20 * 19 / 2.
    EXPECT_NE(run.standardOutput.find("20 genuine and 190 impostor comparisons"), std::string::npos)
        << run.standardOutput;
    // A rate taken over no comparisons at all, 0 / 0 in floating point, would print as nan.
    EXPECT_EQ(run.standardOutput.find("nan"), std::string::npos) << run.standardOutput;
}
