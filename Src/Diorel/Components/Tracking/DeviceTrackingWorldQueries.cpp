// The device-tracking component's queries of the tracked world: plane hit tests,
// world-mesh ray casts and their rough forms, face histograms and tracked points.

#include "Src/Diorel/Components/Tracking/DeviceTracking.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cfloat>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Profiling/ProfilingMarkerScope.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/ScriptObjects/TrackedMesh.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"

namespace BV::Diorel::Components {

namespace {

namespace Limits {
// The rough mesh queries search meshes placed within this many units of a point for a
// face whose centroid lies within FACE_SEARCH_RADIUS of it.
constexpr float MESH_SEARCH_DISTANCE = 400.0f;
constexpr float FACE_SEARCH_RADIUS = 10.0f;
// Turns scene units into metres for the platform: 250 units become 2.5 m. It is the opposite
// direction to METRES_TO_SCENE_UNITS, which hitTestWorldMeshRough applies to the platform's
// answers.
constexpr float METRES_PER_SCENE_UNIT = 0.01f;
}  // namespace Limits

constexpr const char* NO_CAMERA_ERROR =
    "DeviceTracking must be attached to the same object as a Camera to use world tracking.";
// Both rough queries raise this, since the plane setting is checked before either starts its
// search.
constexpr const char* NOT_BOTH_ERROR =
    "Planes detection must be Both, please use "
    "tracker.worldOptions.nativePlaneTrackingType = NativePlaneTrackingType.Both";
constexpr const char* TRACKED_POINT_ERROR = "Native tracking point creation failed";

// The profiling blocks keep the names the traces have always shown.
constexpr char RAYCAST_WORLD_MESH_BLOCK[] =
    "std::vector<std::shared_ptr<BV::Diorel::TrackedMeshHitTestResult> > "
    "BV::Diorel::Components::DeviceTracking::raycastWorldMesh(const glm::vec3 &, const glm::vec3 &)";
constexpr char HIT_TEST_WORLD_MESH_BLOCK[] =
    "std::vector<std::shared_ptr<BV::Diorel::TrackedMeshHitTestResult> > "
    "BV::Diorel::Components::DeviceTracking::hitTestWorldMesh(const glm::vec2 &)";
// This shorter name is used by the rough hit test. When that query falls back to the exact one, a
// trace shows this block with the two longer ones begun inside it.
constexpr char HIT_TEST_WORLD_MESH_ROUGH_BLOCK[] = "hitTestWorldMesh";

bool profiling() { return ProfilingFilter::NativeCPU->isEnabled(); }

glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// Normals go by the inverse transpose of the mesh's transform.
glm::vec3 transformNormal(const glm::mat4& toObject, const glm::vec3& normal) {
    // toObject is already the inverse of the mesh's transform, so only the transpose is left to
    // do. Normalising is needed because scale changes the length: with a scale of 2 along x, (1,
    // 1, 0) becomes (0.5, 1, 0) before it is brought back to unit length.
    return glm::normalize(glm::mat3(glm::transpose(toObject)) * normal);
}

// Works for plane hits and mesh hits alike, as it needs only getPosition. The sort is stable, so
// hits at equal distance keep the order in which they were found.
template <class Hit>
void sortByDistance(std::vector<std::shared_ptr<Hit>>& hits, const glm::vec3& from) {
    std::stable_sort(hits.begin(), hits.end(), [&from](const auto& a, const auto& b) {
        return glm::distance(a->getPosition(), from) < glm::distance(b->getPosition(), from);
    });
}

}  // namespace

// Turns a screen point into a world-space segment through the camera's view. It throws when the
// object has no Camera, so callers need no check of their own.
std::pair<glm::vec3, glm::vec3> DeviceTracking::screenRay(const glm::vec2& screenPoint) const {
    SceneObject* owner = getOwner();
    auto camera = owner ? std::dynamic_pointer_cast<Camera>(owner->getComponent(Camera::typeNameString)) : nullptr;
    if (!camera)
        throw Exception(NO_CAMERA_ERROR);
    // Screen points run from 0 to 1 with y downwards, while device coordinates run from -1 to 1
    // with y upwards. So (0, 0) becomes (-1, 1), the top left corner, and (0.5, 0.5) becomes the
    // centre (0, 0).
    const glm::vec2 ndc(2.0f * screenPoint.x - 1.0f, 1.0f - 2.0f * screenPoint.y);
    // Depths -1 and 1 are the two ends of the camera's depth range, so the segment spans all of
    // it, near end first. Callers sort by distance from that first point.
    return {camera->unproject(glm::vec3(ndc, -1.0f)), camera->unproject(glm::vec3(ndc, 1.0f))};
}

// The ray is recorded for drawDebugGeometry before the cast, so a miss can be seen too. If
// screenRay throws, the earlier ray stays recorded.
std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> DeviceTracking::hitTest(const glm::vec2& screenPoint) {
    const auto [start, end] = screenRay(screenPoint);
    lastRayStart_ = start;
    lastRayEnd_ = end;
    return rayCastPlanes(start, end);
}

// Returns hits in world space, nearest to the start first. It does not record the ray, so
// raycastWorldMeshRough can use it without changing what the debug drawing shows.
std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> DeviceTracking::rayCastPlanes(const glm::vec3& from,
                                                                                      const glm::vec3& to) const {
    std::vector<std::shared_ptr<TrackedPlaneHitTestResult>> hits;
    // The tracking system's current planes, not the copy of the last tracked frame.
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    if (!tracking)
        return hits;
    for (const auto& plane : tracking->getTrackedPlanes()) {
        auto mesh = plane && plane->getMesh() ? plane->getMesh()->getOrLoadMesh() : nullptr;
        if (!mesh)
            continue;
        // The ray is moved into the plane's space once, which spares transforming every vertex of
        // the mesh. The hit point then goes back through the plane's transform.
        const glm::mat4 toAnchor = glm::inverse(plane->getTransform());
        const glm::vec3 o = transformPoint(toAnchor, from);
        // Both ends are transformed as points and then subtracted, so the translation cancels out
        // of the direction. The direction is not normalised and keeps the segment's full length.
        const auto hit = mesh->rayCast(o, transformPoint(toAnchor, to) - o, true);
        if (hit.hit)
            hits.push_back(
                std::make_shared<TrackedPlaneHitTestResult>(transformPoint(plane->getTransform(), hit.point), plane));
    }
    sortByDistance(hits, from);
    return hits;
}

// Tests the ray against the tracked meshes themselves, with at most one hit for each mesh. The ray
// is recorded for the debug drawing even when there is no tracking system and the result is empty.
std::vector<std::shared_ptr<TrackedMeshHitTestResult>> DeviceTracking::raycastWorldMesh(const glm::vec3& from,
                                                                                        const glm::vec3& to) {
    ProfilingMarkerScope block(profiling(), RAYCAST_WORLD_MESH_BLOCK);
    block.begin();
    lastRayStart_ = from;
    lastRayEnd_ = to;
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> hits;
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    if (!tracking)
        return hits;
    for (const auto& mesh : tracking->getTrackedMeshes()) {
        const glm::mat4 toObject = glm::inverse(mesh->getTransform());
        const glm::vec3 o = transformPoint(toObject, from);
        // The cast runs in the mesh's own space, so the hit's position and normal both have to be
        // brought back to world space: the position by the transform, the normal by
        // transformNormal.
        const auto hit = mesh->rayCast(o, transformPoint(toObject, to) - o, true);
        if (hit.hit)
            hits.push_back(std::make_shared<TrackedMeshHitTestResult>(
                transformPoint(mesh->getTransform(), hit.position), transformNormal(toObject, hit.normal),
                hit.classification, mesh));
    }
    sortByDistance(hits, from);
    return hits;
}

// Leaves the cast, the recording of the ray and the sorting to raycastWorldMesh, which also begins
// a profiling block of its own inside this one.
std::vector<std::shared_ptr<TrackedMeshHitTestResult>> DeviceTracking::hitTestWorldMesh(const glm::vec2& screenPoint) {
    ProfilingMarkerScope block(profiling(), HIT_TEST_WORLD_MESH_BLOCK);
    block.begin();
    const auto [start, end] = screenRay(screenPoint);
    return raycastWorldMesh(start, end);
}

// Uses plane hits as candidate points and takes a nearby mesh face for each, instead of casting
// against the meshes. A ray that meets no plane therefore gives no result, even if it crosses a
// mesh.
std::vector<std::shared_ptr<TrackedMeshHitTestResult>> DeviceTracking::raycastWorldMeshRough(
    const glm::vec3& from, const glm::vec3& to) const {
    if (worldOptions_->getWorldPlaneTrackingType() != NativePlaneTrackingType::Both)
        throw Exception(NOT_BOTH_ERROR);
    std::vector<glm::vec3> points;
    for (const auto& hit : rayCastPlanes(from, to))
        points.push_back(hit->getPosition());
    return syncClosestFaces(from, points);
}

std::vector<std::shared_ptr<TrackedMeshHitTestResult>> DeviceTracking::hitTestWorldMeshRough(
    const glm::vec2& screenPoint) {
    ProfilingMarkerScope block(profiling(), HIT_TEST_WORLD_MESH_ROUGH_BLOCK);
    block.begin();
    // The ray is built before the plane setting is checked, so a missing camera is reported ahead
    // of a wrong setting.
    const auto [start, end] = screenRay(screenPoint);
    if (worldOptions_->getWorldPlaneTrackingType() != NativePlaneTrackingType::Both)
        throw Exception(NOT_BOTH_ERROR);
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    // Without platform support for scene ray casts the exact mesh test answers instead. On that
    // path the ray is recorded for debug drawing, and several hits can come back.
    if (!tracking || !tracking->getWorldTrackingCapabilities().arSceneRaycastSupported)
        return hitTestWorldMesh(screenPoint);
    const Infrastructure::ARSceneRaycastResult answer = tracking->raycastARScene({screenPoint});
    // A platform miss is final: the result is empty and the exact test is not tried.
    if (!answer.hit)
        return {};
    // The platform answers in metres, so the position is scaled to scene units first. It is then
    // converted as a pose with the identity rotation, glm::quat taking w first, and column 3 of
    // the result is the converted position.
    const glm::vec3 p = glm::vec3(convertToComponentSpace(
        answer.position * DeviceTrackingConstants::METRES_TO_SCENE_UNITS, glm::quat(1, 0, 0, 0), true)[3]);
    // One point goes in, so at most one hit comes out.
    return syncClosestFaces(start, {p});
}

// Pairs each point with a face from the first mesh, in tracking order, that has one in reach. A
// point with no such mesh is dropped, so there can be fewer hits than points.
std::vector<std::shared_ptr<TrackedMeshHitTestResult>> DeviceTracking::syncClosestFaces(
    const glm::vec3& origin, const std::vector<glm::vec3>& points) const {
    std::vector<std::shared_ptr<TrackedMeshHitTestResult>> hits;
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    if (!tracking)
        return hits;
    const auto& meshes = tracking->getTrackedMeshes();
    for (const glm::vec3& p : points) {
        for (const auto& mesh : meshes) {
            // A cheap test on the distance to the mesh's origin comes first and saves the matrix
            // inverse and face search for far meshes. At 500 units a mesh is skipped; at exactly
            // 400 it is still searched.
            if (glm::distance(glm::vec3(mesh->getTransform()[3]), p) > Limits::MESH_SEARCH_DISTANCE)
                continue;
            const glm::mat4 toObject = glm::inverse(mesh->getTransform());
            // The face search works in the mesh's own space, so the point is transformed first and
            // the radius is applied in that space.
            const auto face = mesh->findClosestFaceObjSpace(transformPoint(toObject, p), Limits::FACE_SEARCH_RADIUS);
            if (!face.found)
                continue;
            // The hit reports the queried point itself as its position; the face supplies only the
            // normal and the classification.
            hits.push_back(std::make_shared<TrackedMeshHitTestResult>(
                p, transformNormal(toObject, face.normal),
                static_cast<WorldTrackingMesh::FaceClassification>(face.classification), mesh));
            // Stops at the first mesh with a face, which keeps it to one hit per point.
            break;
        }
    }
    sortByDistance(hits, origin);
    return hits;
}

// Gathers face classes and normals around a point over all tracked meshes. The bins come back as
// shares that add up to 1, or as all zeros when nothing was found, and the normal falls back to
// straight up.
std::shared_ptr<TrackedMeshHistogramResult> DeviceTracking::calculateHistogram(const glm::vec3& point,
                                                                               float radius) const {
    std::vector<float> histogram(HISTOGRAM_BINS, 0.0f);
    glm::vec3 normalSum(0.0f);
    int normalCount = 0;
    if (auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr) {
        for (const auto& mesh : tracking->getTrackedMeshes()) {
            const glm::mat4 toObject = glm::inverse(mesh->getTransform());
            const glm::vec3 q = transformPoint(toObject, point);
            // The radius measured in the mesh's own space along the world x axis.
            const float localRadius = glm::distance(transformPoint(toObject, point + glm::vec3(radius, 0, 0)), q);
            // Each mesh reports its normals in its own space: turn them into the world's.
            glm::vec3 meshNormals(0.0f);
            // The same histogram and normal count go to every mesh, so they build up across the
            // loop. The normals start from zero for each mesh because they need that mesh's own
            // matrix before they can be added together.
            mesh->calculateHistogram(q, localRadius, histogram, meshNormals, normalCount);
            normalSum += glm::mat3(glm::transpose(toObject)) * meshNormals;
        }
    }
    float sum = 0.0f;
    for (float bin : histogram)
        sum += bin;
    // Dividing by the total turns amounts into shares: bins of 2 and 6 become 0.25 and 0.75. The
    // check avoids dividing by zero when no face was in range.
    if (sum > FLT_EPSILON)
        for (float& bin : histogram)
            bin /= sum;
    glm::vec3 average(0.0f, 1.0f, 0.0f);
    // Normals that point in opposite directions can cancel to almost nothing even when the count
    // is above zero. The length check then keeps the upward default instead of normalising a zero
    // vector.
    if (normalCount > 0 && glm::length(normalSum) >= FLT_EPSILON)
        average = glm::normalize(normalSum / static_cast<float>(normalCount));
    return std::make_shared<TrackedMeshHistogramResult>(histogram, average);
}

// Throws the same error for a missing object, plane or tracking system as for a refusal by the
// platform, so callers cannot tell these apart. On success the component is already attached to
// the object.
std::shared_ptr<TrackedPointComponent> DeviceTracking::createTrackedPoint(const std::shared_ptr<SceneObject>& object,
                                                                          const glm::vec3& position,
                                                                          const std::shared_ptr<TrackedPlane>& plane) {
    auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    if (!object || !plane || !tracking)
        throw Exception(TRACKED_POINT_ERROR);
    const glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    // The scale stands leftmost in the product below, so it acts last and also shrinks the
    // translation. With an identity localOffset_, a position of (250, 0, 0) is sent as (2.5, 0,
    // 0).
    const glm::mat4 toMetres = glm::scale(glm::mat4(1.0f), glm::vec3(Limits::METRES_PER_SCENE_UNIT));
    // The platform is asked first, so that a refusal leaves no component behind.
    std::shared_ptr<std::uint32_t> id = tracking->addTrackedPoint(toMetres * m * glm::inverse(localOffset_), plane);
    // An id of 0 counts as a refusal, just like a null pointer.
    if (!id || *id == 0)
        throw Exception(TRACKED_POINT_ERROR);
    auto component = std::make_shared<TrackedPointComponent>();
    object->addComponent(component);
    // The component keeps the pose in scene units, without the metre scale or offset sent to the
    // platform, and takes over this function's hold on the id.
    component->setTrackingInfo(m, std::move(id));
    return component;
}

}  // namespace BV::Diorel::Components
