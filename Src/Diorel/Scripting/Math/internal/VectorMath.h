/*
 * Supplies the arithmetic behind the script vectors as templates over the component count, so one
 * definition serves two, three and four components. Nearly everything rests on length and
 * glm::dot. The setters change their argument in place, while the other templates return a new
 * value. Three functions for vec3 alone are declared here and defined in the source file.
 */
#pragma once
// What the script vector members compute, in single precision and without
// guards: zero lengths and parallel directions give infinities and NaN.
#include <string>

#include <glm/glm.hpp>

#include "Src/Diorel/Scripting/Math/internal/NumberText.h"

namespace BV::Diorel::Scripting::VectorMath {

template <glm::length_t N>
using Vec = glm::vec<N, float, glm::defaultp>;

template <glm::length_t N>
float length(const Vec<N>& v) {
    return std::sqrt(glm::dot(v, v));
}

// Exact comparison, written so that NaN is never equal; 0 equals -0.
template <glm::length_t N, typename T>
bool equal(const glm::vec<N, T, glm::defaultp>& a, const glm::vec<N, T, glm::defaultp>& b) {
    for (glm::length_t i = 0; i < N; ++i) {
        if (!(a[i] == b[i]))
            return false;
    }
    return true;
}

template <glm::length_t N>
void setLength(Vec<N>& v, float target) {
    const float factor = target / length(v);
    v *= factor;
}

template <glm::length_t N>
void setLengthSquared(Vec<N>& v, float target) {
    const float factor = std::sqrt(target / glm::dot(v, v));
    v *= factor;
}

// Only shortens: (3, 4) with a maximum of 2.5 becomes (1.5, 2). A zero vector with a maximum of 0
// or more skips the division and comes back unchanged.
template <glm::length_t N>
Vec<N> clampLength(const Vec<N>& v, float maximum) {
    const float n = length(v);
    if (n > maximum)
        return v * (maximum / n);
    return v;
}

template <glm::length_t N>
Vec<N> normalize(const Vec<N>& v) {
    return v * (1.0f / length(v));
}

// Clamp into [-1, 1] with the lower bound first, so NaN becomes -1.
inline float clampCosine(float c) {
    c = c > -1.0f ? c : -1.0f;
    return c < 1.0f ? c : 1.0f;
}

template <glm::length_t N>
float angleTo(const Vec<N>& v, const Vec<N>& o) {
    // A zero-length vector makes the quotient NaN, which the clamp turns into -1, so the angle is
    // π.
    return std::acos(clampCosine(glm::dot(v, o) / (length(v) * length(o))));
}

template <glm::length_t N>
float distance(const Vec<N>& v, const Vec<N>& o) {
    return length(Vec<N>(o - v));
}

template <glm::length_t N>
Vec<N> moveTowards(const Vec<N>& v, const Vec<N>& target, float maxStep) {
    const Vec<N> d = target - v;
    // t is the share of the way one step covers: from (0, 0) to (10, 0) with step 4 it is 0.4,
    // giving (4, 0). The cap prevents overshooting. Already at the target, a positive step gives
    // infinity, capped to 1, but a zero step gives NaN.
    float t = maxStep / length(d);
    t = t > 1.0f ? 1.0f : t;  // NaN stays NaN
    return v + d * t;
}

template <glm::length_t N>
Vec<N> project(const Vec<N>& v, const Vec<N>& direction) {
    return direction * (glm::dot(v, direction) / glm::dot(direction, direction));
}

template <glm::length_t N>
Vec<N> projectOnPlane(const Vec<N>& v, const Vec<N>& normal) {
    return v - normal * (glm::dot(v, normal) / glm::dot(normal, normal));
}

template <glm::length_t N>
Vec<N> reflect(const Vec<N>& v, const Vec<N>& normal) {
    // Needs a unit normal: (1, -1) against (0, 1) has dot -1 and becomes (1, 1).
    return v - normal * (2.0f * glm::dot(v, normal));
}

// Ties and NaN comparisons take b's component.
template <glm::length_t N>
Vec<N> max(const Vec<N>& a, const Vec<N>& b) {
    Vec<N> r;
    for (glm::length_t i = 0; i < N; ++i)
        r[i] = a[i] > b[i] ? a[i] : b[i];
    return r;
}

template <glm::length_t N>
Vec<N> min(const Vec<N>& a, const Vec<N>& b) {
    Vec<N> r;
    // As in max, ties and NaN comparisons take b's component.
    for (glm::length_t i = 0; i < N; ++i)
        r[i] = a[i] < b[i] ? a[i] : b[i];
    return r;
}

glm::vec3 rotateTowards(const glm::vec3& v, const glm::vec3& target, float maxAngle);
glm::vec3 slerp(const glm::vec3& a, const glm::vec3& b, float t);
void orthonormalize(glm::vec3& a, glm::vec3& b);

// "{x: 1, y: 2.5}" with the components in storage order.
template <glm::length_t N, typename T>
std::string toString(const glm::vec<N, T, glm::defaultp>& v) {
    // Each entry carries its own separator, so the loop needs no special case for the first
    // component.
    static constexpr const char* NAMES[] = {"{x: ", ", y: ", ", z: ", ", w: "};
    std::string text;
    for (glm::length_t i = 0; i < N; ++i) {
        text += NAMES[i];
        if constexpr (std::is_same_v<T, bool>)
            text += v[i] ? "1" : "0";
        else
            text += MathText::general(v[i]);
    }
    return text + "}";
}

}  // namespace BV::Diorel::Scripting::VectorMath
