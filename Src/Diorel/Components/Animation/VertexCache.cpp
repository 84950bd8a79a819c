/*
 * Holds a playback time and a blend weight, and saves, loads, copies and exposes them to scripts.
 * The weight passes through one setter that limits it, whether it comes from a file or a script,
 * while the time is taken as given.
 */
#include "Src/Diorel/Components/Animation/VertexCache.h"

#include <algorithm>
#include <cmath>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"

namespace BV::Diorel::Components {

namespace {
const Serialization::Key CURRENT_TIME("currentTime");
const Serialization::Key WEIGHT("weight");
}  // namespace

void VertexCache::setWeight(float weight) { weight_ = std::isnan(weight) ? 0.0f : std::clamp(weight, 0.0f, 1.0f); }

void VertexCache::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    currentTime_ = context->readFloat(CURRENT_TIME);
    // Goes through the setter so that a stored weight outside the range is limited too.
    setWeight(context->readFloat(WEIGHT));
}

void VertexCache::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeFloat(CURRENT_TIME, currentTime_);
    context->writeFloat(WEIGHT, weight_);
}

Component* VertexCache::copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new VertexCache(copyUid(context));
    registerCopy(newOwner, copy);
    copy->currentTime_ = currentTime_;
    // Copied directly, as the source's weight is already within range.
    copy->weight_ = weight_;
    return copy;
}

void VertexCache::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<VertexCache, Component>("VertexCache", PUBLIC);
    binder.addProperty("currentTime", &VertexCache::getCurrentTime, &VertexCache::setCurrentTime, PUBLIC);
    binder.addProperty("weight", &VertexCache::getWeight, &VertexCache::setWeight, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
