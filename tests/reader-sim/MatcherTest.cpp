// The matcher and the template format on a small fixed set of simulated fingers.

#include "Crc32.h"
#include "Matcher.h"
#include "Takes.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

using namespace ridgemark::readersim;

namespace {

struct Takes {
    std::vector<std::vector<MatchTemplate>> fingers;
};

const Takes& smallSet()
{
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
        for (const auto& gallery : fingers)
            for (const MatchTemplate& impression : gallery)
                ASSERT_EQ(matchScore(once, impression.samples[0].view()), matchScore(spread, impression.samples[0].view()));
    }
}

TEST(Matcher, SecurityLevelsAreStricterUpwards)
{
    for (unsigned level = kLowestSecurityLevel; level < kHighestSecurityLevel; ++level)
        EXPECT_LT(scoreThreshold(level), scoreThreshold(level + 1));
}

TEST(TemplateFormat, EveryDamagedByteIsRefused)
{
    const auto binary = encodeBinary(captureTemplate(Finger("bytes"), 0, 0));
    MatchTemplate parsed;
    ASSERT_TRUE(parseTemplate(binary, parsed));
    for (std::size_t i = 0; i < binary.size(); ++i) {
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

// A capture's binary template with one record changed and the checksum made right again,
// so that only the decoder's own checks can refuse it.
struct SampleLayout {
    std::size_t minutiae;   // offset of the first minutia record
    std::size_t edges;      // offset of the first edge record
    std::vector<unsigned> edgeCounts;
};

SampleLayout layoutOf(const std::vector<std::uint8_t>& binary)
{
    SampleLayout layout;
    const unsigned count = binary[9];
    layout.minutiae = 10;
    layout.edges = 10 + 4 * std::size_t(count);
    for (unsigned i = 0; i < count; ++i)
        layout.edgeCounts.push_back(binary[layout.minutiae + 4 * i + 3] >> 3 & 7);
    return layout;
}

std::vector<std::uint8_t> withChecksum(std::vector<std::uint8_t> binary)
{
    const std::size_t body = binary.size() - 4;
    const auto crc = static_cast<std::uint32_t>(crc32_z(0, binary.data(), body));
    for (int i = 0; i < 4; ++i)
        binary[body + std::size_t(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
    return binary;
}

TEST(TemplateFormat, DecodedEdgesFollowFromTheirRecords)
{
    for (int take = 0; take < 20; ++take) {
        const auto binary = encodeBinary(captureTemplate(Finger("edges"), 0, std::uint64_t(take)));
        const SampleLayout layout = layoutOf(binary);
        MatchTemplate parsed;
        ASSERT_TRUE(parseTemplate(binary, parsed));
        const MatchSample& sample = parsed.samples[0];
        std::size_t e = 0;
        for (unsigned owner = 0; owner < layout.edgeCounts.size(); ++owner)
            for (unsigned k = 0; k < layout.edgeCounts[owner]; ++k, ++e) {
                const std::uint8_t* r = binary.data() + layout.edges + 3 * e;
                const std::uint32_t record = r[0] | r[1] << 8 | r[2] << 16;
                const MatchEdge& edge = sample.edges[e];
                const MatchMinutia& from = sample.minutiae[owner];
                const MatchMinutia& to = sample.minutiae[record & 63];
                const auto direction = static_cast<std::uint8_t>(record >> 13);
                ASSERT_EQ(edge.from, owner);
                ASSERT_EQ(edge.to, record & 63);
                ASSERT_EQ(edge.length, record >> 6 & 127);
                ASSERT_EQ(edge.direction, direction);
                ASSERT_EQ(edge.betaFrom, std::uint8_t(from.direction - direction));
                ASSERT_EQ(edge.betaTo, std::uint8_t(to.direction - direction));
                // Cell: the kinds, then the length's bin, then both angles' eighths of a turn.
                ASSERT_EQ(edge.cell / 640, unsigned(from.bifurcation | to.bifurcation << 1));
                ASSERT_EQ(edge.cell % 64, unsigned(edge.betaFrom >> 5) * 8 + (edge.betaTo >> 5));
            }
        ASSERT_EQ(sample.edgeCount, e);
    }
}

TEST(TemplateFormat, RecordsOutOfRangeAreRefusedUnderAValidChecksum)
{
    const auto binary = encodeBinary(captureTemplate(Finger("ranges"), 0, 0));
    const SampleLayout layout = layoutOf(binary);
    MatchTemplate parsed;
    ASSERT_TRUE(parseTemplate(withChecksum(binary), parsed));
    // Edges of a minutia with four edges, of one with another number, and the very last.
    std::vector<std::size_t> probed;
    std::size_t first = 0;
    bool four = false, other = false;
    for (unsigned owner = 0; owner < layout.edgeCounts.size(); ++owner) {
        const unsigned n = layout.edgeCounts[owner];
        if (n > 0 && ((n == 4 && !four) || (n != 4 && !other))) {
            (n == 4 ? four : other) = true;
            probed.push_back(first);
            probed.push_back(first + n - 1);
        }
        first += n;
    }
    probed.push_back(first - 1);
    ASSERT_TRUE(four);
    const unsigned count = binary[9];
    const auto ownerOf = [&](std::size_t edge) {
        unsigned owner = 0;
        for (std::size_t before = 0; before + layout.edgeCounts[owner] <= edge; before += layout.edgeCounts[owner])
            ++owner;
        return owner;
    };
    for (const std::size_t edge : probed) {
        const std::size_t at = layout.edges + 3 * edge;
        const std::uint32_t record = binary[at] | binary[at + 1] << 8 | binary[at + 2] << 16;
        const struct {
            const char* what;
            std::uint32_t record;
        } changes[] = {
            {"neighbour beyond the minutiae", (record & ~63u) | count},
            {"neighbour is the minutia itself", (record & ~63u) | ownerOf(edge)},
            {"length 0", record & ~(127u << 6)},
            {"unused bit 21", record | 1u << 21},
            {"unused bit 23", record | 1u << 23},
        };
        for (const auto& change : changes) {
            auto damaged = binary;
            for (int i = 0; i < 3; ++i)
                damaged[at + std::size_t(i)] = static_cast<std::uint8_t>(change.record >> (8 * i));
            EXPECT_FALSE(parseTemplate(withChecksum(damaged), parsed)) << change.what << ", edge " << edge;
        }
    }
    // A minutia outside the sensor, and one with unused bits set.
    for (const std::uint32_t bits : {0x1FFu, 0x1FFu << 9, 1u << 30, 1u << 31}) {
        auto damaged = binary;
        for (int i = 0; i < 4; ++i)
            damaged[layout.minutiae + std::size_t(i)] |= static_cast<std::uint8_t>(bits >> (8 * i));
        EXPECT_FALSE(parseTemplate(withChecksum(damaged), parsed)) << std::hex << bits;
    }
}

TEST(TemplateFormat, TextsOfEveryLengthRoundTrip)
{
    std::mt19937 random(7);
    std::vector<std::uint8_t> back(kMostTextBytes);
    for (std::size_t length = 1; length <= kMostTemplateBytes; ++length) {
        std::vector<std::uint8_t> binary(length);
        for (auto& byte : binary)
            byte = static_cast<std::uint8_t>(random());
        std::size_t decoded = 0;
        ASSERT_TRUE(textToBinary(encodeText(binary).c_str(), back.data(), decoded)) << "length " << length;
        ASSERT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + std::ptrdiff_t(decoded)), binary) << "length " << length;
    }
}

TEST(TemplateFormat, ACharacterOutsideTheAlphabetIsRefusedAnywhere)
{
    const std::string text = encodeText(encodeBinary(enrolmentTemplate(Finger("outside"), 1, 0, 0)));
    std::vector<std::uint8_t> binary(kMostTextBytes);
    std::size_t length = 0;
    ASSERT_TRUE(textToBinary(text.c_str(), binary.data(), length));
    for (const char outside : {'*', '=', ' ', '-', '_', '\x7F', '\x80', '\xC3', '\xFF'})
        for (std::size_t i = 0; i < text.size(); ++i) {
            std::string damaged = text;
            damaged[i] = outside;
            if (i + 2 >= text.size() && outside == '=')
                continue;  // padding, where it may stand
            EXPECT_FALSE(textToBinary(damaged.c_str(), binary.data(), length)) << "character " << int(outside) << " at " << i;
        }
}

TEST(TemplateFormat, ChecksumIsZlibsCrc32)
{
    std::mt19937 random(3);
    for (std::size_t length = 0; length <= 1200; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        ASSERT_EQ(crc32Of(bytes), crc32_z(0, bytes.data(), length)) << "length " << length;
    }
}

}  // namespace
