// The device-tracking component's device path queries and its debug drawing of
// the tracked world.

#include "Src/Diorel/Components/Tracking/DeviceTracking.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cstring>

#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/DebugRender.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/ScriptObjects/TrackedPlane.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/SLAMTrackingData.h"

namespace BV::Diorel::Components {

namespace {

namespace DebugColors {
constexpr glm::vec4 RED{1, 0, 0, 1};
constexpr glm::vec4 GREEN{0, 1, 0, 1};
constexpr glm::vec4 BLUE{0, 0, 1, 1};
constexpr glm::vec4 YELLOW{1, 1, 0, 1};
// Planes by id modulo 6, half transparent.
constexpr std::array<glm::vec4, 6> PLANES{glm::vec4(0, 1, 0, 0.5f),       glm::vec4(0.5f, 1, 0, 0.5f),
                                          glm::vec4(0.5f, 1, 0.5f, 0.5f), glm::vec4(0.5f, 1, 1, 0.5f),
                                          glm::vec4(0.5f, 0.5f, 1, 0.5f), glm::vec4(1, 1, 0, 0.5f)};
}  // namespace DebugColors

// The recorded ray is drawn at this fixed length from its start, so its stored end point sets only
// the direction.
constexpr float RAY_LENGTH = 100.0f;
constexpr std::uint32_t SPHERE_SEGMENTS = 8;

// The w of 1 makes the matrix's translation count. The result is not divided by w, so m has to be
// an affine transform and not a projection.
glm::vec3 transformPoint(const glm::mat4& m, const glm::vec3& p) { return glm::vec3(m * glm::vec4(p, 1.0f)); }

// The time sits in the entry's extra bytes as a raw double in seconds. Copying it out with memcpy
// avoids reading those bytes through a double pointer, which alignment and aliasing rules might
// not allow.
double timestampOf(const SixDofTransformElement& entry) {
    double seconds = 0.0;
    std::memcpy(&seconds, entry.extra, sizeof seconds);
    return seconds;
}

// A plane whose mesh is absent or too small still gets its origin sphere and yellow outline,
// because those come from the transform, pivot and size alone.
void drawPlane(Primitives::DebugRender& debug, const TrackedPlane& plane) {
    const glm::mat4& t = plane.getTransform();
    const auto mesh = plane.getMesh() ? plane.getMesh()->getOrLoadMesh() : nullptr;
    // The vertex buffer is handled as a byte count of tightly packed positions. With 12-byte
    // vectors, 40 bytes give 3 positions and the last 4 bytes are left out.
    if (mesh && mesh->vertices.size() >= sizeof(glm::vec3)) {
        std::vector<glm::vec3> vertices(mesh->vertices.size() / sizeof(glm::vec3));
        std::memcpy(vertices.data(), mesh->vertices.data(), vertices.size() * sizeof(glm::vec3));
        const std::vector<std::uint16_t> indices = mesh->getIndices();
        // Taking abs before the modulo keeps the index within 0 to 5 for negative ids too: id -7
        // becomes 7, then colour 1.
        const glm::vec4 color = DebugColors::PLANES[static_cast<std::size_t>(std::abs(plane.getId()) % 6)];
        // The bound i + 2 drops an incomplete last triangle: 7 indices give triangles at 0 and 3,
        // and the seventh index is not used.
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3) {
            // A triangle that points past the copied vertices is skipped and the rest are still
            // drawn.
            if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() || indices[i + 2] >= vertices.size())
                continue;
            const glm::vec3 a = transformPoint(t, vertices[indices[i]]);
            const glm::vec3 b = transformPoint(t, vertices[indices[i + 1]]);
            const glm::vec3 c = transformPoint(t, vertices[indices[i + 2]]);
            debug.drawSolidTriangle(a, b, c, color);
            // The first triangle's corners are marked red, green and blue in index order, which
            // makes the winding visible. If that triangle was skipped above, no corner markers
            // appear.
            if (i == 0) {
                debug.drawSolidSphere(a, 1.0f, DebugColors::RED, SPHERE_SEGMENTS, SPHERE_SEGMENTS);
                debug.drawSolidSphere(b, 1.0f, DebugColors::GREEN, SPHERE_SEGMENTS, SPHERE_SEGMENTS);
                debug.drawSolidSphere(c, 1.0f, DebugColors::BLUE, SPHERE_SEGMENTS, SPHERE_SEGMENTS);
            }
        }
    }
    // Column 3 of the matrix is its translation, so this sphere marks the plane's own origin,
    // which can differ from the pivot used for the outline.
    debug.drawSolidSphere(glm::vec3(t[3]), 3.0f, DebugColors::RED, SPHERE_SEGMENTS, SPHERE_SEGMENTS);
    const glm::vec3 centre = plane.getPivot();
    // The outline lies flat in the plane's local XZ, so the size's y is ignored: a size of (4, y,
    // 2) gives half extents (2, 0, 1).
    const glm::vec3 half(plane.getSize().x / 2.0f, 0.0f, plane.getSize().z / 2.0f);
    // The corners run around the rectangle in order. The loop below joins neighbours, so another
    // order would draw the diagonals.
    const std::array<glm::vec3, 4> corners{transformPoint(t, centre + glm::vec3(-half.x, 0, -half.z)),
                                           transformPoint(t, centre + glm::vec3(half.x, 0, -half.z)),
                                           transformPoint(t, centre + glm::vec3(half.x, 0, half.z)),
                                           transformPoint(t, centre + glm::vec3(-half.x, 0, half.z))};
    // The modulo closes the outline: at i = 3 the line goes from corner 3 back to corner 0.
    for (std::size_t i = 0; i < corners.size(); ++i)
        debug.drawLine(corners[i], corners[(i + 1) % corners.size()], DebugColors::YELLOW);
}

}  // namespace

// Gives one Transform for each path entry, in path order, so an index from getDevicePathIndex fits
// this list while the path is unchanged. Without a path the list is empty.
std::vector<std::shared_ptr<Transform>> DeviceTracking::getTransformSequence() const {
    std::vector<std::shared_ptr<Transform>> sequence;
    if (!devicePath_)
        return sequence;
    for (const SixDofTransformElement& entry : *devicePath_) {
        // Every entry is converted with the mode in force at the time of this call, not with a
        // mode stored in the entry.
        const auto [position, rotation] = getAdjustedRigidTransformFromModelViewMat(entry.transform, actualMode_);
        auto transform = std::make_shared<Transform>(nullptr);
        transform->setLocalPosition(position);
        transform->setLocalRotation(rotation);
        sequence.push_back(std::move(transform));
    }
    return sequence;
}

// Holds the same positions and rotations as getTransformSequence, but as BasicTransform values
// with unit scale.
std::vector<std::shared_ptr<BasicTransform>> DeviceTracking::getDevicePath() const {
    std::vector<std::shared_ptr<BasicTransform>> path;
    if (!devicePath_)
        return path;
    for (const SixDofTransformElement& entry : *devicePath_) {
        const auto [position, rotation] = getAdjustedRigidTransformFromModelViewMat(entry.transform, actualMode_);
        path.push_back(std::make_shared<BasicTransform>(position, rotation, glm::vec3(1.0f)));
    }
    return path;
}

// Finds the last entry whose time is not after the current frame. With times 1.0, 1.1 and 1.2 and
// a frame at 1.15, the search stops at entry 2 and the answer is 1. A frame before the first entry
// gives 0, and -1 is kept for a null or empty path.
std::int32_t DeviceTracking::getDevicePathIndex() const {
    if (!devicePath_ || devicePath_->empty())
        return -1;
    const double now = TimeMachine::Instance()->lastFrameTime;
    // The binary search needs the path in ascending time order. An entry stamped exactly with the
    // frame time counts as reached, because upper_bound steps past equal values.
    const auto later = std::upper_bound(devicePath_->begin(), devicePath_->end(), now,
                                        [](double t, const SixDofTransformElement& e) { return t < timestampOf(e); });
    return static_cast<std::int32_t>(std::max<std::ptrdiff_t>(0, later - devicePath_->begin() - 1));
}

// Draws through the Camera on the same object. Without an owner, camera or debug renderer nothing
// is drawn and no error is raised.
void DeviceTracking::drawDebugGeometry() {
    SceneObject* owner = getOwner();
    auto camera = owner ? std::dynamic_pointer_cast<Camera>(owner->getComponent(Camera::typeNameString)) : nullptr;
    const auto& debug = camera ? camera->getDebugRender() : nullptr;
    if (!debug)
        return;
    // Blending is turned on before the planes are drawn because their fill colours have an alpha
    // of 0.5.
    debug->setBlendAvailable(true);
    if (auto* tracking = getScene() ? servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>() : nullptr)
        for (const auto& plane : tracking->getTrackedPlanes())
            if (plane)
                drawPlane(*debug, *plane);
    // This is the ray last recorded by hitTest or raycastWorldMesh. The length check keeps a ray
    // of equal ends away from normalize, which would divide by zero.
    const glm::vec3 direction = lastRayEnd_ - lastRayStart_;
    if (glm::length(direction) > 0.0f)
        debug->drawLine(lastRayStart_, lastRayStart_ + RAY_LENGTH * glm::normalize(direction), DebugColors::RED);
    // Each cloud point becomes a cross of three axis-aligned lines, each reaching one unit to both
    // sides of the point.
    for (const glm::vec3& p : pointCloud_->positions)
        for (const glm::vec3& e : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)})
            debug->drawLine(p + e, p - e, DebugColors::RED);
}

}  // namespace BV::Diorel::Components
