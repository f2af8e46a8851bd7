#include "Matcher.h"

#include "ReaderErrors.h"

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
};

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
    return tables;
}
constexpr LengthTables kLength = makeLengthTables();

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

Pairing pairMinutiae(std::span<const MatchMinutia> probe, std::span<const MatchMinutia> gallery, const Movement& movement)
{
    Pairing result;
    // The gallery's minutiae by height, so each probe minutia looks only at those within
    // reach above and below it (a reader reports them top to bottom: usually no sorting).
    const auto galleryCount = static_cast<unsigned>(gallery.size());
    std::uint8_t order[kMostMinutiae + 1];
    for (unsigned j = 0; j < galleryCount; ++j) {
        unsigned k = j;
        for (; k > 0 && gallery[order[k - 1]].y > gallery[j].y; --k)
            order[k] = order[k - 1];
        order[k] = static_cast<std::uint8_t>(j);
    }
    std::uint64_t taken = 0, galleryShared = 0;
    for (const MatchMinutia& p : probe) {
        const auto x = static_cast<int>(std::lround(movement.cosine * p.x - movement.sine * p.y + movement.tx));
        const auto y = static_cast<int>(std::lround(movement.sine * p.x + movement.cosine * p.y + movement.ty));
        const auto direction = static_cast<std::uint8_t>(p.direction + movement.rotation);
        unsigned low = 0, high = galleryCount;  // the first minutia no higher than y - reach
        while (low < high) {
            const unsigned middle = (low + high) / 2;
            if (gallery[order[middle]].y < y - kSharedDistance)
                low = middle + 1;
            else
                high = middle;
        }
        int best = -1, bestDistance = kPairingDistance * kPairingDistance + 1;
        std::uint64_t near = 0;
        for (unsigned k = low; k < galleryCount && gallery[order[k]].y <= y + kSharedDistance; ++k) {
            const unsigned j = order[k];
            const MatchMinutia& g = gallery[j];
            const int dx = g.x - x, dy = g.y - y;
            const int distance = dx * dx + dy * dy;
            near |= std::uint64_t(distance <= kSharedDistance * kSharedDistance) << j;
            // The nearest free one within tolerance; of equal distances the first.
            if ((distance < bestDistance || (distance == bestDistance && int(j) < best)) && !(taken >> j & 1) &&
                std::uint8_t(g.direction - direction + kAngleTolerance) <= 2 * kAngleTolerance) {
                best = int(j);
                bestDistance = distance;
            }
        }
        galleryShared |= near;
        result.probeShared += near ? 1 : 0;
        if (best >= 0) {
            taken |= std::uint64_t(1) << best;
            ++result.paired;
            result.pairs.add(p, gallery[unsigned(best)]);
        }
    }
    result.galleryShared = static_cast<unsigned>(std::popcount(galleryShared));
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

// Reads one sample's records; false for anything out of range.
bool parseSample(const std::uint8_t*& next, const std::uint8_t* end, unsigned count, MatchSample& sample)
{
    if (end - next < std::ptrdiff_t(4 * count))
        return false;
    sample.minutiaCount = static_cast<std::uint8_t>(count);
    std::uint32_t bad = 0;  // its top bit: some field out of range
    std::uint8_t owners[kMostEdges];
    unsigned edges = 0;
    const std::uint8_t* p = next;
    for (unsigned i = 0; i < count; ++i, p += 4) {
        const std::uint32_t record = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
        const std::uint32_t x = record & 511, y = record >> 9 & 511, edgeCount = record >> 27 & 7;
        bad |= (kImageWidth - 1 - x) | (kImageHeight - 1 - y) | (record >> 30) << 31;
        sample.minutiae[i] = {static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::uint8_t>(record >> 18), static_cast<std::uint8_t>(record >> 26 & 1)};
        for (unsigned k = 0; k < edgeCount; ++k)
            owners[edges++] = static_cast<std::uint8_t>(i);
    }
    if (end - p < std::ptrdiff_t(3 * edges))
        return false;
    for (unsigned e = 0; e < edges; ++e, p += 3) {
        const std::uint32_t record = p[0] | p[1] << 8 | std::uint32_t(p[2]) << 16;
        const std::uint32_t neighbour = record & 63, length = record >> 6 & 127, direction = record >> 13 & 255;
        const std::uint32_t owner = owners[e];
        // Out of range: a neighbour that is no minutia or the owner itself, a length of 0,
        // bits set beyond the fields; each test leaves the top bit set.
        bad |= (count - 1 - neighbour) | ((neighbour ^ owner) - 1) | (length - 1) | (record >> 21) << 31;
        const MatchMinutia& from = sample.minutiae[owner];
        const MatchMinutia& to = sample.minutiae[neighbour];
        const std::uint32_t betaFrom = (from.direction - direction) & 255;
        const std::uint32_t betaTo = (to.direction - direction) & 255;
        const std::uint64_t cell = cellOf(from.bifurcation | to.bifurcation << 1, kLength.bin[length], betaFrom >> 5, betaTo >> 5);
        const std::uint64_t packed = length | betaFrom << 8 | betaTo << 16 | direction << 24 | std::uint64_t(owner) << 32 |
                                     std::uint64_t(neighbour) << 40 | cell << 48;
        std::memcpy(&sample.edges[e], &packed, sizeof packed);  // the fields in their order, little-endian
    }
    if (bad >> 31)
        return false;
    next = p;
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
    for (const MatchEdge& edge : probe.edges) {
        const Entry entry{edge.length, edge.betaFrom, edge.betaTo, edge.direction, edge.from, edge.to, kEnd};
        if (filing == Filing::Once) {
            file(entry, edge.cell);
            continue;
        }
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
    struct Candidate {
        std::uint8_t probeFrom, probeTo, galleryFrom, galleryTo;
        std::uint8_t rotation;
        std::int16_t tx, ty;
    };
    Candidate candidates[kMostCandidates];
    unsigned count = 0;
    std::array<std::uint16_t, 32> rotations{};

    // Edge pairs that agree in length and in both angles, under a plausible rotation.
    const auto compare = [&](const MatchEdge& g, unsigned cell) {
        for (std::uint16_t e = index.head(cell); e != ProbeIndex::kEnd;) {
            const ProbeIndex::Entry& p = index.entry(e);
            e = p.next;
            // Each test is one unsigned comparison of a difference shifted by its tolerance.
            const unsigned tolerance = kLength.tolerance[g.length < p.length ? g.length : p.length];
            const auto rotation = static_cast<std::uint8_t>(g.direction - p.direction);
            const bool agree = unsigned(g.length - p.length + tolerance) <= 2 * tolerance &&
                               std::uint8_t(g.betaFrom - p.betaFrom + kAngleTolerance) <= 2 * kAngleTolerance &&
                               std::uint8_t(g.betaTo - p.betaTo + kAngleTolerance) <= 2 * kAngleTolerance &&
                               std::uint8_t(rotation + kLargestRotation) <= 2 * kLargestRotation;
            if (agree && count < kMostCandidates) {
                candidates[count++] = {p.from, p.to, g.from, g.to, rotation, 0, 0};
                ++rotations[rotation >> 3];
            }
        }
    };
    if (index.filing() == ProbeIndex::Filing::Spread) {
        for (const MatchEdge& g : gallery.edges)
            if (index.usedCells(g.cell >> 6) >> (g.cell & 63) & 1)
                compare(g, g.cell);
    } else {
        for (const MatchEdge& g : gallery.edges) {
            const std::uint64_t cells = kLook.rows[g.betaFrom] & kLook.columns[g.betaTo];
            const unsigned word = g.cell >> 6;
            const unsigned nearWord = word + kLength.nearBin[g.length] - kLength.bin[g.length];
            std::uint64_t hits = index.usedCells(word) & cells;
            std::uint64_t nearHits = nearWord != word ? index.usedCells(nearWord) & cells : 0;
            if ((hits | nearHits) == 0)
                continue;
            for (; hits; hits &= hits - 1)
                compare(g, word * 64 + unsigned(std::countr_zero(hits)));
            for (; nearHits; nearHits &= nearHits - 1)
                compare(g, nearWord * 64 + unsigned(std::countr_zero(nearHits)));
        }
    }
    if (count < 2)
        return 2 * count;

    // The rotation most pairs agree on.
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
        if (difference <= kRotationWindow && difference >= -kRotationWindow) {
            rotationSum += difference;
            ++rotationCount;
        }
    }
    const auto rotation = static_cast<std::uint8_t>(roughRotation + rotationSum / rotationCount);
    const int cosine = kRotation.cosine[rotation], sine = kRotation.sine[rotation];

    // The displacement most of those pairs agree on, voted in cells of 24 pixels. Points are
    // turned about the sensor's centre, so that an error in the rough rotation moves them
    // as little as possible.
    constexpr int kCell = 24, kGrid = 32, kReach = kCell * kGrid / 2;
    constexpr int kCentreX = kImageWidth / 2, kCentreY = kImageHeight / 2;
    const auto displacement = [&](const MatchMinutia& p, const MatchMinutia& g, int& tx, int& ty) {
        const int px = p.x - kCentreX, py = p.y - kCentreY;
        tx = g.x - kCentreX - ((cosine * px - sine * py) >> 10);
        ty = g.y - kCentreY - ((sine * px + cosine * py) >> 10);
    };
    std::uint8_t grid[kGrid * kGrid];
    std::memset(grid, 0, sizeof grid);
    unsigned kept = 0;
    unsigned bestCell = 0, bestCellVotes = 0;
    for (unsigned c = 0; c < count; ++c) {
        Candidate& candidate = candidates[c];
        const int difference = angleDifference(candidate.rotation, rotation);
        if (difference > kRotationWindow || difference < -kRotationWindow)
            continue;
        int tx, ty;
        displacement(index.probe().minutiae[candidate.probeFrom], gallery.minutiae[candidate.galleryFrom], tx, ty);
        if (tx <= -kReach + kCell || tx >= kReach - kCell || ty <= -kReach + kCell || ty >= kReach - kCell)
            continue;
        candidate.tx = static_cast<std::int16_t>(tx);
        candidate.ty = static_cast<std::int16_t>(ty);
        candidates[kept++] = candidate;
        // Each pair votes for its cell and the neighbours it lies nearest to.
        const int cx = (tx + kReach) / kCell, cy = (ty + kReach) / kCell;
        const int nx = ((tx + kReach) % kCell) * 2 < kCell ? cx - 1 : cx + 1;
        const int ny = ((ty + kReach) % kCell) * 2 < kCell ? cy - 1 : cy + 1;
        for (const int gx : {cx, nx})
            for (const int gy : {cy, ny}) {
                const unsigned cell = unsigned(gy * kGrid + gx);
                // The most votes win; of equal votes the lowest cell, whatever the order of voting.
                ++grid[cell];
                if (grid[cell] > bestCellVotes || (grid[cell] == bestCellVotes && cell < bestCell)) {
                    bestCellVotes = grid[cell];
                    bestCell = cell;
                }
            }
    }
    if (bestCellVotes < 2)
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
        const Candidate& candidate = candidates[c];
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
