#include "Src/Diorel/Primitives/AnimationTrackBinder.h"

#include "Src/Diorel/Primitives/AnimationTrackComposite.h"
#include "Src/Diorel/Primitives/AnimationTrackKeyFramed.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
using Infrastructure::VisibilityLevel::PUBLIC;

template <typename Track, typename Base, typename Key>
void bindKeyFramed(Scripting::Binder& binder, const char* name) {
    binder.beginClass<Track, Base>(name, PUBLIC);
    binder.addExternalMethod(
        "removeAllKeys", [](Track& track) { track.removeAllKeys(); }, PUBLIC);
    binder.addExternalMethod(
        "removeKeyAt", [](Track& track, int32_t index) { track.removeKeyAt(index); }, PUBLIC);
    binder.addExternalMethod(
        "addKey", [](Track& track, float time, const Key& value) { track.addKey(time, value); }, PUBLIC);
    binder.endClass();
}

template <typename Track, typename Base>
void bindComposite(Scripting::Binder& binder, const char* name) {
    binder.beginClass<Track, Base>(name, PUBLIC);
    binder.addExternalMethod(
        "getChildTrackByIndex", [](Track& track, int32_t index) { return track.getChildTrack(index); }, PUBLIC);
    binder.addExternalMethod(
        "setChildTrackByIndex",
        [](Track& track, int32_t index, std::shared_ptr<AnimationTrack> child) { track.setChildTrack(index, child); },
        PUBLIC);
    binder.endClass();
}
}  // namespace

void AnimationTrackBinder::bindScript(Scripting::Binder& binder) {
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
    bindKeyFramed<IntStepAnimationTrackKeyFramed, TypedAnimationTrack<int32_t>, int32_t>(
        binder, "IntStepAnimationTrackKeyFramed");
    bindKeyFramed<IntStepNoLerpAnimationTrackKeyFramed, TypedAnimationTrack<int32_t>, int32_t>(
        binder, "IntStepNoLerpAnimationTrackKeyFramed");

    bindComposite<Vec3AnimationTrackXYZ, TypedAnimationTrack<glm::vec3>>(binder, "Vec3AnimationTrackXYZ");
    bindComposite<QuaternionAnimationTrackXYZEuler, TypedAnimationTrack<glm::quat>>(binder,
                                                                                    "QuaternionAnimationTrackXYZEuler");
}

}  // namespace BV::Diorel::Primitives
