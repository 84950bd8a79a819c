/*
 * Applies column-major matrices to points and directions, multiplies a rotation into a matrix and
 * copies out its upper-left block.
 */
#include "Src/Common/Geometry/Glh.h"

namespace glh {

vec3 vec3::transform(const vec3& v, const matrix4& m) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z + m(0, 3),
            m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z + m(1, 3),
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z + m(2, 3)};
}

// Leaves out the fourth column, so a translation in m has no effect on the result.
vec3 vec3::normalTransform(const vec3& v, const matrix4& m) {
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

void matrix4::rotate(const quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Rotation matrix entries r[column][row].
    const float r[3][3] = {
        {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)},
        {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)},
        {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)},
    };
    // Each new column mixes all three old ones, so they are copied before the first is
    // overwritten. A quarter turn about z makes the old second column the new first one.
    float old[3][4];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 4; ++row)
            old[c][row] = (*this)(row, c);
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 4; ++row)
            (*this)(row, c) = old[0][row] * r[c][0] + old[1][row] * r[c][1] + old[2][row] * r[c][2];
}

void matrix3::set_value(const matrix4& source) {
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row)
            m[c * 3 + row] = source(row, c);
}

}  // namespace glh
