#pragma once

// Deterministic randomness for the simulated fingers: everything that varies between
// fingers or between takes is drawn from generators seeded by names and numbers, so the
// same script always gives the same templates and images.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>

namespace ridgemark::readersim {

// SplitMix64's finaliser: spreads every input bit over the whole word.
constexpr std::uint64_t mix64(std::uint64_t z)
{
    z += 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

constexpr std::uint64_t hashText(std::string_view text)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    return mix64(hash);
}

constexpr std::uint64_t combine(std::uint64_t a, std::uint64_t b) { return mix64(a ^ mix64(b + 0x632BE59BD9B4E019ull)); }

class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() { return mix64(state_ += 0x9E3779B97F4A7C15ull); }
    // Uniform in [0, 1).
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * uniform(); }
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>((next() >> 32) * bound >> 32); }
    bool chance(double probability) { return uniform() < probability; }
    // Standard normal (Box-Muller).
    double normal()
    {
        const double u = 1.0 - uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * uniform());
    }
    double normal(double sigma, double limit)
    {
        const double value = sigma * normal();
        return value > limit ? limit : value < -limit ? -limit : value;
    }

private:
    std::uint64_t state_;
};

}  // namespace ridgemark::readersim
