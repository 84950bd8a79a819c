/*
 * Builds six inward planes from the rows of a view-projection matrix and rejects a box as soon as
 * it lies wholly behind one of them.
 */
#include "Src/Common/Geometry/Frustum.h"

#include <cmath>

#include <glm/geometric.hpp>

namespace BV {

void Frustum::loadFromViewProjection(const glm::mat4& m) {
    auto row = [&](int k) { return glm::vec4(m[0][k], m[1][k], m[2][k], m[3][k]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    planes[LEFT] = r3 + r0;
    planes[RIGHT] = r3 - r0;
    planes[BOTTOM] = r3 + r1;
    planes[TOP] = r3 - r1;
    planes[NEAR] = r3 + r2;
    planes[FAR] = r3 - r2;
    for (auto& plane : planes)
        plane /= glm::length(glm::vec3(plane));
}

bool Frustum::isTransformedAABBInside(const Aabb& box, const glm::mat4& model) const {
    // Planes go into the box's space: six plane transforms instead of eight corners.
    const glm::vec3& c = box.center;
    const glm::vec3& h = box.halfSize;
    for (const auto& plane : planes) {
        const glm::vec4 p(glm::dot(plane, model[0]), glm::dot(plane, model[1]), glm::dot(plane, model[2]),
                          glm::dot(plane, model[3]));
        // Signed reach of the corner farthest along the plane's normal, so a negative value puts
        // the whole box outside. For the plane x >= 0, centre x -1 with half-size 2 gives 1 and
        // passes, while centre -3 gives -1.
        const float s = p.x * c.x + std::fabs(p.x) * h.x + p.y * c.y + std::fabs(p.y) * h.y + p.z * c.z +
                        std::fabs(p.z) * h.z + p.w;
        if (s < 0.0f)
            return false;
    }
    return true;
}

}  // namespace BV
