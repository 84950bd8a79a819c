/*
 * Builds planes from a point and normal, from three points, or by fitting a point cloud, and
 * measures against them. The normal is normalised first and the offset is then taken from it, so
 * distances need no further division. The robust fit scores candidates from the three-point
 * constructor and hands the best inlier set to the same least-squares helper as the plain fit.
 */
#include "src/OE/Common/Plane.h"

#include <Eigen/Eigenvalues>
#include <cmath>
#include <random>

#include "src/OE/ObjectTracker2D/Random/SharedRandomEngine.h"

namespace OE {
namespace {

// Returning a zero vector as it is avoids a 0 / 0 that would fill the normal with NaN.
Eigen::Vector3d normalisedOrSelf(const Eigen::Vector3d& v) { return v.squaredNorm() > 0 ? v / v.norm() : v; }

// count must be non-zero and equal the number of indices selected accepts, and selected must
// answer the same in both passes.
template <class Selected>
Plane fitSelected(const std::vector<Eigen::Vector3d>& points, std::size_t count, Selected selected) {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < points.size(); ++i)
        if (selected(i))
            centre += points[i];
    centre /= static_cast<double>(count);
    Eigen::Matrix3d covariance = Eigen::Matrix3d::Zero();
    for (std::size_t i = 0; i < points.size(); ++i)
        if (selected(i)) {
            const Eigen::Vector3d d = points[i] - centre;
            covariance += d * d.transpose();
        }
    covariance /= static_cast<double>(count);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> solver(covariance);
    Plane plane;
    // Eigen sorts the eigenvalues in increasing order, so column 0 is the direction of least
    // spread. Its sign is arbitrary: points at z = 2 may give normal (0,0,1) with offset 2 or
    // (0,0,-1) with offset -2.
    plane.normal = normalisedOrSelf(solver.eigenvectors().col(0));
    plane.offset = plane.normal.dot(centre);
    return plane;
}

}  // namespace

Plane::Plane(const Eigen::Vector3d& n, const Eigen::Vector3d& point) : normal(normalisedOrSelf(n)) {
    offset = normal.dot(point);
}

// The winding sets the side the normal faces; swapping p1 and p2 flips it.
Plane::Plane(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2)
    : normal(normalisedOrSelf((p1 - p0).cross(p2 - p0))) {
    offset = normal.dot(p0);
}

double Plane::Distance(const Eigen::Vector3d& point) const { return std::abs(normal.dot(point) - offset); }

Eigen::Vector3d Plane::Intersection(const Line& line) const {
    // The direction need not be unit length: for the plane z = 2, a line from the origin along
    // (0,0,4) has t = 0.5 and meets it at (0,0,2).
    const double t = (offset - normal.dot(line.point)) / normal.dot(line.direction);
    return line.point + t * line.direction;
}

Plane Plane::FitPlane(const std::vector<Eigen::Vector3d>& points) {
    if (points.size() < 3)
        return Plane();
    return fitSelected(points, points.size(), [](std::size_t) { return true; });
}

Plane Plane::FitPlaneRobust(const std::vector<Eigen::Vector3d>& points, double threshold, int iterations) {
    const std::size_t n = points.size();
    if (n < 3)
        return Plane();
    std::vector<bool> current(n, false);
    std::vector<bool> best(n, false);
    std::size_t bestCount = 0;
    std::mt19937& engine = sharedRandomEngine();
    // The size check above keeps n - 1 from wrapping and lets the redraws below find three
    // different indices.
    std::uniform_int_distribution<std::size_t> pick(0, n - 1);
    for (int iteration = 0; iteration < iterations; ++iteration) {
        const std::size_t i0 = pick(engine);
        std::size_t i1 = pick(engine);
        while (i1 == i0)
            i1 = pick(engine);
        std::size_t i2 = pick(engine);
        while (i2 == i0 || i2 == i1)
            i2 = pick(engine);
        const Plane candidate(points[i0], points[i1], points[i2]);
        std::size_t count = 0;
        for (std::size_t j = 0; j < n; ++j) {
            current[j] = std::abs(candidate.normal.dot(points[j]) - candidate.offset) <= threshold;
            count += current[j] ? 1 : 0;
        }
        // The strict comparison keeps the earliest of equally good candidates.
        if (count > bestCount) {
            best = current;
            bestCount = count;
        }
    }
    // Reached when iterations is not positive or no point passed; it also keeps fitSelected from
    // dividing by zero.
    if (bestCount == 0)
        return Plane();
    return fitSelected(points, bestCount, [&](std::size_t i) { return static_cast<bool>(best[i]); });
}

}  // namespace OE
