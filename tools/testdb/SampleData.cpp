/*
 * Derives client names and filler templates from numbers alone, without clock, random device or
 * stored state, so the same arguments give the same data in each run. Both functions draw their
 * choices from mixed.
 */
#include "SampleData.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace ridgemark::testing {

namespace {

// The position and number of entries decide who gets which name, so a change here renames existing
// codes.
constexpr std::array<std::string_view, 24> kFirstNames{
    "José", "Maria", "João", "Ana", "Antônio", "Francisca", "Luís", "Conceição", "Sebastião", "Márcia",
    "Raimundo", "Fátima", "Inês", "Vitória", "Cláudio", "Lúcia", "André", "Mônica", "Estêvão", "Célia",
    "Joaquim", "Helena", "Simão", "Gonçalo"};
constexpr std::array<std::string_view, 20> kSurnames{
    "da Silva", "dos Santos", "Oliveira", "Souza", "Pereira", "Assunção", "Gonçalves", "Araújo",
    "Magalhães", "Conceição", "Brandão", "Falcão", "Romão", "Sampaio", "Guimarães", "Simões",
    "Lemos", "Ribeiro", "Peçanha", "Calçada"};

// The SplitMix64 step: unsigned arithmetic wraps, and neighbouring codes give unrelated values.
std::uint64_t mixed(std::uint64_t value)
{
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

std::string portugueseName(int code)
{
    const std::uint64_t pick = mixed(static_cast<std::uint64_t>(code));
    std::string name(kFirstNames[pick % kFirstNames.size()]);
    name += " ";
    // Dividing by different numbers keeps the surname from following the first name's choice.
    name += kSurnames[(pick / 31) % kSurnames.size()];
    if ((pick / 997) % 2 == 0) {
        name += " ";
        name += kSurnames[(pick / 7919) % kSurnames.size()];
    }
    return name;
}

std::string sampleTemplate(int code, int finger, std::size_t length)
{
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The dots keep code 1, finger 23 apart from code 12, finger 3. A length below this prefix
    // does not shorten it.
    std::string text = "RM1" + std::to_string(code) + "." + std::to_string(finger) + ".";
    std::uint64_t state = mixed((static_cast<std::uint64_t>(code) << 8) ^ static_cast<std::uint64_t>(finger));
    while (text.size() < length) {
        state = mixed(state);
        // Ten picks of 6 bits use 60 of the 64 bits; an eleventh would have only 4 left.
        for (int index = 0; index < 10 && text.size() < length; ++index)
            text += alphabet[(state >> (6 * index)) & 63];
    }
    return text;
}

}  // namespace ridgemark::testing
