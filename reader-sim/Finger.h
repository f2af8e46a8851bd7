#pragma once

// A simulated finger: everything about it follows from its name. It has a print area (an
// ellipse around its centre), a ridge flow with the cores and deltas of its pattern class,
// a ridge period, and the minutiae where ridges end or split. Coordinates are pixels at
// 500 dpi, origin at the finger's centre, x to the right and y downwards.

#include <cstdint>
#include <string_view>
#include <vector>

namespace ridgemark::readersim {

enum class Pattern : std::uint8_t { Arch, TentedArch, LeftLoop, RightLoop, Whorl };

struct Point {
    double x = 0;
    double y = 0;
};

struct FingerMinutia {
    double x = 0;
    double y = 0;
    double direction = 0;  // radians, along the ridge towards where it ends or splits
    bool bifurcation = false;
};

class Finger {
public:
    explicit Finger(std::string_view name);

    std::uint64_t seed() const { return seed_; }
    Pattern pattern() const { return pattern_; }
    // The ridges' direction at a point, in [0, pi).
    double ridgeOrientation(double x, double y) const;
    double ridgePeriod() const { return ridgePeriod_; }
    double halfWidth() const { return halfWidth_; }
    double halfHeight() const { return halfHeight_; }
    // Whether the point lies at least margin pixels inside the print area.
    bool onFinger(double x, double y, double margin = 0) const;
    const std::vector<FingerMinutia>& minutiae() const { return minutiae_; }
    const std::vector<Point>& cores() const { return cores_; }
    const std::vector<Point>& deltas() const { return deltas_; }

private:
    void placeSingularities(class Random& random);
    void placeMinutiae(class Random& random);

    std::uint64_t seed_;
    Pattern pattern_ = Pattern::Arch;
    double halfWidth_ = 160;
    double halfHeight_ = 205;
    double ridgePeriod_ = 9;
    double baseOrientation_ = 0;
    double archStrength_ = 0;
    double waveAmplitude_ = 0;
    double wavePhaseX_ = 0;
    double wavePhaseY_ = 0;
    std::vector<Point> cores_;
    std::vector<Point> deltas_;
    std::vector<FingerMinutia> minutiae_;
};

}  // namespace ridgemark::readersim
