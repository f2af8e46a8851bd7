#include "Template.h"

#include "Crc32.h"
#include "ReaderErrors.h"

#include <zlib.h>

#include "VectorCode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace ridgemark::readersim {

namespace {

// Each minutia keeps edges to this many nearest neighbours.
constexpr unsigned kEdgesPerMinutia = 4;
constexpr double kLongestEdge = 127;

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> base64Values()
{
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(kBase64[i])] = static_cast<std::int8_t>(i);
    return values;
}
constexpr auto kBase64Values = base64Values();

// Decoding a group of four characters: for each position, a character's six bits already
// in their place in the group's three bytes, read as a little-endian word (so a group is
// four lookups and three ORs); characters outside the alphabet set bit 31.
struct Base64Decoding {
    std::array<std::array<std::uint32_t, 256>, 4> at{};
};
constexpr Base64Decoding base64Decoding()
{
    Base64Decoding decoding;
    for (unsigned c = 0; c < 256; ++c) {
        const int value = kBase64Values[c];
        if (value < 0) {
            for (auto& position : decoding.at)
                position[c] = 0x80000000u;
            continue;
        }
        const auto v = static_cast<std::uint32_t>(value);
        decoding.at[0][c] = v << 2;                                   // byte 0, bits 7-2
        decoding.at[1][c] = v >> 4 | (v & 15) << 12;                  // byte 0, bits 1-0; byte 1, bits 7-4
        decoding.at[2][c] = (v >> 2) << 8 | (v & 3) << 22;            // byte 1, bits 3-0; byte 2, bits 7-6
        decoding.at[3][c] = v << 16;                                  // byte 2, bits 5-0
    }
    return decoding;
}
constexpr Base64Decoding kBase64Decoding = base64Decoding();
static_assert(std::endian::native == std::endian::little, "groups are stored as little-endian words");

#ifdef RIDGEMARK_X86_VECTORS

// Sixteen characters at a time with byte shuffles (Muła and Lemire's method): each
// character's high and low nibble look up bits that meet only for characters outside the
// alphabet, and the high nibble (with '/' told apart) the offset from character to value;
// the values are then merged in pairs and fours and their bytes shuffled into order. Writes
// 16 bytes per 16 characters, of which 12 are the decoded ones, and moves `in` and `out`
// past them. False if any character lies outside the alphabet (padding included).
__attribute__((target("ssse3"))) bool decodeBlocks(const unsigned char*& in, std::uint8_t*& out, std::size_t blocks)
{
    const __m128i lowNibbleBits = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B,
                                                0x1B, 0x1B, 0x1A);
    const __m128i highNibbleBits = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                                 0x10, 0x10, 0x10, 0x10);
    const __m128i offsets = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i slash = _mm_set1_epi8('/');
    const __m128i pairs = _mm_set1_epi32(0x01400140);
    const __m128i fours = _mm_set1_epi32(0x00011000);
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const unsigned char* from = in;
    std::uint8_t* to = out;
    __m128i outside = _mm_setzero_si128();
    for (std::size_t b = 0; b < blocks; ++b, from += 16, to += 12) {
        const __m128i characters = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i high = _mm_and_si128(_mm_srli_epi32(characters, 4), nibble);
        const __m128i low = _mm_and_si128(characters, nibble);
        outside = _mm_or_si128(outside, _mm_and_si128(_mm_shuffle_epi8(lowNibbleBits, low), _mm_shuffle_epi8(highNibbleBits, high)));
        const __m128i roll = _mm_shuffle_epi8(offsets, _mm_add_epi8(_mm_cmpeq_epi8(characters, slash), high));
        const __m128i values = _mm_add_epi8(characters, roll);
        const __m128i merged = _mm_madd_epi16(_mm_maddubs_epi16(values, pairs), fours);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(merged, order));
    }
    in = from;
    out = to;
    return _mm_movemask_epi8(_mm_cmpeq_epi8(outside, _mm_setzero_si128())) == 0xFFFF;
}

bool canDecodeBlocks()
{
    static const bool supported = __builtin_cpu_supports("ssse3");
    return supported;
}

#endif

void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, unsigned bytes)
{
    for (unsigned i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t readLittle32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

}  // namespace

TemplateSample makeSample(const std::vector<SensorMinutia>& minutiae, std::uint8_t quality)
{
    TemplateSample sample;
    sample.quality = quality;
    sample.minutiae.assign(minutiae.begin(), minutiae.begin() + std::min<std::size_t>(minutiae.size(), kMostMinutiae));
    const std::size_t n = sample.minutiae.size();
    struct Neighbour {
        double distance;
        std::size_t index;
    };
    std::vector<Neighbour> neighbours;
    for (std::size_t i = 0; i < n; ++i) {
        neighbours.clear();
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const double dx = double(sample.minutiae[j].x) - sample.minutiae[i].x;
            const double dy = double(sample.minutiae[j].y) - sample.minutiae[i].y;
            const double distance = std::sqrt(dx * dx + dy * dy);
            if (distance >= 1 && std::lround(distance) <= kLongestEdge)
                neighbours.push_back({distance, j});
        }
        const std::size_t kept = std::min<std::size_t>(kEdgesPerMinutia, neighbours.size());
        std::partial_sort(neighbours.begin(), neighbours.begin() + kept, neighbours.end(),
                          [](const Neighbour& a, const Neighbour& b) { return a.distance < b.distance; });
        sample.edgeCounts.push_back(static_cast<std::uint8_t>(kept));
        for (std::size_t k = 0; k < kept; ++k) {
            const SensorMinutia& to = sample.minutiae[neighbours[k].index];
            const double angle = std::atan2(double(to.y) - sample.minutiae[i].y, double(to.x) - sample.minutiae[i].x);
            const double turns = angle / (2 * std::numbers::pi);
            const auto direction = static_cast<std::uint8_t>(std::lround((turns - std::floor(turns)) * 256) & 0xFF);
            sample.edges.push_back({static_cast<std::uint8_t>(neighbours[k].index),
                                    static_cast<std::uint8_t>(std::lround(neighbours[k].distance)), direction});
        }
    }
    return sample;
}

void appendSampleRecord(std::vector<std::uint8_t>& out, const TemplateSample& sample)
{
    out.push_back(sample.quality);
    out.push_back(static_cast<std::uint8_t>(sample.minutiae.size()));
    for (std::size_t i = 0; i < sample.minutiae.size(); ++i) {
        const SensorMinutia& m = sample.minutiae[i];
        putLittle(out,
                  std::uint32_t(m.x) | std::uint32_t(m.y) << 9 | std::uint32_t(m.direction) << 18 |
                      std::uint32_t(m.bifurcation ? 1 : 0) << 26 | std::uint32_t(sample.edgeCounts[i]) << 27,
                  4);
    }
    for (const TemplateEdge& e : sample.edges)
        putLittle(out, std::uint32_t(e.neighbour) | std::uint32_t(e.length) << 6 | std::uint32_t(e.direction) << 13, 3);
}

std::vector<std::uint8_t> encodeBinary(const FingerTemplate& fingerTemplate)
{
    std::vector<std::uint8_t> out{'R', 'M', kTemplateVersion, static_cast<std::uint8_t>(fingerTemplate.kind),
                                  fingerTemplate.finger, static_cast<std::uint8_t>(fingerTemplate.samples.size()), 0, 0};
    for (const TemplateSample& sample : fingerTemplate.samples)
        appendSampleRecord(out, sample);
    const std::size_t total = out.size() + 4;
    out[6] = static_cast<std::uint8_t>(total);
    out[7] = static_cast<std::uint8_t>(total >> 8);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(out.size())));
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

std::string encodeText(std::span<const std::uint8_t> binary)
{
    std::string text;
    text.reserve((binary.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= binary.size(); i += 3) {
        const std::uint32_t group = binary[i] << 16 | binary[i + 1] << 8 | binary[i + 2];
        for (int shift = 18; shift >= 0; shift -= 6)
            text.push_back(kBase64[(group >> shift) & 63]);
    }
    if (const std::size_t rest = binary.size() - i; rest > 0) {
        const std::uint32_t group = binary[i] << 16 | (rest > 1 ? binary[i + 1] << 8 : 0);
        text.push_back(kBase64[(group >> 18) & 63]);
        text.push_back(kBase64[(group >> 12) & 63]);
        text.push_back(rest > 1 ? kBase64[(group >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

bool textToBinary(const char* text, std::uint8_t* binary, std::size_t& length)
{
    length = 0;
    if (!text)
        return false;
    const std::size_t characters = std::strlen(text);
    if (characters == 0 || characters % 4 != 0 || characters > kMostTextCharacters)
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // Every group but the last has four alphabet characters; an invalid one sets bit 31.
    std::uint32_t invalid = 0;
    std::uint8_t* out = binary;
    const auto& at = kBase64Decoding.at;
    const unsigned char* last = in + characters - 4;
#ifdef RIDGEMARK_X86_VECTORS
    // Whole blocks of sixteen before the last group; their four bytes of slack land where
    // the next groups go, or in the buffer's slack.
    if (canDecodeBlocks() && !decodeBlocks(in, out, static_cast<std::size_t>(last - in) / 16))
        return false;
#endif
    for (; in != last; in += 4, out += 3) {
        const std::uint32_t group = at[0][in[0]] | at[1][in[1]] | at[2][in[2]] | at[3][in[3]];
        invalid |= group;
        // Three bytes, written as four: the fourth is overwritten by the next group or
        // lies in the buffer's slack (see textToBinary's contract).
        std::memcpy(out, &group, 4);
    }
    if (invalid >> 31)
        return false;
    // The last group may end in padding, whose unused bits must be zero as every encoder
    // writes them.
    const int v0 = kBase64Values[in[0]], v1 = kBase64Values[in[1]], v2 = kBase64Values[in[2]], v3 = kBase64Values[in[3]];
    if (v0 < 0 || v1 < 0)
        return false;
    *out++ = static_cast<std::uint8_t>(v0 << 2 | v1 >> 4);
    if (in[2] == '=') {
        if (in[3] != '=' || (v1 & 15))
            return false;
    } else if (v2 < 0) {
        return false;
    } else {
        *out++ = static_cast<std::uint8_t>((v1 & 15) << 4 | v2 >> 2);
        if (in[3] == '=') {
            if (v2 & 3)
                return false;
        } else if (v3 < 0) {
            return false;
        } else {
            *out++ = static_cast<std::uint8_t>((v2 & 3) << 6 | v3);
        }
    }
    length = static_cast<std::size_t>(out - binary);
    return true;
}

bool checkBinary(std::span<const std::uint8_t> binary)
{
    if (binary.size() < 12 || binary[0] != 'R' || binary[1] != 'M' || binary[2] != kTemplateVersion)
        return false;
    if (std::size_t(binary[6] | binary[7] << 8) != binary.size())
        return false;
    const std::size_t body = binary.size() - 4;
    return crc32Of(binary.first(body)) == readLittle32(binary.data() + body);
}

}  // namespace ridgemark::readersim
