/*
 * Draws the grey image a reader would give for one impression of a finger. A RidgePattern is grown
 * first, in the finger's own coordinates: noise is filtered along the ridge flow until it forms
 * ridges. impressionImage then maps each image pixel back to the finger, samples the pattern there
 * with at() and adds pressure, dryness and noise. The pattern depends only on the finger, so
 * ridgePattern keeps recent ones in a list shared by all callers under a mutex, and impressions of
 * one finger can share a pattern.
 */
#include "FingerImage.h"

#include "Random.h"
#include "ReaderErrors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <list>
#include <mutex>
#include <numbers>
#include <string>

namespace ridgemark::readersim {

namespace {

constexpr double kPi = std::numbers::pi;
// Cells added on each side of the finger's bounding box. The ridges grow half this far past the
// print's edge, so sampling at the edge still finds ridge values around it.
constexpr int kMargin = 12;
// Filter directions over half a turn, 11.25 degrees apart.
constexpr int kOrientations = 16;
constexpr int kGrowthRounds = 7;

// A Gabor filter across the ridges of one orientation: it reinforces ridges of the
// finger's period running that way and smooths everything else.
struct Kernel {
    // The taps form a square of side 2 * radius + 1, stored row by row with the centre at (radius,
    // radius).
    int radius = 0;
    std::vector<float> taps;
};

Kernel gaborKernel(double ridgeAngle, double period)
{
    Kernel kernel;
    // A period of 9 gives ceil(6.75) = 7, a filter of 15 x 15 taps.
    kernel.radius = static_cast<int>(std::ceil(period * 0.75));
    const int size = 2 * kernel.radius + 1;
    kernel.taps.resize(std::size_t(size * size));
    const double normalX = -std::sin(ridgeAngle), normalY = std::cos(ridgeAngle);
    const double sigma = period * 0.42;
    double sum = 0;
    for (int y = -kernel.radius; y <= kernel.radius; ++y)
        for (int x = -kernel.radius; x <= kernel.radius; ++x) {
            // Signed distance from the ridge through the centre. The cosine is 1 on that ridge and
            // -1 half a period away, where the neighbouring valley runs.
            const double across = x * normalX + y * normalY;
            const double tap = std::exp(-(x * x + y * y) / (2 * sigma * sigma)) * std::cos(2 * kPi * across / period);
            kernel.taps[std::size_t((y + kernel.radius) * size + x + kernel.radius)] = static_cast<float>(tap);
            sum += std::abs(tap);
        }
    // The absolute taps now add up to 3 for each orientation and period, so cells within [-1, 1]
    // give a sum within [-3, 3] and the growth gain acts alike on all filters.
    for (float& tap : kernel.taps)
        tap = static_cast<float>(tap / sum * 3.0);
    return kernel;
}

float smoothStep(float low, float high, float value)
{
    const float t = std::clamp((value - low) / (high - low), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace

RidgePattern::RidgePattern(const Finger& finger)
{
    // One cell per pixel: a half width of 150 gives 300 + 24 = 324 columns, the first at x = -162.
    width_ = static_cast<int>(2 * finger.halfWidth()) + 2 * kMargin;
    height_ = static_cast<int>(2 * finger.halfHeight()) + 2 * kMargin;
    originX_ = -finger.halfWidth() - kMargin;
    originY_ = -finger.halfHeight() - kMargin;
    const auto cells = std::size_t(width_) * std::size_t(height_);

    // Which filter each cell uses, and whether it lies on the finger.
    std::vector<std::uint8_t> orientation(cells);
    std::vector<std::uint8_t> inside(cells);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            const double fx = originX_ + x, fy = originY_ + y;
            const double angle = finger.ridgeOrientation(fx, fy);
            const auto index = std::size_t(y) * std::size_t(width_) + std::size_t(x);
            // The remainder folds the top of the range back to filter 0: an angle of 3.1 gives
            // 15.8, rounded to 16, and a ridge at nearly pi runs like one at 0.
            orientation[index] = static_cast<std::uint8_t>(int(std::lround(angle / kPi * kOrientations)) % kOrientations);
            // The negative margin widens the ellipse by 6 pixels.
            inside[index] = finger.onFinger(fx, fy, -kMargin / 2.0) ? 1 : 0;
        }
    std::array<Kernel, kOrientations> kernels;
    for (int k = 0; k < kOrientations; ++k)
        kernels[std::size_t(k)] = gaborKernel(k * kPi / kOrientations, finger.ridgePeriod());

    // Grow ridges from sparse noise: filter along the flow, then push values to the
    // extremes, again and again.
    Random random(combine(finger.seed(), 0x52494447));
    std::vector<float> current(cells, 0.0f), next(cells, 0.0f);
    // About one inside cell in fifty gets a seed. Cells outside use no draws, so a change to the
    // inside test also shifts the noise of the cells after it.
    for (std::size_t i = 0; i < cells; ++i)
        if (inside[i] && random.chance(0.02))
            current[i] = random.chance(0.5) ? 1.0f : -1.0f;
    // Each round reads only the values of the round before, which is why there are two buffers.
    // Filtering in place would mix old and new values and make the result depend on the scan
    // order.
    for (int round = 0; round < kGrowthRounds; ++round) {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                const auto index = std::size_t(y) * std::size_t(width_) + std::size_t(x);
                if (!inside[index]) {
                    next[index] = 0;
                    continue;
                }
                const Kernel& kernel = kernels[orientation[index]];
                const int r = kernel.radius, size = 2 * r + 1;
                float sum = 0;
                for (int ky = -r; ky <= r; ++ky) {
                    const int sy = y + ky;
                    if (sy < 0 || sy >= height_)
                        continue;
                    const float* row = current.data() + std::size_t(sy) * std::size_t(width_);
                    const float* taps = kernel.taps.data() + std::size_t((ky + r) * size);
                    for (int kx = -r; kx <= r; ++kx) {
                        const int sx = x + kx;
                        if (sx >= 0 && sx < width_)
                            sum += row[sx] * taps[kx + r];
                    }
                }
                // The gain pushes values towards the limits and the clamp holds them there: a sum
                // of 0.5 becomes 0.8, and one of 0.7 becomes 1.
                next[index] = std::clamp(sum * 1.6f, -1.0f, 1.0f);
            }
        current.swap(next);
    }
    values_ = std::move(current);
}

float RidgePattern::at(double x, double y) const
{
    const double gx = x - originX_, gy = y - originY_;
    // The blend reads the next column and row too, so the last of each is excluded. Negative
    // positions must be caught before the conversion to int, which would turn -0.5 into 0.
    if (gx < 0 || gy < 0 || gx >= width_ - 1 || gy >= height_ - 1)
        return 0;
    const int x0 = int(gx), y0 = int(gy);
    const float fx = float(gx - x0), fy = float(gy - y0);
    const float* row = values_.data() + std::size_t(y0) * std::size_t(width_) + std::size_t(x0);
    // Blends along x in two rows, then between the rows: at gx = 10.25, cells of 0.2 and 0.6 give
    // 0.3.
    const float top = row[0] + (row[1] - row[0]) * fx;
    const float bottom = row[width_] + (row[width_ + 1] - row[width_]) * fx;
    return top + (bottom - top) * fy;
}

// The lookup goes by name alone, so name must be the one the finger was built from; otherwise
// another finger's pattern comes back.
std::shared_ptr<const RidgePattern> ridgePattern(const Finger& finger, const std::string& name)
{
    // Growing a pattern takes a moment; a reader session takes the same few fingers again
    // and again.
    static std::mutex mutex;
    static std::list<std::pair<std::string, std::shared_ptr<const RidgePattern>>> recent;
    constexpr std::size_t kKept = 4;
    {
        std::lock_guard lock(mutex);
        for (auto it = recent.begin(); it != recent.end(); ++it)
            if (it->first == name) {
                // Moves the entry to the front, so that the one dropped from the back is the least
                // recently used.
                recent.splice(recent.begin(), recent, it);
                return it->second;
            }
    }
    // Grown without the lock, so other callers need not wait. Two threads that miss the same name
    // together each grow an equal pattern and add it.
    auto pattern = std::make_shared<const RidgePattern>(finger);
    std::lock_guard lock(mutex);
    recent.emplace_front(name, pattern);
    // Callers that still hold the dropped pattern keep it alive through their shared pointer.
    if (recent.size() > kKept)
        recent.pop_back();
    return pattern;
}

std::vector<std::uint8_t> impressionImage(const Finger& finger, const RidgePattern& pattern, const Impression& impression)
{
    std::vector<std::uint8_t> image(std::size_t(kImageWidth) * kImageHeight);
    Random random(combine(impression.seed(), 0x494D4147));
    // Pressed harder, ridges widen and darken; lightly, they thin and break up.
    const float pressure = static_cast<float>(impression.pressure());
    // A pressure of 0.8 gives a bias of 0.15 and an ink of 0.87; at 0.5 the bias is nil.
    const float bias = (pressure - 0.5f) * 0.5f;
    const float ink = 0.55f + 0.4f * pressure;
    const double blotchPhaseX = random.uniform(0, 2 * kPi), blotchPhaseY = random.uniform(0, 2 * kPi);
    for (unsigned y = 0; y < kImageHeight; ++y)
        for (unsigned x = 0; x < kImageWidth; ++x) {
            // Going from image to finger gives each pixel exactly one value, with no holes or
            // overlaps.
            const Point onFinger = impression.toFinger({double(x), double(y)});
            float darkness = 0;
            if (finger.onFinger(onFinger.x, onFinger.y)) {
                const float contact = smoothStep(-4.0f, 10.0f, float(impression.contactDepth(onFinger)));
                // Dry patches where the skin barely touches.
                const float dryness = 0.5f + 0.5f * float(std::sin(onFinger.x / 23 + blotchPhaseX) * std::sin(onFinger.y / 29 + blotchPhaseY));
                // The bias lifts the pattern value before the threshold, which widens the ridges;
                // dryness lowers it, and less so as pressure nears 1.
                const float ridge = smoothStep(-0.35f, 0.45f, pattern.at(onFinger.x, onFinger.y) + bias - 0.25f * dryness * (1 - pressure));
                darkness = contact * ridge * ink;
            }
            // Drawn for pixels off the finger too, so the noise does not depend on the finger's
            // shape.
            const float noise = float(random.normal()) * 6.0f;
            const float grey = 236.0f - 205.0f * darkness + noise;
            // Bare background is 236, so noise above 19 would pass 255; the clamp keeps the value
            // within what a byte can hold.
            image[std::size_t(y) * kImageWidth + x] = static_cast<std::uint8_t>(std::clamp(grey, 0.0f, 255.0f));
        }
    return image;
}

}  // namespace ridgemark::readersim
