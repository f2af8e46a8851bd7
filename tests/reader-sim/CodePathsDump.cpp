// Prints what the reader's code makes of a fixed set of inputs, one result per line: Base64
// texts of every length (whole, damaged, wrongly padded), CRC-32s of every length, templates
// decoded down to every minutia and edge (whole ones, and ones damaged under a mended
// checksum), and match scores. Built twice, with the vector code and with the plain code
// alone; CodePathsTest runs both and compares what they print.

#include "Crc32.h"
#include "Finger.h"
#include "Matcher.h"
#include "SearchEngine.h"
#include "Takes.h"
#include "Template.h"
#include "VectorCode.h"

#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace ridgemark::readersim;

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Characters outside the alphabet, those next to its ranges first.
constexpr char kOutsiders[] = "@[`{.:-_=*, !\"#$%&'()<>?\\]^|}~\x7f\x80\xc3\xff\x01";

// Both builds must draw the same numbers, so the seed is fixed. base64, crc and templates share
// this one generator: a draw added or moved in one of them changes the inputs of everything after
// it, in both builds alike.
std::mt19937_64 random64(0x5EED);

std::vector<std::uint8_t> randomBytes(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random64());
    return bytes;
}

// The digests in the dump come from zlib and not from crc32Of, which is itself under comparison; a
// difference in crc32Of then shows in its own lines instead of spreading to the other digests.
std::uint32_t crcOf(const std::uint8_t* bytes, std::size_t length)
{
    return static_cast<std::uint32_t>(crc32_z(0, bytes, length));
}

// Prints the length and a checksum in place of the decoded bytes. A refusal is a result like any
// other, so the two builds must also agree on what they refuse.
void printDecoding(const std::string& label, const std::string& text)
{
    std::vector<std::uint8_t> binary(kMostTextBytes);
    std::size_t length = 0;
    if (textToBinary(text.c_str(), binary.data(), length))
        std::printf("%s: %zu bytes, crc %08x\n", label.c_str(), length, crcOf(binary.data(), length));
    else
        std::printf("%s: refused\n", label.c_str());
}

// Runs eight characters past the longest text, so that the refusal of overlong input is compared
// too. Lengths that are not a multiple of four, and the empty text, cannot come from the encoder
// and are made of random alphabet characters instead.
void base64()
{
    // Counts on through all lengths and paddings instead of starting again for each text, so that
    // the outsiders take turns.
    std::size_t outsider = 0;
    for (std::size_t characters = 0; characters <= kMostTextCharacters + 8; ++characters) {
        const std::string label = "base64 " + std::to_string(characters);
        if (characters % 4 != 0 || characters == 0) {
            std::string text;
            for (std::size_t i = 0; i < characters; ++i)
                text += kAlphabet[random64() % 64];
            printDecoding(label, text);
            continue;
        }
        for (std::size_t padding = 0; padding < 3; ++padding) {
            // The byte count is chosen to give exactly this text length: for 8 characters and
            // padding 1, 8 / 4 * 3 - 1 = 5 bytes, which encode to 7 characters and one '='.
            const std::string whole = encodeText(randomBytes(characters / 4 * 3 - padding));
            const std::string padded = label + " padding " + std::to_string(padding);
            printDecoding(padded, whole);
            // One character outside the alphabet: anywhere, then in the last group.
            for (int damage = 0; damage < 4; ++damage) {
                std::string damaged = whole;
                // The first three damages fall anywhere and the fourth in the last four
                // characters: for a text of 8, at 7 minus 0 to 3, so 4 to 7.
                const std::size_t at = damage < 3 ? random64() % characters : characters - 1 - random64() % 4;
                // The size less one keeps the terminating zero of the literal out of the choice.
                damaged[at] = kOutsiders[outsider++ % (sizeof kOutsiders - 1)];
                printDecoding(padded + " outsider at " + std::to_string(at), damaged);
            }
        }
        // Padding whose unused bits are not zero.
        std::string loose = encodeText(randomBytes(characters / 4 * 3 - 2));
        // With two '=' at the end, the last real character stands third from the end. Only its
        // upper two bits carry data; 'B' has the value 1, which sets one of the four unused bits.
        loose[characters - 3] = 'B';
        printDecoding(label + " loose padding", loose);
    }
}

void crc()
{
    // The 16 spare bytes leave room for the offsets: the furthest read ends at 3 + 4200 = 4203 of
    // 4216. The four offsets shift the start of the data, so that differently aligned beginnings
    // are compared.
    const std::vector<std::uint8_t> bytes = randomBytes(4200 + 16);
    for (std::size_t offset = 0; offset < 4; ++offset)
        for (std::size_t length = 0; length <= 4200; ++length)
            std::printf("crc %zu+%zu: %08x\n", offset, length, crc32Of({bytes.data() + offset, length}));
}

// Every field of a decoded template, as one checksum.
std::uint32_t decodedChecksum(const MatchTemplate& decoded)
{
    // The fields are copied out one by one, wider ones as low byte then high byte, because the
    // bytes of the struct itself may include padding with arbitrary content. Entries beyond the
    // counts are left out for the same reason: decoding need not have set them.
    std::vector<std::uint8_t> fields{static_cast<std::uint8_t>(decoded.kind), decoded.finger, decoded.sampleCount};
    for (unsigned s = 0; s < decoded.sampleCount; ++s) {
        const MatchSample& sample = decoded.samples[s];
        fields.insert(fields.end(), {sample.quality, sample.minutiaCount, static_cast<std::uint8_t>(sample.edgeCount),
                                     static_cast<std::uint8_t>(sample.edgeCount >> 8)});
        for (unsigned m = 0; m < sample.minutiaCount; ++m) {
            const MatchMinutia& minutia = sample.minutiae[m];
            fields.insert(fields.end(), {static_cast<std::uint8_t>(minutia.x), static_cast<std::uint8_t>(minutia.x >> 8),
                                         static_cast<std::uint8_t>(minutia.y), static_cast<std::uint8_t>(minutia.y >> 8),
                                         minutia.direction, minutia.bifurcation});
        }
        for (unsigned e = 0; e < sample.edgeCount; ++e) {
            const MatchEdge& edge = sample.edges[e];
            fields.insert(fields.end(), {edge.length, edge.betaFrom, edge.betaTo, edge.direction, edge.from, edge.to,
                                         static_cast<std::uint8_t>(edge.cell), static_cast<std::uint8_t>(edge.cell >> 8)});
        }
    }
    return crcOf(fields.data(), fields.size());
}

// The decoded fields are read only after a successful parse; a refused template may be left half
// filled, and that content is no result to compare.
void printParsed(const std::string& label, const std::vector<std::uint8_t>& binary)
{
    MatchTemplate decoded;
    if (parseTemplate(binary, decoded))
        std::printf("%s: %u samples, fields %08x\n", label.c_str(), decoded.sampleCount, decodedChecksum(decoded));
    else
        std::printf("%s: refused\n", label.c_str());
}

// The encoded templates of one simulated finger: takes 0 and 1 as separate captures, and an
// enrolment.
struct Finger3 {
    std::vector<std::uint8_t> captures[2];
    std::vector<std::uint8_t> enrolment;
};

// The names paths0 to paths119 are fixed, so each run of either build starts from the same
// fingers.
std::vector<Finger3> makeFingers()
{
    std::vector<Finger3> fingers;
    for (int f = 0; f < 120; ++f) {
        const Finger finger("paths" + std::to_string(f));
        fingers.push_back({{encodeBinary(captureTemplate(finger, 3, 0)), encodeBinary(captureTemplate(finger, 3, 1))},
                           encodeBinary(enrolmentTemplate(finger, 2, 3, 2))});
    }
    return fingers;
}

void templates(const std::vector<Finger3>& fingers)
{
    for (std::size_t f = 0; f < fingers.size(); ++f) {
        const std::vector<std::uint8_t>* all[] = {&fingers[f].captures[0], &fingers[f].captures[1], &fingers[f].enrolment};
        for (int t = 0; t < 3; ++t) {
            const std::vector<std::uint8_t>& whole = *all[t];
            const std::string label = "template " + std::to_string(f) + "/" + std::to_string(t);
            printParsed(label, whole);
            MatchTemplate fromText;
            if (parseTextTemplate(encodeText(whole).c_str(), fromText))
                std::printf("%s text: fields %08x\n", label.c_str(), decodedChecksum(fromText));
            else
                std::printf("%s text: refused\n", label.c_str());
            // Bits changed in the records under a mended checksum, so that decoding reads them.
            for (int damage = 0; damage < 24; ++damage) {
                // Each round damages a fresh copy, so damages do not add up from one round to the
                // next.
                std::vector<std::uint8_t> damaged = whole;
                // One, two or three flips in turn. They fall from byte 8 up to the fifth byte from
                // the end: with 100 bytes, 8 + (0 to 87) gives 8 to 95, which spares the first
                // eight bytes and the four of the checksum.
                const int flips = 1 + damage % 3;
                for (int i = 0; i < flips; ++i)
                    damaged[8 + random64() % (damaged.size() - 12)] ^= static_cast<std::uint8_t>(1u << (random64() % 8));
                // The checksum covers everything before its own four bytes and is stored lowest
                // byte first. It has to be computed after the flips, or the template would be
                // refused before its records are looked at.
                const std::uint32_t mended = crcOf(damaged.data(), damaged.size() - 4);
                for (int b = 0; b < 4; ++b)
                    damaged[damaged.size() - 4 + b] = static_cast<std::uint8_t>(mended >> (8 * b));
                printParsed(label + " damaged " + std::to_string(damage), damaged);
            }
        }
    }
}

void scores(const std::vector<Finger3>& fingers)
{
    std::vector<MatchTemplate> captures(fingers.size()), again(fingers.size()), enrolments(fingers.size());
    for (std::size_t f = 0; f < fingers.size(); ++f)
        if (!parseTemplate(fingers[f].captures[0], captures[f]) || !parseTemplate(fingers[f].captures[1], again[f]) ||
            !parseTemplate(fingers[f].enrolment, enrolments[f]))
            std::printf("fingers %zu: not decoded\n", f);
    Probe once, spread;
    for (std::size_t f = 0; f < fingers.size(); ++f) {
        once.build(captures[f], ProbeIndex::Filing::Once);
        spread.build(captures[f], ProbeIndex::Filing::Spread);
        // The next finger serves as the stranger, and the last one, 119, wraps round to finger 0.
        // The gallery thus holds two templates of the same finger followed by two of another.
        const std::size_t other = (f + 1) % fingers.size();
        const MatchTemplate* gallery[] = {&again[f], &enrolments[f], &captures[other], &enrolments[other]};
        for (int g = 0; g < 4; ++g)
            std::printf("score %zu/%d: %u %u %u\n", f, g, once.bestScore(*gallery[g]), spread.bestScore(*gallery[g]),
                        bestScore(captures[f], *gallery[g]));
    }
    // Identification among every enrolment.
    SearchEngine engine;
    for (std::size_t f = 0; f < fingers.size(); ++f) {
        SearchSampleInfo info{};
        engine.add(enrolments[f], static_cast<std::uint32_t>(f), info);
    }
    for (std::size_t f = 0; f < fingers.size(); ++f) {
        // The key is printed only when identification succeeded. Otherwise zeros stand in for it,
        // since its content after a failure need not be the same in both builds.
        SearchEngine::Key found;
        const std::uint32_t result = engine.identify(again[f], kDefaultSecurityLevel, found, {});
        std::printf("identify %zu: %u user %u finger %u sample %u\n", f, result, result == 0 ? found.user : 0,
                    result == 0 ? found.finger : 0, result == 0 ? found.sample : 0);
    }
}

}  // namespace

// The first line names the code in use. CodePathsTest reads it to tell the builds apart and starts
// its comparison at the second line, so it must stay first and alone; on x86 the test looks for
// the exact text with both suffixes. The order of the calls below is part of the inputs, because
// they draw from one generator.
int main()
{
#ifdef RIDGEMARK_X86_VECTORS
    std::printf("code: vector%s%s\n", __builtin_cpu_supports("ssse3") ? " ssse3" : "",
                __builtin_cpu_supports("pclmul") ? " pclmul" : "");
#elif defined(RIDGEMARK_SSE2_VECTORS)
    std::printf("code: vector\n");
#else
    std::printf("code: plain\n");
#endif
    base64();
    crc();
    const std::vector<Finger3> fingers = makeFingers();
    templates(fingers);
    scores(fingers);
    return 0;
}
