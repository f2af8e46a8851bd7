#pragma once

// The reader's fingerprint template. A template holds one finger (its number: 0 = not
// known, 1 to 10 = a finger slot of enrolment) and one sample per impression (a capture
// gives one, an enrolment two). A sample is the impression's minutiae, each with the
// lengths and directions of the edges to its nearest neighbours, which is what the matcher
// compares (see Matcher.h).
//
// Binary form (little-endian):
//   0  'R' 'M'            magic
//   2  version            1
//   3  kind               1 = capture, 2 = enrolment
//   4  finger number      0..10
//   5  sample count       1..2
//   6  total length       16-bit, the whole template including the checksum
//   8  samples            per sample: quality (byte, 0..100), minutia count n (byte, 1..63),
//                         n minutia records of 32 bits: x (bits 0-8), y (9-17), direction in
//                         256ths of a turn (18-25), bifurcation (26), edge count (27-29);
//                         then the edges of the first minutia, of the second and so on, 24
//                         bits each: neighbour index (bits 0-5), length in pixels (6-12,
//                         1..127), direction (13-20). Unused bits are zero.
//   end-4 CRC-32          over every byte before it
// Text form: the binary form in standard Base64 with padding: one line of printable ASCII.

#include "Impression.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ridgemark::readersim {

inline constexpr std::uint8_t kTemplateVersion = 1;
inline constexpr unsigned kMostMinutiae = 63;
inline constexpr unsigned kMostEdgesPerMinutia = 7;
inline constexpr unsigned kMostEdges = kMostMinutiae * kMostEdgesPerMinutia;
inline constexpr unsigned kMostSamples = 2;
// The longest template the format can hold, and its text.
inline constexpr std::size_t kMostTemplateBytes = 8 + kMostSamples * (2 + kMostMinutiae * 4 + kMostEdges * 3) + 4;
inline constexpr std::size_t kMostTextCharacters = (kMostTemplateBytes + 2) / 3 * 4;
inline constexpr std::size_t kMostTextBytes = kMostTextCharacters / 4 * 3 + 1;

enum class TemplateKind : std::uint8_t { Capture = 1, Enrolment = 2 };

struct TemplateEdge {
    std::uint8_t neighbour = 0;
    std::uint8_t length = 0;     // pixels
    std::uint8_t direction = 0;  // 256ths of a turn, from the minutia towards the neighbour
};

struct TemplateSample {
    std::uint8_t quality = 0;  // 0..100
    std::vector<SensorMinutia> minutiae;
    std::vector<std::uint8_t> edgeCounts;  // per minutia
    std::vector<TemplateEdge> edges;       // grouped by minutia, in minutia order
};

struct FingerTemplate {
    TemplateKind kind = TemplateKind::Capture;
    std::uint8_t finger = 0;
    std::vector<TemplateSample> samples;
};

// A sample of the given minutiae (at most 63), with the edges to each one's nearest neighbours.
TemplateSample makeSample(const std::vector<SensorMinutia>& minutiae, std::uint8_t quality);

std::vector<std::uint8_t> encodeBinary(const FingerTemplate& fingerTemplate);
// Appends one sample record (quality, minutia count, records), as templates and the search
// engine's files hold them.
void appendSampleRecord(std::vector<std::uint8_t>& out, const TemplateSample& sample);
std::string encodeText(std::span<const std::uint8_t> binary);

// Base64 text to binary; false when the text is not canonical padded Base64 or longer than
// any template can be. `binary` must hold kMostTextBytes bytes (one more than the longest
// text gives).
bool textToBinary(const char* text, std::uint8_t* binary, std::size_t& length);

// Whether the bytes are a whole, undamaged template of this version.
bool checkBinary(std::span<const std::uint8_t> binary);

}  // namespace ridgemark::readersim
