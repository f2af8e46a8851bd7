#pragma once

// What the simulated reader gives, without the reader: its tool computes the template a
// desk's run took (the same finger, seed and take give the same template) and the
// matcher's decision for two templates, as the program's comparison makes it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace ridgemark::soak {

class ReaderOracle {
public:
    explicit ReaderOracle(std::filesystem::path tool) : tool_(std::move(tool)) {}

    // The first take of a run whose reader has this seed: a capture (PROCURA), or an
    // enrolment into finger number fingerNumber, 1 to 10 (INSERE).
    std::string capture(const std::string& finger, std::uint64_t seed);
    std::string enrolment(const std::string& finger, std::uint64_t seed, int fingerNumber);
    // Enrolments of prefix<first> .. prefix<last> at one take and seed, in that order.
    std::vector<std::string> enrolments(const std::string& prefix, int first, int last, std::uint64_t seed,
                                        std::uint64_t take, int fingerNumber);
    // Whether the program takes the probe and the stored template for one finger (the
    // reader's default security level, 5).
    bool matches(const std::string& probe, const std::string& stored);

    int comparisons() const { return comparisons_; }

private:
    std::vector<std::string> lines(const std::vector<std::string>& words);

    std::filesystem::path tool_;
    std::map<std::pair<std::string, std::string>, bool> decided_;
    int comparisons_ = 0;
};

// The finger number (1 to 10) that an enrolment of the program takes for a finger code
// (the command line's third word): the slot its enrolment window offers, plus one.
int fingerNumberOf(int fingerCode);

}  // namespace ridgemark::soak
