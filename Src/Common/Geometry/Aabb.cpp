/*
 * Carries a centre-and-half-size box through a matrix, either as a new enclosing box or as eight
 * corners that getTransformedCorners first fills in with getCorners and then overwrites in place.
 */
#include "Src/Common/Geometry/Aabb.h"

#include <cmath>
#include <limits>

#include "Src/Common/ExceptionBase.h"

namespace BV {

const Aabb Aabb::kMaxInverted{glm::vec3(0.0f), glm::vec3(-std::numeric_limits<float>::max())};

Aabb Aabb::getTransformed(const glm::mat4& m) const {
    Aabb result;
    result.center = glm::vec3(m * glm::vec4(center, 1.0f));
    for (int row = 0; row < 3; ++row) {
        // Absolute values let each old axis add its full reach whatever its direction: a quarter
        // turn about z makes half-sizes (2, 1, 0) into (1, 2, 0).
        result.halfSize[row] =
            std::fabs(m[0][row]) * halfSize.x + std::fabs(m[1][row]) * halfSize.y + std::fabs(m[2][row]) * halfSize.z;
    }
    return result;
}

void Aabb::getCorners(Span<glm::vec3> out) const {
    if (out.size() < 8)
        fail("Aabb::getCorners: the output holds fewer than eight vectors");
    for (int i = 0; i < 8; ++i) {
        out[i] = glm::vec3((i & 4) ? center.x + halfSize.x : center.x - halfSize.x,
                           (i & 2) ? center.y + halfSize.y : center.y - halfSize.y,
                           (i & 1) ? center.z + halfSize.z : center.z - halfSize.z);
    }
}

void Aabb::getTransformedCorners(Span<glm::vec3> out, const glm::mat4& m) const {
    getCorners(out);
    for (int i = 0; i < 8; ++i)
        out[i] = glm::vec3(m * glm::vec4(out[i], 1.0f));
}

}  // namespace BV
