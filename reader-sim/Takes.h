#pragma once

// Taking a finger: the impressions a capture or an enrolment gets, and their templates. A
// take whose impression shows too few minutiae is taken again, as a reader asks the person
// to place the finger once more; so every sample names the impression it came from.

#include "Template.h"

#include <cstdint>

namespace ridgemark::readersim {

struct TakenSample {
    std::uint64_t impressionSeed = 0;
    TemplateSample sample;
};

// Sample `sample` of take `take` of the finger, under the reader's seed setting.
TakenSample takeSample(const Finger& finger, std::uint64_t readerSeed, std::uint64_t take, unsigned sample);

// The one-sample template of a capture.
FingerTemplate captureTemplate(const Finger& finger, std::uint64_t readerSeed, std::uint64_t take,
                               std::vector<std::uint64_t>* impressionSeeds = nullptr);
// The two-sample template of an enrolment into a finger number (1..10).
FingerTemplate enrolmentTemplate(const Finger& finger, std::uint8_t fingerNumber, std::uint64_t readerSeed,
                                 std::uint64_t take, std::vector<std::uint64_t>* impressionSeeds = nullptr);

}  // namespace ridgemark::readersim
