#pragma once
// Tracks made of three float child tracks: a vector of their values, or a rotation
// from them as Euler angles. Any child may be missing; it counts as 0.

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Primitives/AnimationTrack.h"

namespace BV::Diorel::Primitives {

class IHaveChildTracks {
public:
    virtual ~IHaveChildTracks() = default;
    virtual int getChildrenCount() const = 0;
    // Index 0 X, 1 Y, 2 Z.
    virtual std::shared_ptr<AnimationTrack> getChildTrack(int index) const = 0;
    virtual void setChildTrack(int index, const std::shared_ptr<AnimationTrack>& track) = 0;
    virtual std::string getChildTrackName(int index) const = 0;
};

// The children and their stored form, shared by both composite kinds. `RangeMessage`
// is the text of index errors from setChildTrack and getChildTrackName.
template <typename T>
class CompositeAnimationTrack : public TypedAnimationTrack<T>, public IHaveChildTracks {
public:
    CompositeAnimationTrack(Scene* scene, const BV::uid& id) : TypedAnimationTrack<T>(scene, id) {}

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    float getAnimationDuration() const override;

    int getChildrenCount() const override { return 3; }
    std::shared_ptr<AnimationTrack> getChildTrack(int index) const override;
    void setChildTrack(int index, const std::shared_ptr<AnimationTrack>& track) override;
    std::string getChildTrackName(int index) const override;

protected:
    using Children = std::array<std::shared_ptr<TypedAnimationTrack<float>>, 3>;
    virtual const char* indexMessage() const = 0;
    // The three child values at `time`, 0 for a missing child.
    glm::vec3 childValues(float time) const;
    // A copy's children: through the copy context when there is one.
    void copyChildrenInto(CompositeAnimationTrack& copy, Serialization::ReferenceSerializationContext* context) const;

    Children children_;
};

class Vec3AnimationTrackXYZ final : public CompositeAnimationTrack<glm::vec3> {
public:
    static constexpr const char* typeNameString = "Asset.Vec3AnimationTrackXYZ";
    static int32_t getVisibility() { return 100; }
    using CompositeAnimationTrack::CompositeAnimationTrack;
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AnimationTrack::isOfType(name);
    }
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    glm::vec3 getValueForTime(float time) override { return childValues(time); }

private:
    const char* indexMessage() const override { return "Child track index shoud be in range [0..2]"; }
};

class QuaternionAnimationTrackXYZEuler final : public CompositeAnimationTrack<glm::quat> {
public:
    static constexpr const char* typeNameString = "Asset.QuaternionAnimationTrackXYZEuler";
    static int32_t getVisibility() { return 100; }
    using CompositeAnimationTrack::CompositeAnimationTrack;
    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AnimationTrack::isOfType(name);
    }
    Asset* copy(SceneObject* owner, Serialization::ReferenceSerializationContext* context) const override;
    // X first, then Y, then Z (radians).
    glm::quat getValueForTime(float time) override;

private:
    const char* indexMessage() const override { return "Child track index should be in range [0..2]"; }
};

}  // namespace BV::Diorel::Primitives
