/*
 * Draws 64 pairs of sample offsets from rings of points around a centre, and warps a finished
 * pattern through a homography. Initialize works with two generators: a local one with a fixed
 * seed shuffles the candidate points, and the process-wide one, re-seeded under a mutex, picks
 * channels, partners and thresholds. The order of the draws is part of the result, so adding,
 * moving or skipping one shifts the values that follow. The warping constructor draws nothing and
 * takes no lock.
 */
#include "src/PellinCV/Depth/ORVPatchParams.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ORV_STEREO {
namespace {

namespace PatternConstants {
// 16 steps of 0.3927 make 6.2832, one full turn. 16 angles on 4 rings give 64 candidates, exactly
// one first sample per pair, so these counts and PAIRS have to change together.
constexpr float ANGLE_STEP = 0.3927f;
constexpr int ANGLES = 16;
constexpr int RINGS = 4;
constexpr std::uint32_t LOCAL_SEED = 17;
// Warped samples beyond this are clamped: the picture coordinates are 16-bit.
constexpr float MAX_WARPED = 32767.0f;
}  // namespace PatternConstants

// The one engine of the process; Initialize re-seeds it, so it is held for
// the whole of one pattern.
std::mt19937& sharedEngine() {
    static std::mt19937 engine;  // default seed 5489
    return engine;
}
std::mutex& sharedEngineMutex() {
    static std::mutex mutex;
    return mutex;
}

// Both bounds are included. The standard leaves the mapping from engine output to result open, so
// equal seeds may give other patterns under another standard library.
int drawIn(std::mt19937& engine, int low, int high) { return std::uniform_int_distribution<int>(low, high)(engine); }

// Position i from the first to the second-to-last swaps with i + j, j drawn in
// [0, n - 1 - i].
template <class T>
void shuffleWith(std::mt19937& engine, std::vector<T>& items) {
    const int n = static_cast<int>(items.size());
    for (int i = 0; i + 1 < n; ++i) {
        const int j = drawIn(engine, 0, n - 1 - i);
        if (j != 0)
            std::swap(items[i], items[i + j]);
    }
}

// Mirrors a point into the half-plane instead of dropping it, which keeps the candidate count at
// 64. Different points can then coincide: under PATCH_EDGE_LEFT both (5, 3) and (-5, 3) become
// (-5, 3).
ORVPatchParams::Point restricted(ORVPatchParams::Point p, PatchEdgeDirection direction) {
    switch (direction) {
        case PATCH_EDGE_LEFT: p.x = -std::abs(p.x); break;
        case PATCH_EDGE_RIGHT: p.x = std::abs(p.x); break;
        case PATCH_EDGE_UP: p.y = -std::abs(p.y); break;
        case PATCH_EDGE_DOWN: p.y = std::abs(p.y); break;
        default: break;
    }
    return p;
}

// The order within a pair does not count: (a, b) repeats (b, a).
bool samePair(const ORVPatchParams::Point& a1, const ORVPatchParams::Point& a2, const ORVPatchParams::Point& b1,
              const ORVPatchParams::Point& b2) {
    return (a1 == b1 && a2 == b2) || (a1 == b2 && a2 == b1);
}

int warpedCoordinate(float value) {
    float v = value + 0.5f;
    // Limits are applied before the cast because converting an out-of-range float to int is
    // undefined. The negated test lets NaN into this branch, where it becomes 0.
    if (!(v > -PatternConstants::MAX_WARPED))  // also NaN
        v = std::isnan(v) ? 0.0f : -PatternConstants::MAX_WARPED;
    v = std::min(v, PatternConstants::MAX_WARPED);
    return static_cast<int>(v);
}

}  // namespace

void ORVPatchParams::Initialize(int patchSize, int thresholdSpread, int channels, PatchEdgeDirection direction,
                                float minimumRadius) {
    using namespace PatternConstants;
    constexpr int PAIRS = PatchPatternLimits::PAIRS;
    if (channels < 1 || channels > PatchPatternLimits::MAX_CHANNELS)
        throw std::invalid_argument("patch pattern: channels must be 1..256");

    const std::lock_guard<std::mutex> guard(sharedEngineMutex());
    std::mt19937& engine = sharedEngine();
    std::mt19937 local;
    local.seed(LOCAL_SEED);

    m_patchSize = patchSize;
    m_halfSize = (patchSize - 1) / 2;
    // Unsigned arithmetic gives a negative spread a well-defined seed. Only the product matters:
    // 16 x 3 and 12 x 4 both seed with 48.
    engine.seed(static_cast<std::uint32_t>(patchSize) * static_cast<std::uint32_t>(thresholdSpread));
    for (int i = 0; i < PAIRS; ++i)
        m_channels1[i] = static_cast<std::uint8_t>(drawIn(engine, 0, channels - 1));
    for (int i = 0; i < PAIRS; ++i)
        m_channels2[i] = static_cast<std::uint8_t>(drawIn(engine, 0, channels - 1));

    std::vector<float> angles(ANGLES);
    for (int k = 0; k < ANGLES; ++k)
        angles[k] = static_cast<float>(k) * ANGLE_STEP;
    shuffleWith(local, angles);

    // With patchSize 32 and minimumRadius 0, r0 is 3.2 and d is 28.8, so the rings lie at 3.2,
    // 12.8, 22.4 and 32.
    const float r0 = std::max(minimumRadius, 0.1f * static_cast<float>(patchSize));
    const float d = static_cast<float>(patchSize) - r0;
    const float radii[RINGS] = {r0, r0 + d * 0.33333334f, r0 + d * 0.6666667f, r0 + d};
    std::vector<Point> candidates;
    candidates.reserve(PAIRS);
    for (float radius : radii)
        for (float a : angles)
            candidates.push_back({static_cast<int>(std::round(radius * std::cos(a))),
                                  static_cast<int>(std::round(radius * std::sin(a)))});
    shuffleWith(local, candidates);

    // The draw below repeats until a pair is new; a first sample without any
    // unused partner would repeat for ever, so that is refused up front.
    std::vector<Point> restrictedCandidates;
    for (const Point& c : candidates)
        restrictedCandidates.push_back(restricted(c, direction));
    // Applies the same two tests as the draw loop, different points and no earlier pair, so a true
    // result means some draw can succeed. It reads only the pairs before u, which are already
    // final.
    auto hasFreePartner = [&](int u) {
        const Point first = restrictedCandidates[u];
        for (const Point& second : restrictedCandidates) {
            if (second == first)
                continue;
            bool used = false;
            for (int e = 0; e < u && !used; ++e)
                used = samePair(first, second, m_points1[e], m_points2[e]);
            if (!used)
                return true;
        }
        return false;
    };

    // The deviation must be positive, hence the minimum of 1. A normal distribution may hold back
    // a second value between calls, so creating it inside the loop could change the thresholds.
    std::normal_distribution<float> spread(0.0f, static_cast<float>(std::max(thresholdSpread, 1)));
    for (int u = 0; u < PAIRS; ++u) {
        if (!hasFreePartner(u))
            throw std::invalid_argument("patch pattern: too few distinct samples for 64 pairs");
        for (;;) {
            const Point first = restrictedCandidates[u];
            // The first sample walks through the candidates in order, while the partner is drawn
            // with replacement. Rejected draws also advance the engine and so influence later
            // pairs.
            const Point second = restricted(candidates[drawIn(engine, 0, PAIRS - 1)], direction);
            if (first == second)
                continue;
            bool repeated = false;
            for (int e = 0; e < u && !repeated; ++e)
                repeated = samePair(first, second, m_points1[e], m_points2[e]);
            if (repeated)
                continue;
            m_points1[u] = first;
            m_points2[u] = second;
            break;
        }
        // A spread below 1 requests a fixed threshold and draws nothing: 0 gives 0, -5 gives 5,
        // -300 gives 44.
        if (thresholdSpread < 1) {
            m_thresholds[u] = static_cast<std::uint8_t>((-static_cast<long long>(thresholdSpread)) % 256);
        } else {
            const float z = spread(engine);
            // Truncation goes toward zero, so -3.7 becomes -3 and is stored as 3. The clamp keeps
            // the magnitude at 128 or less, which fits the byte.
            const float t = std::clamp(std::trunc(z), -128.0f, 127.0f);
            m_thresholds[u] = static_cast<std::uint8_t>(std::abs(static_cast<int>(t)));
        }
    }
}

// Only the sample positions change. Two samples of a pair may land on the same pixel after the
// warp, and an edge restriction is not applied again.
ORVPatchParams::ORVPatchParams(const ORVPatchParams& pattern, const cv::Matx<float, 3, 3>& h) {
    std::copy(std::begin(pattern.m_thresholds), std::end(pattern.m_thresholds), m_thresholds);
    std::copy(std::begin(pattern.m_channels1), std::end(pattern.m_channels1), m_channels1);
    std::copy(std::begin(pattern.m_channels2), std::end(pattern.m_channels2), m_channels2);
    auto warp = [&h](const Point& p) {
        const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
        const float X = h(0, 0) * x + h(0, 1) * y + h(0, 2);
        const float Y = h(1, 0) * x + h(1, 1) * y + h(1, 2);
        const float W = h(2, 0) * x + h(2, 1) * y + h(2, 2);
        // A W of zero gives an infinity or NaN here, which warpedCoordinate turns into a limit or
        // 0.
        const float inverse = 1.0f / W;
        return Point{warpedCoordinate(X * inverse), warpedCoordinate(Y * inverse)};
    };
    int reach = 0;
    for (int i = 0; i < PatchPatternLimits::PAIRS; ++i) {
        m_points1[i] = warp(pattern.m_points1[i]);
        m_points2[i] = warp(pattern.m_points2[i]);
        for (const Point& p : {m_points1[i], m_points2[i]})
            reach = std::max({reach, std::abs(p.x), std::abs(p.y)});
    }
    // The size is odd and centred, so the square holds every warped sample: a reach of 7 gives 15.
    m_halfSize = reach;
    m_patchSize = 2 * reach + 1;
}

}  // namespace ORV_STEREO
