#pragma once

// The in-memory 1:N search engine. It keeps samples (one per impression of an added
// template) under a key of user ID, finger number and sample number, in the order they
// were added, and scans them all to identify a finger.
//
// Adding a template under a user ID that already holds samples of that template's finger
// is refused (kUserAlreadyStored): the program lists an added template's samples numbered
// from 0, which only a fresh user-and-finger keeps true. Other fingers of the same user
// may be added. Removing a sample leaves the numbers of the others as they are.
//
// File format (little-endian), written to a temporary name and renamed into place:
//   "RIDGEISD"  magic, 8 bytes
//   version     32-bit, 1
//   count       32-bit, number of samples
//   samples     per sample: user ID (32-bit), finger (8), sample number (8), record length
//               (16), the sample record exactly as a template holds it
//   CRC-32      32-bit, over every byte before it

#include "Matcher.h"

#include "biometric/IndexSearchType.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace ridgemark::readersim {

class SearchEngine {
public:
    struct Key {
        std::uint32_t user = 0;
        std::uint8_t finger = 0;
        std::uint8_t sample = 0;
        bool operator==(const Key&) const = default;
    };
    // Told each reported scan position; returns false to stop the scan.
    using Progress = std::function<bool(std::uint32_t position, std::uint32_t total, const Key& sample)>;

    // Stores every sample of the template under the user ID.
    std::uint32_t add(const MatchTemplate& fingerTemplate, std::uint32_t user, SearchSampleInfo& info);
    // The best sample that matches the probe at the security level (1..9).
    std::uint32_t identify(const MatchTemplate& probe, unsigned securityLevel, Key& found, const Progress& progress);
    std::uint32_t remove(const Key& key);
    void clear() { samples_.clear(); }
    std::uint32_t count() const { return static_cast<std::uint32_t>(samples_.size()); }

    std::uint32_t save(const std::filesystem::path& file) const;
    // Replaces the content with the file's; a file that cannot be read or is not a whole,
    // undamaged engine file of this version leaves the engine empty.
    std::uint32_t load(const std::filesystem::path& file);

    // How often identification reports its position to the callback: after every this many
    // samples (the position of the last one compared), and after the last sample.
    static std::uint32_t progressStride(std::uint32_t total);

private:
    struct Sample {
        Key key;
        std::uint8_t quality = 0;
        std::vector<MatchMinutia> minutiae;
        std::vector<MatchEdge> edges;
        SampleView view() const { return {minutiae, edges}; }
    };
    static Sample stored(const Key& key, const MatchSample& sample);
    bool holds(std::uint32_t user, std::uint8_t finger) const;

    std::vector<Sample> samples_;
};

}  // namespace ridgemark::readersim
