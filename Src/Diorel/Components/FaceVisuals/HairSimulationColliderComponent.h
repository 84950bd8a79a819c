#pragma once
// Places a level-set collider of the hair simulation on its object: loads the
// grid from its asset, keeps offset and scale, and writes the object's world
// pose into the collider when the hair visual asks.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "Src/Diorel/Core/Component.h"

namespace BV::CoreSimulation {
class LevelsetCollider;
}

namespace BV::Diorel::Primitives {
class HairSimulationColliderAsset;
}

namespace BV::Diorel::Components {

class HairSimulationColliderComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.HairSimulationColliderComponent";
    static int32_t getVisibility() { return 25; }
    explicit HairSimulationColliderComponent(const BV::uid& id);
    ~HairSimulationColliderComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    const CoreSimulation::LevelsetCollider& get() const { return *collider_; }
    // Vertices of the debug drawing: 24 per inside cell.
    std::int64_t getGridVertexCount() const { return gridVertexCount_; }

    const std::shared_ptr<Primitives::HairSimulationColliderAsset>& getAsset() const { return asset_; }
    // Throws the collider's error for a malformed file and then keeps the previous grid.
    void setAsset(const std::shared_ptr<Primitives::HairSimulationColliderAsset>& asset);
    glm::vec3 getOffset() const;
    void setOffset(const glm::vec3& offset);
    glm::vec3 getScale() const;
    // Components below the float epsilon are raised to it.
    void setScale(const glm::vec3& scale);

    void resetTransform();
    void updateTransform();

    static void bindScript(Scripting::Binder& binder);

private:
    bool boundsSet() const;

    std::int64_t gridVertexCount_ = 0;
    std::unique_ptr<CoreSimulation::LevelsetCollider> collider_;
    std::shared_ptr<Primitives::HairSimulationColliderAsset> asset_;
};

}  // namespace BV::Diorel::Components
