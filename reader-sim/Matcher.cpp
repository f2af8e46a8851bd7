#include "Matcher.h"

#include "ReaderErrors.h"

#include "VectorCode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ridgemark::readersim {

namespace {

// Edge lengths fall into bins that widen with the length, as the error of a length grows
// with it; the tolerance of a length is about half its bin.
constexpr std::array<std::uint8_t, 11> kLengthBinStarts{0, 6, 13, 21, 30, 41, 54, 69, 86, 106, 128};
constexpr unsigned kLengthBins = 10;
constexpr unsigned kMostLength = 127;  // an edge's length has 7 bits
constexpr unsigned kAngleBins = 8;  // 45 degrees each
static_assert(ProbeIndex::kCells == 4 * kLengthBins * kAngleBins * kAngleBins);

constexpr int kAngleTolerance = 14;     // 256ths of a turn: about 20 degrees
constexpr int kLargestRotation = 43;    // about 60 degrees between two takes
constexpr int kRotationWindow = 12;     // about 17 degrees around the finger's rotation
constexpr unsigned kMostCandidates = 2048;

int angleDifference(std::uint8_t a, std::uint8_t b) { return static_cast<std::int8_t>(static_cast<std::uint8_t>(a - b)); }
// Scores from this many structurally paired minutiae on are completed by pairing every minutia.
constexpr unsigned kPairingFrom = 4;
constexpr int kPairingDistance = 12;
constexpr int kSharedDistance = 28;
constexpr int kFitResidual = 14;
// The first pairing must score this many half points for the second to be tried.
constexpr unsigned kRefitFrom = 5;

struct LengthTables {
    std::array<std::uint8_t, 256> bin{};
    std::array<std::uint8_t, 256> nearBin{};    // the neighbouring bin on the nearer side
    std::array<std::uint8_t, 256> tolerance{};
    // The neighbouring bin as an offset from the length's own bitmap word, and all ones
    // (none for a length whose nearer side has no bin: the offset is then 0).
    std::array<std::int8_t, 256> nearWordOffset{};
    std::array<std::uint64_t, 256> nearWordMask{};
    // The lengths that agree with a length run from its tolerance above it down by this span.
    std::array<std::uint8_t, 256> agreeingSpan{};
};

// Two lengths agree when they differ by at most the shorter one's tolerance.
constexpr bool lengthsAgree(const LengthTables& tables, unsigned a, unsigned b)
{
    return (a < b ? b - a : a - b) <= tables.tolerance[a < b ? a : b];
}

constexpr LengthTables makeLengthTables()
{
    LengthTables tables;
    for (unsigned length = 0; length < 256; ++length) {
        unsigned bin = 0;
        while (bin + 1 < kLengthBins && length >= kLengthBinStarts[bin + 1])
            ++bin;
        const unsigned start = kLengthBinStarts[bin], end = kLengthBinStarts[bin + 1];
        const bool lowerHalf = 2 * length < start + end;
        unsigned nearBin = lowerHalf ? (bin > 0 ? bin - 1 : bin) : (bin + 1 < kLengthBins ? bin + 1 : bin);
        tables.bin[length] = static_cast<std::uint8_t>(bin);
        tables.nearBin[length] = static_cast<std::uint8_t>(nearBin);
        tables.nearWordOffset[length] = static_cast<std::int8_t>(int(nearBin) - int(bin));
        tables.nearWordMask[length] = nearBin != bin ? ~std::uint64_t(0) : 0;
    }
    // A pair of lengths within tolerance must fall into cells that each side's spread
    // covers, so that filing either side spread finds exactly the same pairs.
    const auto covers = [&](unsigned a, unsigned b) {
        return tables.bin[b] == tables.bin[a] || tables.bin[b] == tables.nearBin[a];
    };
    for (unsigned length = 0; length < 256; ++length) {
        unsigned tolerance = 0;
        for (unsigned difference = 1; difference <= 3 + length / 12 && length + difference < 256; ++difference) {
            if (!covers(length, length + difference) || !covers(length + difference, length))
                break;
            tolerance = difference;
        }
        tables.tolerance[length] = static_cast<std::uint8_t>(tolerance);
    }
    for (unsigned length = 1; length <= kMostLength; ++length) {
        unsigned lowest = length;
        while (lowest > 1 && lengthsAgree(tables, length, lowest - 1))
            --lowest;
        tables.agreeingSpan[length] = static_cast<std::uint8_t>(length + tables.tolerance[length] - lowest);
    }
    return tables;
}
constexpr LengthTables kLength = makeLengthTables();

// The range, tested as a difference of bytes, holds exactly the lengths that agree.
constexpr bool agreeingRangesAreExact()
{
    for (unsigned a = 1; a <= kMostLength; ++a)
        for (unsigned b = 1; b <= kMostLength; ++b) {
            const auto offset = static_cast<std::uint8_t>(a + kLength.tolerance[a] - b);
            if ((offset <= kLength.agreeingSpan[a]) != lengthsAgree(kLength, a, b))
                return false;
        }
    return true;
}
static_assert(agreeingRangesAreExact());

constexpr unsigned angleBin(std::uint8_t angle) { return angle >> 5; }
constexpr unsigned angleNearBin(std::uint8_t angle)
{
    return (angle & 31) < 16 ? (angleBin(angle) + kAngleBins - 1) % kAngleBins : (angleBin(angle) + 1) % kAngleBins;
}
// Only edges between minutiae of the same kinds (ending or bifurcation at each end) meet.
constexpr unsigned cellOf(unsigned kinds, unsigned lengthBin, unsigned fromBin, unsigned toBin)
{
    return ((kinds * kLengthBins + lengthBin) * kAngleBins + fromBin) * kAngleBins + toBin;
}

struct RotationTable {
    std::array<int, 256> cosine{};
    std::array<int, 256> sine{};
    RotationTable()
    {
        for (int i = 0; i < 256; ++i) {
            cosine[i] = static_cast<int>(std::lround(1024 * std::cos(i * std::numbers::pi / 128)));
            sine[i] = static_cast<int>(std::lround(1024 * std::sin(i * std::numbers::pi / 128)));
        }
    }
};
const RotationTable kRotation;


// Sums of matched point pairs from which the best rotation and displacement follow.
struct Movement {
    double cosine = 1, sine = 0, tx = 0, ty = 0;
    std::uint8_t rotation = 0;

    double residual(const MatchMinutia& p, const MatchMinutia& g) const
    {
        const double dx = cosine * p.x - sine * p.y + tx - g.x;
        const double dy = sine * p.x + cosine * p.y + ty - g.y;
        return dx * dx + dy * dy;
    }
};

class Correspondences {
public:
    void add(const MatchMinutia& p, const MatchMinutia& g)
    {
        ++count_;
        px_ += p.x;
        py_ += p.y;
        gx_ += g.x;
        gy_ += g.y;
        pxgx_ += p.x * g.x;
        pygy_ += p.y * g.y;
        pxgy_ += p.x * g.y;
        pygx_ += p.y * g.x;
    }
    unsigned count() const { return count_; }
    // The rigid movement that carries the probe points onto the gallery points best.
    Movement fit() const
    {
        Movement movement;
        if (count_ == 0)
            return movement;
        // Exact integer sums, so the result does not depend on the order of the pairs.
        const std::int64_t n = count_;
        const double dot = double(n * (pxgx_ + pygy_) - (px_ * gx_ + py_ * gy_)) / double(n);
        const double cross = double(n * (pxgy_ - pygx_) - (px_ * gy_ - py_ * gx_)) / double(n);
        const double angle = std::atan2(cross, dot);
        movement.cosine = std::cos(angle);
        movement.sine = std::sin(angle);
        movement.tx = (double(gx_) - movement.cosine * double(px_) + movement.sine * double(py_)) / double(n);
        movement.ty = (double(gy_) - movement.sine * double(px_) - movement.cosine * double(py_)) / double(n);
        movement.rotation = static_cast<std::uint8_t>(std::lround(angle * 128 / std::numbers::pi) & 0xFF);
        return movement;
    }

private:
    unsigned count_ = 0;
    std::int64_t px_ = 0, py_ = 0, gx_ = 0, gy_ = 0, pxgx_ = 0, pygy_ = 0, pxgy_ = 0, pygx_ = 0;
};

struct Pairing {
    unsigned paired = 0;
    unsigned probeShared = 0;    // probe minutiae with some gallery minutia near them
    unsigned galleryShared = 0;  // and the other way round
    Correspondences pairs;
};

// lround's rounding (halves away from zero) of a value well within int's range, without
// the library call: the fraction left by truncation is exact.
int roundToInt(double value)
{
    const auto truncated = static_cast<int>(value);
    const double fraction = value - truncated;
    return truncated + (fraction >= 0.5) - (fraction <= -0.5);
}

Pairing pairMinutiae(std::span<const MatchMinutia> probe, std::span<const MatchMinutia> gallery, const Movement& movement)
{
    Pairing result;
    // The gallery's minutiae by height (in the order given among equal heights; a reader
    // reports them top to bottom: usually no sorting), in columns to be read four at a time
    // where there are vectors: the position (x in the low half, y in the high half), and the
    // direction with the index. Three far-away ones follow the last, so that every group of
    // four may be read whole.
    const auto galleryCount = static_cast<unsigned>(gallery.size());
    constexpr unsigned kSlots = kMostMinutiae + 4;
    alignas(16) std::uint32_t positions[kSlots], kinds[kSlots];
    alignas(16) std::int32_t takenAt[kSlots];  // all ones where the minutia is paired
    std::int16_t heights[kSlots];
    std::uint8_t positionOf[kMostMinutiae + 1];
    for (unsigned j = 0; j < galleryCount; ++j) {
        const MatchMinutia& g = gallery[j];
        unsigned k = j;
        for (; k > 0 && heights[k - 1] > g.y; --k) {
            heights[k] = heights[k - 1];
            positions[k] = positions[k - 1];
            kinds[k] = kinds[k - 1];
        }
        heights[k] = g.y;
        positions[k] = std::uint16_t(g.x) | std::uint32_t(std::uint16_t(g.y)) << 16;
        kinds[k] = g.direction | j << 8;
    }
    for (unsigned k = galleryCount; k < kSlots; ++k) {
        heights[k] = 0x4000;
        positions[k] = 0x40004000;
        kinds[k] = 0;
    }
    for (unsigned k = 0; k < kSlots; ++k) {
        takenAt[k] = 0;
        if (k < galleryCount)
            positionOf[kinds[k] >> 8] = static_cast<std::uint8_t>(k);
    }
    // Where each band of eight rows starts among them.
    constexpr unsigned kBands = (kImageHeight + 7) / 8;
    std::uint8_t bandStart[kBands + 1];
    for (unsigned band = 0, k = 0; band <= kBands; ++band) {
        while (k < galleryCount && unsigned(heights[k]) < 8 * band)
            ++k;
        bandStart[band] = static_cast<std::uint8_t>(k);
    }
    constexpr unsigned kNone = 0x7FFF;  // keys are below: 144 * 64 + 63
#ifdef RIDGEMARK_SSE2_VECTORS
    const __m128i shared = _mm_set1_epi32(kSharedDistance * kSharedDistance + 1);
    const __m128i pairing = _mm_set1_epi32(kPairingDistance * kPairingDistance + 1);
    const __m128i angleWindow = _mm_set1_epi32(2 * kAngleTolerance + 1), low8 = _mm_set1_epi32(255);
    const __m128i none = _mm_set1_epi32(kNone);
#endif
    std::uint64_t nearAnywhere = 0;  // by sorted position
    for (const MatchMinutia& p : probe) {
        const int x = roundToInt(movement.cosine * p.x - movement.sine * p.y + movement.tx);
        const int y = roundToInt(movement.sine * p.x + movement.cosine * p.y + movement.ty);
        const auto direction = static_cast<std::uint8_t>(p.direction + movement.rotation);
        // Those within reach above and below, four at a time from the first no higher than
        // y - reach; others in a group fail every test by their distance.
        const int top = y - kSharedDistance;
        unsigned k = top <= 0 ? 0 : top >= int(kImageHeight) ? galleryCount : bandStart[top / 8];
        while (k < galleryCount && heights[k] < top)
            ++k;
        // The nearest free one within tolerance; of equal distances the first: the least of
        // distance * 64 + index.
        std::uint64_t near = 0;
#ifdef RIDGEMARK_SSE2_VECTORS
        const __m128i at = _mm_set1_epi32(static_cast<int>(std::uint16_t(x) | std::uint32_t(std::uint16_t(y)) << 16));
        const __m128i shiftedDirection = _mm_set1_epi32(kAngleTolerance - direction);
        __m128i best = none;
        for (; k < galleryCount && heights[k] <= y + kSharedDistance; k += 4) {
            const __m128i offset = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&positions[k])), at);
            const __m128i distance = _mm_madd_epi16(offset, offset);
            near |= std::uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(distance, shared)))) << k;
            const __m128i kind = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kinds[k]));
            const __m128i angle = _mm_and_si128(_mm_add_epi32(kind, shiftedDirection), low8);
            const __m128i pairs = _mm_andnot_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&takenAt[k])),
                                                   _mm_and_si128(_mm_cmplt_epi32(distance, pairing), _mm_cmplt_epi32(angle, angleWindow)));
            const __m128i key = _mm_or_si128(_mm_slli_epi32(distance, 6), _mm_srli_epi32(kind, 8));
            best = _mm_min_epi16(best, _mm_or_si128(_mm_and_si128(pairs, key), _mm_andnot_si128(pairs, none)));
        }
        best = _mm_min_epi16(best, _mm_shuffle_epi32(best, 0x4E));
        best = _mm_min_epi16(best, _mm_shuffle_epi32(best, 0xB1));
        const auto bestKey = static_cast<unsigned>(_mm_cvtsi128_si32(best));
#else
        unsigned bestKey = kNone;
        for (; k < galleryCount && heights[k] <= y + kSharedDistance; ++k) {
            const int dx = std::int16_t(positions[k]) - x, dy = std::int16_t(positions[k] >> 16) - y;
            const int distance = dx * dx + dy * dy;
            near |= std::uint64_t(distance <= kSharedDistance * kSharedDistance) << k;
            const bool pairs = (distance <= kPairingDistance * kPairingDistance) & (takenAt[k] == 0) &
                               (std::uint8_t(kinds[k] - direction + kAngleTolerance) <= 2 * kAngleTolerance);
            const unsigned key = pairs ? unsigned(distance) << 6 | kinds[k] >> 8 : kNone;
            bestKey = key < bestKey ? key : bestKey;
        }
#endif
        nearAnywhere |= near;
        result.probeShared += near ? 1 : 0;
        if (bestKey != kNone) {
            const unsigned j = bestKey & 63;
            takenAt[positionOf[j]] = -1;
            ++result.paired;
            result.pairs.add(p, gallery[j]);
        }
    }
    result.galleryShared = static_cast<unsigned>(std::popcount(nearAnywhere));
    return result;
}


// Where a gallery edge looks: the bitmap words of its length's bin and of the bin its
// length lies nearest to, and within each word the cells of both angles' bins and the bins
// they lie nearest to (row = first angle, column = second angle).
struct LookTables {
    std::array<std::uint64_t, 256> rows{};
    std::array<std::uint64_t, 256> columns{};
};
constexpr LookTables makeLookTables()
{
    LookTables tables;
    for (unsigned value = 0; value < 256; ++value) {
        const auto angle = static_cast<std::uint8_t>(value);
        tables.rows[value] = (std::uint64_t(0xFF) << (8 * angleBin(angle))) | (std::uint64_t(0xFF) << (8 * angleNearBin(angle)));
        tables.columns[value] = (std::uint64_t(0x0101010101010101) << angleBin(angle)) |
                                (std::uint64_t(0x0101010101010101) << angleNearBin(angle));
    }
    return tables;
}
constexpr LookTables kLook = makeLookTables();

// Whether an entry's first four fields (length, both angles against the edge, direction)
// agree with a gallery edge's: each agrees when the gallery edge's field plus the field's
// offset, minus the entry's field, is at most the field's limit, all as bytes; all four at
// once in one vector where there is one.
#ifdef RIDGEMARK_SSE2_VECTORS
class FieldTest {
public:
    FieldTest(std::uint32_t fields, std::uint32_t offsets, std::uint32_t limits)
        : wanted_(_mm_add_epi8(_mm_cvtsi32_si128(static_cast<int>(fields)), _mm_cvtsi32_si128(static_cast<int>(offsets)))),
          limits_(_mm_cvtsi32_si128(static_cast<int>(limits)))
    {
    }
    bool operator()(std::uint32_t fields) const
    {
        const __m128i offsets = _mm_sub_epi8(wanted_, _mm_cvtsi32_si128(static_cast<int>(fields)));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(offsets, limits_), offsets)) == 0xFFFF;
    }

private:
    __m128i wanted_, limits_;
};
#else
class FieldTest {
public:
    FieldTest(std::uint32_t fields, std::uint32_t offsets, std::uint32_t limits)
        : fields_(fields), offsets_(offsets), limits_(limits)
    {
    }
    bool operator()(std::uint32_t fields) const
    {
        bool agree = true;
        for (unsigned shift = 0; shift < 32; shift += 8)
            agree &= std::uint8_t((fields_ >> shift) + (offsets_ >> shift) - (fields >> shift)) <= std::uint8_t(limits_ >> shift);
        return agree;
    }

private:
    std::uint32_t fields_, offsets_, limits_;
};
#endif

// The first four fields of an edge or entry, as one word.
template <typename Record>
std::uint32_t fieldsOf(const Record& record)
{
    static_assert(offsetof(Record, length) == 0 && offsetof(Record, betaFrom) == 1 && offsetof(Record, betaTo) == 2 &&
                  offsetof(Record, direction) == 3);
    std::uint32_t fields;
    std::memcpy(&fields, &record, sizeof fields);
    return fields;
}

// What decoding an edge adds to its cell for the length: the length's bin, in place.
constexpr std::array<std::uint16_t, 128> makeLengthCells()
{
    std::array<std::uint16_t, 128> cells{};
    for (unsigned length = 0; length < 128; ++length)
        cells[length] = static_cast<std::uint16_t>(cellOf(0, kLength.bin[length], 0, 0));
    return cells;
}
constexpr std::array<std::uint16_t, 128> kLengthCells = makeLengthCells();
// The kinds' part of a cell: a bifurcation at the edge's first or at its second minutia.
constexpr unsigned kFromBifurcationCell = cellOf(1, 0, 0, 0);
constexpr unsigned kToBifurcationCell = cellOf(2, 0, 0, 0);
static_assert(ProbeIndex::kCells <= 1u << 15, "a cell and the refusal bit fit in 16 bits");

// Decoding a sample's edges. What an edge needs of the minutia it leads to is looked up
// by neighbour index in `ends`: the direction (bits 0-7) and the kind's part of the cell
// (bits 16-30). Bit 31 refuses the edge: set for indexes that name no minutia, and for the
// edge's own minutia while its edges are read.
constexpr std::uint32_t kRefused = 0x80000000u;
struct EdgeDecoding {
    const std::uint8_t* records;
    unsigned count;  // minutiae
    const std::uint8_t* edgeCounts;
    std::uint32_t* ends;  // kMostMinutiae + 1 of them
    MatchSample* sample;
    std::uint32_t bad = 0;     // its top bit: some field out of range
    std::uint32_t fields = 0;  // every edge record's bits, for the unused ones
};

// One minutia's edges, one record at a time. The records are read four bytes at a time:
// the fourth is the next record's, or lies after the records.
__attribute__((always_inline)) inline void decodeOwnEdges(EdgeDecoding& d, unsigned owner, const std::uint8_t*& p,
                                                          MatchEdge*& edge)
{
    const std::uint32_t own = d.ends[owner] & ~kRefused;
    const std::uint32_t ownDirection = own & 255;
    const std::uint32_t ownCell = d.sample->minutiae[owner].bifurcation * kFromBifurcationCell;
    for (unsigned k = d.edgeCounts[owner]; k > 0; --k, p += 3, ++edge) {
        std::uint32_t record;
        std::memcpy(&record, p, 4);
        d.fields |= record;
        const std::uint32_t neighbour = record & 63, length = record >> 6 & 127, direction = record >> 13 & 255;
        const std::uint32_t to = d.ends[neighbour];
        // A length of 0 or a refused neighbour leaves the top bit set.
        d.bad |= to | (length - 1);
        const std::uint32_t betaFrom = (ownDirection - direction) & 255;
        const std::uint32_t betaTo = (to - direction) & 255;
        edge->length = static_cast<std::uint8_t>(length);
        edge->betaFrom = static_cast<std::uint8_t>(betaFrom);
        edge->betaTo = static_cast<std::uint8_t>(betaTo);
        edge->direction = static_cast<std::uint8_t>(direction);
        edge->from = static_cast<std::uint8_t>(owner);
        edge->to = static_cast<std::uint8_t>(neighbour);
        edge->cell = static_cast<std::uint16_t>(ownCell + (to >> 16) + kLengthCells[length] + (betaFrom >> 5) * kAngleBins + (betaTo >> 5));
    }
}

void decodeEdges(EdgeDecoding& d)
{
    const std::uint8_t* p = d.records;
    MatchEdge* edge = d.sample->edges.data();
    for (unsigned owner = 0; owner < d.count; ++owner) {
        d.ends[owner] |= kRefused;
        decodeOwnEdges(d, owner, p, edge);
        d.ends[owner] &= ~kRefused;
    }
}

#ifdef RIDGEMARK_X86_VECTORS
// The same, four edges at a time for a minutia with four (as most have), in vectors: the
// same fields by the same arithmetic, lane by lane. A length's bin is its block of eight's
// first bin, plus one from the block's single bin start on. Reads 16 bytes for 12, so four
// bytes after the records must be readable.
struct LengthBlocks {
    std::array<std::int8_t, 16> firstBin{};
    std::array<std::int8_t, 16> lastBelowNext{};  // the longest length before the block's next bin (127: none)
};
constexpr LengthBlocks makeLengthBlocks()
{
    LengthBlocks blocks;
    for (unsigned block = 0; block < 16; ++block) {
        blocks.firstBin[block] = static_cast<std::int8_t>(kLength.bin[8 * block]);
        blocks.lastBelowNext[block] = 127;
        for (unsigned length = 8 * block + 1; length < 8 * block + 8; ++length)
            if (kLength.bin[length] != kLength.bin[8 * block])
                blocks.lastBelowNext[block] = std::min<std::int8_t>(blocks.lastBelowNext[block], static_cast<std::int8_t>(length - 1));
    }
    return blocks;
}
constexpr LengthBlocks kLengthBlocks = makeLengthBlocks();
constexpr bool lengthBlocksGiveBins()
{
    for (unsigned length = 0; length < 128; ++length)
        if (kLengthBlocks.firstBin[length / 8] + (int(length) > kLengthBlocks.lastBelowNext[length / 8] ? 1 : 0) != kLength.bin[length])
            return false;
    return true;
}
static_assert(lengthBlocksGiveBins(), "a block of eight lengths holds at most one bin start");

__attribute__((target("ssse3"))) void decodeEdgesInVectors(EdgeDecoding& d)
{
    const std::uint8_t* p = d.records;
    MatchEdge* edge = d.sample->edges.data();
    const __m128i records = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i low6 = _mm_set1_epi32(63), low7 = _mm_set1_epi32(127), low8 = _mm_set1_epi32(255), one = _mm_set1_epi32(1);
    const __m128i blockIndex = _mm_set1_epi32(static_cast<int>(0x80808000u));  // bytes but the lowest look up nothing
    __m128i firstBin, lastBelowNext;
    std::memcpy(&firstBin, kLengthBlocks.firstBin.data(), 16);
    std::memcpy(&lastBelowNext, kLengthBlocks.lastBelowNext.data(), 16);
    __m128i bad = _mm_setzero_si128(), fields = _mm_setzero_si128();
    for (unsigned owner = 0; owner < d.count; ++owner) {
        d.ends[owner] |= kRefused;
        if (d.edgeCounts[owner] != 4) {
            decodeOwnEdges(d, owner, p, edge);
            d.ends[owner] &= ~kRefused;
            continue;
        }
        const __m128i record = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), records);
        fields = _mm_or_si128(fields, record);
        const __m128i neighbour = _mm_and_si128(record, low6);
        const __m128i length = _mm_and_si128(_mm_srli_epi32(record, 6), low7);
        const __m128i direction = _mm_and_si128(_mm_srli_epi32(record, 13), low8);
        const __m128i to = _mm_setr_epi32(static_cast<int>(d.ends[_mm_cvtsi128_si32(neighbour)]),
                                          static_cast<int>(d.ends[_mm_extract_epi16(neighbour, 2)]),
                                          static_cast<int>(d.ends[_mm_extract_epi16(neighbour, 4)]),
                                          static_cast<int>(d.ends[_mm_extract_epi16(neighbour, 6)]));
        bad = _mm_or_si128(bad, _mm_or_si128(to, _mm_sub_epi32(length, one)));
        const std::uint32_t own = d.ends[owner] & ~kRefused;
        const __m128i betaFrom = _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(static_cast<int>(own & 255)), direction), low8);
        const __m128i betaTo = _mm_and_si128(_mm_sub_epi32(to, direction), low8);
        const __m128i block = _mm_or_si128(_mm_srli_epi32(length, 3), blockIndex);
        const __m128i bin = _mm_sub_epi32(_mm_shuffle_epi8(firstBin, block), _mm_cmpgt_epi32(length, _mm_shuffle_epi8(lastBelowNext, block)));
        const auto ownCell = static_cast<int>(d.sample->minutiae[owner].bifurcation * kFromBifurcationCell);
        const __m128i cell = _mm_add_epi32(
            _mm_add_epi32(_mm_add_epi32(_mm_set1_epi32(ownCell), _mm_srli_epi32(to, 16)), _mm_slli_epi32(bin, 6)),
            _mm_add_epi32(_mm_slli_epi32(_mm_srli_epi32(betaFrom, 5), 3), _mm_srli_epi32(betaTo, 5)));
        const __m128i low = _mm_or_si128(_mm_or_si128(length, _mm_slli_epi32(betaFrom, 8)),
                                         _mm_or_si128(_mm_slli_epi32(betaTo, 16), _mm_slli_epi32(direction, 24)));
        const __m128i high = _mm_or_si128(_mm_or_si128(_mm_set1_epi32(static_cast<int>(owner)), _mm_slli_epi32(neighbour, 8)),
                                          _mm_slli_epi32(cell, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(edge), _mm_unpacklo_epi32(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(edge + 2), _mm_unpackhi_epi32(low, high));
        p += 12;
        edge += 4;
        d.ends[owner] &= ~kRefused;
    }
    d.bad |= std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(bad)) != 0) << 31;
    d.fields |= std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(fields, 21), _mm_setzero_si128())) != 0xFFFF) << 21;
}

bool canDecodeEdgesInVectors()
{
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}
#endif

// Reads one sample's records; false for anything out of range. Four bytes after `end`
// must be readable (a template's checksum or the engine file's next record follows).
bool parseSample(const std::uint8_t*& next, const std::uint8_t* end, unsigned count, MatchSample& sample)
{
    if (end - next < std::ptrdiff_t(4 * count))
        return false;
    std::uint32_t ends[kMostMinutiae + 1 + 3];  // three more for whole vectors
    std::uint8_t edgeCounts[kMostMinutiae + 3];
    std::uint32_t bad = 0;  // its top bit: some field out of range
    unsigned edges = 0;
    const std::uint8_t* p = next;
    unsigned i = 0;
#ifdef RIDGEMARK_SSE2_VECTORS
    // Four records at a time, by the same arithmetic lane by lane.
    {
        const __m128i low9 = _mm_set1_epi32(511), low8 = _mm_set1_epi32(255), low3 = _mm_set1_epi32(7), one = _mm_set1_epi32(1);
        const __m128i lastX = _mm_set1_epi32(kImageWidth - 1), lastY = _mm_set1_epi32(kImageHeight - 1);
        __m128i badLanes = _mm_setzero_si128(), edgeLanes = _mm_setzero_si128();
        for (; i + 4 <= count; i += 4, p += 16) {
            const __m128i record = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i x = _mm_and_si128(record, low9);
            const __m128i y = _mm_and_si128(_mm_srli_epi32(record, 9), low9);
            const __m128i direction = _mm_and_si128(_mm_srli_epi32(record, 18), low8);
            const __m128i bifurcation = _mm_and_si128(_mm_srli_epi32(record, 26), one);
            const __m128i edgeCount = _mm_and_si128(_mm_srli_epi32(record, 27), low3);
            badLanes = _mm_or_si128(badLanes, _mm_or_si128(_mm_or_si128(_mm_sub_epi32(lastX, x), _mm_sub_epi32(lastY, y)),
                                                           _mm_sub_epi32(_mm_setzero_si128(), _mm_srli_epi32(record, 30))));
            const __m128i position = _mm_or_si128(x, _mm_slli_epi32(y, 16));
            const __m128i kind = _mm_or_si128(direction, _mm_slli_epi32(bifurcation, 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&sample.minutiae[i]), _mm_unpacklo_epi32(position, kind));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&sample.minutiae[i + 2]), _mm_unpackhi_epi32(position, kind));
            static_assert(kToBifurcationCell << 16 == (1u << 24 | 1u << 26));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&ends[i]),
                             _mm_or_si128(direction, _mm_or_si128(_mm_slli_epi32(bifurcation, 24), _mm_slli_epi32(bifurcation, 26))));
            const int counts = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(edgeCount, edgeCount), edgeCount));
            std::memcpy(&edgeCounts[i], &counts, 4);
            edgeLanes = _mm_add_epi32(edgeLanes, edgeCount);
        }
        bad |= std::uint32_t(_mm_movemask_ps(_mm_castsi128_ps(badLanes)) != 0) << 31;
        edgeLanes = _mm_add_epi32(edgeLanes, _mm_shuffle_epi32(edgeLanes, 0x4E));
        edgeLanes = _mm_add_epi32(edgeLanes, _mm_shuffle_epi32(edgeLanes, 0xB1));
        edges = static_cast<unsigned>(_mm_cvtsi128_si32(edgeLanes));
    }
#endif
    for (; i < count; ++i, p += 4) {
        std::uint32_t record;
        std::memcpy(&record, p, 4);
        const std::uint32_t x = record & 511, y = record >> 9 & 511, direction = record >> 18 & 255, bifurcation = record >> 26 & 1;
        bad |= (kImageWidth - 1 - x) | (kImageHeight - 1 - y) | (0u - (record >> 30));  // unused bits 30 and 31
        sample.minutiae[i] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), static_cast<std::uint8_t>(direction),
                              static_cast<std::uint8_t>(bifurcation)};
        ends[i] = direction | bifurcation * (kToBifurcationCell << 16);
        edgeCounts[i] = static_cast<std::uint8_t>(record >> 27 & 7);
        edges += edgeCounts[i];
    }
#ifdef RIDGEMARK_SSE2_VECTORS
    for (unsigned j = count; j <= kMostMinutiae; j += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&ends[j]), _mm_set1_epi32(static_cast<int>(kRefused)));
#else
    for (unsigned j = count; j <= kMostMinutiae; ++j)
        ends[j] = kRefused;
#endif
    if (end - p < std::ptrdiff_t(3 * edges))
        return false;
    EdgeDecoding decoding{p, count, edgeCounts, ends, &sample};
#ifdef RIDGEMARK_X86_VECTORS
    if (canDecodeEdgesInVectors())
        decodeEdgesInVectors(decoding);
    else
#endif
        decodeEdges(decoding);
    if (((bad | decoding.bad) >> 31) | ((decoding.fields >> 21) & 7))
        return false;
    next = p + 3 * edges;
    sample.minutiaCount = static_cast<std::uint8_t>(count);
    sample.edgeCount = static_cast<std::uint16_t>(edges);
    return true;
}

}  // namespace

bool parseTemplate(std::span<const std::uint8_t> binary, MatchTemplate& result)
{
    if (!checkBinary(binary))
        return false;
    const std::uint8_t kind = binary[3], finger = binary[4], samples = binary[5];
    if ((kind != 1 && kind != 2) || finger > 10 || samples < 1 || samples > kMostSamples)
        return false;
    result.kind = static_cast<TemplateKind>(kind);
    result.finger = finger;
    result.sampleCount = samples;
    const std::uint8_t* next = binary.data() + 8;
    const std::uint8_t* end = binary.data() + binary.size() - 4;
    for (unsigned s = 0; s < samples; ++s)
        if (!parseSampleRecord(next, end, result.samples[s]))
            return false;
    return next == end;
}

bool parseSampleRecord(const std::uint8_t*& next, const std::uint8_t* end, MatchSample& sample)
{
    if (end - next < 2)
        return false;
    const std::uint8_t quality = next[0], count = next[1];
    if (quality > 100 || count < 1 || count > kMostMinutiae)
        return false;
    const std::uint8_t* records = next + 2;
    if (!parseSample(records, end, count, sample))
        return false;
    sample.quality = quality;
    next = records;
    return true;
}

bool parseTextTemplate(const char* text, MatchTemplate& result)
{
    std::uint8_t binary[kMostTextBytes];
    std::size_t length = 0;
    return textToBinary(text, binary, length) && parseTemplate({binary, length}, result);
}

void ProbeIndex::build(const SampleView& probe, Filing filing)
{
    probe_ = probe;
    filing_ = filing;
    used_.fill(0);
    std::uint16_t used = 0;
    const auto file = [&](const Entry& entry, unsigned cell) {
        Entry& filed = entries_[used];
        filed = entry;
        std::uint64_t& word = used_[cell >> 6];
        const std::uint64_t bit = std::uint64_t(1) << (cell & 63);
        if (word & bit)
            filed.next = heads_[cell];
        word |= bit;
        heads_[cell] = used++;
    };
    if (filing == Filing::Once) {
        // An entry is the edge's record with the cell's place taken by the link to the next
        // entry of the cell.
        for (const MatchEdge& edge : probe.edges) {
            const unsigned cell = edge.cell;
            std::uint64_t& word = used_[cell >> 6];
            const std::uint64_t bit = std::uint64_t(1) << (cell & 63);
            const std::uint16_t stale = heads_[cell];  // followed only if the cell is in use
            Entry& entry = entries_[used];
            std::memcpy(&entry, &edge, sizeof entry);
            entry.next = (word & bit) ? stale : kEnd;
            word |= bit;
            heads_[cell] = used++;
        }
        return;
    }
    for (const MatchEdge& edge : probe.edges) {
        const Entry entry{edge.length, edge.betaFrom, edge.betaTo, edge.direction, edge.from, edge.to, kEnd};
        const std::uint64_t cells = kLook.rows[edge.betaFrom] & kLook.columns[edge.betaTo];
        const unsigned word = edge.cell >> 6;
        const unsigned nearWord = word + kLength.nearBin[edge.length] - kLength.bin[edge.length];
        for (std::uint64_t bits = cells; bits; bits &= bits - 1)
            file(entry, word * 64 + unsigned(std::countr_zero(bits)));
        if (nearWord != word)
            for (std::uint64_t bits = cells; bits; bits &= bits - 1)
                file(entry, nearWord * 64 + unsigned(std::countr_zero(bits)));
    }
}

unsigned matchScore(const ProbeIndex& index, const SampleView& gallery, unsigned enough)
{
    // Edge pairs that agree in length and in both angles, under a plausible rotation, as
    // the probe entry's index and the gallery edge's. Most entries of a cell fail some test,
    // unpredictably: all are tested at once, every entry is written, and only the count
    // decides whether it stays.
    std::uint32_t pairs[kMostCandidates + 1];  // one more, written and not kept when full
    unsigned count = 0;
    const auto compare = [&](const MatchEdge& g, std::uint32_t galleryIndex, unsigned cell) {
        // A length agrees with those from its tolerance below (the span) to its tolerance above.
        const FieldTest agrees(fieldsOf(g),
                               kLength.tolerance[g.length] | kAngleTolerance << 8 | kAngleTolerance << 16 | kLargestRotation << 24,
                               kLength.agreeingSpan[g.length] | 2 * kAngleTolerance << 8 | 2 * kAngleTolerance << 16 |
                                   std::uint32_t(2 * kLargestRotation) << 24);
        for (std::uint16_t e = index.head(cell); e != ProbeIndex::kEnd;) {
            const ProbeIndex::Entry& p = index.entry(e);
            pairs[count] = e | galleryIndex << 16;
            e = p.next;
            count += agrees(fieldsOf(p)) & (count < kMostCandidates);
        }
    };
    const MatchEdge* const galleryEdges = gallery.edges.data();
    if (index.filing() == ProbeIndex::Filing::Spread) {
        for (const MatchEdge& g : gallery.edges)
            if (index.usedCells(g.cell >> 6) >> (g.cell & 63) & 1)
                compare(g, static_cast<std::uint32_t>(&g - galleryEdges), g.cell);
    } else {
        for (const MatchEdge& g : gallery.edges) {
            const auto i = static_cast<std::uint32_t>(&g - galleryEdges);
            const std::uint64_t cells = kLook.rows[g.betaFrom] & kLook.columns[g.betaTo];
            const unsigned word = g.cell >> 6;
            const unsigned nearWord = word + kLength.nearWordOffset[g.length];
            for (std::uint64_t hits = index.usedCells(word) & cells; hits; hits &= hits - 1)
                compare(g, i, word * 64 + unsigned(std::countr_zero(hits)));
            for (std::uint64_t hits = index.usedCells(nearWord) & cells & kLength.nearWordMask[g.length]; hits; hits &= hits - 1)
                compare(g, i, nearWord * 64 + unsigned(std::countr_zero(hits)));
        }
    }
    if (count < 2)
        return 2 * count;

    // Each pair: the minutiae at both ends on each side, and the rotation it proposes.
    struct Candidate {
        std::uint8_t probeFrom, probeTo, galleryFrom, galleryTo;
        std::uint8_t rotation;
    };
    Candidate candidates[kMostCandidates];
    for (unsigned c = 0; c < count; ++c) {
        const ProbeIndex::Entry& p = index.entry(static_cast<std::uint16_t>(pairs[c]));
        const MatchEdge& g = gallery.edges[pairs[c] >> 16];
        candidates[c] = {p.from, p.to, g.from, g.to, static_cast<std::uint8_t>(g.direction - p.direction)};
    }

    // The rotation most pairs agree on.
    std::array<std::uint16_t, 32> rotations{};
    for (unsigned c = 0; c < count; ++c)
        ++rotations[candidates[c].rotation >> 3];
    unsigned bestBin = 0, bestVotes = 0;
    for (unsigned bin = 0; bin < 32; ++bin) {
        const unsigned votes = rotations[(bin + 31) & 31] + rotations[bin] + rotations[(bin + 1) & 31];
        if (votes > bestVotes) {
            bestVotes = votes;
            bestBin = bin;
        }
    }
    if (bestVotes < 2)
        return 2;
    const auto roughRotation = static_cast<std::uint8_t>(bestBin * 8 + 4);
    int rotationSum = 0, rotationCount = 0;
    for (unsigned c = 0; c < count; ++c) {
        const int difference = angleDifference(candidates[c].rotation, roughRotation);
        const bool near = difference <= kRotationWindow && difference >= -kRotationWindow;
        rotationSum += near ? difference : 0;
        rotationCount += near;
    }
    const auto rotation = static_cast<std::uint8_t>(roughRotation + rotationSum / rotationCount);
    const int cosine = kRotation.cosine[rotation], sine = kRotation.sine[rotation];

    // The displacement most of those pairs agree on, voted in cells of 24 pixels. Points are
    // turned about the sensor's centre, so that an error in the rough rotation moves them
    // as little as possible. Pairs far from the rotation or the sensor are dropped; without
    // branches, as which ones is not to be foreseen: they vote nothing and are overwritten.
    constexpr int kCell = 24, kGrid = 32, kReach = kCell * kGrid / 2;
    constexpr int kCentreX = kImageWidth / 2, kCentreY = kImageHeight / 2;
    struct Placed {
        std::uint8_t probeFrom, probeTo, galleryFrom, galleryTo;
        std::int16_t tx, ty;
    };
    Placed placed[kMostCandidates + 1];
    std::uint8_t grid[kGrid * kGrid];
    std::memset(grid, 0, sizeof grid);
    unsigned kept = 0;
    // The most votes win; of equal votes the lowest cell, whatever the order of voting: the
    // largest of votes * 65536 + (65535 - cell).
    unsigned best = 0xFFFF;
    const auto vote = [&](unsigned cell, unsigned keep) {
        grid[cell] = static_cast<std::uint8_t>(grid[cell] + keep);
        const unsigned key = unsigned(grid[cell]) << 16 | (0xFFFF - cell);
        best = key > best ? key : best;
    };
    for (unsigned c = 0; c < count; ++c) {
        const Candidate& candidate = candidates[c];
        const MatchMinutia& p = index.probe().minutiae[candidate.probeFrom];
        const MatchMinutia& g = gallery.minutiae[candidate.galleryFrom];
        const int px = p.x - kCentreX, py = p.y - kCentreY;
        int tx = g.x - kCentreX - ((cosine * px - sine * py) >> 10);
        int ty = g.y - kCentreY - ((sine * px + cosine * py) >> 10);
        const unsigned keep = (unsigned(angleDifference(candidate.rotation, rotation) + kRotationWindow) <= 2 * kRotationWindow) &
                              (unsigned(tx + kReach - kCell - 1) <= 2 * (kReach - kCell - 1)) &
                              (unsigned(ty + kReach - kCell - 1) <= 2 * (kReach - kCell - 1));
        tx = keep ? tx : 0;
        ty = keep ? ty : 0;
        placed[kept] = {candidate.probeFrom, candidate.probeTo, candidate.galleryFrom, candidate.galleryTo,
                        static_cast<std::int16_t>(tx), static_cast<std::int16_t>(ty)};
        kept += keep;
        // Each pair votes for its cell and the neighbours it lies nearest to.
        const int cx = (tx + kReach) / kCell, cy = (ty + kReach) / kCell;
        const int nx = ((tx + kReach) % kCell) * 2 < kCell ? cx - 1 : cx + 1;
        const int ny = ((ty + kReach) % kCell) * 2 < kCell ? cy - 1 : cy + 1;
        vote(unsigned(cy * kGrid + cx), keep);
        vote(unsigned(ny * kGrid + cx), keep);
        vote(unsigned(cy * kGrid + nx), keep);
        vote(unsigned(ny * kGrid + nx), keep);
    }
    const unsigned bestCell = 0xFFFF - (best & 0xFFFF);
    if ((best >> 16) < 2)
        return 2;

    // The pairs in the winning cell's reach propose minutia correspondences. Fit the
    // rotation and displacement that carries them best (least squares), drop those that the
    // fit leaves far off, and fit again.
    const int cellX = int(bestCell % kGrid) * kCell - kReach, cellY = int(bestCell / kGrid) * kCell - kReach;
    struct Proposal {
        std::uint8_t probe, gallery;
    };
    constexpr unsigned kMostProposals = 2 * kMostCandidates;
    Proposal proposals[kMostProposals];
    unsigned proposalCount = 0;
    std::uint64_t probeMask = 0, galleryMask = 0;
    for (unsigned c = 0; c < kept && proposalCount + 2 <= kMostProposals; ++c) {
        const Placed& candidate = placed[c];
        const int dx = candidate.tx - cellX, dy = candidate.ty - cellY;
        if (dx < -kCell / 2 || dx >= kCell * 3 / 2 || dy < -kCell / 2 || dy >= kCell * 3 / 2)
            continue;
        proposals[proposalCount++] = {candidate.probeFrom, candidate.galleryFrom};
        proposals[proposalCount++] = {candidate.probeTo, candidate.galleryTo};
        probeMask |= (std::uint64_t(1) << candidate.probeFrom) | (std::uint64_t(1) << candidate.probeTo);
        galleryMask |= (std::uint64_t(1) << candidate.galleryFrom) | (std::uint64_t(1) << candidate.galleryTo);
    }
    const auto probePaired = static_cast<unsigned>(std::popcount(probeMask));
    const auto galleryPaired = static_cast<unsigned>(std::popcount(galleryMask));
    const unsigned structural = probePaired < galleryPaired ? probePaired : galleryPaired;
    if (structural < kPairingFrom)
        return 2 * structural;
    const std::span<const MatchMinutia> probeMinutiae = index.probe().minutiae;
    Movement movement;
    for (int round = 0; round < 3; ++round) {
        Correspondences fitted;
        for (unsigned i = 0; i < proposalCount; ++i) {
            const MatchMinutia& p = probeMinutiae[proposals[i].probe];
            const MatchMinutia& g = gallery.minutiae[proposals[i].gallery];
            if (round == 0 || movement.residual(p, g) <= kFitResidual * kFitResidual)
                fitted.add(p, g);
        }
        if (fitted.count() < 3)
            break;
        movement = fitted.fit();
    }

    // Move the whole probe by the fitted movement and pair every minutia that lands on one
    // of the gallery's, each gallery minutia once; fit again on those pairs and pair once
    // more, which follows the skin's stretch. Minutiae with no counterpart near them lie
    // outside the part of the finger both sides show; the score weighs the pairs against
    // the minutiae of that shared part.
    const auto halfPoints = [](const Pairing& pairing) {
        const double shared = std::sqrt(double(pairing.probeShared) * double(pairing.galleryShared));
        const double weighted = shared > 0 ? double(pairing.paired) * double(pairing.paired) / shared : 0;
        return static_cast<unsigned>(2 * weighted + 0.5);
    };
    // The better of two pairings: by the fitted movement, and by the movement fitted again
    // to the first one's pairs, which follows the skin's stretch. The second is spared when
    // the first is too poor to be worth it (a different finger, most likely) or already
    // enough for the caller.
    const Pairing first = pairMinutiae(probeMinutiae, gallery.minutiae, movement);
    const unsigned firstScore = halfPoints(first);
    if (first.pairs.count() < 3 || firstScore < kRefitFrom || firstScore >= enough)
        return firstScore;
    const unsigned secondScore = halfPoints(pairMinutiae(probeMinutiae, gallery.minutiae, first.pairs.fit()));
    return secondScore > firstScore ? secondScore : firstScore;
}

unsigned scoreThreshold(unsigned securityLevel)
{
    // In half points: level 1 asks for 4 weighted pairs, level 5 for 6.5, level 9 for 12.5.
    static constexpr unsigned kThresholds[] = {0, 8, 10, 11, 12, 13, 15, 17, 21, 25};
    return kThresholds[securityLevel < 1 ? 1 : securityLevel > 9 ? 9 : securityLevel];
}

void Probe::build(const MatchTemplate& probe, ProbeIndex::Filing filing)
{
    samples_ = probe.sampleCount;
    for (unsigned p = 0; p < samples_; ++p)
        indexes_[p].build(probe.samples[p].view(), filing);
}

unsigned Probe::score(const SampleView& gallery, unsigned enough) const
{
    unsigned best = 0;
    for (unsigned p = 0; p < samples_ && best < enough; ++p) {
        const unsigned score = matchScore(indexes_[p], gallery, enough);
        best = score > best ? score : best;
    }
    return best;
}

unsigned Probe::bestScore(const MatchTemplate& stored, unsigned enough) const
{
    unsigned best = 0;
    for (unsigned s = 0; s < stored.sampleCount && best < enough; ++s) {
        const unsigned score = this->score(stored.samples[s].view(), enough);
        best = score > best ? score : best;
    }
    return best;
}

unsigned bestScore(const MatchTemplate& probe, const MatchTemplate& stored)
{
    thread_local Probe prepared;
    prepared.build(probe);
    return prepared.bestScore(stored);
}

}  // namespace ridgemark::readersim
