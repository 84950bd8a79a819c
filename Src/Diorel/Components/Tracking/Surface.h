#pragma once
// Places its scene object on the camera pose the SLAM surface tracker reports each
// frame, and shows the object only while SLAM data is available. Its controls (world
// origin offset, reset point, tracker type, object of interest) live in the scene's
// tracking system, so every Surface of a scene shares them.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"

namespace BV::Diorel::Components {

class Surface final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.Surface";
    static int32_t getVisibility() { return 25; }

    Surface() = default;
    explicit Surface(const BV::uid& id) : Component(id) {}

    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    std::string_view getTypeName() const override { return typeNameString; }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    void onAwake() override;
    void onUpdate() override;

    // Always 0x220: the surface tracker and device motion.
    uint32_t getTrackingRequirement() const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    void setWorldOriginOffset(const glm::vec3& offset);
    void resetTracking(const glm::vec2& point);
    void setSLAMTrackerMode(SLAMTracker::TrackerType trackerType);
    void registerSceneObjectOfInterest(const std::shared_ptr<SceneObject>& object);
    // Clears the target whatever object is passed.
    void unregisterSceneObjectOfInterest(const std::shared_ptr<SceneObject>& object);

    std::int32_t getTrackerType() const { return trackerType_; }

    static void bindScript(Scripting::Binder& binder);

private:
    std::int32_t trackerType_ = 0;  // "slam_surface", kept for the scene file only
};

}  // namespace BV::Diorel::Components
