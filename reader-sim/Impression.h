#pragma once

// One take of a finger on the reader: where the finger lies on the sensor (displacement,
// rotation), how hard it is pressed (contact area, stretch, darkness), the skin's elastic
// distortion, and which minutiae the reader sees (some are missed, some spurious ones are
// found, every one a little displaced). The same finger and take seed give the same take.

#include "Finger.h"

#include <cstdint>
#include <vector>

namespace ridgemark::readersim {

// A minutia as the reader reports it: sensor pixels, direction in 256ths of a turn.
struct SensorMinutia {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint8_t direction = 0;
    bool bifurcation = false;
};

class Impression {
public:
    Impression(const Finger& finger, std::uint64_t takeSeed);

    std::uint64_t seed() const { return seed_; }
    double pressure() const { return pressure_; }  // 0 = barely touching, 1 = pressed hard
    Point toSensor(Point onFinger) const;
    Point toFinger(Point onSensor) const;
    // How far a finger point lies inside the contact area (negative = outside), in pixels
    // roughly.
    double contactDepth(Point onFinger) const;
    // The minutiae this take shows, at most 63.
    std::vector<SensorMinutia> minutiae() const;

private:
    Point distortion(Point onFinger) const;

    const Finger& finger_;
    std::uint64_t seed_;
    double rotation_ = 0;
    double cosRotation_ = 1;
    double sinRotation_ = 0;
    double offsetX_ = 0;
    double offsetY_ = 0;
    double scale_ = 1;
    double pressure_ = 0.5;
    Point contactCentre_;
    double contactHalfWidth_ = 0;
    double contactHalfHeight_ = 0;
    double warpAmplitude_ = 0;
    double warpPhaseX_ = 0;
    double warpPhaseY_ = 0;
};

// The take seed of sample `sample` of take `take` of a finger under the reader's seed setting.
std::uint64_t takeSeed(std::uint64_t readerSeed, std::uint64_t take, const Finger& finger, unsigned sample);

}  // namespace ridgemark::readersim
