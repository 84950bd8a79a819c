#pragma once
// Stateless rotation functions of the orientation filter.
//
// Matrices are glm dmat3 read row by row: element (r, c) is m[r][c]. In that
// reading the product A.B is glm's B * A and M.v is glm's v * M; the helpers
// below keep the filter's formulas in the reading they are written in.

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

namespace PellinCV::ImuSensorFusion {

namespace SO3 {
inline glm::dmat3 mul(const glm::dmat3& a, const glm::dmat3& b) { return b * a; }
inline glm::dvec3 apply(const glm::dmat3& m, const glm::dvec3& v) { return v * m; }
}  // namespace SO3

class SO3Util {
public:
    // I + kA [w]x + kB [w]x^2.
    static glm::dmat3 rodriguesSo3Exp(const glm::dvec3& w, double kA, double kB);
    // Rotation by |w| radians about w.
    static glm::dmat3 so3FromMu(const glm::dvec3& w);
    static glm::dmat3 rotationPiAboutAxis(const glm::dvec3& v);
    // The rotation taking the direction of a onto that of b.
    static glm::dmat3 so3FromTwoVecN(const glm::dvec3& a, const glm::dvec3& b);
    // Axis times angle.
    static glm::dvec3 muFromSO3(const glm::dmat3& r);
    static glm::dmat3 generatorField(int i, const glm::dmat3& pos);
};

}  // namespace PellinCV::ImuSensorFusion
