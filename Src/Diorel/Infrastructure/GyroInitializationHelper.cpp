/*
 * Turns each device rotation into the object's local rotation according to the chosen mode.
 * onStart must come first, since it stores the object and its authored rotation; onUpdate then
 * captures the first device rotation, advances the blend clock and applies what getRotation
 * computes.
 */
#include "Src/Diorel/Infrastructure/GyroInitializationHelper.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Time.h"
#include "Src/Diorel/Core/Transform.h"

namespace BV::Diorel::Infrastructure::GyroscopeInitialization {

namespace {
// This table and modeTexts mirror each other: a new mode needs an entry in both and a case in
// getRotation.
const Serialization::EnumNames& modeNames() {
    static const Serialization::EnumNames NAMES{{"None", 0}, {"InterpolateRotation", 1}, {"RelativeRotation", 2}};
    return NAMES;
}
const Serialization::EnumValueNames& modeTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "None"}, {1, "InterpolateRotation"}, {2, "RelativeRotation"}};
    return TEXTS;
}
}  // namespace

GyroInitializationHelper::~GyroInitializationHelper() = default;

// Stored as given: a mode outside the three fails at the next update.
void GyroInitializationHelper::setGyroInitializeMode(GyroscopeInitializationMode mode) { mode_ = mode; }

void GyroInitializationHelper::onStart(SceneObject* object) {
    if (!object)
        throw Exception("GyroInitializationHelper.onStart: SceneObject is nullptr");
    object_ = object;
    initialRotation_ = object->getTransform()->getLocalRotation();
}

void GyroInitializationHelper::setOnGyroscopeInitialized(InitializedCallback callback) {
    if (!object_)
        throw Exception("GyroInitializationHelper.setOnGyroscopeInitialized: SceneObject is nullptr");
    onInitialized_ = std::move(callback);
}

void GyroInitializationHelper::onUpdate(const glm::quat& device) {
    if (!object_)
        throw Exception("GyroInitializationHelper.onUpdate: SceneObject is nullptr");
    if (!initialized_) {
        // This block runs once, so a callback set after the first update is never called.
        initialized_ = true;
        firstInverse_ = glm::inverse(device);
        if (onInitialized_)
            (*onInitialized_)();
    }
    const Scene* scene = object_->getScene();
    const float delta = scene && servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->delta() : 0.0f;
    // The clock runs in every mode, so a switch to InterpolateRotation after half a second shows
    // no blend. Without a scene or its time, delta is 0 and the clock stands still.
    blendTime_ = std::min(blendTime_ + delta, GyroConstants::BLEND_SECONDS);
    object_->getTransform()->setLocalRotation(getRotation(device));
}

glm::quat GyroInitializationHelper::getRotation(const glm::quat& device) const {
    switch (mode_) {
        case GyroscopeInitializationMode::None: return device;
        case GyroscopeInitializationMode::InterpolateRotation:
            // Doubling maps half a second to a factor of 1: at 0.125 s the factor is 0.25, a
            // quarter of the way from the authored rotation to the device's.
            return glm::slerp(initialRotation_, device, std::min(2.0f * blendTime_, 1.0f));
        // In the first frame firstInverse_ * device is the identity, so the object starts at its
        // authored rotation and then follows only the change since.
        case GyroscopeInitializationMode::RelativeRotation: return initialRotation_ * firstInverse_ * device;
    }
    throw Exception("Unexpected gyroscope initalization mode");
}

void GyroInitializationHelper::read(Serialization::IDeserializationContext* context) {
    setGyroInitializeMode(static_cast<GyroscopeInitializationMode>(
        context->readEnum(GyroConstants::MODE_KEY, static_cast<int32_t>(mode_), modeNames())));
}

void GyroInitializationHelper::write(Serialization::ISerializationContext* context) {
    context->writeEnum(GyroConstants::MODE_KEY, static_cast<int32_t>(mode_), modeTexts());
}

}  // namespace BV::Diorel::Infrastructure::GyroscopeInitialization
