/*
 * Builds a simulated finger from its name alone and answers questions about its geometry. The
 * constructor hashes the name into a seed and takes the finger's properties from one random
 * stream, so adding, removing or moving a draw changes what comes after it for all names. Cores
 * and deltas are placed before the minutiae, whose directions come from ridgeOrientation and so
 * depend on them. Nothing changes after construction: the const methods compute from the stored
 * values.
 */
#include "Finger.h"

#include "Random.h"

#include <cmath>
#include <numbers>

namespace ridgemark::readersim {

namespace {

constexpr double kPi = std::numbers::pi;
// About one minutia per 2,000 square pixels (0.2 per square millimetre at 500 dpi), none
// closer than 13 pixels to another.
constexpr double kAreaPerMinutia = 1800;
constexpr double kMinimumSpacing = 13;

// A ridge has no heading, so angles half a turn apart mean the same. fmod keeps the sign of its
// input, hence the added pi: -0.5 becomes about 2.64.
double wrapHalfTurn(double angle)
{
    angle = std::fmod(angle, kPi);
    return angle < 0 ? angle + kPi : angle;
}

}  // namespace

Finger::Finger(std::string_view name) : seed_(hashText(name))
{
    Random random(seed_);
    halfWidth_ = random.uniform(145, 170);
    halfHeight_ = random.uniform(190, 220);
    ridgePeriod_ = random.uniform(8.2, 10.2);
    baseOrientation_ = random.normal(0.06, 0.15);
    waveAmplitude_ = random.uniform(0.03, 0.12);
    wavePhaseX_ = random.uniform(0, 2 * kPi);
    wavePhaseY_ = random.uniform(0, 2 * kPi);
    // The limits below are cumulative: a draw of 0.5 is past 0.43 but under 0.75, which makes a
    // right loop.
    const double draw = random.uniform();
    pattern_ = draw < 0.05   ? Pattern::Arch
               : draw < 0.1  ? Pattern::TentedArch
               : draw < 0.43 ? Pattern::LeftLoop
               : draw < 0.75 ? Pattern::RightLoop
                             : Pattern::Whorl;
    placeSingularities(random);
    placeMinutiae(random);
}

// Every class but the plain arch gets as many deltas as cores, so their opposite half turns cancel
// far from the centre. y grows downwards, so the positive y offsets put the deltas below the
// cores.
void Finger::placeSingularities(Random& random)
{
    const double cx = random.normal(12, 30);
    const double cy = random.normal(15, 40) - 35;
    switch (pattern_) {
    case Pattern::Arch:
        archStrength_ = random.uniform(0.5, 1.1);
        break;
    case Pattern::TentedArch:
        cores_.push_back({cx, cy});
        deltas_.push_back({cx + random.normal(6, 12), cy + random.uniform(45, 70)});
        break;
    case Pattern::LeftLoop:
    case Pattern::RightLoop: {
        const double side = pattern_ == Pattern::LeftLoop ? 1 : -1;
        cores_.push_back({cx, cy});
        deltas_.push_back({cx + side * random.uniform(80, 115), cy + random.uniform(85, 125)});
        break;
    }
    case Pattern::Whorl: {
        const double spread = random.uniform(18, 34);
        const double tilt = random.normal(8, 15);
        cores_.push_back({cx - tilt, cy - spread});
        cores_.push_back({cx + tilt, cy + spread});
        deltas_.push_back({cx - random.uniform(95, 125), cy + random.uniform(80, 120)});
        deltas_.push_back({cx + random.uniform(95, 125), cy + random.uniform(80, 120)});
        break;
    }
    }
}

double Finger::ridgeOrientation(double x, double y) const
{
    // Sherlock and Monro's zero-pole model: each core turns the flow by half a turn around
    // itself, each delta by half a turn the other way.
    double angle = baseOrientation_;
    // atan2 jumps by 2 pi on the left of a core or delta. Halved, the jump is pi, which
    // wrapHalfTurn removes, so the flow has no seam there.
    for (const Point& core : cores_)
        angle += 0.5 * std::atan2(y - core.y, x - core.x);
    for (const Point& delta : deltas_)
        angle -= 0.5 * std::atan2(y - delta.y, x - delta.x);
    if (pattern_ == Pattern::Arch) {
        const double s = 85;
        // The tilt is nil at x = 0, opposite on the two sides, and fades outwards. At x = 85, y =
        // -30 and strength 1, bump is exp(-1) = 0.37 and the tilt atan(-0.74), about -36 degrees.
        const double bump = std::exp(-(x / s) * (x / s)) * std::exp(-((y + 30) / 170) * ((y + 30) / 170));
        angle += std::atan(-archStrength_ * 2 * (x / s) * bump);
    }
    angle += waveAmplitude_ * std::sin(x / 70 + wavePhaseX_) * std::cos(y / 90 + wavePhaseY_);
    return wrapHalfTurn(angle);
}

bool Finger::onFinger(double x, double y, double margin) const
{
    const double a = halfWidth_ - margin;
    const double b = halfHeight_ - margin;
    // Without this test a margin larger than the finger would pass, since squaring hides a
    // negative half axis. A negative margin widens the ellipse instead.
    if (a <= 0 || b <= 0)
        return false;
    return (x * x) / (a * a) + (y * y) / (b * b) <= 1;
}

void Finger::placeMinutiae(Random& random)
{
    const double area = kPi * (halfWidth_ - 8) * (halfHeight_ - 8);
    // For half axes of 150 and 200 the area is about 85,650, which gives 40 to 54 minutiae.
    const auto wanted = static_cast<std::size_t>(area / kAreaPerMinutia * random.uniform(0.85, 1.15));
    minutiae_.reserve(wanted);
    const double spacing2 = kMinimumSpacing * kMinimumSpacing;
    // Points that fall outside or too close are thrown away, so the attempts are capped at 30 per
    // minutia wanted; a finger may end up with fewer than wanted.
    for (std::size_t attempt = 0; attempt < wanted * 30 && minutiae_.size() < wanted; ++attempt) {
        const double x = random.uniform(-halfWidth_, halfWidth_);
        const double y = random.uniform(-halfHeight_, halfHeight_);
        if (!onFinger(x, y, 8))
            continue;
        bool crowded = false;
        for (const FingerMinutia& other : minutiae_) {
            const double dx = other.x - x, dy = other.y - y;
            if (dx * dx + dy * dy < spacing2) {
                crowded = true;
                break;
            }
        }
        if (crowded)
            continue;
        // A minutia points along the ridge flow, one way or the other.
        const double direction = ridgeOrientation(x, y) + (random.chance(0.5) ? kPi : 0) + random.normal(0.05, 0.15);
        // The direction is stored unwrapped, so it can lie a little below 0 or above 2 pi.
        minutiae_.push_back({x, y, direction, random.chance(0.45)});
    }
}

}  // namespace ridgemark::readersim
