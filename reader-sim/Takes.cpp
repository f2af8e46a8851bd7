/*
 * Turns a finger into capture or enrolment templates by simulating its impressions. Both template
 * builders get each sample from takeSample, which retries sparse impressions and hands back the
 * seed of the one it kept. Nothing is stored between calls: the seed settings, take and sample
 * number select the impressions.
 */
#include "Takes.h"

#include <algorithm>
#include <cmath>

namespace ridgemark::readersim {

namespace {

// A reader refuses an impression with fewer minutiae than this and takes another.
constexpr std::size_t kFewestMinutiae = 18;
// Includes the first impression, so a sample comes from at most eight.
constexpr unsigned kMostRetakes = 8;

}  // namespace

TakenSample takeSample(const Finger& finger, std::uint64_t readerSeed, std::uint64_t take, unsigned sample)
{
    TakenSample best;
    std::size_t bestCount = 0;
    for (unsigned attempt = 0; attempt < kMostRetakes; ++attempt) {
        // Stepping by 16 keeps retries apart from other samples' numbers: sample 1 uses 1, 17, 33,
        // while sample 0 uses 0, 16, 32.
        const std::uint64_t seed = takeSeed(readerSeed, take, finger, sample + 16 * attempt);
        const Impression impression(finger, seed);
        std::vector<SensorMinutia> minutiae = impression.minutiae();
        // The first attempt is kept even with no minutiae, so the seed and sample are always
        // filled in.
        if (minutiae.size() > bestCount || attempt == 0) {
            bestCount = minutiae.size();
            // Pressure 0.8 with 30 minutiae gives 40 + 40 + 6 = 86; the minutiae bonus stops
            // growing at 50.
            const double quality = 40 + 50 * impression.pressure() + std::min<double>(10, double(minutiae.size()) / 5);
            best.impressionSeed = seed;
            best.sample = makeSample(minutiae, static_cast<std::uint8_t>(std::clamp(std::lround(quality), 1L, 100L)));
        }
        if (minutiae.size() >= kFewestMinutiae)
            break;
    }
    return best;
}

FingerTemplate captureTemplate(const Finger& finger, std::uint64_t readerSeed, std::uint64_t take,
                               std::vector<std::uint64_t>* impressionSeeds)
{
    TakenSample taken = takeSample(finger, readerSeed, take, 0);
    if (impressionSeeds)
        impressionSeeds->assign({taken.impressionSeed});
    FingerTemplate result;
    result.kind = TemplateKind::Capture;
    result.finger = 0;
    result.samples.push_back(std::move(taken.sample));
    return result;
}

FingerTemplate enrolmentTemplate(const Finger& finger, std::uint8_t fingerNumber, std::uint64_t readerSeed,
                                 std::uint64_t take, std::vector<std::uint64_t>* impressionSeeds)
{
    FingerTemplate result;
    result.kind = TemplateKind::Enrolment;
    result.finger = fingerNumber;
    // Emptied first so that entry i belongs to sample i.
    if (impressionSeeds)
        impressionSeeds->clear();
    for (unsigned sample = 0; sample < 2; ++sample) {
        TakenSample taken = takeSample(finger, readerSeed, take, sample);
        if (impressionSeeds)
            impressionSeeds->push_back(taken.impressionSeed);
        result.samples.push_back(std::move(taken.sample));
    }
    return result;
}

}  // namespace ridgemark::readersim
