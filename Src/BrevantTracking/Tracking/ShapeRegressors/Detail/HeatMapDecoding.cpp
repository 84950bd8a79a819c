/*
 * Links a square pixel patch to a rectangle in an image, then reduces a network's heat maps to
 * landmark positions. extractImagePatch samples through a transform of the kind
 * computePatchTransform builds, leaving both the raw shorts and their scaled floats in the
 * caller's buffers. deformableSoftArgmax is independent of both: it takes the maps as a flat array
 * and makes two passes per landmark, one for the maximum and one for the weighted sums. Nothing is
 * kept between calls.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/HeatMapDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV::Detail {

namespace {
// Both branches keep the result finite by taking exp of a non-positive number only, so a large |m|
// cannot overflow. logistic(0) is 0.5, and a NaN falls to the second branch and stays NaN.
float logistic(float m) { return m >= 0 ? 1 / (1 + std::exp(-m)) : 1 - 1 / (1 + std::exp(m)); }

// The landmarks C channels decode to under the strategy; −1 for an unknown strategy or
// "Simple" below 2 channels.
int votingLandmarkCount(VotingStrategy strategy, int channels) {
    switch (strategy) {
        case VotingStrategy::Disable: return channels;
        case VotingStrategy::Simple: return channels >= 2 ? channels - 2 : -1;
        // Integer division ignores leftover channels: 8 channels give 2 landmarks.
        case VotingStrategy::PerChannel: return channels / 3;
    }
    return -1;
}
}  // namespace

AffineTransform2D<float> computePatchTransform(Rectangle<float> const& r, AffineTransform2D<float> const& t,
                                               float patchSize) {
    // P − 1 is zero only at P = 1 (float subtraction of nearby values is exact).
    float q = patchSize - 1;
    if (q == 0)
        throw std::invalid_argument("BV::Detail::computePatchTransform: a 1-pixel patch spans no rectangle");
    // Three mapped corners fix an affine map. With an identity t, a rectangle at (10, 20) of 63 ×
    // 126 and patchSize 64, q is 63 and the result is {10, 20, 1, 0, 0, 2}, so pixel (63, 63)
    // lands on (73, 146).
    Point<float> origin = t({r.x, r.y});
    Point<float> right = t({r.x + r.width, r.y});
    Point<float> down = t({r.x, r.y + r.height});
    return {origin.x,
            origin.y,
            (right.x - origin.x) / q,
            (right.y - origin.y) / q,
            (down.x - origin.x) / q,
            (down.y - origin.y) / q};
}

void extractImagePatch(ImageDecorator const& imageHandle, AffineTransform2D<float> const& transform,
                       std::span<short> patch, std::span<float> input, std::span<Point<float>> grid, int patchSize) {
    Polymorphic<ImageDecorator> image(imageHandle);
    // A negative size is clamped before the cast, which would otherwise turn it into a huge count.
    std::size_t pixels =
        static_cast<std::size_t>(std::max(patchSize, 0)) * static_cast<std::size_t>(std::max(patchSize, 0));
    std::size_t values = pixels * static_cast<std::size_t>(std::max(image->channels(), 0));
    if (grid.size() < pixels || patch.size() < values || input.size() < values)
        throw std::invalid_argument("BV::Detail::extractImagePatch: buffers shorter than a " +
                                    std::to_string(patchSize) + "-pixel patch");
    // x runs fastest, so pixel (u, v) sits at grid[v * patchSize + u].
    std::size_t i = 0;
    for (int v = 0; v < patchSize; ++v)
        for (int u = 0; u < patchSize; ++u)
            grid[i++] = {static_cast<float>(u), static_cast<float>(v)};
    image->evaluate(grid.first(pixels), transform, patch.first(values));
    // Nothing is clamped: 255 becomes 1, and a sample of 510 would become 2.
    for (std::size_t k = 0; k < values; ++k)
        input[k] = static_cast<float>(patch[k]) / 255.0f;
}

HeatMapLandmarks deformableSoftArgmax(std::span<float const> data, int rows, int cols, int channels, float patchScale,
                                      VotingStrategy strategy, float scaleFactor, bool legacy, float topShare) {
    // At 2 channels the three known strategies give 2, 0 and 0, so a negative count here can only
    // mean an unknown value.
    if (votingLandmarkCount(strategy, 2) < 0) {  // no strategy of the three
        BV_CHECK_MSG(false, Diagnostics::Levels::REPORT, "Invalid voting mode %d.", static_cast<int>(strategy));
        throw std::invalid_argument("BV::Detail::deformableSoftArgmax: invalid voting mode");
    }
    // A negative count ("Simple" below two channels) fails the lists' allocation below.
    int landmarks = votingLandmarkCount(strategy, channels);
    if (rows < 0 || cols < 0 ||
        data.size() <
            static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) * static_cast<std::size_t>(channels))
        throw std::invalid_argument("BV::Detail::deformableSoftArgmax: fewer values than the heat maps hold");
    // PerChannel interleaves its maps: landmark i has its heat map at channel 3i and its offsets
    // at 3i + 1 and 3i + 2.
    int stride = strategy == VotingStrategy::PerChannel ? 3 : 1;
    // Both axes of the spreads are scaled by the column count: 64 columns and a factor of 0.5 give
    // (1/32)² = 1/1024.
    float k = 1 / (static_cast<float>(cols) * scaleFactor);
    k *= k;
    auto cell = [&](int a, int b, int ch) {
        return data[(static_cast<std::size_t>(a) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(b)) *
                        static_cast<std::size_t>(channels) +
                    static_cast<std::size_t>(ch)];
    };

    HeatMapLandmarks out;
    out.points.resize(static_cast<std::size_t>(landmarks));
    out.spreads.resize(static_cast<std::size_t>(landmarks));
    std::vector<float> confidences(static_cast<std::size_t>(landmarks));
    float offsetGrid = legacy ? 0.5f : 0.0f;
    for (int i = 0; i < landmarks; ++i) {
        int h = stride * i;
        // Starting at 0 means the legacy maximum is never negative, so a legacy confidence is at
        // least 0.5.
        float m = legacy ? 0.0f : std::numeric_limits<float>::lowest();
        for (int a = 0; a < rows; ++a)
            for (int b = 0; b < cols; ++b)
                m = std::max(m, cell(a, b, h));  // a NaN cell never wins
        float sw = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int a = 0; a < rows; ++a)
            for (int b = 0; b < cols; ++b) {
                // Subtracting the maximum keeps each exponent at or below 0, so exp cannot
                // overflow. The shift cancels in the divisions by sw.
                float w = std::exp(cell(a, b, h) - m);
                float px = static_cast<float>(b) + offsetGrid;
                float py = static_cast<float>(a) + offsetGrid;
                if (strategy == VotingStrategy::Simple) {
                    px += cell(a, b, channels - 2);
                    py += cell(a, b, channels - 1);
                } else if (strategy == VotingStrategy::PerChannel) {
                    px += cell(a, b, h + 1);
                    py += cell(a, b, h + 2);
                }
                sw += w;
                sx += w * px;
                sy += w * py;
                sxx += w * px * px;
                syy += w * py * py;
                sxy += w * px * py;
            }
        auto at = static_cast<std::size_t>(i);
        out.points[at] = {sx / sw * patchScale, sy / sw * patchScale};
        // These moments are not centred: equal weights at x = 2 and x = 4 give a mean of 3 and an
        // xx of 10 before scaling, where the variance would be 1.
        out.spreads[at] = {sxx / sw * k, syy / sw * k, sxy / sw * k};
        confidences[at] = logistic(m);
    }
    // Rounds half up: 5 landmarks at a share of 0.5 give n = 3.
    auto n = static_cast<int>(static_cast<float>(landmarks) * topShare + 0.5f);
    n = std::clamp(n, 0, landmarks);
    // Moves the n largest confidences to the front, unsorted, so the list no longer matches the
    // landmark order. The max keeps the iterator in range when n is 0.
    std::nth_element(confidences.begin(), confidences.begin() + std::max(n - 1, 0), confidences.end(),
                     std::greater<float>());
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += confidences[static_cast<std::size_t>(i)];
    out.confidence = n == 0 ? std::numeric_limits<float>::quiet_NaN() : sum / static_cast<float>(n);
    return out;
}

}  // namespace BV::Detail
