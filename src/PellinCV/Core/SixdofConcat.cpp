// Joining two six-degree-of-freedom trajectories: the second is placed one
// frame after the first's last pose, at the step that the last four frames
// of the first and the first four of the second predict.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "src/PellinCV/Core/CoreSystem.h"

namespace PellinCV {

namespace {

constexpr std::size_t FRAMES_USED = 4;
// Above this the angle is so small that dividing by its sine loses meaning, and a dot rounded past
// 1 would make acos return NaN, so slerp interpolates linearly instead.
constexpr float LINEAR_SLERP_ABOVE = 0.99999988f;
constexpr float FRAME_STEP = 1.0f / 30.0f;

struct Quat {
    float w, x, y, z;
};

Quat operator*(const Quat& a, const Quat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

// The conjugate equals the inverse for unit quaternions only, which is what fromAngles builds.
Quat inverse(const Quat& q) { return {q.w, -q.x, -q.y, -q.z}; }

Quat axisAngle(float angle, int axis) {
    Quat q{std::cos(angle / 2.0f), 0.0f, 0.0f, 0.0f};
    const float s = std::sin(angle / 2.0f);
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = s;
    return q;
}

// R = Rx Ry Rz.
Quat fromAngles(const float r[3]) { return axisAngle(r[0], 0) * axisAngle(r[1], 1) * axisAngle(r[2], 2); }

// Computes only the matrix entries needed to invert R = Rx Ry Rz, where m02 is sin y. The clamp
// keeps rounding from pushing asin out of its domain. Near y = 90 degrees both atan2 calls get
// values close to zero, so x and z are no longer determined separately.
void toAngles(const Quat& q, float out[3]) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    const float m00 = 1 - 2 * (y * y + z * z), m01 = 2 * (x * y - z * w), m02 = 2 * (x * z + y * w);
    const float m12 = 2 * (y * z - x * w), m22 = 1 - 2 * (x * x + y * y);
    out[0] = std::atan2(-m12, m22);
    out[1] = std::asin(std::clamp(m02, -1.0f, 1.0f));
    out[2] = std::atan2(-m01, m00);
}

Quat slerp(const Quat& a, Quat b, float t) {
    float dot = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q are the same rotation; flipping b picks the shorter arc.
    if (dot < 0.0f) {
        b = {-b.w, -b.x, -b.y, -b.z};
        dot = -dot;
    }
    if (dot > LINEAR_SLERP_ABOVE)
        return {a.w + (b.w - a.w) * t, a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    const float theta = std::acos(dot);
    const float sa = std::sin((1.0f - t) * theta), sb = std::sin(t * theta), s = std::sin(theta);
    return {(sa * a.w + sb * b.w) / s, (sa * a.x + sb * b.x) / s, (sa * a.y + sb * b.y) / s, (sa * a.z + sb * b.z) / s};
}

}  // namespace

std::vector<Core::SixdofFrameData> CoreSystem::concatSixdof(const std::vector<Core::SixdofFrameData>& first,
                                                            const std::vector<Core::SixdofFrameData>& second) {
    if (first.size() < FRAMES_USED || second.size() < FRAMES_USED)
        throw std::invalid_argument("concatSixdof needs at least four frames in each trajectory");
    const std::size_t n = first.size();
    const Core::SixdofFrameData* a = &first[n - FRAMES_USED];
    const Core::SixdofFrameData* b = second.data();
    const Core::SixdofFrameData& last = first.back();

    Quat v[3];
    float u[3][3];
    for (int k = 0; k < 3; ++k) {
        const Quat alpha = inverse(fromAngles(a[k].rotation)) * fromAngles(a[k + 1].rotation);
        // The second trajectory's steps are taken in reverse, so steps equally far from the joint
        // are paired: k = 2 joins the last step of the first with the opening step of the second,
        // k = 0 the outermost ones.
        const int m = 2 - k;
        const Quat beta = inverse(fromAngles(b[m].rotation)) * fromAngles(b[m + 1].rotation);
        v[k] = slerp(alpha, beta, 0.5f);
        for (int c = 0; c < 3; ++c) {
            const float d = a[k + 1].translation[c] - a[k].translation[c];
            const float e = b[m + 1].translation[c] - b[m].translation[c];
            u[k][c] = (d + e) / 2.0f;
        }
    }
    // The nesting weights the steps 1/4, 1/4 and 1/2, favouring the one next to the joint. The
    // translation below uses the same weights: averaged steps of 1, 1 and 2 predict 1.5.
    const Quat w = slerp(slerp(v[0], v[1], 0.5f), v[2], 0.5f);
    const Quat start = w * fromAngles(last.rotation);
    float position[3];
    for (int c = 0; c < 3; ++c)
        position[c] = last.translation[c] + ((u[0][c] + u[1][c]) / 4.0f + u[2][c] / 2.0f);
    const double startTime = last.timestamp + static_cast<double>(FRAME_STEP);
    const Quat originInverse = inverse(fromAngles(b[0].rotation));

    std::vector<Core::SixdofFrameData> out;
    out.reserve(first.size() + second.size());
    out.insert(out.end(), first.begin(), first.end());
    // Undoing the second's opening rotation makes its first frame come out at start. Times and
    // translations are added as offsets: with the first ending at 2.0 s, a frame at 0 s lands near
    // 2.033 s.
    for (const Core::SixdofFrameData& f : second) {
        Core::SixdofFrameData moved;
        moved.timestamp = startTime + f.timestamp;
        toAngles(fromAngles(f.rotation) * originInverse * start, moved.rotation);
        for (int c = 0; c < 3; ++c)
            moved.translation[c] = position[c] + f.translation[c];
        out.push_back(moved);
    }
    return out;
}

}  // namespace PellinCV
