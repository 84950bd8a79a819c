/*
 * Turns a depth map into a triangle list for a camera at the origin. The constructor does all the
 * subdividing: split recurses from two halves of the unit square and stores the leaves in
 * triangles_. fillBuffers only reads those leaves, so it can run repeatedly, and it samples the
 * map again at each corner to place the vertices in space.
 */
#include "Src/Diorel/Components/ROAM.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

namespace BV::Diorel::Components {

namespace {
// Beyond it the leaf list outgrows any depth map a lens meshes (2^22 triangles).
constexpr int32_t MAX_SUBDIVISION_DEPTH = 21;
}  // namespace

ROAM::ROAM(const cv::Mat_<float>& depth, const Params& params) : depth_(depth), params_(params) {
    // An empty map leaves no triangles, so sample is never reached with zero rows or columns.
    if (depth_.empty())
        return;
    // A limit of 0 or less yields just the two starting triangles.
    const int32_t limit = std::clamp(params_.subdivisionMaxDepth, 0, MAX_SUBDIVISION_DEPTH);
    split({{0, 0}, {0, 1}, {1, 0}}, limit);
    split({{1, 1}, {1, 0}, {0, 1}}, limit);
}

ROAM::~ROAM() = default;

float ROAM::sample(glm::vec2 p) const {
    // 0 lands on the first column and 1 on the last: with 5 columns, 0.5 gives 2.0.
    const float x = std::clamp(p.x, 0.0f, 1.0f) * static_cast<float>(depth_.cols - 1);
    const float y = std::clamp(p.y, 0.0f, 1.0f) * static_cast<float>(depth_.rows - 1);
    if (!params_.bilinearInterpolation)
        return depth_(static_cast<int>(std::lround(y)), static_cast<int>(std::lround(x)));
    const int x0 = static_cast<int>(x);
    const int y0 = static_cast<int>(y);
    // In the last column the neighbour is the column itself, which keeps the read inside the map.
    const int x1 = std::min(x0 + 1, depth_.cols - 1);
    const int y1 = std::min(y0 + 1, depth_.rows - 1);
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    const float top = depth_(y0, x0) + (depth_(y0, x1) - depth_(y0, x0)) * fx;
    const float bottom = depth_(y1, x0) + (depth_(y1, x1) - depth_(y1, x0)) * fx;
    return top + (bottom - top) * fy;
}

void ROAM::split(const Triangle& t, int32_t depth) {
    const glm::vec2 middle = 0.5f * (t.left + t.right);
    // End samples 0.2 and 0.4 interpolate to 0.3; a middle sample of 0.35 gives an error of 0.05,
    // above the default threshold, so the triangle is split.
    const float error = std::fabs(sample(middle) - 0.5f * (sample(t.left) + sample(t.right)));
    // A NaN error splits no further.
    if (depth <= 0 || !(error > params_.errorThreshold)) {
        triangles_.push_back(t);
        return;
    }
    // The new apex is the midpoint, so each child's left-right edge is one of the parent's legs,
    // again its longest edge.
    split({middle, t.apex, t.left}, depth - 1);
    split({middle, t.right, t.apex}, depth - 1);
}

void ROAM::fillBuffers(std::vector<glm::vec3>& positions, std::vector<glm::vec3>& normals,
                       std::vector<glm::vec2>& texCoords) const {
    const float n = params_.nearDistance;
    const float f = params_.farDistance;
    const bool cutting = params_.cutThreshold < std::numeric_limits<float>::max();
    // An upper bound, since cut triangles are skipped; new vertices follow what the buffers
    // already hold.
    positions.reserve(positions.size() + 3 * triangles_.size());
    normals.reserve(normals.size() + 3 * triangles_.size());
    texCoords.reserve(texCoords.size() + 3 * triangles_.size());
    for (const Triangle& t : triangles_) {
        glm::vec2 corners[3] = {t.apex, t.left, t.right};
        float samples[3];
        glm::vec3 p[3];
        for (int k = 0; k < 3; ++k) {
            samples[k] = sample(corners[k]);
            // Sample 0 gives the near distance and 1 the far one; with 0.1 and 100, sample 0.5
            // gives 10 / 50.05, about 0.2.
            const float distance = n * f / (f - (f - n) * samples[k]);
            p[k] = glm::vec3(distance * (corners[k].x - 0.5f) / params_.focalLength.x,
                             distance * (0.5f - corners[k].y) / params_.focalLength.y, -distance);
        }
        if (cutting) {
            const float spread = std::max({std::fabs(samples[0] - samples[1]), std::fabs(samples[1] - samples[2]),
                                           std::fabs(samples[0] - samples[2])});
            if (!(spread < params_.cutThreshold))
                continue;
        }
        glm::vec3 normal = glm::cross(p[1] - p[0], p[2] - p[0]);
        // Counter-clockwise seen from the camera: the normal points back at the origin.
        if (glm::dot(normal, p[0]) > 0.0f) {
            std::swap(p[1], p[2]);
            // The corners swap with the positions so that each vertex keeps its own texture
            // coordinate.
            std::swap(corners[1], corners[2]);
            normal = -normal;
        }
        // A triangle without area keeps its zero normal instead of dividing by zero.
        const float length = glm::length(normal);
        if (length > 0.0f)
            normal /= length;
        for (int k = 0; k < 3; ++k) {
            positions.push_back(p[k]);
            normals.push_back(normal);
            texCoords.emplace_back(corners[k].x, 1.0f - corners[k].y);
        }
    }
}

}  // namespace BV::Diorel::Components
