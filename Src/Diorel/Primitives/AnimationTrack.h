#pragma once
// Bases of the animation tracks: assets that give a value for any time.

#include <cstdint>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "Src/Diorel/Core/Asset.h"

namespace BV::Diorel::Primitives {

class AnimationTrack : public Asset {
public:
    using Asset::Asset;
    std::string_view getTypeName() const override { return "Asset.AnimationTrack"; }
    bool isOfType(std::string_view name) const override {
        return name == "Asset.AnimationTrack" || Asset::isOfType(name);
    }
    virtual float getAnimationDuration() const = 0;
};

namespace AnimationTrackNames {
// The type name of each value type's track level.
template <typename T>
struct OfValue;
template <>
struct OfValue<float> {
    static constexpr std::string_view NAME = "Asset.FloatAnimationTrack";
};
template <>
struct OfValue<int32_t> {
    static constexpr std::string_view NAME = "Asset.IntAnimationTrack";
};
template <>
struct OfValue<glm::vec2> {
    static constexpr std::string_view NAME = "Asset.Vec2AnimationTrack";
};
template <>
struct OfValue<glm::vec3> {
    static constexpr std::string_view NAME = "Asset.Vec3AnimationTrack";
};
template <>
struct OfValue<glm::vec4> {
    static constexpr std::string_view NAME = "Asset.Vec4AnimationTrack";
};
template <>
struct OfValue<glm::quat> {
    static constexpr std::string_view NAME = "Asset.QuaternionAnimationTrack";
};
}  // namespace AnimationTrackNames

template <typename T>
class TypedAnimationTrack : public AnimationTrack {
public:
    // The value-type level's type name, which key-framed tracks and their copies answer to.
    static constexpr std::string_view typeNameString = AnimationTrackNames::OfValue<T>::NAME;

    using AnimationTrack::AnimationTrack;
    virtual T getValueForTime(float time) = 0;
};

}  // namespace BV::Diorel::Primitives
