// Script registration of mat2, mat3 and mat4, their statics and the older
// global matrix functions.
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/euler_angles.hpp>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Diorel/Scripting/Math/internal/MatrixMath.h"
#include "Src/Diorel/Scripting/Math/internal/VectorMath.h"

namespace BV::CommonBinder::MathBinder::Detail {
namespace {
using Diorel::Infrastructure::VisibilityLevel::INTERNAL;
using Diorel::Infrastructure::VisibilityLevel::PUBLIC;
using Diorel::Scripting::Binder;
namespace MM = Diorel::Scripting::MatrixMath;

// Class, accessors and the methods every size has; `extra` adds the rest in order.
template <glm::length_t N, typename Extra>
void bindMatrixClass(Binder& binder, const char* name, Extra&& extra) {
    using M = MM::Mat<N>;
    using Column = Diorel::Scripting::VectorMath::Vec<N>;
    binder.beginClass<M>(name, PUBLIC);
    binder.addConstructorWith<M>([] { return new M(1.0f); });
    binder.addProperty(
        "description", [](const M& m) { return MM::matrixDescriptionGetter<N>(m); },
        [](M&, const std::string& text) { MM::matrixDescriptionSetter(text); }, PUBLIC);
    static constexpr const char* COLUMNS[] = {"column0", "column1", "column2", "column3"};
    for (glm::length_t c = 0; c < N; ++c) {
        binder.addProperty(
            COLUMNS[c], [c](const M& m) { return Column(m[c]); }, [c](M& m, const Column& v) { m[c] = v; }, PUBLIC);
    }
    binder.addExternalMethod(
        "add", [](const M& m, const M& o) -> M { return m + o; }, PUBLIC);
    binder.addExternalMethod(
        "sub", [](const M& m, const M& o) -> M { return m - o; }, PUBLIC);
    binder.addExternalMethod(
        "mult", [](const M& m, const M& o) -> M { return m * o; }, PUBLIC);
    binder.addExternalMethod(
        "div", [](const M& m, const M& o) { return MM::divide<N>(m, o); }, PUBLIC);
    binder.addExternalMethod(
        "determinant", [](const M& m) { return glm::determinant(m); }, PUBLIC);
    binder.addExternalMethod(
        "inverse", [](const M& m) { return glm::inverse(m); }, PUBLIC);
    binder.addExternalMethod(
        "transpose", [](const M& m) { return glm::transpose(m); }, PUBLIC);
    binder.addExternalMethod(
        "equal", [](const M& m, const M& o) { return MM::equal<N>(m, o); }, PUBLIC);
    extra();
    binder.endClass();
}

// identity, zero, then whatever comes before the arithmetic statics.
template <glm::length_t N>
void addArithmeticStatics(Binder& binder) {
    using M = MM::Mat<N>;
    binder.addNativeFunction(
        "add", [](const M& a, const M& b) -> M { return a + b; }, PUBLIC);
    binder.addNativeFunction(
        "sub", [](const M& a, const M& b) -> M { return a - b; }, PUBLIC);
    binder.addNativeFunction(
        "mul", [](const M& a, const M& b) -> M { return a * b; }, PUBLIC);
    binder.addNativeFunction(
        "div", [](const M& a, const M& b) { return MM::divide<N>(a, b); }, PUBLIC);
}

template <glm::length_t N>
void addIdentityAndZero(Binder& binder) {
    using M = MM::Mat<N>;
    binder.addNativeFunction(
        "identity", [] { return M(1.0f); }, PUBLIC);
    binder.addNativeFunction(
        "zero", [] { return M(0.0f); }, PUBLIC);
}

template <glm::length_t N>
void addArithmeticGlobals(Binder& binder, const std::string& prefix) {
    using M = MM::Mat<N>;
    binder.addNativeFunction(
        prefix + "Add", [](const M& a, const M& b) -> M { return a + b; }, INTERNAL);
    binder.addNativeFunction(
        prefix + "Sub", [](const M& a, const M& b) -> M { return a - b; }, INTERNAL);
    binder.addNativeFunction(
        prefix + "Mul", [](const M& a, const M& b) -> M { return a * b; }, INTERNAL);
    binder.addNativeFunction(
        prefix + "Div", [](const M& a, const M& b) { return MM::divide<N>(a, b); }, INTERNAL);
}

template <glm::length_t N>
void addAlgebraGlobals(Binder& binder, const std::string& suffix) {
    using M = MM::Mat<N>;
    using V = Diorel::Scripting::VectorMath::Vec<N>;
    binder.addNativeFunction(
        "inverse" + suffix, [](const M& m) { return glm::inverse(m); }, INTERNAL);
    binder.addNativeFunction(
        "determinant" + suffix, [](const M& m) { return glm::determinant(m); }, INTERNAL);
    binder.addNativeFunction(
        "transpose" + suffix, [](const M& m) { return glm::transpose(m); }, INTERNAL);
    binder.addNativeFunction(
        "matrixCompMult" + suffix, [](const M& a, const M& b) { return MM::compMult<N>(a, b); }, INTERNAL);
    binder.addNativeFunction(
        "outerProduct" + suffix, [](const V& c, const V& r) -> M { return glm::outerProduct(c, r); }, INTERNAL);
}

void bindMat2(Binder& binder) {
    using M = glm::mat2;
    bindMatrixClass<2>(binder, "mat2", [&] {
        binder.addExternalMethod(
            "multiplyScalar", [](const M& m, float s) -> M { return m * s; }, PUBLIC);
        binder.addExternalMethod(
            "toString", [](const M& m) { return MM::toString<2>(m); }, PUBLIC);
    });
    binder.beginScope("mat2", PUBLIC);
    addIdentityAndZero<2>(binder);
    addArithmeticStatics<2>(binder);
    binder.endScope();
    addArithmeticGlobals<2>(binder, "mat2");
}

void bindMat3(Binder& binder) {
    using M = glm::mat3;
    bindMatrixClass<3>(binder, "mat3", [&] {
        binder.addExternalMethod(
            "multiplyScalar", [](const M& m, float s) -> M { return m * s; }, PUBLIC);
        binder.addExternalMethod(
            "toString", [](const M& m) { return MM::toString<3>(m); }, PUBLIC);
    });
    binder.beginScope("mat3", PUBLIC);
    addIdentityAndZero<3>(binder);
    binder.addNativeFunction(
        "makeFromRotation", [](const glm::quat& q) { return MM::makeFromRotation(q); }, PUBLIC);
    addArithmeticStatics<3>(binder);
    binder.endScope();
    addArithmeticGlobals<3>(binder, "mat3");
    addAlgebraGlobals<3>(binder, "Mat3");
}

void bindMat4(Binder& binder) {
    using M = glm::mat4;
    using glm::vec3;
    bindMatrixClass<4>(binder, "mat4", [&] {
        binder.addExternalMethod(
            "multiplyPoint", [](const M& m, const vec3& p) { return MM::multiplyPoint(m, p); }, PUBLIC);
        binder.addExternalMethod(
            "multiplyDirection", [](const M& m, const vec3& d) { return MM::multiplyDirection(m, d); }, PUBLIC);
        binder.addExternalMethod(
            "multiplyVector", [](const M& m, const glm::vec4& v) -> glm::vec4 { return m * v; }, PUBLIC);
        binder.addExternalMethod(
            "multiplyScalar", [](const M& m, float s) -> M { return m * s; }, PUBLIC);
        binder.addExternalMethod(
            "extractEulerAngles", [](const M& m) { return MM::extractEulerAngles(m); }, PUBLIC);
        binder.addExternalMethod(
            "toString", [](const M& m) { return MM::toString<4>(m); }, PUBLIC);
        binder.addExternalMethod(
            "extractEulerXYZ", [](const M& m) { return MM::extractEulerXYZ(m); }, PUBLIC);
    });
    auto eulerX = [](float a) { return glm::eulerAngleX(a); };
    auto eulerY = [](float a) { return glm::eulerAngleY(a); };
    auto eulerZ = [](float a) { return glm::eulerAngleZ(a); };
    auto fromEulerAngles = [](const vec3& e) { return MM::fromEulerAngles(e); };
    auto fromYawPitchRoll = [](const vec3& e) { return MM::fromYawPitchRoll(e); };
    binder.beginScope("mat4", PUBLIC);
    addIdentityAndZero<4>(binder);
    binder.addNativeFunction(
        "compose", [](const vec3& t, const glm::quat& r, const vec3& s) { return MM::compose(t, r, s); }, PUBLIC);
    binder.addNativeFunction(
        "makeBasis", [](const vec3& x, const vec3& y, const vec3& z) { return MM::makeBasis(x, y, z); }, PUBLIC);
    binder.addNativeFunction(
        "lookAt", [](const vec3& eye, const vec3& center, const vec3& up) { return glm::lookAt(eye, center, up); },
        PUBLIC);
    binder.addNativeFunction(
        "perspective",
        [](float fovy, float aspect, float zNear, float zFar) { return glm::perspective(fovy, aspect, zNear, zFar); },
        PUBLIC);
    binder.addNativeFunction(
        "orthographic",
        [](float l, float r, float b, float t, float n, float f) { return glm::ortho(l, r, b, t, n, f); }, PUBLIC);
    binder.addNativeFunction(
        "fromRotation", [](const glm::quat& q) { return MM::fromRotation(q); }, PUBLIC);
    binder.addNativeFunction(
        "fromScale", [](const vec3& s) { return glm::scale(M(1.0f), s); }, PUBLIC);
    binder.addNativeFunction(
        "fromTranslation", [](const vec3& t) { return glm::translate(M(1.0f), t); }, PUBLIC);
    binder.addNativeFunction("fromEulerX", eulerX, PUBLIC);
    binder.addNativeFunction("fromEulerY", eulerY, PUBLIC);
    binder.addNativeFunction("fromEulerZ", eulerZ, PUBLIC);
    binder.addNativeFunction("fromEulerAngles", fromEulerAngles, PUBLIC);
    addArithmeticStatics<4>(binder);
    binder.addNativeFunction(
        "compMult", [](const M& a, const M& b) { return MM::compMult<4>(a, b); }, PUBLIC);
    binder.addNativeFunction(
        "outerProduct", [](const glm::vec4& c, const glm::vec4& r) -> M { return glm::outerProduct(c, r); }, PUBLIC);
    binder.addNativeFunction("fromEulerAnglesYXZ", fromYawPitchRoll, PUBLIC);
    binder.addNativeFunction("fromYawPitchRoll", fromYawPitchRoll, PUBLIC);
    binder.endScope();

    addArithmeticGlobals<4>(binder, "mat4");
    addAlgebraGlobals<4>(binder, "Mat4");
    binder.addNativeFunction("eulerAngleX", eulerX, INTERNAL);
    binder.addNativeFunction("eulerAngleY", eulerY, INTERNAL);
    binder.addNativeFunction("eulerAngleZ", eulerZ, INTERNAL);
    // Named YXZ, but long the same function as fromEulerAngles (Z·Y·X); lenses rely on it.
    binder.addNativeFunction("eulerAngleYXZ", fromEulerAngles, INTERNAL);
    binder.addNativeFunction("yawPitchRoll", fromYawPitchRoll, INTERNAL);
    binder.addNativeFunction(
        "extractEulerAngleXYZ", [](const M& m) { return MM::extractEulerXYZ(m); }, INTERNAL);
}
}  // namespace

void bindMatrices(Binder& binder) {
    bindMat2(binder);
    bindMat3(binder);
    bindMat4(binder);
}

}  // namespace BV::CommonBinder::MathBinder::Detail
