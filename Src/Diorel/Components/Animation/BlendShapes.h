#pragma once
// Blend-shape weights of the mesh visual on the same scene object: when present, the
// visual uses this state instead of its own. The animation mixer and scripts set the
// weights, timed by the scene clock.

#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Animation/BlendShapesState.h"

namespace BV::Diorel::Components {

class BlendShapes : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.BlendShapes";
    static int32_t getVisibility() { return 100; }
    BlendShapes() = default;
    explicit BlendShapes(const BV::uid& id) : Component(id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;

    // At the scene clock's current time.
    void setBlendShape(const std::string& name, float weight);
    float getBlendShape(const std::string& name) const { return state_.getBlendShape(name); }
    void unsetBlendShape(const std::string& name) { state_.unsetBlendShape(name); }
    bool hasBlendShape(const std::string& name) const { return state_.hasBlendShape(name); }
    void clearBlendShapes() { state_.clearBlendShapes(); }
    bool isNormalBlended() const { return state_.isNormalBlended(); }
    void setNormalBlended(bool value) { state_.setNormalBlended(value); }

    BlendShapesState& getState() { return state_; }
    const BlendShapesState& getState() const { return state_; }

    static void bindScript(Scripting::Binder& binder);

private:
    float sceneTime() const;

    BlendShapesState state_;
};

}  // namespace BV::Diorel::Components
