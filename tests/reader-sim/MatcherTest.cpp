// The matcher and the template format on a small fixed set of simulated fingers.

#include "Matcher.h"
#include "Takes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ridgemark::readersim;

namespace {

// Indexed by finger and then by take: fingers[4][2] is take 2 of the finger named unit5.
struct Takes {
    std::vector<std::vector<MatchTemplate>> fingers;
};

const Takes& smallSet()
{
    // Built once, by whichever test asks first, and shared unchanged by the others. A failed parse
    // is therefore reported in that first test. EXPECT is needed here, as ASSERT returns without a
    // value and this lambda has to return one.
    static const Takes set = [] {
        Takes takes;
        for (int f = 1; f <= 40; ++f) {
            const Finger finger("unit" + std::to_string(f));
            std::vector<MatchTemplate> impressions(3);
            for (int t = 0; t < 3; ++t)
                EXPECT_TRUE(parseTemplate(encodeBinary(captureTemplate(finger, 11, std::uint64_t(t))), impressions[t]));
            takes.fingers.push_back(std::move(impressions));
        }
        return takes;
    }();
    return set;
}

TEST(Matcher, PairsEveryTwoImpressionsOfAFingerAndNoTwoFingersAtLevelFive)
{
    // Forty fingers give 40 * 3 = 120 pairs that must reach the threshold and 40 * 39 / 2 = 780
    // that must stay below it, take 0 of one finger against take 1 of the other.
    const auto& fingers = smallSet().fingers;
    const unsigned threshold = scoreThreshold(kDefaultSecurityLevel);
    for (std::size_t f = 0; f < fingers.size(); ++f) {
        for (int a = 0; a < 3; ++a)
            for (int b = a + 1; b < 3; ++b)
                EXPECT_GE(bestScore(fingers[f][a], fingers[f][b]), threshold) << "finger " << f << " takes " << a << b;
        for (std::size_t g = f + 1; g < fingers.size(); ++g)
            EXPECT_LT(bestScore(fingers[f][0], fingers[g][1]), threshold) << "fingers " << f << " and " << g;
    }
}

TEST(Matcher, ScoresTheSameWhicheverSideIsTheProbe)
{
    const auto& fingers = smallSet().fingers;
    for (std::size_t f = 0; f + 1 < fingers.size(); ++f) {
        // The decisions at level 5 are compared and not the scores, which may differ between the
        // two orders as long as both fall on the same side of the threshold.
        EXPECT_EQ(bestScore(fingers[f][0], fingers[f][1]) >= scoreThreshold(5),
                  bestScore(fingers[f][1], fingers[f][0]) >= scoreThreshold(5));
    }
}

TEST(Matcher, FilingTheProbeOnceOrSpreadGivesTheSameScores)
{
    const auto& fingers = smallSet().fingers;
    ProbeIndex once, spread;
    for (const auto& probe : fingers) {
        once.build(probe[0].samples[0].view(), ProbeIndex::Filing::Once);
        spread.build(probe[0].samples[0].view(), ProbeIndex::Filing::Spread);
        // Each of the 40 probes meets all 120 impressions, its own among them, so equal scores are
        // required for matches and for strangers.
        for (const auto& gallery : fingers)
            for (const MatchTemplate& impression : gallery)
                ASSERT_EQ(matchScore(once, impression.samples[0].view()), matchScore(spread, impression.samples[0].view()));
    }
}

TEST(Matcher, SecurityLevelsAreStricterUpwards)
{
    // Ends one short of the highest level because each round looks at level + 1.
    for (unsigned level = kLowestSecurityLevel; level < kHighestSecurityLevel; ++level)
        EXPECT_LT(scoreThreshold(level), scoreThreshold(level + 1));
}

TEST(TemplateFormat, EveryDamagedByteIsRefused)
{
    const auto binary = encodeBinary(captureTemplate(Finger("bytes"), 0, 0));
    MatchTemplate parsed;
    ASSERT_TRUE(parseTemplate(binary, parsed));
    for (std::size_t i = 0; i < binary.size(); ++i) {
        // A fresh copy for each byte keeps the damage to a single bit. The loop also runs over the
        // stored checksum, whose own damage must be noticed as well.
        auto damaged = binary;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(parseTemplate(damaged, parsed)) << "byte " << i;
    }
    EXPECT_FALSE(parseTemplate({binary.data(), binary.size() - 1}, parsed));
}

TEST(TemplateFormat, TextRoundTripsThroughBase64)
{
    const auto binary = encodeBinary(enrolmentTemplate(Finger("round"), 3, 0, 0));
    const std::string text = encodeText(binary);
    EXPECT_EQ(text.size() % 4, 0u);
    // The decoder writes into a buffer of the largest size and reports the length it used; the
    // rest has to be cut off before the comparison, since vectors of unequal length are never
    // equal.
    std::vector<std::uint8_t> back(kMostTextBytes);
    std::size_t length = 0;
    ASSERT_TRUE(textToBinary(text.c_str(), back.data(), length));
    back.resize(length);
    EXPECT_EQ(back, binary);
    MatchTemplate parsed;
    ASSERT_TRUE(parseTextTemplate(text.c_str(), parsed));
    EXPECT_EQ(parsed.sampleCount, 2);
    EXPECT_EQ(parsed.finger, 3);
}

}  // namespace
