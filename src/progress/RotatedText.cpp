/*
 * Works out with plain trigonometry where a turned caption has to start and how large its box is.
 * The angle selects a quadrant for the offsets, while one formula gives the box for every angle.
 */
#include "progress/RotatedText.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace ridgemark::progress {

namespace {

long double radians(long double degrees) { return degrees * std::numbers::pi_v<long double> / 180.0L; }
long double sinDeg(long double degrees) { return std::sin(radians(degrees)); }
long double cosDeg(long double degrees) { return std::cos(radians(degrees)); }
int truncated(long double value) { return static_cast<int>(std::trunc(value)); }

}  // namespace

RotatedPlacement PlaceRotatedText(int angle, int cx, int cy)
{
    const long double a = angle;
    RotatedPlacement placement;
    // The text climbs to the right, so its start moves down by the climb. At 45 degrees, 100 by 20
    // gives dy = 70 and a box of 70 + 14 = 84 each way.
    if (angle > 0 && angle <= 90) {
        placement.dy = truncated(sinDeg(a) * cx);
    } else if (angle > 90 && angle <= 180) {
        placement.dx = truncated(-cosDeg(a) * cx);
        placement.dy = truncated(sinDeg(a) * cx + cosDeg(180 - a) * cy);
    } else if (angle > 180 && angle <= 270) {
        placement.dx = truncated(-cosDeg(a) * cx + sinDeg(a - 180) * cy);
        placement.dy = truncated(sinDeg(270 - a) * cy);
    } else if (angle > 270 && angle <= 360) {
        placement.dx = truncated(sinDeg(360 - a) * cy);
    }
    // Sine and cosine change sign between quadrants, hence the absolute values.
    placement.width = std::abs(truncated(cosDeg(a) * cx)) + std::abs(truncated(sinDeg(a) * cy));
    placement.height = std::abs(truncated(sinDeg(a) * cx)) + std::abs(truncated(cosDeg(a) * cy));
    return placement;
}

}  // namespace ridgemark::progress
