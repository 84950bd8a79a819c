// Script registration of vec2, vec3, vec4 and vec4b.
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Math/MathBinder.h"
#include "Src/Diorel/Scripting/Math/internal/VectorMath.h"

namespace BV::CommonBinder::MathBinder::Detail {
namespace {
using Diorel::Infrastructure::VisibilityLevel::INTERNAL;
using Diorel::Infrastructure::VisibilityLevel::PUBLIC;
using Diorel::Scripting::Binder;
namespace VM = Diorel::Scripting::VectorMath;

// Registers every component under two names that reach the same storage, so writing r changes x. A
// two-component vector gets x, y, r and g.
template <glm::length_t N, typename T>
void addComponents(Binder& binder) {
    using V = glm::vec<N, T, glm::defaultp>;
    static constexpr const char* NAMES[] = {"x", "y", "z", "w"};
    static constexpr const char* ALIASES[] = {"r", "g", "b", "a"};
    for (const auto* names : {NAMES, ALIASES}) {
        // The lambdas capture i by value, because they are called long after the loop has ended.
        for (glm::length_t i = 0; i < N; ++i) {
            binder.addProperty(
                names[i], [i](const V& v) { return v[i]; }, [i](V& v, T value) { v[i] = value; }, PUBLIC);
        }
    }
}

// Binds one float vector size: first the class with its members, then a scope of the same name for
// the statics. The size is a template argument so that if constexpr can drop calls that don't
// compile for other sizes, such as glm::cross outside three components.
template <glm::length_t N>
void bindFloatVector(Binder& binder, const char* name) {
    using V = VM::Vec<N>;
    binder.beginClass<V>(name, PUBLIC);
    if constexpr (N == 2)
        binder.addConstructor<V, float, float>();
    else if constexpr (N == 3)
        binder.addConstructor<V, float, float, float>();
    else
        binder.addConstructor<V, float, float, float, float>();
    addComponents<N, float>(binder);
    // Writable: setting length rescales the vector in place and keeps its direction, so (3, 4)
    // with length set to 10 becomes (6, 8). A zero vector has no direction to keep and turns into
    // NaN.
    binder.addProperty(
        "length", [](const V& v) { return VM::length(v); }, [](V& v, float length) { VM::setLength(v, length); },
        PUBLIC);
    // Setting this to 100 on (3, 4) also gives (6, 8), as the root is taken in the setter.
    binder.addProperty(
        "lengthSquared", [](const V& v) { return glm::dot(v, v); },
        [](V& v, float squared) { VM::setLengthSquared(v, squared); }, PUBLIC);
    binder.addExternalMethod(
        "toString", [](const V& v) { return VM::toString(v); }, PUBLIC);
    if constexpr (N == 3) {
        binder.addExternalMethod(
            "cross", [](const V& v, const V& o) { return glm::cross(v, o); }, PUBLIC);
        // s is an angle in radians here, but a distance in moveTowards.
        binder.addExternalMethod(
            "rotateTowards", [](const V& v, const V& o, float s) { return VM::rotateTowards(v, o, s); }, PUBLIC);
    }
    // Each operator is written once and registered under an INTERNAL name ending in Vec and at
    // least one PUBLIC name, so a change here reaches all of them. They work per component and
    // return a new vector: (1, 2) times (3, 4) is (3, 8). A zero component in a divisor gives
    // infinity or NaN, not a script error.
    auto add = [](const V& v, const V& o) -> V { return v + o; };
    auto sub = [](const V& v, const V& o) -> V { return v - o; };
    auto mul = [](const V& v, const V& o) -> V { return v * o; };
    auto div = [](const V& v, const V& o) -> V { return v / o; };
    binder.addExternalMethod("addVec", add, INTERNAL);
    binder.addExternalMethod("subVec", sub, INTERNAL);
    binder.addExternalMethod("mulVec", mul, INTERNAL);
    binder.addExternalMethod("divVec", div, INTERNAL);
    binder.addExternalMethod("add", add, PUBLIC);
    binder.addExternalMethod("sub", sub, PUBLIC);
    binder.addExternalMethod("mult", mul, PUBLIC);
    binder.addExternalMethod("scale", mul, PUBLIC);
    binder.addExternalMethod("div", div, PUBLIC);
    binder.addExternalMethod(
        "uniformScale", [](const V& v, float s) -> V { return v * s; }, PUBLIC);
    binder.addExternalMethod(
        "equal", [](const V& v, const V& o) { return VM::equal(v, o); }, PUBLIC);
    binder.addExternalMethod(
        "clampLength", [](const V& v, float s) { return VM::clampLength(v, s); }, PUBLIC);
    // Returns the unit vector and leaves v alone; scripts have to use the result.
    binder.addExternalMethod(
        "normalize", [](const V& v) { return VM::normalize(v); }, PUBLIC);
    binder.addExternalMethod(
        "angleTo", [](const V& v, const V& o) { return VM::angleTo(v, o); }, PUBLIC);
    binder.addExternalMethod(
        "distance", [](const V& v, const V& o) { return VM::distance(v, o); }, PUBLIC);
    binder.addExternalMethod(
        "dot", [](const V& v, const V& o) { return glm::dot(v, o); }, PUBLIC);
    binder.addExternalMethod(
        "moveTowards", [](const V& v, const V& o, float s) { return VM::moveTowards(v, o, s); }, PUBLIC);
    // Divides by o's squared length, so o may have any length but zero; the same holds for
    // projectOnPlane.
    binder.addExternalMethod(
        "project", [](const V& v, const V& o) { return VM::project(v, o); }, PUBLIC);
    binder.addExternalMethod(
        "projectOnPlane", [](const V& v, const V& o) { return VM::projectOnPlane(v, o); }, PUBLIC);
    // Here o has to be a unit normal, since its length isn't divided out.
    binder.addExternalMethod(
        "reflect", [](const V& v, const V& o) { return VM::reflect(v, o); }, PUBLIC);
    binder.endClass();

    // Opened after endClass with the same name, so the statics below are registered separately
    // from the members above.
    binder.beginScope(name, PUBLIC);
    // Writes both results back through its arguments and returns nothing, so the script's two
    // vectors change.
    if constexpr (N == 3)
        binder.addNativeFunction(
            "orthonormalize", [](V& a, V& b) { VM::orthonormalize(a, b); }, PUBLIC);
    binder.addNativeFunction(
        "max", [](const V& a, const V& b) { return VM::max(a, b); }, PUBLIC);
    binder.addNativeFunction(
        "min", [](const V& a, const V& b) { return VM::min(a, b); }, PUBLIC);
    // t isn't limited to 0 to 1: t = 2 lands as far beyond b as b is from a.
    binder.addNativeFunction(
        "lerp", [](const V& a, const V& b, float t) -> V { return glm::mix(a, b, t); }, PUBLIC);
    if constexpr (N == 3)
        binder.addNativeFunction(
            "slerp", [](const V& a, const V& b, float t) { return VM::slerp(a, b, t); }, PUBLIC);
    // The one-argument constructor fills every component.
    binder.addNativeFunction(
        "one", [] { return V(1.0f); }, PUBLIC);
    binder.addNativeFunction(
        "zero", [] { return V(0.0f); }, PUBLIC);
    // Directions exist for two and three components but not for four. In three, y is up and +z is
    // forward, which agrees with quat.lookAt turning z towards its forward argument.
    if constexpr (N == 2) {
        binder.addNativeFunction(
            "up", [] { return V(0, 1); }, PUBLIC);
        binder.addNativeFunction(
            "down", [] { return V(0, -1); }, PUBLIC);
        binder.addNativeFunction(
            "left", [] { return V(-1, 0); }, PUBLIC);
        binder.addNativeFunction(
            "right", [] { return V(1, 0); }, PUBLIC);
    } else if constexpr (N == 3) {
        binder.addNativeFunction(
            "up", [] { return V(0, 1, 0); }, PUBLIC);
        binder.addNativeFunction(
            "down", [] { return V(0, -1, 0); }, PUBLIC);
        binder.addNativeFunction(
            "left", [] { return V(-1, 0, 0); }, PUBLIC);
        binder.addNativeFunction(
            "right", [] { return V(1, 0, 0); }, PUBLIC);
        binder.addNativeFunction(
            "back", [] { return V(0, 0, -1); }, PUBLIC);
        binder.addNativeFunction(
            "forward", [] { return V(0, 0, 1); }, PUBLIC);
    }
    binder.endScope();
}

// Has components, a constructor and toString but no arithmetic, which is why it doesn't go through
// bindFloatVector. Its toString prints 1 and 0, not true and false.
void bindBoolVector(Binder& binder) {
    using V = glm::bvec4;
    binder.beginClass<V>("vec4b", PUBLIC);
    binder.addConstructor<V, bool, bool, bool, bool>();
    addComponents<4, bool>(binder);
    binder.addExternalMethod(
        "toString", [](const V& v) { return VM::toString(v); }, PUBLIC);
    binder.endClass();
}
}  // namespace

// The name passed here serves both as the class name and as the scope of its statics.
void bindVectors(Binder& binder) {
    bindFloatVector<2>(binder, "vec2");
    bindFloatVector<3>(binder, "vec3");
    bindFloatVector<4>(binder, "vec4");
    bindBoolVector(binder);
}

}  // namespace BV::CommonBinder::MathBinder::Detail
