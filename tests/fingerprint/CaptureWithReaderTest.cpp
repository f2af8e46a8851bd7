// Capture and comparison with the simulated reader.

#include "MainWindowHarness.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace ridgemark;
using ridgemark::testing::binaryFolder;
using Kind = platform::RecordingMessages::Kind;

namespace {

class CaptureWithReader : public ::testing::Test, protected ridgemark::testing::MainWindowHarness {};

}  // namespace

TEST_F(CaptureWithReader, TheSameFingerMatchesItsReferenceAndAnotherDoesNot)
{
    // The script holds one step for each capture, used in order: alice for the reference, alice
    // again for the match, bob for the mismatch. An extra capture in this test would shift the
    // fingers.
    auto& window = createWithReader("alice alice bob");
    std::string reference;
    EXPECT_FALSE(window.CaptureFinger(reference, "", true));  // capture only: never true
    ASSERT_FALSE(reference.empty());
    std::string captured;
    EXPECT_TRUE(window.CaptureFinger(captured, reference, false));
    // The match succeeds although the two texts differ, so templates must be compared through the
    // library and never as strings.
    EXPECT_NE(captured, reference);  // a fresh impression
    EXPECT_FALSE(window.CaptureFinger(captured, reference, false));
    // The mismatch still hands back bob's template: the result tells about the comparison, not
    // about the capture.
    EXPECT_FALSE(captured.empty());
    EXPECT_TRUE(messages.texts(Kind::Message).empty());
    EXPECT_EQ(window.hAuditFIR, 0u);
    EXPECT_FALSE(window.Label3->isVisibleTo(&window));
}

TEST_F(CaptureWithReader, AFailedCaptureGivesNoTemplateAndNoMessage)
{
    for (const char* step : {"timeout", "cancel"}) {
        auto& window = createWithReader(step);
        // The old text must be replaced by an empty one, so that a caller cannot take an earlier
        // template for the new one.
        std::string captured = "old";
        EXPECT_FALSE(window.CaptureFinger(captured, "anything", true)) << step;
        EXPECT_EQ(captured, "") << step;
        EXPECT_TRUE(messages.events().empty()) << step;
    }
}

TEST_F(CaptureWithReader, MatchTemplatesComparesTextsAndRefusesDamagedOrEmptyOnesQuietly)
{
    auto& window = createWithReader("alice alice bob");
    std::string first, second, other;
    window.CaptureFinger(first, "", true);
    window.CaptureFinger(second, "", true);
    window.CaptureFinger(other, "", true);
    // Clears what the captures may have recorded, so the check at the end speaks for the
    // comparisons alone.
    messages.clear();
    EXPECT_TRUE(window.MatchTemplates(first, second));
    EXPECT_TRUE(window.MatchTemplates(first, first));
    EXPECT_FALSE(window.MatchTemplates(first, other));
    std::string damaged = second;
    // Changes one character in the middle and keeps the length: an A becomes B and any other
    // character becomes A, so the text is sure to differ from the original.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(window.MatchTemplates(first, damaged));
    // Cutting three characters off the end covers a shortened text, as the line above covers a
    // changed one.
    EXPECT_FALSE(window.MatchTemplates(first, second.substr(0, second.size() - 3)));
    EXPECT_FALSE(window.MatchTemplates("", second));
    EXPECT_FALSE(window.MatchTemplates(first, ""));
    EXPECT_TRUE(messages.events().empty());
}

TEST_F(CaptureWithReader, AComparisonWithADamagedReferenceIsNoMatchButTheCaptureStands)
{
    auto& window = createWithReader("alice");
    std::string captured;
    // The reference is looked at only after the finger is captured, so bad reference text costs
    // the match but not the new template.
    EXPECT_FALSE(window.CaptureFinger(captured, "not a template", false));
    EXPECT_FALSE(captured.empty());
}
