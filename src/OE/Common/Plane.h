#pragma once
// An oriented plane n . x = d with a unit normal n (zero only when it cannot
// be normalised), and plane fits to point clouds.

#include <Eigen/Core>
#include <vector>

namespace OE {

struct Line {
    Eigen::Vector3d direction;
    Eigen::Vector3d point;
};

class Plane {
public:
    Plane() = default;
    Plane(const Eigen::Vector3d& normal, const Eigen::Vector3d& point);
    // Normal (p1 - p0) x (p2 - p0); zero for collinear points.
    Plane(const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2);

    double Distance(const Eigen::Vector3d& point) const;
    // Infinite or NaN coordinates for a line parallel to the plane.
    Eigen::Vector3d Intersection(const Line& line) const;

    // Least squares through the points. Under 3 points: the default plane.
    static Plane FitPlane(const std::vector<Eigen::Vector3d>& points);
    // RANSAC over point triples drawn from the shared random engine, then a
    // least-squares refit on the best consensus. Under 3 points, or with no
    // inlier: the default plane.
    static Plane FitPlaneRobust(const std::vector<Eigen::Vector3d>& points, double threshold, int iterations);

    Eigen::Vector3d normal = Eigen::Vector3d(0, 0, 1);
    double offset = 0.0;
};

}  // namespace OE
