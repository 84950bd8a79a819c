/*
 * Registers the animation track classes with the script binder and converts script arguments into
 * what their methods take. bindScript registers the abstract levels first, then hands the concrete
 * classes to bindKeyFramed or bindComposite, which add the key or child methods. The wrappers
 * ScriptMathsValue and ScriptTrack exist so that their own ArgReader specialisations handle these
 * arguments: the first rejects a wrong value with an argument error, the second turns it into a
 * null track and leaves the verdict to setChildTrack.
 */
#include "Src/Diorel/Primitives/AnimationTrackBinder.h"

#include <memory>
#include <type_traits>

#include "Src/Diorel/Primitives/AnimationTrackComposite.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Readers.h"

namespace BV::Diorel::Primitives {
namespace {
// A key value of a maths type: only a script object of exactly that type is taken.
template <typename V>
struct ScriptMathsValue {
    V value;
};
// A child track: track objects are taken, any other value stands for no track.
struct ScriptTrack {
    std::shared_ptr<AnimationTrack> track;
};
}  // namespace
}  // namespace BV::Diorel::Primitives

namespace dukglue::detail {
template <typename V>
struct ScriptMathsValueReader {
    static BV::Diorel::Primitives::ScriptMathsValue<V> read(duk_context* ctx, duk_idx_t index, int argIndex) {
        // Tested before the general reader runs, so a vec2 passed where a vec3 key is due ends
        // here with this same message.
        if (!types::is_type_impl(ctx, index, typeid(V)))
            throwArgumentError("Argument %d: Value was null (native function expects reference)", argIndex);
        return {ArgReader<V>::read(ctx, index, argIndex)};
    }
};
// Explicit specialisations must be declared in the namespace of their template and before anything
// instantiates them, hence the break out of BV::Diorel::Primitives ahead of the bind functions.
template <>
struct ArgReader<BV::Diorel::Primitives::ScriptMathsValue<glm::vec2>, void> : ScriptMathsValueReader<glm::vec2> {};
template <>
struct ArgReader<BV::Diorel::Primitives::ScriptMathsValue<glm::vec3>, void> : ScriptMathsValueReader<glm::vec3> {};
template <>
struct ArgReader<BV::Diorel::Primitives::ScriptMathsValue<glm::vec4>, void> : ScriptMathsValueReader<glm::vec4> {};
template <>
struct ArgReader<BV::Diorel::Primitives::ScriptMathsValue<glm::quat>, void> : ScriptMathsValueReader<glm::quat> {};

template <>
struct ArgReader<BV::Diorel::Primitives::ScriptTrack, void> {
    static BV::Diorel::Primitives::ScriptTrack read(duk_context* ctx, duk_idx_t index, int argIndex) {
        using BV::Diorel::Primitives::AnimationTrack;
        // A failed test gives an empty ScriptTrack and no argument error, so the call still
        // reaches setChildTrack, which throws its own exception.
        if (!types::is_type_impl(ctx, index, typeid(AnimationTrack)))
            return {};
        return {ArgReader<std::shared_ptr<AnimationTrack>>::read(ctx, index, argIndex)};
    }
};
}  // namespace dukglue::detail

namespace BV::Diorel::Primitives {

namespace {
using Infrastructure::VisibilityLevel::PUBLIC;

// Numbers arrive as they are; maths values through the exact-type reader.
template <typename Key>
struct KeyArgument {
    using Type = std::conditional_t<std::is_arithmetic_v<Key>, Key, ScriptMathsValue<Key>>;
    // The result refers into the argument and is valid only while that argument lives; addKey uses
    // it within the same call.
    static const Key& of(const Type& argument) {
        if constexpr (std::is_arithmetic_v<Key>)
            return argument;
        else
            return argument.value;
    }
};

// Key is what addKey takes from the script, and it can differ from the value type in Base:
// FloatBezierAnimationTrackKeyFramed yields a float, but its keys are glm::vec3, so a script
// passes a vec3 there.
template <typename Track, typename Base, typename Key>
void bindKeyFramed(Scripting::Binder& binder, const char* name) {
    binder.beginClass<Track, Base>(name, PUBLIC);
    binder.addExternalMethod(
        "removeAllKeys", [](Track& track) { track.removeAllKeys(); }, PUBLIC);
    // The range check is removeKeyAt's own: with three keys, 0 to 2 are accepted and 3 throws.
    binder.addExternalMethod(
        "removeKeyAt", [](Track& track, int32_t index) { track.removeKeyAt(index); }, PUBLIC);
    binder.addExternalMethod(
        "addKey",
        [](Track& track, float time, const typename KeyArgument<Key>::Type& value) {
            track.addKey(time, KeyArgument<Key>::of(value));
        },
        PUBLIC);
    binder.endClass();
}

template <typename Track, typename Base>
void bindComposite(Scripting::Binder& binder, const char* name) {
    binder.beginClass<Track, Base>(name, PUBLIC);
    // A missing child comes back as a null pointer, while an index outside 0..2 throws.
    binder.addExternalMethod(
        "getChildTrackByIndex", [](Track& track, int32_t index) { return track.getChildTrack(index); }, PUBLIC);
    // A script cannot clear a child this way: a value that is no track becomes an empty pointer,
    // and setChildTrack throws on it. An int or vector track passes the reader but fails the float
    // test there.
    binder.addExternalMethod(
        "setChildTrackByIndex",
        [](Track& track, int32_t index, const ScriptTrack& child) { track.setChildTrack(index, child.track); }, PUBLIC);
    binder.endClass();
}
}  // namespace

void AnimationTrackBinder::bindScript(Scripting::Binder& binder) {
    // Each class is registered after the one it names as its base. These levels get no methods of
    // their own and serve as parents in the calls further down.
    binder.beginClass<AnimationTrack, ScriptObject>("AnimationTrack", PUBLIC);
    binder.endClass();
    binder.beginClass<TypedAnimationTrack<float>, AnimationTrack>("FloatAnimationTrack", PUBLIC);
    binder.endClass();
    binder.beginClass<TypedAnimationTrack<glm::vec2>, AnimationTrack>("Vec2AnimationTrack", PUBLIC);
    binder.endClass();
    binder.beginClass<TypedAnimationTrack<glm::vec3>, AnimationTrack>("Vec3AnimationTrack", PUBLIC);
    binder.endClass();
    binder.beginClass<TypedAnimationTrack<glm::vec4>, AnimationTrack>("Vec4AnimationTrack", PUBLIC);
    binder.endClass();
    binder.beginClass<TypedAnimationTrack<glm::quat>, AnimationTrack>("QuaternionAnimationTrack", PUBLIC);
    binder.endClass();
    binder.beginClass<TypedAnimationTrack<int32_t>, AnimationTrack>("IntAnimationTrack", PUBLIC);
    binder.endClass();

    bindKeyFramed<FloatAnimationTrackKeyFramed, TypedAnimationTrack<float>, float>(binder,
                                                                                   "FloatAnimationTrackKeyFramed");
    bindKeyFramed<FloatBezierAnimationTrackKeyFramed, TypedAnimationTrack<float>, glm::vec3>(
        binder, "FloatBezierAnimationTrackKeyFramed");
    bindKeyFramed<Vec2AnimationTrackKeyFramed, TypedAnimationTrack<glm::vec2>, glm::vec2>(
        binder, "Vec2AnimationTrackKeyFramed");
    bindKeyFramed<Vec3AnimationTrackKeyFramed, TypedAnimationTrack<glm::vec3>, glm::vec3>(
        binder, "Vec3AnimationTrackKeyFramed");
    bindKeyFramed<Vec4AnimationTrackKeyFramed, TypedAnimationTrack<glm::vec4>, glm::vec4>(
        binder, "Vec4AnimationTrackKeyFramed");
    bindKeyFramed<QuaternionAnimationTrackKeyFramed, TypedAnimationTrack<glm::quat>, glm::quat>(
        binder, "QuaternionAnimationTrackKeyFramed");
    // Both int classes take int32_t keys and give int32_t values; they differ in the interpolator
    // their tween uses.
    bindKeyFramed<IntStepAnimationTrackKeyFramed, TypedAnimationTrack<int32_t>, int32_t>(
        binder, "IntStepAnimationTrackKeyFramed");
    bindKeyFramed<IntStepNoLerpAnimationTrackKeyFramed, TypedAnimationTrack<int32_t>, int32_t>(
        binder, "IntStepNoLerpAnimationTrackKeyFramed");

    // Composites hang under the same value-type level as the key-framed classes, so both kinds of
    // vec3 track share Vec3AnimationTrack as their script parent.
    bindComposite<Vec3AnimationTrackXYZ, TypedAnimationTrack<glm::vec3>>(binder, "Vec3AnimationTrackXYZ");
    bindComposite<QuaternionAnimationTrackXYZEuler, TypedAnimationTrack<glm::quat>>(binder,
                                                                                    "QuaternionAnimationTrackXYZEuler");
}

}  // namespace BV::Diorel::Primitives
