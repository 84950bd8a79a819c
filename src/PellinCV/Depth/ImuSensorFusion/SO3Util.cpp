/*
 * Converts between rotation vectors and matrices, and builds the rotation that takes one direction
 * onto another. The functions keep no state; the filter uses them to integrate rates, measure
 * residuals and apply corrections. Much of the code is there for the angles where the plain
 * formulas break down, near zero and near half a turn.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/SO3Util.h"

#include <glm/geometric.hpp>

#include <cmath>
#include <numbers>

namespace PellinCV::ImuSensorFusion {

namespace {

// Single-precision 1/6 and 1/24 widened to double: the series use them.
constexpr double SIXTH = 0.16666667163372;
constexpr double TWENTY_FOURTH = 0.0416666679084301;
constexpr double TWO_OVER_PI_SQUARED = 0.20264236728467558;
constexpr double PARALLEL_LIMIT = 2.220446049250313e-16;
constexpr double COS_45 = 0.7071067811865476;

glm::dmat3 fromColumns(const glm::dvec3& c0, const glm::dvec3& c1, const glm::dvec3& c2) {
    glm::dmat3 m(0.0);
    for (int r = 0; r < 3; ++r) {
        // The row index comes first to match the row-by-row reading; glm's own column constructor
        // would give the transpose.
        m[r][0] = c0[r];
        m[r][1] = c1[r];
        m[r][2] = c2[r];
    }
    return m;
}

}  // namespace

glm::dmat3 SO3Util::rodriguesSo3Exp(const glm::dvec3& w, double kA, double kB) {
    glm::dmat3 r(0.0);
    const double x = w.x, y = w.y, z = w.z;
    r[0][0] = 1.0 - kB * (y * y + z * z);
    r[1][1] = 1.0 - kB * (x * x + z * z);
    r[2][2] = 1.0 - kB * (x * x + y * y);
    r[0][1] = kB * x * y - kA * z;
    r[1][0] = kB * x * y + kA * z;
    r[0][2] = kB * x * z + kA * y;
    r[2][0] = kB * x * z - kA * y;
    r[1][2] = kB * y * z - kA * x;
    r[2][1] = kB * y * z + kA * x;
    return r;
}

glm::dmat3 SO3Util::so3FromMu(const glm::dvec3& w) {
    const double t2 = glm::dot(w, w);
    double kA = 0.0, kB = 0.0;
    // The limits are squared angles: 1e-8 is 0.0001 rad. The series avoid 0/0 at a zero vector,
    // which yields the identity, and the cancellation in 1 - cos for tiny angles.
    if (t2 < 1e-8) {
        kA = 1.0 - SIXTH * t2;
        kB = 0.5;
    } else if (t2 < 1e-6) {
        kB = 0.5 - TWENTY_FOURTH * t2;
        kA = 1.0 - t2 * SIXTH * (1.0 - SIXTH * t2);
    } else {
        const double t = std::sqrt(t2);
        kA = std::sin(t) / t;
        kB = (1.0 - std::cos(t)) / t2;
    }
    return rodriguesSo3Exp(w, kA, kB);
}

glm::dmat3 SO3Util::rotationPiAboutAxis(const glm::dvec3& v) {
    // At an angle of pi, sin(t)/t is 0 and (1 - cos(t))/t^2 is 2/pi^2, the two factors passed on.
    // The length of v is free but must not be zero.
    const glm::dvec3 w = v * (std::numbers::pi / glm::length(v));
    return rodriguesSo3Exp(w, 0.0, TWO_OVER_PI_SQUARED);
}

glm::dmat3 SO3Util::so3FromTwoVecN(const glm::dvec3& a, const glm::dvec3& b) {
    glm::dvec3 n = glm::cross(a, b);
    if (glm::length(n) <= PARALLEL_LIMIT) {
        if (glm::dot(a, b) >= 0.0)
            return glm::dmat3(1.0);
        // Opposite directions leave the axis open, so one perpendicular to `a` is made by crossing
        // it with a coordinate axis other than its largest component's. For a = (0, 0, 5), e is
        // the y axis and the rotation axis (-1, 0, 0).
        const double ax = std::abs(a.x), ay = std::abs(a.y), az = std::abs(a.z);
        const int k = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
        glm::dvec3 e(0.0);
        e[k == 0 ? 2 : k - 1] = 1.0;
        const glm::dvec3 axis = glm::cross(a, e);
        return rotationPiAboutAxis(axis / glm::length(axis));
    }
    n = glm::normalize(n);
    const glm::dvec3 an = glm::normalize(a), bn = glm::normalize(b);
    // Both frames share the normal n, so going out of the first and into the second turns a onto b
    // without added twist.
    const glm::dmat3 r1 = fromColumns(an, n, glm::cross(n, an));
    const glm::dmat3 r2 = fromColumns(bn, n, glm::cross(n, bn));
    return SO3::mul(r2, glm::transpose(r1));
}

glm::dvec3 SO3Util::muFromSO3(const glm::dmat3& r) {
    const double c = (r[0][0] + r[1][1] + r[2][2] - 1.0) / 2.0;
    const glm::dvec3 v((r[2][1] - r[1][2]) / 2.0, (r[0][2] - r[2][0]) / 2.0, (r[1][0] - r[0][1]) / 2.0);
    const double s = glm::length(v);
    // c is the cosine, and v the axis scaled by the sine. Up to 45 degrees asin is the precise
    // choice, up to 135 degrees acos. A quarter turn about z has c = 0, s = 1 and gives (0, 0,
    // pi/2).
    if (c > COS_45)
        return s > 0.0 ? v * (std::asin(s) / s) : v;
    if (c > -COS_45)
        return v * (std::acos(c) / s);
    const double angle = std::numbers::pi - std::asin(s);
    // Close to pi the sine vanishes and v loses the axis, so it is read from the symmetric part,
    // using the largest diagonal term for precision.
    const double d0 = r[0][0] - c, d1 = r[1][1] - c, d2 = r[2][2] - c;
    glm::dvec3 axis;
    if (d0 * d0 > d1 * d1 && d0 * d0 > d2 * d2)
        axis = glm::dvec3(d0, (r[1][0] + r[0][1]) / 2.0, (r[0][2] + r[2][0]) / 2.0);
    else if (d1 * d1 > d2 * d2)
        axis = glm::dvec3((r[1][0] + r[0][1]) / 2.0, d1, (r[2][1] + r[1][2]) / 2.0);
    else
        axis = glm::dvec3((r[0][2] + r[2][0]) / 2.0, (r[2][1] + r[1][2]) / 2.0, d2);
    // The symmetric part is the same for an axis and its opposite; v settles the sign.
    if (glm::dot(axis, v) < 0.0)
        axis = -axis;
    return glm::normalize(axis) * angle;
}

glm::dmat3 SO3Util::generatorField(int i, const glm::dmat3& pos) {
    glm::dmat3 out(1.0);
    out[i][0] = 0.0;
    out[(i + 1) % 3][0] = -pos[(i + 2) % 3][0];
    out[(i + 2) % 3][0] = pos[(i + 1) % 3][0];
    return out;
}

}  // namespace PellinCV::ImuSensorFusion
