#pragma once
// Animation layers attached to one scene object by layer name. It plays nothing: the
// animation mixer above the object collects them and writes their values.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Primitives {
class AnimationLayer;
}

namespace BV::Diorel::Components {

class Animation : public Component {
public:
    static constexpr const char* typeNameString = "Component.Animation";
    static int32_t getVisibility() { return 100; }
    using Layers = std::map<std::string, std::shared_ptr<Primitives::AnimationLayer>>;

    Animation() = default;
    explicit Animation(const BV::uid& id) : Component(id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;

    const Layers& getAnimationLayers() const { return layers_; }
    // A new empty layer asset of `scene`, stored under the name.
    std::shared_ptr<Primitives::AnimationLayer> addAnimationLayer(Scene* scene, const std::string& name);
    void addAnimationLayer(const std::string& name, std::shared_ptr<Primitives::AnimationLayer> layer);
    // Throws "there is no animation layer with this name." for an unknown name.
    std::shared_ptr<Primitives::AnimationLayer> getAnimationLayerByName(const std::string& name) const;
    // A null layer changes nothing.
    void setAnimationLayerByName(const std::string& name, const std::shared_ptr<Primitives::AnimationLayer>& layer);
    // Throws "Animation layer <name> does not exist" for an unknown name.
    void removeAnimationLayerByName(const std::string& name);

    static void bindScript(Scripting::Binder& binder);

private:
    Layers layers_;
};

}  // namespace BV::Diorel::Components
