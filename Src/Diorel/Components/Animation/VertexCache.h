#pragma once
// Where the mesh's recorded vertex animation plays: a time in the recording and a
// blend weight, set by the animation mixer or scripts and read by the renderer.

#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class VertexCache : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.VertexCache";
    static int32_t getVisibility() { return 100; }
    VertexCache() = default;
    explicit VertexCache(const BV::uid& id) : Component(id) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const override;

    float getCurrentTime() const { return currentTime_; }
    void setCurrentTime(float time) { currentTime_ = time; }
    float getWeight() const { return weight_; }
    // Kept within 0..1; NaN becomes 0.
    void setWeight(float weight);

    static void bindScript(Scripting::Binder& binder);

private:
    float currentTime_ = 0.0f;
    float weight_ = 1.0f;
};

}  // namespace BV::Diorel::Components
