#pragma once

// The matcher. Each minutia's edges to its nearest neighbours are described by what does
// not change when the finger moves or turns on the sensor: the edge's length and the angles
// of both minutiae against the edge. One side's edges go into an index keyed by those
// values, spread over the neighbouring cells so that small differences still meet; the
// other side's edges look themselves up there. Every pair of edges that agree proposes a
// rotation and a displacement of the whole finger; the largest group of pairs that agree
// on one rotation and displacement gives the score, the number of minutiae paired up on
// both sides. A security level turns the score into a decision.
//
// Nothing here allocates: the index and the candidates live in fixed arrays.

#include "Template.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ridgemark::readersim {

// Plain records without initialisers: decoding fills them, and a template decoded for one
// comparison must not pay for clearing 10 KB first.
struct MatchMinutia {
    std::int16_t x;
    std::int16_t y;
    std::uint8_t direction;
    std::uint8_t bifurcation;
};

struct MatchEdge {
    std::uint8_t length;
    std::uint8_t betaFrom;   // the first minutia's direction against the edge
    std::uint8_t betaTo;     // the second minutia's direction against the edge
    std::uint8_t direction;  // the edge's direction on the sensor
    std::uint8_t from;
    std::uint8_t to;
    // Index cell of the kinds of both minutiae (ending or bifurcation), the length's bin and
    // both angles' bins; cell / 64 is the bitmap word of the kinds and the length's bin.
    std::uint16_t cell;
};
static_assert(sizeof(MatchEdge) == 8 && offsetof(MatchEdge, cell) == 6);
static_assert(std::endian::native == std::endian::little, "edges are packed little-endian");

// A sample as the matcher reads it; views into storage owned elsewhere.
struct SampleView {
    std::span<const MatchMinutia> minutiae;
    std::span<const MatchEdge> edges;
};

// One sample decoded into fixed storage.
struct MatchSample {
    std::uint8_t quality = 0;
    std::uint8_t minutiaCount = 0;
    std::uint16_t edgeCount = 0;
    // One more than a sample holds, so that decoding may look up any 6-bit neighbour index
    // before it refuses an index out of range.
    std::array<MatchMinutia, kMostMinutiae + 1> minutiae;
    std::array<MatchEdge, kMostEdges> edges;

    SampleView view() const { return {{minutiae.data(), minutiaCount}, {edges.data(), edgeCount}}; }
};

// A template decoded for matching.
struct MatchTemplate {
    TemplateKind kind = TemplateKind::Capture;
    std::uint8_t finger = 0;
    std::uint8_t sampleCount = 0;
    std::array<MatchSample, kMostSamples> samples;
};

// Decodes a binary template (checksum, version and every field checked). False for
// anything that is not a whole, undamaged template.
bool parseTemplate(std::span<const std::uint8_t> binary, MatchTemplate& result);
// The same from the text form.
bool parseTextTemplate(const char* text, MatchTemplate& result);
// Decodes one sample record (quality, minutia count, records) and moves `next` past it.
bool parseSampleRecord(const std::uint8_t*& next, const std::uint8_t* end, MatchSample& sample);

// The index of one probe sample's edges, by the cell of their values (the kinds of both
// minutiae, the length's bin, both angles' bins). The cells of one kinds-and-length pair
// make one 64-bit word of the bitmap of cells in use.
//
// Filed once, an edge is found by a gallery edge that looks in its own cell and in the
// neighbouring cells its values lie nearest to: one bitmap test covers all angle cells of a
// length bin. Filed spread, each edge also goes into the neighbouring cells its own values
// lie nearest to, and a gallery edge looks in its own cell only: dearer to build, cheaper
// per gallery sample, for identification. Both find exactly the pairs within tolerance.
class ProbeIndex {
public:
    enum class Filing { Once, Spread };
    void build(const SampleView& probe, Filing filing = Filing::Once);
    const SampleView& probe() const { return probe_; }
    Filing filing() const { return filing_; }

    struct Entry {
        std::uint8_t length;
        std::uint8_t betaFrom;
        std::uint8_t betaTo;
        std::uint8_t direction;
        std::uint8_t from;
        std::uint8_t to;
        std::uint16_t next;  // next entry of the same cell, kEnd for none
    };
    static constexpr unsigned kCells = 4 * 10 * 8 * 8;
    static constexpr std::uint16_t kEnd = 0xFFFF;
    std::uint64_t usedCells(unsigned word) const { return used_[word]; }
    // The first entry of a cell in use.
    std::uint16_t head(unsigned cell) const { return heads_[cell]; }
    const Entry& entry(std::uint16_t index) const { return entries_[index]; }

private:
    SampleView probe_;
    Filing filing_ = Filing::Once;
    // Left uninitialised: build() clears the bitmap, and heads and entries are read only
    // where the bitmap says they were written. A probe is made often; 60 KB of zeros each
    // time would cost more than the comparison.
    std::array<std::uint64_t, kCells / 64> used_;
    std::array<std::uint16_t, kCells> heads_;
    std::array<Entry, kMostEdges * 8> entries_;
};

// How well a gallery sample matches the probe, in half points: twice the number of
// minutiae paired up, weighted by the share of the minutiae both sides show that pair up
// (0 when nothing agrees). A caller that only asks whether the score reaches `enough` may
// get any score of at least `enough` once that is certain.
inline constexpr unsigned kExactScore = ~0u;
unsigned matchScore(const ProbeIndex& probe, const SampleView& gallery, unsigned enough = kExactScore);

inline constexpr unsigned kLowestSecurityLevel = 1;
inline constexpr unsigned kHighestSecurityLevel = 9;
inline constexpr unsigned kDefaultSecurityLevel = 5;
// The least score that counts as the same finger at a security level (1..9).
unsigned scoreThreshold(unsigned securityLevel);

// A probe template made ready for many comparisons: its samples indexed once.
class Probe {
public:
    void build(const MatchTemplate& probe, ProbeIndex::Filing filing = ProbeIndex::Filing::Once);
    // The best score of any probe sample against one gallery sample (or, as matchScore,
    // any score of at least `enough`).
    unsigned score(const SampleView& gallery, unsigned enough = kExactScore) const;
    // The best score of any probe sample against any sample of the stored template.
    unsigned bestScore(const MatchTemplate& stored, unsigned enough = kExactScore) const;

private:
    unsigned samples_ = 0;
    std::array<ProbeIndex, kMostSamples> indexes_;
};

// The best score of any sample of the probe against any sample of the stored template.
unsigned bestScore(const MatchTemplate& probe, const MatchTemplate& stored);


}  // namespace ridgemark::readersim
