/*
 * Brings world-tracking poses into the scene and answers ray casts and histogram queries against
 * the tracked planes and meshes. onAwake registers the component and fixes its origin matrix;
 * worldTrackingPose later finds the component through that registration and applies the origin.
 * The queries don't use the origin: they fetch the current planes or meshes from the scene's
 * tracking system, move the input into each one's local space and bring hits back to world space.
 * Without a tracking system the plane queries give an empty list, the mesh hit test gives null,
 * and the histogram still returns a result with zero bins.
 */
#include "Src/Diorel/Components/DeviceTracking.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Src/Diorel/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Infrastructure/TypedEntityList.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Transform.h"

namespace BV::Diorel::Components {

namespace {
Infrastructure::TrackingSystem* trackingOf(const Scene* scene) { return scene ? scene->getTrackingSystem() : nullptr; }

// The w of 1 makes the translation count, and the result's w is dropped without a divide, so the
// matrix must be affine. Callers get a direction by subtracting two transformed points, which
// cancels the translation.
glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }
}  // namespace

// The origin is not carried over: the clone starts with the identity and takes its own in onAwake.
Component* DeviceTracking::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new DeviceTracking(copyUid(context));
    registerCopy(target, clone);
    return clone;
}

// The origin is read from the transform here only, so moving the object later does not change it.
// Without a scene the component stays unregistered and the origin is left as it was.
void DeviceTracking::onAwake() {
    Scene* scene = getScene();
    if (!scene)
        return;
    if (auto* entity = getSceneEntity())
        entity->registerInScene<DeviceTracking>(scene, this);
    origin_ = glm::mat4(1.0f);
    if (Transform* transform = getTransform()) {
        const glm::quat& rotation = transform->getLocalRotation();
        // The turn about the vertical axis: where the rotation takes the forward axis,
        // flattened onto the ground plane.
        const glm::vec3 forward = rotation * glm::vec3(0.0f, 0.0f, 1.0f);
        // A quarter turn about y takes forward to (1, 0, 0), and atan2(1, 0) gives 90 degrees
        // back. When forward points straight up or down, x and z vanish and there is no heading to
        // read, so the yaw is 0.
        const float yaw =
            (std::abs(forward.x) + std::abs(forward.z) > FLT_EPSILON) ? std::atan2(forward.x, forward.z) : 0.0f;
        // The product is translation times rotation: a pose is turned about the origin first and
        // then moved. Pitch, roll and scale are left out, which keeps the tracked ground level.
        origin_ = glm::rotate(glm::translate(glm::mat4(1.0f), transform->getLocalPosition()), yaw,
                              glm::vec3(0.0f, 1.0f, 0.0f));
    }
}

glm::mat4 DeviceTracking::convertToComponentSpace(const glm::vec3& position, const glm::quat& rotation,
                                                  bool applyOrigin) const {
    // The pose is built in tracking space and the origin goes on its left. With an origin at (0,
    // 0, 5) and no yaw, a pose at (1, 0, 0) lands at (1, 0, 5).
    const glm::mat4 pose = glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
    return applyOrigin ? origin_ * pose : pose;
}

std::vector<std::shared_ptr<TrackedPlane>> DeviceTracking::getTrackedPlanes() const {
    auto* tracking = trackingOf(getScene());
    return tracking ? tracking->getTrackedPlanes() : std::vector<std::shared_ptr<TrackedPlane>>{};
}

std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> DeviceTracking::rayCastPlanes(const glm::vec3& origin,
                                                                                      const glm::vec3& end) const {
    std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> hits;
    for (const auto& plane : getTrackedPlanes()) {
        // A plane may have no mesh, or one that yields nothing on loading; such planes are
        // skipped.
        auto mesh = plane && plane->getMesh() ? plane->getMesh()->getOrLoadMesh() : nullptr;
        if (!mesh)
            continue;
        const glm::mat4 toAnchor = glm::inverse(plane->getTransform());
        const glm::vec3 from = transformPoint(toAnchor, origin);
        // The direction is the whole segment, not normalised, in the plane's own space. The hit
        // point comes back in that space too and is moved to world space before it is stored.
        const auto hit = mesh->rayCast(from, transformPoint(toAnchor, end) - from, true);
        if (hit.hit)
            hits.push_back(
                std::make_shared<TrackedPlaneHitTestResult>(transformPoint(plane->getTransform(), hit.point), plane));
    }
    // Distances are compared in world space, and planes at equal distance keep the tracking
    // system's order.
    std::stable_sort(hits.begin(), hits.end(), [&origin](const auto& a, const auto& b) {
        return glm::length(a->getPosition() - origin) < glm::length(b->getPosition() - origin);
    });
    return hits;
}

std::shared_ptr<TrackedMeshHitTestResult> DeviceTracking::hitTestWorldMesh(const glm::vec3& origin,
                                                                           const glm::vec3& end) const {
    auto* tracking = trackingOf(getScene());
    if (!tracking)
        return nullptr;
    std::shared_ptr<TrackedMeshHitTestResult> best;
    float bestDistance = FLT_MAX;
    for (const auto& mesh : tracking->getTrackedMeshes()) {
        const glm::mat4 toObject = glm::inverse(mesh->getTransform());
        const glm::vec3 from = transformPoint(toObject, origin);
        const auto hit = mesh->rayCast(from, transformPoint(toObject, end) - from, true);
        if (!hit.hit)
            continue;
        // Measured in world space, since lengths in the local spaces of differently scaled meshes
        // can't be compared. On a tie the earlier mesh wins.
        const glm::vec3 position = transformPoint(mesh->getTransform(), hit.position);
        const float distance = glm::length(position - origin);
        if (distance >= bestDistance)
            continue;
        bestDistance = distance;
        // toObject is already the inverse, so only the transpose remains; mat3 drops the
        // translation. With a scale of 2 along x, a normal along (1, 1, 0) becomes (0.5, 1, 0)
        // before normalising and stays perpendicular to the stretched face.
        const glm::vec3 normal =
            glm::normalize(glm::mat3(glm::transpose(toObject)) * hit.normal);  // normals go by the inverse transpose
        best = std::make_shared<TrackedMeshHitTestResult>(position, normal, hit.classification, mesh);
    }
    return best;
}

std::shared_ptr<TrackedMeshHistogramResult> DeviceTracking::calculateWorldMeshHistogram(const glm::vec3& point,
                                                                                        float halfExtent) const {
    std::vector<float> histogram(HISTOGRAM_BINS, 0.0f);
    glm::vec3 normalSum(0.0f);
    int normalCount = 0;
    // The meshes add to the same bins and normal sum. The point is moved into each mesh's space
    // but halfExtent is passed unchanged.
    if (auto* tracking = trackingOf(getScene()))
        for (const auto& mesh : tracking->getTrackedMeshes())
            mesh->calculateHistogram(transformPoint(glm::inverse(mesh->getTransform()), point), halfExtent, histogram,
                                     normalSum, normalCount);
    float sum = 0.0f;
    for (float bin : histogram)
        sum += bin;
    // Turns totals into shares: bins of 3 and 1 become 0.75 and 0.25. When nothing was gathered
    // the bins stay zero instead of being divided by zero.
    if (sum > FLT_EPSILON)
        for (float& bin : histogram)
            bin /= sum;
    // Up is the answer when no normals were found or when they cancel, as (0, 1, 0) and (0, -1, 0)
    // do; normalising a zero vector would give NaN.
    glm::vec3 average(0.0f, 1.0f, 0.0f);
    if (normalCount > 0 && glm::length(normalSum) >= FLT_EPSILON)
        average = glm::normalize(normalSum / static_cast<float>(normalCount));
    return std::make_shared<TrackedMeshHistogramResult>(histogram, average);
}

// Only the four queries are exposed; the origin and the pose conversion stay native.
void DeviceTracking::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<DeviceTracking, Component>("DeviceTracking", PUBLIC);
    binder.addMethod("getTrackedPlanes", &DeviceTracking::getTrackedPlanes, PUBLIC);
    binder.addMethod("rayCastPlanes", &DeviceTracking::rayCastPlanes, PUBLIC);
    binder.addMethod("hitTestWorldMesh", &DeviceTracking::hitTestWorldMesh, PUBLIC);
    binder.addMethod("calculateWorldMeshHistogram", &DeviceTracking::calculateWorldMeshHistogram, PUBLIC);
    binder.endClass();
}

glm::mat4 worldTrackingPose(const Scene* scene, const glm::vec3& position, const glm::quat& rotation) {
    if (scene && scene->getEntityRegistry()) {
        // With two or more components there is no single origin to choose, so the pose is returned
        // as tracked, just as with none.
        const auto& devices = scene->getEntityRegistry()->list<DeviceTracking>();
        if (devices.size() == 1)
            return devices.front()->convertToComponentSpace(position, rotation, true);
    }
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation);
}

}  // namespace BV::Diorel::Components
