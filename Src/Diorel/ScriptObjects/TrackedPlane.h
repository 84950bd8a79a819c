#pragma once
// A flat surface that world tracking found, as scripts see it: its anchor pose, pivot,
// size, orientation and a drawable mesh of its polygon that follows every refinement.

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV {
struct WorldTrackingPlane;
}

namespace BV::Diorel {

class Scene;
namespace Primitives {
class RenderMesh;
}

enum class TrackedPlaneOrientation : uint8_t { Horizontal = 0, Vertical = 1 };

class TrackedPlane final : public ScriptObject {
public:
    TrackedPlane(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane);
    ~TrackedPlane() override;

    // Refreshes id, pose and polygon from a newer report of the same plane.
    void update(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane);
    void updateTM(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane);
    // Rewrites the CPU mesh and, when it is loaded, the GPU buffers in place. A polygon
    // whose indices are missing or name vertices it does not have becomes the rectangle
    // of the plane's pivot and size.
    void updateMesh(const Scene* scene, const std::shared_ptr<WorldTrackingPlane>& plane);

    const std::shared_ptr<Primitives::RenderMesh>& getMesh() const { return mesh_; }
    const glm::mat4& getTransform() const { return transform_; }
    const glm::vec3& getPivot() const { return pivot_; }
    const glm::vec3& getSize() const { return size_; }
    bool getIsValid() const { return isValid_; }
    TrackedPlaneOrientation getOrientation() const { return orientation_; }
    int32_t getId() const { return id_; }
    // World tracking reported the plane deleted; nothing makes it valid again.
    void invalidate() { isValid_ = false; }

    bool isOfType(std::string_view name) const override { return name == "TrackedPlane" || name == "ScriptObject"; }
    std::string toString() const override { return "TrackedPlane"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.TrackedPlane";
    std::string_view getTypeName() const override { return typeNameString; }
    // Also binds the hit result and the orientation enumeration.
    static void bindScript(Scripting::Binder& binder);

private:
    bool isValid_ = true;
    TrackedPlaneOrientation orientation_ = TrackedPlaneOrientation::Horizontal;
    glm::mat4 transform_{1.0f};
    glm::vec3 pivot_{0.0f};
    glm::vec3 size_{0.0f};
    std::shared_ptr<Primitives::RenderMesh> mesh_;
    int32_t id_ = 0;
};

// A ray's hit on a tracked plane, in world space; keeps the plane alive.
class TrackedPlaneHitTestResult final : public ScriptObject {
public:
    TrackedPlaneHitTestResult(const glm::vec3& position, const std::shared_ptr<TrackedPlane>& plane)
        : position_(position), plane_(plane) {}
    const glm::vec3& getPosition() const { return position_; }
    const std::shared_ptr<TrackedPlane>& getPlane() const { return plane_; }

    bool isOfType(std::string_view name) const override {
        return name == "TrackedPlaneHitTestResult" || name == "ScriptObject";
    }
    std::string toString() const override { return "TrackedPlaneHitTestResult"; }
    // The type name "ScriptObject." and the class name, one constant per class.
    static constexpr std::string_view typeNameString = "ScriptObject.TrackedPlaneHitTestResult";
    std::string_view getTypeName() const override { return typeNameString; }
    static void bindScript(Scripting::Binder& binder);

private:
    glm::vec3 position_;
    std::shared_ptr<TrackedPlane> plane_;
};

}  // namespace BV::Diorel
