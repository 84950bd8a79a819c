#pragma once
// The device-tracking component in its least form: it enters the scene's device-tracking
// list on awake, holds the origin that world-tracking poses are brought into the scene
// with, and answers ray casts against the tracked planes and meshes in world space.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Component.h"

namespace BV::Diorel {
class TrackedPlane;
class TrackedPlaneHitTestResult;
class TrackedMeshHitTestResult;
class TrackedMeshHistogramResult;
}  // namespace BV::Diorel

namespace BV::Diorel::Components {

class DeviceTracking final : public Component {
public:
    static constexpr std::string_view TYPE_NAME = "Component.DeviceTracking";
    static constexpr std::size_t HISTOGRAM_BINS = 8;
    using Component::Component;

    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || Component::isOfType(name); }
    std::string getTypeName() const override { return std::string(TYPE_NAME); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    // Joins the scene's device-tracking list and takes its origin from its object's local
    // position and the turn of its local rotation about the vertical axis.
    void onAwake() override;

    // translation(position) × rotation, after the origin when `applyOrigin`.
    glm::mat4 convertToComponentSpace(const glm::vec3& position, const glm::quat& rotation, bool applyOrigin) const;
    const glm::mat4& getOriginMatrix() const { return origin_; }

    std::vector<std::shared_ptr<TrackedPlane>> getTrackedPlanes() const;
    // Hits of the segment's line on every tracked plane's polygon, nearest the origin first.
    std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> rayCastPlanes(const glm::vec3& origin,
                                                                          const glm::vec3& end) const;
    // The nearest hit on the world meshes, world space; null when none.
    std::shared_ptr<TrackedMeshHitTestResult> hitTestWorldMesh(const glm::vec3& origin, const glm::vec3& end) const;
    // The face classes (8 bins, summing to 1 when any) and mean normal round a world point.
    std::shared_ptr<TrackedMeshHistogramResult> calculateWorldMeshHistogram(const glm::vec3& point,
                                                                            float halfExtent) const;

    static void bindScript(Scripting::Binder& binder);

private:
    glm::mat4 origin_{1.0f};
};

// A world-tracking pose in the scene: through the device-tracking component's origin when
// the scene has exactly one, as it is otherwise.
glm::mat4 worldTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation);

}  // namespace BV::Diorel::Components
