#pragma once
// How a tween blends the two keys around a time; f is the fraction in [0, 1].

#include <cmath>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace BV::Diorel::Tweens {

namespace InterpolationConstants {
constexpr float EPSILON = 1.1920929e-7f;  // 2^-23
}

template <typename T>
struct LinearInterpolator {
    static T interpolate(const T& a, const T& b, float f) { return a * (1.0f - f) + b * f; }
};

// Spherical, along the shorter arc; nearly equal rotations are blended linearly.
template <>
struct LinearInterpolator<glm::quat> {
    static glm::quat interpolate(const glm::quat& a, glm::quat b, float f) {
        float d = glm::dot(a, b);
        if (d < 0.0f) {
            b = -b;
            d = -d;
        }
        if (d > 1.0f - InterpolationConstants::EPSILON)
            return glm::quat(a.w + f * (b.w - a.w), a.x + f * (b.x - a.x), a.y + f * (b.y - a.y),
                             a.z + f * (b.z - a.z));
        float theta = std::acos(d);
        float sa = std::sin((1.0f - f) * theta);
        float sb = std::sin(f * theta);
        float s = std::sin(theta);
        return glm::quat((sa * a.w + sb * b.w) / s, (sa * a.x + sb * b.x) / s, (sa * a.y + sb * b.y) / s,
                         (sa * a.z + sb * b.z) / s);
    }
};

// Keys of (value, entering control value, leaving control value).
struct BezierInterpolator {
    static float interpolate(const glm::vec3& a, const glm::vec3& b, float f) {
        float s = 1.0f - f;
        return s * s * s * a.x + 3.0f * s * s * f * a.z + 3.0f * s * f * f * b.y + f * f * f * b.x;
    }
};

template <typename T>
struct InterpolatorFloorLerp {
    static T interpolate(const T& a, const T& b, float f) {
        return static_cast<T>(std::floor((1.0f - f) * static_cast<float>(a) + f * static_cast<float>(b)));
    }
};

// Holds a key's value until the next key's time is reached.
template <typename T>
struct InterpolatorNoLerp {
    static T interpolate(const T& a, const T& b, float f) {
        return std::fabs(1.0f - f) < InterpolationConstants::EPSILON ? b : a;
    }
};

}  // namespace BV::Diorel::Tweens
