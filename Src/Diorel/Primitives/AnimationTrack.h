#pragma once
// Bases of the animation tracks: assets that give a value for any time.

#include "Src/Diorel/Core/Asset.h"

namespace BV::Diorel::Primitives {

class AnimationTrack : public Asset {
public:
    using Asset::Asset;
    std::string getTypeName() const override { return "Asset.AnimationTrack"; }
    bool isOfType(const std::string& name) const override {
        return name == "Asset.AnimationTrack" || Asset::isOfType(name);
    }
    virtual float getAnimationDuration() const = 0;
};

template <typename T>
class TypedAnimationTrack : public AnimationTrack {
public:
    using AnimationTrack::AnimationTrack;
    virtual T getValueForTime(float time) = 0;
};

}  // namespace BV::Diorel::Primitives
