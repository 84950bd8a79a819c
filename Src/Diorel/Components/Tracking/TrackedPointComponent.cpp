/*
 * Follows one native tracking point, identified by a shared id, and reports through isValid
 * whether the last update found it. setTrackingInfo supplies the id and the fallback pose,
 * getTrackingRequirement asks for tracking only while the id is non-zero, and
 * onTrackingDataUpdated looks the id up in each frame and moves the transform.
 */
#include "Src/Diorel/Components/Tracking/TrackedPointComponent.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Core/TypedEntityList.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

Component* TrackedPointComponent::copy(SceneObject* target,
                                       Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new TrackedPointComponent(copyUid(context));
    registerCopy(target, clone);
    clone->trackingMatrix_ = trackingMatrix_;
    clone->pointId_ = pointId_;  // both follow the same native point
    clone->isValid_ = isValid_;
    return clone;
}

void TrackedPointComponent::onAwake() {
    if (Scene* scene = getScene())
        init(scene);
}

void TrackedPointComponent::setTrackingInfo(const glm::mat4& matrix, std::shared_ptr<std::uint32_t> pointId) {
    trackingMatrix_ = matrix;
    pointId_ = std::move(pointId);
    isValid_ = true;
}

uint32_t TrackedPointComponent::getTrackingRequirement() const {
    // An id of 0 counts as no point, the same as a null pointer. isValid_ is mutable because this
    // const query also clears it.
    if (pointId_ && *pointId_ != 0)
        return TrackingRequirement::SLAM | TrackingRequirement::DEVICE_MOTION;
    isValid_ = false;
    return 0;
}

void TrackedPointComponent::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    // Cleared before anything can throw or return, so validity never survives from an earlier
    // frame.
    isValid_ = false;
    Scene* scene = getScene();
    const auto* devices = scene && servicesOf(scene)->getEntityRegistry()
                              ? &servicesOf(scene)->getEntityRegistry()->list<DeviceTracking>()
                              : nullptr;
    // Checked before the frame itself, so the exception comes even when the frame carries no SLAM
    // data.
    if (!devices || devices->size() != 1)
        throw Exception("An instance of DeviceTracking is required to use TrackedPointComponent.");
    const SLAMTrackingData* slam = frame ? frame->getSlamData() : nullptr;
    // Without data the transform stays where it is; the fallback to trackingMatrix_ applies only
    // when data is available but the point is not among it.
    if (!slam || !slam->isDataAvailable)
        return;
    glm::mat4 matrix = trackingMatrix_;
    if (pointId_)
        for (const auto& point : slam->nativeWorldTrackingData.points) {
            if (point && static_cast<std::uint32_t>(point->nativeId) == *pointId_) {
                isValid_ = true;
                // The single DeviceTracking component demanded above does the conversion from the
                // point's native pose.
                matrix = devices->front()->convertToComponentSpace(point->position, point->rotation, true);
                break;
            }
        }
    if (Transform* transform = getTransform())
        transform->setWorldTransform(matrix);
}

void TrackedPointComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    binder.beginClass<TrackedPointComponent, Component>("TrackedPointComponent", INTERNAL);
    binder.addReadOnlyProperty(&TrackedPointComponent::getIsValid, "isValid", INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
