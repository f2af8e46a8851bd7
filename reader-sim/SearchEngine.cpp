/*
 * Keeps finger samples in one list and searches it for the best match to a probe, adds and removes
 * samples, and writes the list to a checksummed file and reads it back. A sample's position in the
 * list matters: progress is reported by position, and of equal scores the earliest wins. The
 * search may share its work with one helper thread, but results and callbacks come out as in a
 * plain scan from front to back. The list must not change while a scan runs, since both threads
 * read it without a lock.
 */
#include "SearchEngine.h"

#include "ReaderErrors.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <unistd.h>

namespace ridgemark::readersim {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'R', 'I', 'D', 'G', 'E', 'I', 'S', 'D'};
constexpr std::uint32_t kFileVersion = 1;
// Holds for adding and for loading alike, so a file cannot bring in more than the engine would
// accept.
constexpr std::uint32_t kMostStoredSamples = 0xFFFFFF;
// Reports per scan: enough for a progress bar to move smoothly and for a callback to stop
// a long scan early, few enough to cost nothing next to the comparisons.
constexpr std::uint32_t kReportsPerScan = 256;
// Scans shorter than this stay on the caller's thread.
constexpr std::uint32_t kHelperFrom = 4096;

// Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The top byte is widened to unsigned before its shift, because a value of 128 or more shifted by
// 24 would not fit a signed int.
std::uint32_t get32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

// Turns a sample from its matching form back into the form that appendSampleRecord writes. The
// edges lose their first minutia and become counts per minutia, so their order carries that
// information: with counts 2, 0, 1 the first two edges belong to minutia 0 and the third to
// minutia 2.
TemplateSample wireSample(std::uint8_t quality, const SampleView& view)
{
    TemplateSample sample;
    sample.quality = quality;
    for (const MatchMinutia& m : view.minutiae) {
        sample.minutiae.push_back({static_cast<std::uint16_t>(m.x), static_cast<std::uint16_t>(m.y), m.direction, m.bifurcation != 0});
        sample.edgeCounts.push_back(0);
    }
    for (const MatchEdge& edge : view.edges) {  // edges come grouped by their first minutia
        ++sample.edgeCounts[edge.from];
        sample.edges.push_back({edge.to, edge.length, edge.direction});
    }
    return sample;
}

}  // namespace

// Both add and load build their entries here, so enrolled samples and samples read from a file are
// held in the same way.
SearchEngine::Sample SearchEngine::stored(const Key& key, const MatchSample& sample)
{
    const SampleView view = sample.view();
    return {key, sample.quality, {view.minutiae.begin(), view.minutiae.end()}, {view.edges.begin(), view.edges.end()}};
}

bool SearchEngine::holds(std::uint32_t user, std::uint8_t finger) const
{
    return std::any_of(samples_.begin(), samples_.end(),
                       [&](const Sample& s) { return s.key.user == user && s.key.finger == finger; });
}

std::uint32_t SearchEngine::add(const MatchTemplate& fingerTemplate, std::uint32_t user, SearchSampleInfo& info)
{
    // This check and the next come before the first sample is stored, so a refused template leaves
    // the list as it was.
    if (holds(user, fingerTemplate.finger))
        return kUserAlreadyStored;
    if (samples_.size() + fingerTemplate.sampleCount > kMostStoredSamples)
        return kEngineFull;
    for (std::uint8_t s = 0; s < fingerTemplate.sampleCount; ++s)
        samples_.push_back(stored({user, fingerTemplate.finger, s}, fingerTemplate.samples[s]));
    // Filled only on success; after a refusal the caller's record is untouched.
    info = {};
    info.ID = user;
    info.SampleCount[fingerTemplate.finger] = fingerTemplate.sampleCount;
    return kOk;
}

// Rounds up, so that a scan never has more than 256 chunks: 1,000 samples give a stride of 4 and
// 250 chunks, and 100 samples a stride of 1 and 100 chunks.
std::uint32_t SearchEngine::progressStride(std::uint32_t total)
{
    return std::max<std::uint32_t>(1, (total + kReportsPerScan - 1) / kReportsPerScan);
}

std::uint32_t SearchEngine::identify(const MatchTemplate& probe, unsigned securityLevel, Key& found, const Progress& progress)
{
    if (securityLevel < kLowestSecurityLevel || securityLevel > kHighestSecurityLevel)
        return kInvalidArgument;
    if (samples_.empty())
        return kNoMatch;
    auto prepared = std::make_unique<Probe>();
    prepared->build(probe, ProbeIndex::Filing::Spread);
    const auto total = static_cast<std::uint32_t>(samples_.size());
    const std::uint32_t stride = progressStride(total);
    const std::uint32_t chunks = (total + stride - 1) / stride;

    // The scan goes chunk by chunk, one chunk between two progress reports. A helper thread
    // takes chunks too when the machine has a second core and the scan is long; the caller's
    // thread reports every chunk's last position in order, as the chunks complete, and so
    // calls the callback itself.
    struct Chunk {
        // Set last by the thread that scanned the chunk. The release store, paired with the
        // acquire load in the reporting loop, makes the chunk's score and position visible to the
        // caller's thread.
        std::atomic<bool> done{false};
        unsigned bestScore = 0;
        std::uint32_t best = 0;
    };
    // Sized once and for all: atomics cannot be moved, so the vector could not grow.
    std::vector<Chunk> results(chunks);
    std::atomic<std::uint32_t> nextChunk{0};
    std::atomic<bool> stop{false};
    const unsigned threshold = scoreThreshold(securityLevel);
    const auto scan = [&](std::uint32_t c) {
        Chunk& chunk = results[c];
        // The last chunk may be short: 1,001 samples with a stride of 4 give 251 chunks, the last
        // holding only position 1,000.
        const std::uint32_t end = std::min(total, (c + 1) * stride);
        for (std::uint32_t position = c * stride; position < end; ++position) {
            const unsigned score = prepared->score(samples_[position].view());
            // Strictly greater, so the earliest of equal scores in a chunk stays. A score of 0 is
            // never a match, whatever the threshold.
            if (score >= threshold && score > chunk.bestScore) {
                chunk.bestScore = score;
                chunk.best = position;
            }
        }
        chunk.done.store(true, std::memory_order_release);
    };
    std::thread helper;
    if (total >= kHelperFrom && std::thread::hardware_concurrency() > 1)
        helper = std::thread([&] {
            // fetch_add hands each chunk to exactly one thread. The stop flag is looked at between
            // chunks only, so a chunk once begun is finished.
            for (std::uint32_t c; !stop.load(std::memory_order_relaxed) && (c = nextChunk.fetch_add(1)) < chunks;)
                scan(c);
        });
    bool stopped = false;
    // Reporting comes first: if the next chunk in line is done it is reported, otherwise this
    // thread scans a free chunk, and with none left it waits for the helper.
    for (std::uint32_t reported = 0; reported < chunks && !stopped;) {
        if (results[reported].done.load(std::memory_order_acquire)) {
            // Every sample up to the chunk's last has been compared.
            const std::uint32_t position = std::min(total, (reported + 1) * stride) - 1;
            ++reported;
            // An empty callback never stops the scan; one that returns false does, even on the
            // last report.
            stopped = progress && !progress(position, total, samples_[position].key);
        } else if (const std::uint32_t c = nextChunk.fetch_add(1); c < chunks) {
            scan(c);
        } else {
            std::this_thread::yield();  // the helper is finishing an earlier chunk
        }
    }
    // The helper uses this function's locals by reference, so it must be joined before any return
    // below. Raising the flag first keeps it from starting another chunk.
    stop = true;
    if (helper.joinable())
        helper.join();
    if (stopped)
        return kIdentifyStopped;
    const Chunk* best = nullptr;
    // Going through the chunks in order with a strict comparison gives equal scores to the lowest
    // position, whichever thread scanned it.
    for (const Chunk& chunk : results)
        if (chunk.bestScore > 0 && (!best || chunk.bestScore > best->bestScore))
            best = &chunk;
    if (!best)
        return kNoMatch;
    found = samples_[best->best].key;
    return kOk;
}

std::uint32_t SearchEngine::remove(const Key& key)
{
    // Takes out one sample, not the whole finger. While another sample of that finger remains,
    // holds still finds it and add refuses the finger.
    const auto it = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.key == key; });
    if (it == samples_.end())
        return kSampleNotFound;
    samples_.erase(it);
    return kOk;
}

// The layout is 8 bytes of magic, version, count, the samples and a checksum. Each sample has 8
// bytes in front of its record: user (4), finger, sample number and the record's length (2, low
// byte first). load reads exactly this, so a change here needs one there and a new kFileVersion.
std::uint32_t SearchEngine::save(const fs::path& file) const
{
    std::vector<std::uint8_t> bytes(std::begin(kMagic), std::end(kMagic));
    put32(bytes, kFileVersion);
    put32(bytes, count());
    std::vector<std::uint8_t> record;
    for (const Sample& sample : samples_) {
        record.clear();
        appendSampleRecord(record, wireSample(sample.quality, sample.view()));
        put32(bytes, sample.key.user);
        bytes.push_back(sample.key.finger);
        bytes.push_back(sample.key.sample);
        bytes.push_back(static_cast<std::uint8_t>(record.size()));
        bytes.push_back(static_cast<std::uint8_t>(record.size() >> 8));
        bytes.insert(bytes.end(), record.begin(), record.end());
    }
    // Covers everything before it, header included.
    put32(bytes, static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));

    // A whole new file or none: write beside it under a name of its own, then rename.
    static std::atomic<unsigned> saves{0};
    fs::path temporary = file;
    // The process ID keeps processes apart and the counter keeps saves within one process apart.
    temporary += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(saves++);
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return kFileWriteFailed;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        return kFileWriteFailed;
    }
    return kOk;
}

std::uint32_t SearchEngine::load(const fs::path& file)
{
    // Emptied before anything is read, so every failure below leaves an empty engine and not the
    // former samples.
    samples_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return kFileReadFailed;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return kFileReadFailed;
    // 20 bytes is the smallest file, 16 of header and 4 of checksum, as saved from an empty
    // engine. The size is checked first because the reads that follow rely on it.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || get32(bytes.data() + 8) != kFileVersion)
        return kFileFormat;
    const std::size_t body = bytes.size() - 4;
    if (static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(body))) != get32(bytes.data() + body))
        return kFileFormat;
    const std::uint32_t total = get32(bytes.data() + 12);
    if (total > kMostStoredSamples)
        return kFileFormat;
    // Gathered apart and moved in only after the last check, so a file that turns out damaged
    // halfway leaves nothing behind.
    std::vector<Sample> loaded;
    loaded.reserve(total);
    const std::uint8_t* next = bytes.data() + 16;
    const std::uint8_t* end = bytes.data() + body;
    MatchSample sample;
    for (std::uint32_t i = 0; i < total; ++i) {
        if (end - next < 8)
            return kFileFormat;
        const Key key{get32(next), next[4], next[5]};
        const std::size_t length = next[6] | next[7] << 8;
        next += 8;
        if (key.finger > 10 || std::size_t(end - next) < length)
            return kFileFormat;
        const std::uint8_t* record = next;
        // The record must end exactly where its stated length says; a shorter parse is refused as
        // well.
        if (!parseSampleRecord(record, next + length, sample) || record != next + length)
            return kFileFormat;
        next += length;
        loaded.push_back(stored(key, sample));
    }
    // Bytes left over after the stated number of samples also make the file invalid.
    if (next != end)
        return kFileFormat;
    // Every key once.
    std::vector<std::uint64_t> keys;
    keys.reserve(loaded.size());
    // Packs each key into one number without overlap: user 7, finger 2, sample 1 gives 7 x 65,536
    // + 2 x 256 + 1 = 459,265. Sorting then puts equal keys side by side.
    for (const Sample& s : loaded)
        keys.push_back(std::uint64_t(s.key.user) << 16 | s.key.finger << 8 | s.key.sample);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        return kFileFormat;
    samples_ = std::move(loaded);
    return kOk;
}

}  // namespace ridgemark::readersim
