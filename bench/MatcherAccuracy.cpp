// Measures the simulated reader's matcher: genuine comparisons between impressions of the
// same finger and impostor comparisons between different fingers, at every security level.
//
//   ridgemark-matcher-accuracy [fingers [impressions]]     (defaults: 1000 fingers, 4 impressions;
//                                                           --help says more)
//
// Each finger "finger<k>" is taken `impressions` times as a capture (one sample each).
// Genuine: every pair of one finger's impressions. Impostor: the first impression of every
// finger against the first impression of every other finger. Also prints the score
// distributions (in the matcher's half points), so the thresholds can be seen against them.

#include "Matcher.h"
#include "Takes.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace ridgemark::readersim;

namespace {

// Every impression is held decoded (about 8 KB each) and the impostor comparisons grow with
// the square of the fingers: the largest run takes 800 MB and some minutes.
constexpr int kMostFingers = 10000;
constexpr int kMostImpressions = 10;

constexpr char kUsage[] =
    "usage: ridgemark-matcher-accuracy [fingers [impressions]]\n"
    "\n"
    "Measures the simulated reader's matcher: genuine comparisons between impressions of the same\n"
    "finger and impostor comparisons between different fingers, at every security level.\n"
    "\n"
    "  fingers      how many fingers (finger1, finger2 ...), 2 to 10000 (default 1000)\n"
    "  impressions  captures taken of each finger, 2 to 10 (default 4)\n"
    "  --help       prints this text\n"
    "\n"
    "Genuine: every pair of one finger's impressions. Impostor: the first impression of every\n"
    "finger against the first impression of every other finger: fingers x (fingers - 1) / 2\n"
    "comparisons, a few seconds for the default 1000 and about a hundred times that for 10000.\n"
    "Every impression is held decoded, about 8 KB each. Prints the score distributions (in the\n"
    "matcher's half points), then for each security level its threshold, the false non-matches\n"
    "(FNMR) and the false matches (FMR).\n";

// A whole number within [least, most], nothing else.
std::optional<int> numberIn(std::string_view text, int least, int most)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        return std::nullopt;
    return value;
}

int badArguments(const std::string& what)
{
    std::fprintf(stderr, "ridgemark-matcher-accuracy: %s\n\n%s", what.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> words(argv + 1, argv + argc);
    for (const std::string_view word : words) {
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A negative number is a bad count, not an option.
        if (word.size() > 1 && word.front() == '-' && !(word[1] >= '0' && word[1] <= '9'))
            return badArguments("unknown option \"" + std::string(word) + "\"");
    }
    if (words.size() > 2)
        return badArguments("too many words: \"" + std::string(words[2]) + "\"");
    int fingers = 1000;
    int impressions = 4;
    if (words.size() > 0) {
        const auto number = numberIn(words[0], 2, kMostFingers);
        if (!number)
            return badArguments("fingers is a whole number from 2 to " + std::to_string(kMostFingers) + ", not \"" +
                                std::string(words[0]) + "\"");
        fingers = *number;
    }
    if (words.size() > 1) {
        const auto number = numberIn(words[1], 2, kMostImpressions);
        if (!number)
            return badArguments("impressions is a whole number from 2 to " + std::to_string(kMostImpressions) +
                                ", not \"" + std::string(words[1]) + "\"");
        impressions = *number;
    }
    std::vector<std::vector<MatchTemplate>> takes(static_cast<std::size_t>(fingers));
    double minutiae = 0;
    double characters = 0;
    for (int f = 0; f < fingers; ++f) {
        const Finger finger("finger" + std::to_string(f + 1));
        for (int t = 0; t < impressions; ++t) {
            const auto binary = encodeBinary(captureTemplate(finger, 0, static_cast<std::uint64_t>(t)));
            characters += double(encodeText(binary).size());
            MatchTemplate parsed;
            if (!parseTemplate(binary, parsed)) {
                std::fprintf(stderr, "template of finger%d take %d does not parse\n", f + 1, t);
                return 1;
            }
            minutiae += parsed.samples[0].minutiaCount;
            takes[f].push_back(parsed);
        }
    }
    const int templates = fingers * impressions;
    std::printf("%d fingers x %d impressions: %.1f minutiae and %.0f text characters per template on average\n",
                fingers, impressions, minutiae / templates, characters / templates);

    std::vector<long> genuine(128), impostor(128);
    long genuineCount = 0, impostorCount = 0;
    for (int f = 0; f < fingers; ++f)
        for (int a = 0; a < impressions; ++a)
            for (int b = a + 1; b < impressions; ++b) {
                ++genuine[std::min(127u, bestScore(takes[f][a], takes[f][b]))];
                ++genuineCount;
            }
    for (int f = 0; f < fingers; ++f)
        for (int g = f + 1; g < fingers; ++g) {
            ++impostor[std::min(127u, bestScore(takes[f][0], takes[g][0]))];
            ++impostorCount;
        }
    std::printf("\nscore  genuine  impostor\n");
    for (int s = 0; s < 128; ++s)
        if (genuine[s] || impostor[s])
            std::printf("%5d  %7ld  %8ld\n", s, genuine[s], impostor[s]);
    std::printf("\n%ld genuine and %ld impostor comparisons\nlevel  threshold  FNMR            FMR\n", genuineCount,
                impostorCount);
    for (unsigned level = kLowestSecurityLevel; level <= kHighestSecurityLevel; ++level) {
        const unsigned threshold = scoreThreshold(level);
        long falseNonMatches = 0, falseMatches = 0;
        for (unsigned s = 0; s < 128; ++s) {
            if (s < threshold)
                falseNonMatches += genuine[s];
            else
                falseMatches += impostor[s];
        }
        std::printf("%5u  %9u  %6ld %7.4f%%  %6ld %8.5f%%\n", level, threshold, falseNonMatches,
                    100.0 * double(falseNonMatches) / double(genuineCount), falseMatches,
                    100.0 * double(falseMatches) / double(impostorCount));
    }
    return 0;
}
