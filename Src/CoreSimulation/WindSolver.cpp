/*
 * Gives the wind at a point as the numerical curl of a potential that circles the axis through
 * center_ along direction_, with a fixed vector in place of the curl close to the axis.
 */
#include "Src/CoreSimulation/WindSolver.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace BV::CoreSimulation {

void WindSolver::setWindDir(const glm::vec3& direction) { direction_ = glm::dvec3(direction); }

void WindSolver::setWindCenter(const glm::vec3& center) { center_ = glm::dvec3(center); }

glm::dvec3 WindSolver::potentialWind(double x, double y, double z) const {
    const glm::dvec3 d = glm::dvec3(x, y, z) - center_;
    // Leaves the offset from the axis, provided direction_ has unit length; the setter stores it
    // as given.
    const glm::dvec3 r = d - glm::dot(d, direction_) * direction_;
    const glm::dvec3 k = glm::cross(direction_, r);
    const double kk = glm::dot(k, k);
    if (kk == 0.0) {
        return glm::dvec3(0.0);
    }
    // Rescales k to the length of r: with a +z axis through the origin, (3, 0, 0) gives (0, 3, 0).
    return k * std::sqrt(glm::dot(r, r) / kk);
}

glm::vec3 WindSolver::getVelocity(const glm::vec3& point) const {
    // So small a step needs doubles: added to a float near 100 it would vanish.
    constexpr double EPS = 1e-6;
    const glm::dvec3 p(point);
    const glm::dvec3 a = potentialWind(p.x, p.y, p.z);
    const glm::dvec3 ax = potentialWind(p.x + EPS, p.y, p.z);
    const glm::dvec3 ay = potentialWind(p.x, p.y + EPS, p.z);
    const glm::dvec3 az = potentialWind(p.x, p.y, p.z + EPS);
    const glm::dvec3 v(((ay.z - a.z) - (az.y - a.y)) / EPS, ((az.x - a.x) - (ax.z - a.z)) / EPS,
                       ((ax.y - a.y) - (ay.x - a.x)) / EPS);
    // On the axis the potential is 0/0 and the difference meaningless; the field
    // beside the axis is uniform, twice the direction.
    const glm::dvec3 d = p - center_;
    const glm::dvec3 across = d - glm::dot(d, direction_) * direction_;
    const double nearAxis = 4.0 * EPS;
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) || glm::length(across) < nearAxis) {
        return glm::vec3(2.0 * direction_);
    }
    return glm::vec3(v);
}

}  // namespace BV::CoreSimulation
