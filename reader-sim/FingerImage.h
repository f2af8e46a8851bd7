#pragma once

// Images of the simulated fingers. A finger's ridge pattern is grown once from noise by
// filters that follow its ridge flow and period (cores, deltas and all), then each take
// shows it through the same movement, stretch and contact area that its minutiae went
// through, darker or lighter with the pressure, on the light background of an optical
// reader. The ridge endings of the image are the pattern's own; the template's minutiae
// come from the finger model directly.

#include "Finger.h"
#include "Impression.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ridgemark::readersim {

// A finger's ridge pattern: values from -1 (valley) to 1 (ridge) on a grid around the
// finger's centre.
class RidgePattern {
public:
    explicit RidgePattern(const Finger& finger);
    // The pattern at a finger point (bilinear); 0 off the grid.
    float at(double x, double y) const;

private:
    int width_ = 0;
    int height_ = 0;
    double originX_ = 0;  // finger coordinates of grid cell (0, 0)
    double originY_ = 0;
    std::vector<float> values_;
};

// The ridge pattern of a named finger, grown once and kept for the next takes.
std::shared_ptr<const RidgePattern> ridgePattern(const Finger& finger, const std::string& name);

// The reader's image of one take: kImageWidth x kImageHeight grey values, row by row from
// the top, 0 = black.
std::vector<std::uint8_t> impressionImage(const Finger& finger, const RidgePattern& pattern, const Impression& impression);

}  // namespace ridgemark::readersim
