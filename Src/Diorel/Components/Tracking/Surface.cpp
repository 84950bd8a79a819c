/*
 * Tracking data reaches the component along two paths: onTrackingDataUpdated uses the frame it is
 * handed to switch the owner on or off, while onUpdate fetches the current frame from the tracking
 * system and writes the pose. The control methods go the other way and leave their values in the
 * scene's tracking system, doing nothing when there is no scene or no such system. The tracker
 * type read from the scene file is kept apart from the one setSLAMTrackerMode requests, and
 * neither changes the other.
 */
#include "Src/Diorel/Components/Tracking/Surface.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

namespace {
constexpr const char* TRACKER_TYPE_KEY = "trackertype";
constexpr float METRES_TO_SCENE_UNITS = 100.0f;

// Used for reading; trackerTypeValueNames is its mirror for writing, so a new tracker type has to
// be added to both tables.
const Serialization::EnumNames& trackerTypeNames() {
    static const Serialization::EnumNames NAMES{{"slam_surface", 0}};
    return NAMES;
}
const Serialization::EnumValueNames& trackerTypeValueNames() {
    static const Serialization::EnumValueNames NAMES{{0, "slam_surface"}};
    return NAMES;
}

// A missing scene gives null, just like a missing system, so callers need a single test.
Infrastructure::TrackingSystem* trackingOf(const Scene* scene) {
    return scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
}

const SLAMTrackingData* slamOf(const Infrastructure::ITrackingFrame* frame) {
    return frame ? frame->getSlamData() : nullptr;
}
}  // namespace

void Surface::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    trackerType_ = context->readEnum(TRACKER_TYPE_KEY, 0, trackerTypeNames());
}

void Surface::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeEnum(TRACKER_TYPE_KEY, trackerType_, trackerTypeValueNames());
}

Component* Surface::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new Surface(copyUid(context));
    registerCopy(target, clone);
    clone->trackerType_ = trackerType_;
    return clone;
}

void Surface::onAwake() {
    if (Scene* scene = getScene())
        init(scene);
}

uint32_t Surface::getTrackingRequirement() const {
    return TrackingRequirement::DEVICE_MOTION | TrackingRequirement::SLAM;
}

// A frame without SLAM data leaves the owner's enabled state as it was; only a frame that carries
// the data can switch it, in either direction.
void Surface::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const SLAMTrackingData* slam = slamOf(frame);
    if (!slam)
        return;
    if (SceneObject* owner = getOwner())
        owner->setSystemEnabled(slam->isDataAvailable);
}

void Surface::onUpdate() {
    auto* tracking = trackingOf(getScene());
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    const SLAMTrackingData* slam = slamOf(frame);
    Transform* transform = getTransform();
    // While data is unavailable the transform is not touched, so the object keeps the last pose
    // written.
    if (!slam || !slam->isDataAvailable || !transform)
        return;
    glm::mat4 m = slam->modelViewMatrix;
    if (frame->getCameraType() == 0) {  // front camera: flip the Y axis on both sides
        const glm::mat4 flip =
            glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, -1, 0, 0), glm::vec4(0, 0, 1, 0), glm::vec4(0, 0, 0, 1));
        // Flipping on both sides negates the Y row and the Y column, so the two mirrorings cancel
        // and the 3x3 part remains a rotation that quat_cast can convert. A translation of (1, 2,
        // 3) becomes (1, -2, 3), which the scaling below turns into (100, -200, 300).
        m = flip * m * flip;
    }
    // The fourth column of the matrix holds the translation; only it is scaled, never the
    // rotation.
    transform->setLocalPosition(METRES_TO_SCENE_UNITS * glm::vec3(m[3]));
    transform->setLocalRotation(glm::quat_cast(glm::mat3(m)));
    transform->setLocalScale(glm::vec3(1.0f));
}

void Surface::setWorldOriginOffset(const glm::vec3& offset) {
    if (auto* tracking = trackingOf(getScene()))
        tracking->worldOriginOffset = offset;
}

void Surface::resetTracking(const glm::vec2& point) {
    if (auto* tracking = trackingOf(getScene())) {
        // The request is left as a point and a flag, so a second call before the flag is consumed
        // replaces the first point.
        tracking->resetTrackingPoint = point;
        tracking->resetTrackingRequested = true;
    }
}

void Surface::setSLAMTrackerMode(SLAMTracker::TrackerType trackerType) {
    if (auto* tracking = trackingOf(getScene()))
        tracking->requestedTrackerType = trackerType;
}

void Surface::registerSceneObjectOfInterest(const std::shared_ptr<SceneObject>& object) {
    if (auto* tracking = trackingOf(getScene()))
        tracking->setSurfaceTrackingTarget(object);
}

void Surface::unregisterSceneObjectOfInterest(const std::shared_ptr<SceneObject>&) {
    if (auto* tracking = trackingOf(getScene()))
        tracking->setSurfaceTrackingTarget(nullptr);
}

void Surface::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<Surface, Component>("Surface", INTERNAL);
    binder.addMethod("setWorldOriginOffset", &Surface::setWorldOriginOffset, INTERNAL);
    binder.addMethod("resetTracking", &Surface::resetTracking, INTERNAL);
    // Scripts see this method under a shorter name than the C++ one, so renaming either side must
    // keep this string.
    binder.addMethod("setTrackerMode", &Surface::setSLAMTrackerMode, INTERNAL);
    binder.addMethod("registerSceneObjectOfInterest", &Surface::registerSceneObjectOfInterest, INTERNAL);
    binder.addMethod("unregisterSceneObjectOfInterest", &Surface::unregisterSceneObjectOfInterest, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
