/*
 * Stores keys, evaluates them over time and saves them, with the asset and its tween joined by
 * inheritance in one object. Reading loads the key list into the tween through setTimeValues,
 * writing takes it back through getTimeValues, and values and duration come straight from the
 * tween. Small overloads pick the serialiser call that matches the key type, and a macro stamps
 * out the concrete classes, each with its own type name and its own copy method.
 */
#pragma once
// The key-framed animation tracks: one template over value type, key type and tween,
// and the registered classes, which add only their type name and type test.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/Diorel/Primitives/AnimationTrack.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Tweens/GenericTween.h"

namespace BV::Diorel::Primitives {

namespace KeyFramedTrackDetail {
// The typed key-list operations of the scene contexts, chosen by key type.
#define BV_KEYFRAME_IO(U, Suffix)                                                                \
    inline std::vector<Tweens::TimeValue<U>> readKeys(Serialization::IDeserializationContext* c, \
                                                      const Serialization::Key& k, const U*) {   \
        return c->readTimeValue##Suffix##Vec(k);                                                 \
    }                                                                                            \
    inline void writeKeys(Serialization::ISerializationContext* c, const Serialization::Key& k,  \
                          const std::vector<Tweens::TimeValue<U>>& v) {                          \
        c->writeTimeValue##Suffix##Vec(k, v);                                                    \
    }
// Each use adds one overload pair. A new key type needs a line here, or read and write of a track
// using it will not compile.
BV_KEYFRAME_IO(float, F)
BV_KEYFRAME_IO(int32_t, I)
BV_KEYFRAME_IO(glm::vec2, 2f)
BV_KEYFRAME_IO(glm::vec3, 3f)
BV_KEYFRAME_IO(glm::vec4, 4f)
BV_KEYFRAME_IO(glm::quat, Quat)
#undef BV_KEYFRAME_IO

}  // namespace KeyFramedTrackDetail

// The asset and its key list in one object: the track is its own tween.
template <typename T, typename U, typename TweenType>
class TypedAnimationTrackKeyFramed : public TypedAnimationTrack<T>, public TweenType {
public:
    // The name under which the key list is stored; read and write share it, so changing it cuts
    // off files already saved.
    static inline const Serialization::Key keys{"keys"};

    TypedAnimationTrackKeyFramed(Scene* scene, const BV::uid& id) : TypedAnimationTrack<T>(scene, id) {}

    // Replaces the whole key list. Overloads cannot differ by return type alone, so the null const
    // U* serves purely as a tag that selects readKeys; it is never dereferenced. writeKeys needs
    // no tag, since its vector argument already shows the type.
    void read(Serialization::IDeserializationContext* context) override {
        Asset::read(context);
        this->setTimeValues(KeyFramedTrackDetail::readKeys(context, keys, static_cast<const U*>(nullptr)));
    }
    void write(Serialization::ISerializationContext* context) override {
        Asset::write(context);
        KeyFramedTrackDetail::writeKeys(context, keys, this->getTimeValues());
    }
    // Answers to the value-type level's name, such as "Asset.FloatAnimationTrack", then to the
    // names AnimationTrack and Asset accept.
    bool isOfType(std::string_view name) const override {
        return name == TypedAnimationTrack<T>::typeNameString || AnimationTrack::isOfType(name);
    }
    // A plain key-framed track of the same keys for the same scene, with a new uid.
    Asset* copy(SceneObject*, Serialization::ReferenceSerializationContext*) const override {
        // Creates this template class itself, not the class of the object being copied, which is
        // why each registered class overrides copy. The name is not carried over.
        auto* track = new TypedAnimationTrackKeyFramed(this->getScene(), BV::uid());
        track->copyKeysOf(*this);
        return track;
    }
    // This is the figure a composite compares across its children to find its own duration.
    float getAnimationDuration() const override { return this->getDuration(); }
    // The track's value and the tween's evaluation are one.
    T getValueForTime(float time) override { return TweenType::getValueForTime(time); }

    // Key editing, setTimeValues and getTimeValues are the tween's; removeKeyAt throws
    // "Key index not in valid range" outside 0..count-1.
    const TweenType& getTween() const { return *this; }

    // Passes the tween's key list together with that same tween's search state, so the two must
    // belong together. The tween is taken by non-const reference because the search state is
    // handed on with it. The Tweens:: qualifier is needed, as this member hides the free function
    // of the same name.
    static std::pair<int32_t, int32_t> findKeySegment(TweenType& tween, float time) {
        return Tweens::findKeySegment(tween.getTimeValues(), tween.searchState(), time);
    }
};

// T is the type of the track's value, U the type of its keys. The type name is made from the class
// name, so renaming a class changes what getTypeName returns, and CompositeAnimationTrack::write
// passes that string on with each child reference. The new typeNameString hides the one from the
// value-type level, and the type test goes from the class's own name straight to AnimationTrack's.
// An interpolator with a comma in its template arguments would be split into two macro arguments,
// so it needs an alias first.
#define BV_REGISTERED_KEYFRAMED_TRACK(Class, Level, T, U, Interpolator)                                 \
    class Class : public TypedAnimationTrackKeyFramed<T, U, Tweens::GenericTween<T, U, Interpolator>> { \
    public:                                                                                             \
        static constexpr const char* typeNameString = "Asset." #Class;                                  \
        static int32_t getVisibility() { return Level; }                                                \
        using TypedAnimationTrackKeyFramed::TypedAnimationTrackKeyFramed;                               \
        std::string_view getTypeName() const override { return typeNameString; }                        \
        bool isOfType(std::string_view name) const override {                                           \
            return name == typeNameString || AnimationTrack::isOfType(name);                            \
        }                                                                                               \
        /* The same class with the same keys, a new identity and no name. */                            \
        Asset* copy(SceneObject*, Serialization::ReferenceSerializationContext*) const override {       \
            auto* track = new Class(this->getScene(), BV::uid());                                       \
            track->copyKeysOf(*this);                                                                   \
            return track;                                                                               \
        }                                                                                               \
    };

// Value and key types agree except in FloatBezierAnimationTrackKeyFramed, where vec3 keys produce
// a float. A new class belongs above the #undef, and scripts see it only once
// AnimationTrackBinder::bindScript registers it as well.
BV_REGISTERED_KEYFRAMED_TRACK(FloatAnimationTrackKeyFramed, 100, float, float, Tweens::LinearInterpolator<float>)
BV_REGISTERED_KEYFRAMED_TRACK(FloatBezierAnimationTrackKeyFramed, 100, float, glm::vec3, Tweens::BezierInterpolator)
BV_REGISTERED_KEYFRAMED_TRACK(Vec2AnimationTrackKeyFramed, 100, glm::vec2, glm::vec2,
                              Tweens::LinearInterpolator<glm::vec2>)
BV_REGISTERED_KEYFRAMED_TRACK(Vec3AnimationTrackKeyFramed, 100, glm::vec3, glm::vec3,
                              Tweens::LinearInterpolator<glm::vec3>)
BV_REGISTERED_KEYFRAMED_TRACK(Vec4AnimationTrackKeyFramed, 100, glm::vec4, glm::vec4,
                              Tweens::LinearInterpolator<glm::vec4>)
BV_REGISTERED_KEYFRAMED_TRACK(QuaternionAnimationTrackKeyFramed, 100, glm::quat, glm::quat,
                              Tweens::LinearInterpolator<glm::quat>)
BV_REGISTERED_KEYFRAMED_TRACK(IntStepAnimationTrackKeyFramed, 100, int32_t, int32_t,
                              Tweens::InterpolatorFloorLerp<int32_t>)
BV_REGISTERED_KEYFRAMED_TRACK(IntStepNoLerpAnimationTrackKeyFramed, 100, int32_t, int32_t,
                              Tweens::InterpolatorNoLerp<int32_t>)
#undef BV_REGISTERED_KEYFRAMED_TRACK

}  // namespace BV::Diorel::Primitives
