// Measures the simulated reader's matcher: genuine comparisons between impressions of the
// same finger and impostor comparisons between different fingers, at every security level.
//
//   ridgemark-matcher-accuracy [fingers [impressions]]     (defaults: 1000 fingers, 4 impressions)
//
// Each finger "finger<k>" is taken `impressions` times as a capture (one sample each).
// Genuine: every pair of one finger's impressions. Impostor: the first impression of every
// finger against the first impression of every other finger. Also prints the score
// distributions (in the matcher's half points), so the thresholds can be seen against them.

#include "Matcher.h"
#include "Takes.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace ridgemark::readersim;

int main(int argc, char** argv)
{
    const int fingers = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int impressions = argc > 2 ? std::atoi(argv[2]) : 4;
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
