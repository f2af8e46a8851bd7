/*
 * Simulates how one placement of a finger on the sensor looks. The constructor draws the whole
 * pose from the take seed: rotation, offset, pressure, contact ellipse and skin warp. After that
 * nothing changes, and the const methods only read it. toSensor and toFinger map points between
 * finger and sensor through the same pose, and minutiae() uses both, together with contactDepth,
 * to turn the finger's own minutiae into a noisy reported list.
 */
#include "Impression.h"

#include "Random.h"
#include "ReaderErrors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ridgemark::readersim {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::size_t kMostMinutiae = 63;

// Wraps an angle of either sign into 256ths of a turn. For example, -pi/2 is -0.25 turns, whose
// fraction is 0.75, giving 192. A fraction just below 1 rounds to 256, which the mask brings back
// to 0.
std::uint8_t turnFraction(double radians)
{
    const double turns = radians / (2 * kPi);
    const double fraction = turns - std::floor(turns);
    return static_cast<std::uint8_t>(static_cast<int>(std::lround(fraction * 256)) & 0xFF);
}

}  // namespace

std::uint64_t takeSeed(std::uint64_t readerSeed, std::uint64_t take, const Finger& finger, unsigned sample)
{
    return combine(combine(readerSeed, take), combine(finger.seed(), sample));
}

// The finger is held by reference and must outlive this object. The draws share one random
// sequence, so adding or reordering any of them changes the later values for existing seeds.
Impression::Impression(const Finger& finger, std::uint64_t takeSeed) : finger_(finger), seed_(takeSeed)
{
    Random random(takeSeed);
    rotation_ = random.normal(7 * kPi / 180, 25 * kPi / 180);
    cosRotation_ = std::cos(rotation_);
    sinRotation_ = std::sin(rotation_);
    offsetX_ = kImageWidth / 2.0 + random.normal(14, 40);
    offsetY_ = kImageHeight / 2.0 + random.normal(16, 45);
    // The lower bound keeps some contact: at 0.05 the reach below is still about 0.73 of the
    // finger, at 1.0 all of it.
    pressure_ = std::clamp(random.normal(0.2, 0.45) + 0.5, 0.05, 1.0);
    scale_ = 1 + 0.03 * (pressure_ - 0.5) + random.normal(0.006, 0.015);
    // Light pressure touches less skin; the contact area wanders a little around the centre.
    const double reach = 0.72 + 0.28 * pressure_;
    contactHalfWidth_ = finger.halfWidth() * reach * random.uniform(0.95, 1.05);
    contactHalfHeight_ = finger.halfHeight() * reach * random.uniform(0.95, 1.05);
    contactCentre_ = {random.normal(8, 20), random.normal(10, 25)};
    warpAmplitude_ = random.uniform(0.5, 3.0);
    warpPhaseX_ = random.uniform(0, 2 * kPi);
    warpPhaseY_ = random.uniform(0, 2 * kPi);
}

Point Impression::distortion(Point p) const
{
    // Skin stretches smoothly and more towards the rim of the contact area.
    const double rim = std::min(1.0, std::hypot(p.x / finger_.halfWidth(), p.y / finger_.halfHeight()));
    // The cap on rim limits the amplitude to 1.4 times warpAmplitude_, even for points beyond the
    // finger's edge.
    const double amplitude = warpAmplitude_ * (0.4 + rim);
    return {amplitude * std::sin(p.y / 75 + warpPhaseX_), amplitude * std::sin(p.x / 65 + warpPhaseY_)};
}

// Scale and warp apply in finger coordinates, before rotation and offset; toFinger has to undo
// them in the reverse order.
Point Impression::toSensor(Point p) const
{
    const Point warp = distortion(p);
    const double x = scale_ * p.x + warp.x;
    const double y = scale_ * p.y + warp.y;
    return {cosRotation_ * x - sinRotation_ * y + offsetX_, sinRotation_ * x + cosRotation_ * y + offsetY_};
}

Point Impression::toFinger(Point s) const
{
    const double dx = s.x - offsetX_, dy = s.y - offsetY_;
    const double x = cosRotation_ * dx + sinRotation_ * dy;
    const double y = -sinRotation_ * dx + cosRotation_ * dy;
    // The first guess ignores the warp. Each step then evaluates the warp at the latest guess and
    // removes it from the unrotated point, so the result is a close approximation, not an exact
    // inverse.
    Point p{x / scale_, y / scale_};
    for (int i = 0; i < 2; ++i) {  // the warp is small and smooth: two fixed-point steps suffice
        const Point warp = distortion(p);
        p = {(x - warp.x) / scale_, (y - warp.y) / scale_};
    }
    return p;
}

double Impression::contactDepth(Point p) const
{
    const double u = (p.x - contactCentre_.x) / contactHalfWidth_;
    const double v = (p.y - contactCentre_.y) / contactHalfHeight_;
    const double r = std::sqrt(u * u + v * v);
    // r is 1 on the edge of the ellipse. With half sizes 100 and 130, the centre gives 100 and a
    // point halfway out gives 50; along the longer axis this understates the true distance.
    return (1 - r) * std::min(contactHalfWidth_, contactHalfHeight_);
}

std::vector<SensorMinutia> Impression::minutiae() const
{
    // A generator of its own, seeded afresh on each call, makes repeated calls return the same
    // list.
    Random random(combine(seed_, 0x4D494E));
    const double missing = 0.06 + 0.1 * (1 - pressure_);
    struct Seen {
        double x, y, direction;
        bool bifurcation;
    };
    std::vector<Seen> seen;
    const auto visible = [&](Point onFinger, Point onSensor) {
        return contactDepth(onFinger) > 10 && onSensor.x >= 4 && onSensor.y >= 4 && onSensor.x <= kImageWidth - 5 &&
               onSensor.y <= kImageHeight - 5 && finger_.onFinger(onFinger.x, onFinger.y, 6);
    };
    for (const FingerMinutia& m : finger_.minutiae()) {
        // All draws come before the visibility test, so a minutia that is left out does not shift
        // the random numbers of those after it.
        const bool dropped = random.chance(missing);
        const bool flipped = random.chance(0.1);
        const double jitterX = random.normal(1.4, 4), jitterY = random.normal(1.4, 4);
        const double jitterAngle = random.normal(5 * kPi / 180, 15 * kPi / 180);
        const Point s = toSensor({m.x, m.y});
        if (dropped || !visible({m.x, m.y}, s))
            continue;
        // The direction turns with the finger and with the local stretch.
        const Point ahead = toSensor({m.x + 4 * std::cos(m.direction), m.y + 4 * std::sin(m.direction)});
        const double direction = std::atan2(ahead.y - s.y, ahead.x - s.x) + jitterAngle;
        seen.push_back({s.x + jitterX, s.y + jitterY, direction, m.bifurcation != flipped});
    }
    // Spurious minutiae: scars, dirt, broken ridges. They follow the ridge flow.
    int spurious = 0;
    for (int trial = 0; trial < 12; ++trial)
        spurious += random.chance(0.22) ? 1 : 0;
    // The attempt limit ends the search when little of the contact area lies on the sensor; fewer
    // spurious minutiae than drawn may then result.
    for (int attempt = 0; attempt < 40 && spurious > 0; ++attempt) {
        const Point s{random.uniform(8, kImageWidth - 8), random.uniform(8, kImageHeight - 8)};
        const Point p = toFinger(s);
        if (!visible(p, s))
            continue;
        // A ridge orientation does not tell the two ways along the ridge apart, so half of the
        // cases get an extra half turn.
        const double direction = finger_.ridgeOrientation(p.x, p.y) + rotation_ + (random.chance(0.5) ? kPi : 0);
        seen.push_back({s.x, s.y, direction, random.chance(0.5)});
        --spurious;
    }
    if (seen.size() > kMostMinutiae) {  // keep the ones nearest the sensor's centre
        const auto distance = [](const Seen& m) {
            return std::hypot(m.x - kImageWidth / 2.0, m.y - kImageHeight / 2.0);
        };
        std::sort(seen.begin(), seen.end(), [&](const Seen& a, const Seen& b) { return distance(a) < distance(b); });
        seen.resize(kMostMinutiae);
    }
    // Reported from top to bottom, as a reader scans.
    std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<SensorMinutia> result;
    result.reserve(seen.size());
    // Sorting used unrounded heights, so rows still never decrease after rounding, but minutiae
    // rounded to the same row may be out of order in x.
    for (const Seen& m : seen) {
        // Visibility was tested before the jitter was added, so the final position is clamped to
        // the image here.
        result.push_back({static_cast<std::uint16_t>(std::clamp(std::lround(m.x), 0L, long(kImageWidth - 1))),
                          static_cast<std::uint16_t>(std::clamp(std::lround(m.y), 0L, long(kImageHeight - 1))),
                          turnFraction(m.direction), m.bifurcation});
    }
    return result;
}

}  // namespace ridgemark::readersim
