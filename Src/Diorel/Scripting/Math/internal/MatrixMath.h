#pragma once
// What the script matrix members compute beyond glm's own operators.
// Matrices are column-major and act on column vectors; nothing is guarded.
#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Scripting/Math/internal/NumberText.h"

namespace BV::Diorel::Scripting::MatrixMath {

template <glm::length_t N>
using Mat = glm::mat<N, N, float, glm::defaultp>;

// Exact element comparison: NaN never equal, 0 equals -0.
template <glm::length_t N>
bool equal(const Mat<N>& a, const Mat<N>& b) {
    for (glm::length_t c = 0; c < N; ++c)
        for (glm::length_t r = 0; r < N; ++r)
            if (!(a[c][r] == b[c][r]))
                return false;
    return true;
}

// "[1, 0][0, 1]": the columns in order.
template <glm::length_t N>
std::string toString(const Mat<N>& m) {
    std::string text;
    for (glm::length_t c = 0; c < N; ++c) {
        text += "[";
        for (glm::length_t r = 0; r < N; ++r) {
            if (r > 0)
                text += ", ";
            text += MathText::general(m[c][r]);
        }
        text += "]";
    }
    return text;
}

// Rows, each begun by a line feed, each element in %f form followed by a space.
template <glm::length_t N>
std::string matrixDescriptionGetter(const Mat<N>& m) {
    std::string text;
    for (glm::length_t r = 0; r < N; ++r) {
        text += "\n";
        for (glm::length_t c = 0; c < N; ++c)
            text += BV::NumberText::fixed(m[c][r]) + " ";
    }
    return text;
}

// Writing a matrix's description always fails.
[[noreturn]] void matrixDescriptionSetter(const std::string& text);

template <glm::length_t N>
Mat<N> compMult(const Mat<N>& a, const Mat<N>& b) {
    return glm::matrixCompMult(a, b);
}

template <glm::length_t N>
Mat<N> divide(const Mat<N>& a, const Mat<N>& b) {
    return a * glm::inverse(b);
}

glm::mat3 makeFromRotation(const glm::quat& q);
glm::mat4 fromRotation(const glm::quat& q);
glm::mat4 compose(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale);
glm::mat4 makeBasis(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z);
// Rz(e.z)·Ry(e.y)·Rx(e.x).
glm::mat4 fromEulerAngles(const glm::vec3& e);
// Ry(e.y)·Rx(e.x)·Rz(e.z).
glm::mat4 fromYawPitchRoll(const glm::vec3& e);
glm::vec3 extractEulerXYZ(const glm::mat4& m);
glm::vec3 extractEulerAngles(const glm::mat4& m);
glm::vec3 multiplyPoint(const glm::mat4& m, const glm::vec3& p);
glm::vec3 multiplyDirection(const glm::mat4& m, const glm::vec3& d);

}  // namespace BV::Diorel::Scripting::MatrixMath
