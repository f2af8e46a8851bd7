#include "SearchEngine.h"

#include "ReaderErrors.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace ridgemark::readersim {

namespace fs = std::filesystem;

namespace {

constexpr char kMagic[8] = {'R', 'I', 'D', 'G', 'E', 'I', 'S', 'D'};
constexpr std::uint32_t kFileVersion = 1;
constexpr std::uint32_t kMostStoredSamples = 0xFFFFFF;
// Reports per scan: enough for a progress bar to move smoothly and for a callback to stop
// a long scan early, few enough to cost nothing next to the comparisons.
constexpr std::uint32_t kReportsPerScan = 256;

void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t get32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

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
    if (holds(user, fingerTemplate.finger))
        return kUserAlreadyStored;
    if (samples_.size() + fingerTemplate.sampleCount > kMostStoredSamples)
        return kEngineFull;
    for (std::uint8_t s = 0; s < fingerTemplate.sampleCount; ++s)
        samples_.push_back(stored({user, fingerTemplate.finger, s}, fingerTemplate.samples[s]));
    info = {};
    info.ID = user;
    info.SampleCount[fingerTemplate.finger] = fingerTemplate.sampleCount;
    return kOk;
}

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
    thread_local std::array<ProbeIndex, kMostSamples> indexes;
    for (unsigned p = 0; p < probe.sampleCount; ++p)
        indexes[p].build(probe.samples[p].view());
    const unsigned threshold = scoreThreshold(securityLevel);
    const auto total = static_cast<std::uint32_t>(samples_.size());
    const std::uint32_t stride = progressStride(total);
    unsigned bestScore = 0;
    const Sample* best = nullptr;
    for (std::uint32_t position = 0; position < total; ++position) {
        const Sample& sample = samples_[position];
        for (unsigned p = 0; p < probe.sampleCount; ++p) {
            const unsigned score = matchScore(indexes[p], sample.view());
            if (score >= threshold && score > bestScore) {
                bestScore = score;
                best = &sample;
            }
        }
        if (progress && (position % stride == 0 || position + 1 == total) && !progress(position, total, sample.key))
            return kIdentifyStopped;
    }
    if (!best)
        return kNoMatch;
    found = best->key;
    return kOk;
}

std::uint32_t SearchEngine::remove(const Key& key)
{
    const auto it = std::find_if(samples_.begin(), samples_.end(), [&](const Sample& s) { return s.key == key; });
    if (it == samples_.end())
        return kSampleNotFound;
    samples_.erase(it);
    return kOk;
}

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
    put32(bytes, static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size()))));

    // A whole new file or none: write beside it under a name of its own, then rename.
    static std::atomic<unsigned> saves{0};
    fs::path temporary = file;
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
    samples_.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return kFileReadFailed;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return kFileReadFailed;
    if (bytes.size() < 20 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 || get32(bytes.data() + 8) != kFileVersion)
        return kFileFormat;
    const std::size_t body = bytes.size() - 4;
    if (static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(body))) != get32(bytes.data() + body))
        return kFileFormat;
    const std::uint32_t total = get32(bytes.data() + 12);
    if (total > kMostStoredSamples)
        return kFileFormat;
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
        if (!parseSampleRecord(record, next + length, sample) || record != next + length)
            return kFileFormat;
        next += length;
        loaded.push_back(stored(key, sample));
    }
    if (next != end)
        return kFileFormat;
    // Every key once.
    std::vector<std::uint64_t> keys;
    keys.reserve(loaded.size());
    for (const Sample& s : loaded)
        keys.push_back(std::uint64_t(s.key.user) << 16 | s.key.finger << 8 | s.key.sample);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end())
        return kFileFormat;
    samples_ = std::move(loaded);
    return kOk;
}

}  // namespace ridgemark::readersim
