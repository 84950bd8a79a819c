#include "tools/lens-fetch/SoftSkinMeasures.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace LensFetch {
namespace {

constexpr std::size_t FACE_POINTS = 68;
// A cheek narrower than this share of the other is the far side of a turned head.
constexpr float FAR_CHEEK = 0.6f;

struct Region {
    double meanDifference = 0;  // mean absolute difference of a channel
    double meanShift = 0;       // the largest difference of a channel's mean
    double variance[2] = {};    // local variance (against the 5 × 5 mean), camera then lens
};

struct Pictures {
    const std::vector<std::uint8_t>& camera;
    const std::vector<std::uint8_t>& lens;
    int width, height;

    double level(int picture, int x, int y, int c) const {
        const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4 + std::size_t(c);
        return double(picture == 0 ? camera[at] : lens[at]);
    }

    Region compare(glm::ivec2 from, glm::ivec2 to) const {
        Region region;
        from = glm::clamp(from, glm::ivec2(2), glm::ivec2(width - 3, height - 3));
        to = glm::clamp(to, from + 1, glm::ivec2(width - 2, height - 2));
        double sums[2][3] = {};
        std::size_t count = 0;
        for (int y = from.y; y < to.y; ++y)
            for (int x = from.x; x < to.x; ++x, ++count)
                for (int c = 0; c < 3; ++c) {
                    region.meanDifference += std::abs(level(0, x, y, c) - level(1, x, y, c));
                    for (int picture = 0; picture < 2; ++picture) {
                        sums[picture][c] += level(picture, x, y, c);
                        double mean = 0;
                        for (int dy = -2; dy <= 2; ++dy)
                            for (int dx = -2; dx <= 2; ++dx)
                                mean += level(picture, x + dx, y + dy, c);
                        const double d = level(picture, x, y, c) - mean / 25.0;
                        region.variance[picture] += d * d;
                    }
                }
        region.meanDifference /= double(count * 3);
        for (int c = 0; c < 3; ++c)
            region.meanShift = std::max(region.meanShift, std::abs(sums[0][c] - sums[1][c]) / double(count));
        for (double& v : region.variance)
            v /= double(count * 3);
        return region;
    }
};

// The box around landmarks [first, last], grown by `grow` of its size on every side.
std::pair<glm::ivec2, glm::ivec2> around(const std::vector<glm::vec2>& points, std::size_t first, std::size_t last,
                                         float grow) {
    glm::vec2 low = points[first], high = points[first];
    for (std::size_t i = first; i <= last; ++i) {
        low = glm::min(low, points[i]);
        high = glm::max(high, points[i]);
    }
    const glm::vec2 margin = grow * (high - low);
    return {glm::ivec2(low - margin), glm::ivec2(high + margin)};
}

// The edges of the points' convex hull (Andrew's monotone chain).
std::vector<std::pair<glm::vec2, glm::vec2>> hullEdges(std::vector<glm::vec2> points) {
    std::sort(points.begin(), points.end(),
              [](const glm::vec2& a, const glm::vec2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    const auto cross = [](const glm::vec2& o, const glm::vec2& a, const glm::vec2& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<glm::vec2> hull(2 * points.size());
    std::size_t k = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        while (k >= 2 && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && cross(hull[k - 2], hull[k - 1], points[i]) <= 0)
            --k;
        hull[k++] = points[i];
    }
    hull.resize(k > 0 ? k - 1 : 0);
    std::vector<std::pair<glm::vec2, glm::vec2>> edges;
    for (std::size_t i = 0; i < hull.size(); ++i)
        edges.emplace_back(hull[i], hull[(i + 1) % hull.size()]);
    return edges;
}

}  // namespace

SoftSkinMeasures measureSoftSkin(const std::vector<std::uint8_t>& lens, const std::vector<std::uint8_t>& camera,
                                 int width, int height, const std::vector<glm::vec2>& p) {
    const std::size_t bytes = std::size_t(std::max(width, 0)) * std::size_t(std::max(height, 0)) * 4;
    if (width < 8 || height < 8 || lens.size() != bytes || camera.size() != bytes)
        throw std::invalid_argument("the pictures to compare are not both RGBA of the given size");
    if (p.size() < FACE_POINTS)
        throw std::invalid_argument("the face needs its 68 landmarks");
    const Pictures pictures{camera, lens, width, height};
    SoftSkinMeasures measures;

    // The eyes and the lips, with a little of the skin around them.
    for (const auto& [first, last] : {std::pair<std::size_t, std::size_t>{36, 41}, {42, 47}, {48, 59}}) {
        const auto [from, to] = around(p, first, last, 0.15f);
        measures.featureDifference = std::max(measures.featureDifference, pictures.compare(from, to).meanDifference);
    }

    // The nose's tip and nostrils, which the smoothing would wash out first.
    {
        const auto [from, to] = around(p, 30, 35, 0.15f);
        measures.noseDifference = pictures.compare(from, to).meanDifference;
    }

    // Each cheek: between the eye's lower lid, the nose, the mouth's corner and the jaw. Of a
    // turned head only the near cheek is measured: the far one is foreshortened, its jaw
    // points folded against the nose.
    const float faceWidth = glm::distance(p[0], p[16]);
    const float right = glm::distance(p[2], p[31]), left = glm::distance(p[14], p[35]);
    for (const auto& corners :
         {std::array<std::size_t, 4>{2, 31, 40, 48}, std::array<std::size_t, 4>{14, 35, 47, 54}}) {
        if ((corners[0] == 2 ? right : left) < FAR_CHEEK * std::max(right, left))
            continue;
        glm::vec2 centre(0);
        for (std::size_t i : corners)
            centre += p[i] / 4.0f;
        const glm::vec2 half(0.08f * faceWidth);
        const Region cheek = pictures.compare(glm::ivec2(centre - half), glm::ivec2(centre + half));
        const double ratio = cheek.variance[0] > 0 ? cheek.variance[1] / cheek.variance[0] : 1.0;
        measures.cheekVarianceRatio = std::max(measures.cheekVarianceRatio, ratio);
        measures.cheekMeanShift = std::max(measures.cheekMeanShift, cheek.meanShift);
    }

    const auto [low, high] = around(p, 0, FACE_POINTS - 1, 0.0f);
    measures.faceMeanShift = pictures.compare(low, high).meanShift;

    // Across the outline (patches half inside, half outside): the smoothing fades out before
    // it, so nothing steps there. The outline is the landmarks' convex hull, which the mesh
    // fills: on a turned head the far side's jaw points fold inside the face.
    for (const auto& [from, to] : hullEdges(p)) {
        const glm::ivec2 at((from + to) / 2.0f);
        measures.outlineDifference =
            std::max(measures.outlineDifference, pictures.compare(at - 3, at + 3).meanDifference);
    }
    return measures;
}

bool softSkinKeepsTheFace(const SoftSkinMeasures& m) {
    return m.featureDifference < SoftSkinBounds::FEATURE_DIFFERENCE &&
           m.noseDifference < SoftSkinBounds::NOSE_DIFFERENCE &&
           m.cheekVarianceRatio < SoftSkinBounds::CHEEK_VARIANCE_RATIO &&
           m.cheekMeanShift < SoftSkinBounds::CHEEK_MEAN_SHIFT && m.faceMeanShift < SoftSkinBounds::FACE_MEAN_SHIFT &&
           m.outlineDifference < SoftSkinBounds::OUTLINE_DIFFERENCE;
}

}  // namespace LensFetch
