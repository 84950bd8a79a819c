/*
 * Keeps a map from layer name to shared animation layer and stores it as a list of name and
 * reference pairs. References are filled in through callbacks, so an entry can appear after read
 * has returned, and it can be null; write and copy allow for that. AnimationMixer takes the map
 * once when it collects, so a layer set or removed later reaches it only after its
 * resetAnimations.
 */
#include "Src/Diorel/Components/Animation/Animation.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/AnimationLayer.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
const Serialization::Key LAYERS("animationLayers");
const Serialization::Key LAYER_NAME("layername");
const Serialization::Key LAYER("layer");
}  // namespace

std::shared_ptr<Primitives::AnimationLayer> Animation::addAnimationLayer(Scene* scene, const std::string& name) {
    // The layer gets a fresh uid. A layer already stored under the name is replaced, but lives on
    // while others hold it.
    auto layer = std::make_shared<Primitives::AnimationLayer>(scene, BV::uid());
    layers_[name] = layer;
    return layer;
}

// Unlike setAnimationLayerByName, this stores a null layer too.
void Animation::addAnimationLayer(const std::string& name, std::shared_ptr<Primitives::AnimationLayer> layer) {
    layers_[name] = std::move(layer);
}

std::shared_ptr<Primitives::AnimationLayer> Animation::getAnimationLayerByName(const std::string& name) const {
    auto found = layers_.find(name);
    if (found == layers_.end())
        throw Exception("there is no animation layer with this name.");
    // The name is known, yet the layer may still be null.
    return found->second;
}

void Animation::setAnimationLayerByName(const std::string& name,
                                        const std::shared_ptr<Primitives::AnimationLayer>& layer) {
    if (layer)
        layers_[name] = layer;
}

void Animation::removeAnimationLayerByName(const std::string& name) {
    // erase reports how many entries it removed, so one lookup both removes the layer and detects
    // an unknown name.
    if (layers_.erase(name) == 0)
        throw Exception("Animation layer " + name + " does not exist");
}

void Animation::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->begin(LAYERS);
    for (const auto& [name, layer] : layers_) {
        if (!layer)
            continue;
        context->begin();
        context->writeString(LAYER_NAME, name);
        context->writeReferenceGeneric(LAYER, layer->shared_from_this(), Primitives::AnimationLayer::typeNameString);
        context->end();
    }
    context->end();
}

void Animation::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // Cleared before the check for a stored list, so reading data without one leaves no old layers
    // behind.
    layers_.clear();
    if (!context->hasValue(LAYERS))
        return;
    // The callback holds the component weakly: it neither keeps it alive nor touches it once it is
    // gone. For this the component must already be held by a shared pointer when read runs.
    std::weak_ptr<Serialization::SerializableWithUID> weak = weak_from_this();
    context->begin(LAYERS);
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        std::string name = context->readString(LAYER_NAME);
        // The name is captured by value because the loop variable ends with each turn. An object
        // of another type is stored as null, and of two entries with one name the one resolved
        // last stays.
        context->readGenericReference(LAYER, [weak, name](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto self = std::static_pointer_cast<Animation>(weak.lock()))
                self->layers_[name] = std::dynamic_pointer_cast<Primitives::AnimationLayer>(object);
        });
        context->end();
    }
    context->end();
}

Component* Animation::copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Animation(copyUid(context));
    registerCopy(newOwner, copy);
    // Without asset copying both components point at the same layer objects, so a change inside a
    // layer shows in both.
    if (!context || !context->copiesAssets()) {
        copy->layers_ = layers_;
        return copy;
    }
    for (const auto& [name, layer] : layers_) {
        // The slot is made first because copyReference is given a reference to it. Map nodes do
        // not move on insertion, so the reference stays valid as more names are added.
        copy->layers_[name] = nullptr;
        if (layer)
            context->copyReference(layer, copy->layers_[name]);
    }
    return copy;
}

void Animation::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = Animation;
    binder.beginClass<Animation, Component>("Animation", PUBLIC);
    binder.addMethod("getAnimationLayerByName", &Self::getAnimationLayerByName, PUBLIC);
    binder.addMethod("setAnimationLayerByName", &Self::setAnimationLayerByName, PUBLIC);
    binder.addMethod("removeAnimationLayerByName", &Self::removeAnimationLayerByName, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
