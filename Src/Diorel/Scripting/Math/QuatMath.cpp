/*
 * Implements quaternion arithmetic, conversions to and from Euler angles, axis-angle and matrices,
 * and interpolation, as free functions without shared state. Results are built through one helper
 * that takes w last. Higher-level operations reduce to simpler ones: rotationFromTo ends in
 * angleAxis, lookAt in the matrix conversion, and lerp and slerp in the same spherical blend.
 * Where a formula relies on unit length, the caller has to normalise first.
 */
#include "Src/Diorel/Scripting/Math/internal/QuatMath.h"

#include <cmath>
#include <limits>

#include "Src/Diorel/Scripting/Math/internal/NumberText.h"
#include "Src/Diorel/Scripting/Math/internal/VectorMath.h"

namespace BV::Diorel::Scripting::QuatMath {
namespace {
constexpr float EPSILON = std::numeric_limits<float>::epsilon();

// Assigns by member name, so the w-last order used here can't be confused with glm's constructor,
// which takes w first.
glm::quat make(float x, float y, float z, float w) {
    glm::quat q;
    q.x = x;
    q.y = y;
    q.z = z;
    q.w = w;
    return q;
}

// a + t·(b − a) per component.
glm::quat linear(const glm::quat& a, const glm::quat& b, float t) {
    return make(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z), a.w + t * (b.w - a.w));
}

// Weights a and b by sines of their share of the angle between them; c is the cosine of that
// angle, already worked out by the caller. With c = 0 and t = 0.5, theta is π/2, s is 1 and both
// weights are 0.7071.
glm::quat spherical(const glm::quat& a, const glm::quat& b, float c, float t) {
    // For nearly equal inputs sin(theta) goes to zero and the division would lose all precision.
    // The branch also catches a c rounded above 1, for which acos would give NaN.
    if (c > 1.0f - EPSILON)
        return linear(a, b, t);
    const float theta = std::acos(c);
    const float wa = std::sin((1.0f - t) * theta);
    const float wb = std::sin(t * theta);
    const float s = std::sin(theta);
    return make((wa * a.x + wb * b.x) / s, (wa * a.y + wb * b.y) / s, (wa * a.z + wb * b.z) / s,
                (wa * a.w + wb * b.w) / s);
}
}  // namespace

// Adds one turn at most, so -π/2 becomes 3π/2, while values of 2π or more pass unchanged.
float wrapAngle(float angle) { return angle < 0.0f ? angle + TWO_PI : angle; }

// This is the squared length; normalize takes the root itself.
float norm(const glm::quat& q) { return q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w; }

float dot(const glm::quat& a, const glm::quat& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

bool equal(const glm::quat& a, const glm::quat& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

std::string toString(const glm::quat& q) {
    return "{x: " + MathText::general(q.x) + ", y: " + MathText::general(q.y) + ", z: " + MathText::general(q.z) +
           ", w: " + MathText::general(q.w) + "}";
}

void normalize(glm::quat& q) {
    const float length = std::sqrt(norm(q));
    // A zero quaternion becomes the identity instead of being divided by zero. A NaN length fails
    // this test and carries on into the result.
    if (length <= 0.0f) {
        q = make(0, 0, 0, 1);
        return;
    }
    const float inverse = 1.0f / length;
    q = make(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
}

// The conjugate, which equals the inverse only at unit length: the length isn't divided out.
glm::quat invert(const glm::quat& q) { return make(-q.x, -q.y, -q.z, q.w); }

// Hamilton product. The order matters: the result rotates by q first, then by p.
glm::quat multiply(const glm::quat& p, const glm::quat& q) {
    return make(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

// Rotates without building a matrix, and needs a unit q. For a quarter turn about z and v = (1, 0,
// 0), t is (0, 0.7071, 0), the bracket is (-0.5, 0.5, 0) and the result (0, 1, 0).
glm::vec3 multiplyVec3(const glm::quat& q, const glm::vec3& v) {
    const glm::vec3 u(q.x, q.y, q.z);
    const glm::vec3 t = glm::cross(u, v);
    return v + 2.0f * (q.w * t + glm::cross(u, t));
}

// w is the cosine of half the angle, so a unit quaternion gives 0 to 2π; a w beyond ±1 gives NaN.
float getAngle(const glm::quat& q) { return 2.0f * std::acos(q.w); }

glm::vec3 getAxis(const glm::quat& q) {
    // For a unit quaternion this is the squared length of (x, y, z), so dividing by its root gives
    // a unit axis. The identity has no axis and gets z.
    const float t = 1.0f - q.w * q.w;
    if (t <= 0.0f)
        return glm::vec3(0, 0, 1);
    return glm::vec3(q.x, q.y, q.z) * (1.0f / std::sqrt(t));
}

glm::vec3 toEulerAngles(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float n = norm(q);
    // -2h is the sine of the angle about Y; dividing by n takes the quaternion's length out of it.
    const float h = (x * z - y * w) / n;
    glm::vec3 angles;
    if (h > POLE_LIMIT * n)
        angles = glm::vec3(2.0f * std::atan2(x, w), HALF_PI, 0.0f);
    else if (h < -POLE_LIMIT * n)
        angles = glm::vec3(-2.0f * std::atan2(x, w), -HALF_PI, 0.0f);
    else
        angles = glm::vec3(std::atan2(2.0f * (w * x + y * z), w * w - x * x - y * y + z * z), std::asin(-2.0f * h),
                           std::atan2(2.0f * (w * z + x * y), w * w + x * x - y * y - z * z));
    // Negative angles come back as their positive equivalent: -0.5 is returned as about 5.783.
    return glm::vec3(wrapAngle(angles.x), wrapAngle(angles.y), wrapAngle(angles.z));
}

glm::vec3 toEulerMethod(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    const float n = norm(q);
    const float t = x * y + z * w;
    glm::vec3 angles;
    // Near the pole both arguments of each atan2 below go to zero, so the Y angle takes the whole
    // remaining turn and X is set to 0. t isn't divided by n, hence the scaled limit. The branch
    // starts about 1.15° before the pole, where the sine reaches 0.9998.
    if (t > POLE_LIMIT * n)
        angles = glm::vec3(HALF_PI, 2.0f * std::atan2(x, w), 0.0f);
    else if (t < -POLE_LIMIT * n)
        angles = glm::vec3(-HALF_PI, -2.0f * std::atan2(x, w), 0.0f);
    else
        angles =
            glm::vec3(std::asin(2.0f * t / n), std::atan2(2.0f * w * y - 2.0f * x * z, x * x - y * y - z * z + w * w),
                      std::atan2(2.0f * x * w - 2.0f * y * z, -x * x + y * y - z * z + w * w));
    return glm::vec3(wrapAngle(angles.x), wrapAngle(angles.y), wrapAngle(angles.z));
}

glm::vec3 toEulerGlobal(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Not divided by the norm, so q has to be of unit length. The clamp below keeps a sine rounded
    // just past ±1 from turning into NaN in asin.
    const float s = -2.0f * (x * z - w * y);
    return glm::vec3(std::atan2(2.0f * (y * z + w * x), w * w - x * x - y * y + z * z),
                     std::asin(s < -1.0f ? -1.0f : (s > 1.0f ? 1.0f : s)),
                     std::atan2(2.0f * (x * y + w * z), w * w + x * x - y * y - z * z));
}

// Multiplies out the half-angle quaternions so that X is applied first, then Y, then Z, the order
// toEulerAngles reads back. (0, 0, π) gives z = 1 and w near 0.
glm::quat fromEulerAngles(float ax, float ay, float az) {
    const float cx = std::cos(ax * 0.5f), sx = std::sin(ax * 0.5f);
    const float cy = std::cos(ay * 0.5f), sy = std::sin(ay * 0.5f);
    const float cz = std::cos(az * 0.5f), sz = std::sin(az * 0.5f);
    return make(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                cx * cy * cz + sx * sy * sz);
}

// The axis isn't normalised here; a longer one gives a quaternion that isn't of unit length.
glm::quat angleAxis(float angle, const glm::vec3& axis) {
    const float s = std::sin(angle * 0.5f);
    return make(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// The quotient is a cosine when a and b have equal length. The sign counts: q and -q come out 2π
// apart.
float angleBetween(const glm::quat& a, const glm::quat& b) { return 2.0f * std::acos(dot(a, b) / dot(a, a)); }

glm::quat rotationFromTo(const glm::vec3& from, const glm::vec3& to) {
    // The inputs may have any length except zero; the clamp keeps rounding from pushing acos out
    // of its domain.
    const float c = VectorMath::clampCosine(glm::dot(from, to) / (VectorMath::length(from) * VectorMath::length(to)));
    const float theta = std::acos(c);
    glm::vec3 axis = glm::cross(from, to);
    if (glm::dot(axis, axis) < 1e-6f)
        axis = glm::vec3(1, 0, 0);
    // angleAxis needs a unit axis, and a cross product's length depends on its inputs.
    axis = axis * (1.0f / VectorMath::length(axis));
    return angleAxis(theta, axis);
}

glm::quat lookAt(const glm::vec3& forward, const glm::vec3& up) {
    const glm::vec3 f = forward / VectorMath::length(forward);
    const glm::vec3 u0 = up / VectorMath::length(up);
    // Removes the part of up that lies along forward, so up only has to be roughly right. If the
    // two are parallel nothing is left, and the divisions give NaN. The resulting rotation takes z
    // to forward and y to the corrected up.
    glm::vec3 u = u0 - f * glm::dot(f, u0);
    u = u / VectorMath::length(u);
    glm::vec3 r = glm::cross(u, f);
    r = r / VectorMath::length(r);
    return fromRotationMatrix(glm::mat3(r, u, f));
}

glm::quat lerp(const glm::quat& a, const glm::quat& b, float t) { return spherical(a, b, dot(a, b), t); }

glm::quat slerp(const glm::quat& a, const glm::quat& b, float t) {
    float c = dot(a, b);
    glm::quat target = b;
    // b and -b are the same rotation, so flipping the sign picks the shorter arc: c = -0.5 becomes
    // 0.5 and theta drops from 120° to 60°.
    if (c < 0.0f) {
        target = make(-b.x, -b.y, -b.z, -b.w);
        c = -c;
    }
    return spherical(a, target, c, t);
}

glm::quat fromRotationMatrix(const glm::mat3& m) {
    // For a rotation matrix these are 4w²-1, 4x²-1, 4y²-1 and 4z²-1, with m indexed column first.
    // The squares add up to 1, so the largest is at least 0.25 and b at least 0.5, which keeps the
    // division by b well away from zero. The identity gives 3, -1, -1, -1, so b = 1 and the result
    // is (0, 0, 0, 1).
    const float candidates[4] = {m[0][0] + m[1][1] + m[2][2], m[0][0] - m[1][1] - m[2][2], m[1][1] - m[0][0] - m[2][2],
                                 m[2][2] - m[0][0] - m[1][1]};
    int winner = 0;
    for (int i = 1; i < 4; ++i) {
        if (candidates[i] > candidates[winner])
            winner = i;
    }
    const float b = std::sqrt(candidates[winner] + 1.0f) * 0.5f;
    const float k = 0.25f / b;
    switch (winner) {
        case 0: return make((m[1][2] - m[2][1]) * k, (m[2][0] - m[0][2]) * k, (m[0][1] - m[1][0]) * k, b);
        case 1: return make(b, (m[0][1] + m[1][0]) * k, (m[2][0] + m[0][2]) * k, (m[1][2] - m[2][1]) * k);
        case 2: return make((m[0][1] + m[1][0]) * k, b, (m[1][2] + m[2][1]) * k, (m[2][0] - m[0][2]) * k);
        default: return make((m[2][0] + m[0][2]) * k, (m[1][2] + m[2][1]) * k, b, (m[0][1] - m[1][0]) * k);
    }
}

}  // namespace BV::Diorel::Scripting::QuatMath
