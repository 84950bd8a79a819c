// Script registration of quat, its statics and the older global functions.
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Diorel/Scripting/Math/internal/QuatMath.h"

namespace BV::CommonBinder::MathBinder::Detail {
namespace {
using Diorel::Infrastructure::VisibilityLevel::INTERNAL;
using Diorel::Infrastructure::VisibilityLevel::PUBLIC;
namespace QM = Diorel::Scripting::QuatMath;
using Q = glm::quat;
}  // namespace

// Registers in three stages: the class with its members, a scope of the same name for the statics,
// then bare global functions at INTERNAL level. The begin and end calls pair up, so a new member
// goes before endClass and a new static before endScope.
void bindQuat(Diorel::Scripting::Binder& binder) {
    binder.beginClass<Q>("quat", PUBLIC);
    // Scripts pass the scalar part first: new quat(w, x, y, z).
    binder.addConstructorWith<Q, float, float, float, float>(
        [](float w, float x, float y, float z) { return new Q(w, x, y, z); });
    binder.addProperty(
        "x", [](const Q& q) { return q.x; }, [](Q& q, float v) { q.x = v; }, PUBLIC);
    binder.addProperty(
        "y", [](const Q& q) { return q.y; }, [](Q& q, float v) { q.y = v; }, PUBLIC);
    binder.addProperty(
        "z", [](const Q& q) { return q.z; }, [](Q& q, float v) { q.z = v; }, PUBLIC);
    binder.addProperty(
        "w", [](const Q& q) { return q.w; }, [](Q& q, float v) { q.w = v; }, PUBLIC);
    // Returns a new quaternion and leaves the script's object as it was.
    binder.addExternalMethod(
        "invert", [](const Q& q) { return QM::invert(q); }, PUBLIC);
    // Takes a mutable reference and returns nothing: the script's own object changes, unlike
    // normalize on the vectors, which returns a copy.
    binder.addExternalMethod(
        "normalize", [](Q& q) { QM::normalize(q); }, PUBLIC);
    binder.addExternalMethod(
        "toString", [](const Q& q) { return QM::toString(q); }, PUBLIC);
    // Scripts can read Euler angles in three ways that aren't interchangeable: this one gives X,
    // Y, Z wrapped, the toEuler method puts the Z angle first, and the global toEuler leaves
    // negative angles negative.
    binder.addExternalMethod(
        "toEulerAngles", [](const Q& q) { return QM::toEulerAngles(q); }, PUBLIC);
    binder.addExternalMethod(
        "getAngle", [](const Q& q) { return QM::getAngle(q); }, PUBLIC);
    binder.addExternalMethod(
        "getAxis", [](const Q& q) { return QM::getAxis(q); }, PUBLIC);
    binder.addExternalMethod(
        "dot", [](const Q& q, const Q& o) { return QM::dot(q, o); }, PUBLIC);
    // q.multiply(o) is the product q·o, which turns a vector by o first and by q second.
    binder.addExternalMethod(
        "multiply", [](const Q& q, const Q& o) { return QM::multiply(q, o); }, PUBLIC);
    binder.addExternalMethod(
        "multiplyVec3", [](const Q& q, const glm::vec3& v) { return QM::multiplyVec3(q, v); }, PUBLIC);
    binder.addExternalMethod(
        "equal", [](const Q& q, const Q& o) { return QM::equal(q, o); }, PUBLIC);
    binder.addExternalMethod(
        "toEuler", [](const Q& q) { return QM::toEulerMethod(q); }, PUBLIC);
    binder.endClass();

    // Named because each of these four is registered under two names or in two places, and a
    // single lambda keeps the pairs identical.
    auto fromEulerAngles = [](float x, float y, float z) { return QM::fromEulerAngles(x, y, z); };
    auto fromEulerVec = [](const glm::vec3& e) { return QM::fromEulerAngles(e.x, e.y, e.z); };
    auto angleAxis = [](float angle, const glm::vec3& axis) { return QM::angleAxis(angle, axis); };
    auto slerp = [](const Q& a, const Q& b, float t) { return QM::slerp(a, b, t); };
    binder.beginScope("quat", PUBLIC);
    binder.addNativeFunction(
        "angleBetween", [](const Q& a, const Q& b) { return QM::angleBetween(a, b); }, PUBLIC);
    binder.addNativeFunction("angleAxis", angleAxis, PUBLIC);
    binder.addNativeFunction("fromEulerAngles", fromEulerAngles, PUBLIC);
    binder.addNativeFunction("fromEulerVec", fromEulerVec, PUBLIC);
    binder.addNativeFunction(
        "rotationFromTo", [](const glm::vec3& from, const glm::vec3& to) { return QM::rotationFromTo(from, to); },
        PUBLIC);
    binder.addNativeFunction(
        "lookAt", [](const glm::vec3& forward, const glm::vec3& up) { return QM::lookAt(forward, up); }, PUBLIC);
    // Unlike slerp, this doesn't negate b when the dot product is negative, so it can take the
    // longer way round.
    binder.addNativeFunction(
        "lerp", [](const Q& a, const Q& b, float t) { return QM::lerp(a, b, t); }, PUBLIC);
    binder.addNativeFunction("slerp", slerp, PUBLIC);
    // glm's constructor takes w first, so this is w = 1 with a zero vector part.
    binder.addNativeFunction(
        "quatIdentity", [] { return Q(1, 0, 0, 0); }, PUBLIC);
    binder.addNativeFunction("quatFromEuler", fromEulerAngles, PUBLIC);
    binder.endScope();

    // Global functions sit outside the quat scope, so this toEuler doesn't replace the method,
    // whose component order differs.
    binder.addNativeFunction(
        "toEuler", [](const Q& q) { return QM::toEulerGlobal(q); }, INTERNAL);
    binder.addNativeFunction("quatFromAngleAxis", angleAxis, INTERNAL);
    binder.addNativeFunction("fromEuler", fromEulerVec, INTERNAL);
    binder.addNativeFunction("slerp", slerp, INTERNAL);
}

}  // namespace BV::CommonBinder::MathBinder::Detail
