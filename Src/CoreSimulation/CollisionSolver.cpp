/*
 * Finds neighbouring hair points by sorting them into a grid fitted to their bounding box, then
 * searching the cells around each point. setPointSize must come first, as it allocates the cells
 * and fixes how many points can own a link list. Each buildLinks call starts from empty lists and
 * leaves in them indices into the points it was given.
 */
#include "Src/CoreSimulation/CollisionSolver.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace BV::CoreSimulation {

using namespace CollisionSolverConstants;

void CollisionSolver::setPointSize(std::int32_t count) {
    cells_.resize(CELL_COUNT);
    links_.resize(static_cast<std::size_t>(std::max(count, 0)));
}

void CollisionSolver::buildLinks(const std::vector<glm::vec3>& points, std::int32_t perStrand, float radius) {
    // Cleared before the early returns, so a build that stops there leaves empty lists and not the
    // last build's links.
    for (auto& list : links_) {
        list.clear();
    }
    if (points.empty() || perStrand <= 0 || cells_.size() < static_cast<std::size_t>(CELL_COUNT)) {
        return;
    }
    glm::vec3 lo = points[0];
    glm::vec3 hi = points[0];
    for (const auto& p : points) {
        lo = glm::min(lo, p);
        hi = glm::max(hi, p);
    }
    const glm::vec3 extent = hi - lo;
    // A cell is never smaller than the radius, so linked points lie at most one cell apart on each
    // axis. With radius 1 and an extent of 100 the cell grows to 2, which keeps the axis at 50
    // cells.
    const float cellSize =
        std::max({radius, extent.x / MAX_CELLS_PER_AXIS, extent.y / MAX_CELLS_PER_AXIS, extent.z / MAX_CELLS_PER_AXIS});
    // Written as a negation so that NaN is turned away too.
    if (!(cellSize > 0.0f) || !std::isfinite(cellSize)) {
        return;
    }
    auto countOf = [&](float e) {
        return std::min(static_cast<std::int32_t>(std::ceil(e / cellSize)), MAX_CELLS_PER_AXIS);
    };
    const std::int32_t nx = countOf(extent.x);
    const std::int32_t ny = countOf(extent.y);
    const std::int32_t nz = countOf(extent.z);
    const std::int32_t total = nx * ny * nz;
    // With no cells on some axis nothing is binned, so no cell outside the
    // emptied ones can grow from build to build.
    if (total <= 0) {
        return;
    }
    for (std::int32_t c = 0; c < total; ++c) {
        cells_[static_cast<std::size_t>(c)].clear();
    }
    // The clamp keeps the cast to an integer in range. The point at the upper edge needs the n - 1
    // limit: extent 4 with cell size 2 gives f = 2, but the last cell is 1.
    auto cellOf = [&](float v, float origin, std::int32_t n) {
        const float f = (v - origin) / cellSize;
        std::int32_t i = std::isfinite(f) ? static_cast<std::int32_t>(std::clamp(f, -1.0f, 1e6f)) : 0;
        return std::max(std::min(i, n - 1), 0);
    };
    const std::int32_t count = static_cast<std::int32_t>(points.size());
    for (std::int32_t p = 0; p < count; ++p) {
        const auto& q = points[static_cast<std::size_t>(p)];
        const std::int32_t c = cellOf(q.x, lo.x, nx) + cellOf(q.y, lo.y, ny) * nx + cellOf(q.z, lo.z, nz) * nx * ny;
        cells_[static_cast<std::size_t>(c)].push_back(p);
    }
    const float r2 = radius * radius;
    const std::int32_t linkCount = std::min(count, static_cast<std::int32_t>(links_.size()));
    for (std::int32_t j = 0; j < linkCount; ++j) {
        const auto& pj = points[static_cast<std::size_t>(j)];
        auto& list = links_[static_cast<std::size_t>(j)];
        const std::int32_t ix = cellOf(pj.x, lo.x, nx);
        const std::int32_t iy = cellOf(pj.y, lo.y, ny);
        const std::int32_t iz = cellOf(pj.z, lo.z, nz);
        const std::int32_t strand = j / perStrand;
        for (std::int32_t z = std::max(iz - 1, 0); z <= std::min(iz + 1, nz - 1); ++z) {
            for (std::int32_t y = std::max(iy - 1, 0); y <= std::min(iy + 1, ny - 1); ++y) {
                for (std::int32_t x = std::max(ix - 1, 0); x <= std::min(ix + 1, nx - 1); ++x) {
                    for (const std::int32_t k : cells_[static_cast<std::size_t>(x + y * nx + z * nx * ny)]) {
                        // Also skips the point itself. With perStrand 4, points 4 to 7 are all
                        // strand 1.
                        if (k / perStrand == strand) {
                            continue;
                        }
                        const glm::vec3 d = points[static_cast<std::size_t>(k)] - pj;
                        // Strictly less: points exactly one radius apart are not linked.
                        if (glm::dot(d, d) < r2) {
                            list.push_back(k);
                        }
                    }
                }
            }
        }
    }
}

}  // namespace BV::CoreSimulation
