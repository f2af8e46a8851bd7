/*
 * Shades a colour byte by byte in integer arithmetic, working in hundredths so that halves are
 * exact and can be rounded to even.
 */
#include "progress/ColorShading.h"

#include <algorithm>

namespace ridgemark::progress {

namespace {

constexpr int kPercent = 10;

// round(value / 100) for a non-negative value, ties to the even neighbour.
int roundHundredthsToEven(int value)
{
    const int quotient = value / 100;
    const int remainder = value % 100;
    if (remainder > 50 || (remainder == 50 && quotient % 2 != 0))
        return quotient + 1;
    return quotient;
}

// The result is a tenth of the byte: 255 gives 2550, which is 25.5 and rounds to 26.
int darkenByte(int byte) { return roundHundredthsToEven(byte * kPercent); }

int lightenByte(int byte)
{
    // round(255 - 255 * p / 100), 229.5 rounded to even for p = 10.
    const int lift = roundHundredthsToEven(255 * 100 - 255 * kPercent);
    // The lift is 230, so 0 becomes 230, while 255 would reach 26 + 230 = 256 without the cap.
    return std::min(255, darkenByte(byte) + lift);
}

}  // namespace

TColor ShadeColor(TColor color, Shading shading)
{
    switch (shading) {
    case Shading::None:
        return color;
    case Shading::Darken:
        return RGBColor(darkenByte(RedOf(color)), darkenByte(GreenOf(color)), darkenByte(BlueOf(color)));
    case Shading::Lighten:
        return RGBColor(lightenByte(RedOf(color)), lightenByte(GreenOf(color)), lightenByte(BlueOf(color)));
    }
    return color;
}

}  // namespace ridgemark::progress
