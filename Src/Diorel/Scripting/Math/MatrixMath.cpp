#include "Src/Diorel/Scripting/Math/internal/MatrixMath.h"

#include <cmath>

#include <glm/gtx/euler_angles.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Scripting/Math/internal/QuatMath.h"

namespace BV::Diorel::Scripting::MatrixMath {

void matrixDescriptionSetter(const std::string&) { throw Exception("matrix: trying to set mat description"); }

glm::mat3 makeFromRotation(const glm::quat& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return glm::mat3(glm::vec3(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)),
                     glm::vec3(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)),
                     glm::vec3(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)));
}

glm::mat4 fromRotation(const glm::quat& q) { return glm::mat4(makeFromRotation(q)); }

glm::mat4 compose(const glm::vec3& translation, const glm::quat& rotation, const glm::vec3& scale) {
    const glm::mat3 r = makeFromRotation(rotation);
    return glm::mat4(glm::vec4(r[0] * scale.x, 0), glm::vec4(r[1] * scale.y, 0), glm::vec4(r[2] * scale.z, 0),
                     glm::vec4(translation, 1));
}

glm::mat4 makeBasis(const glm::vec3& x, const glm::vec3& y, const glm::vec3& z) {
    return glm::mat4(glm::vec4(x, 0), glm::vec4(y, 0), glm::vec4(z, 0), glm::vec4(0, 0, 0, 1));
}

glm::mat4 fromEulerAngles(const glm::vec3& e) { return fromRotation(QuatMath::fromEulerAngles(e.x, e.y, e.z)); }

glm::mat4 fromYawPitchRoll(const glm::vec3& e) { return glm::yawPitchRoll(e.y, e.x, e.z); }

glm::vec3 extractEulerXYZ(const glm::mat4& m) {
    const float t1 = std::atan2(m[2][1], m[2][2]);
    const float c2 = std::sqrt(m[0][0] * m[0][0] + m[1][0] * m[1][0]);
    const float t2 = std::atan2(-m[2][0], c2);
    const float s1 = std::sin(t1);
    const float c1 = std::cos(t1);
    const float t3 = std::atan2(s1 * m[0][2] - c1 * m[0][1], c1 * m[1][1] - s1 * m[1][2]);
    return glm::vec3(-t1, -t2, -t3);
}

glm::vec3 extractEulerAngles(const glm::mat4& m) {
    return QuatMath::toEulerAngles(QuatMath::fromRotationMatrix(glm::mat3(m)));
}

glm::vec3 multiplyPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

glm::vec3 multiplyDirection(const glm::mat4& m, const glm::vec3& d) { return glm::vec3(m * glm::vec4(d, 0.0f)); }

}  // namespace BV::Diorel::Scripting::MatrixMath
