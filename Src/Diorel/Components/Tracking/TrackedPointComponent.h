#pragma once
// Keeps its scene object on one point of the world that the platform's world tracking
// follows natively. The point comes only from the device-tracking component's
// createTrackedPoint; a component read from a scene file has none and asks for nothing.
// Whenever the point is missing from a frame the object goes back to the pose the point
// was created at.

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Components {

class TrackedPointComponent final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.TrackedPointComponent";
    static int32_t getVisibility() { return 25; }

    TrackedPointComponent() = default;
    explicit TrackedPointComponent(const BV::uid& id) : Component(id) {}

    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    void onAwake() override;

    // 0x220 with a native point; without one it asks for nothing and is not valid.
    uint32_t getTrackingRequirement() const override;
    // Fails with "An instance of DeviceTracking is required to use TrackedPointComponent."
    // on every update unless the scene has exactly one device-tracking component.
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // The creation pose and the shared native point id (released with its last holder).
    void setTrackingInfo(const glm::mat4& matrix, std::shared_ptr<std::uint32_t> pointId);
    bool getIsValid() const { return isValid_; }

    static void bindScript(Scripting::Binder& binder);

private:
    mutable bool isValid_ = true;
    glm::mat4 trackingMatrix_{1.0f};
    std::shared_ptr<std::uint32_t> pointId_;
};

}  // namespace BV::Diorel::Components
