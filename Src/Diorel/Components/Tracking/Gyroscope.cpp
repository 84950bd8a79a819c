/*
 * Reads the device attitude from the current tracking frame on each update, turns it into a unit
 * quaternion in scene axes and passes it to the initialisation helper, which gets the owner in
 * onAwake. The helper is created in the constructors, so reading, writing and mode changes can use
 * it before the component wakes. The two inversion flags and the helper's own settings are what is
 * saved, loaded and copied. A missing scene, tracking system, frame or motion reading skips the
 * update.
 */
#include "Src/Diorel/Components/Tracking/Gyroscope.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/TrackingRecords.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key INVERT_ROTATION("invertRotation");
constexpr Serialization::Key INVERT_ON_FRONT_CAMERA("invertOnFrontCamera");
}  // namespace Keys

constexpr int32_t FRONT_CAMERA = 0;
// +90° about X in single precision: cos(π/2) as a float is not 0.
constexpr float QUARTER_TURN_COS = -4.371139e-8f;
// glm takes the values column by column: X stays, Y goes to (0, c, 1) and Z to (0, -1, c), with c
// almost 0. So (0, 1, 0) lands on about (0, 0, 1).
const glm::mat3 QUARTER_TURN_X(1.0f, 0.0f, 0.0f, 0.0f, QUARTER_TURN_COS, 1.0f, 0.0f, -1.0f, QUARTER_TURN_COS);

// The conjugate divided by the squared length, which also holds for quaternions that are not of
// unit length. The glm constructor takes w first. A zero quaternion gives NaN here, which
// deviceRotation turns into the identity.
glm::quat inverse(const glm::quat& q) {
    const float norm = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return glm::quat(q.w / norm, -q.x / norm, -q.y / norm, -q.z / norm);
}
}  // namespace

Gyroscope::Gyroscope() : gyro_(std::make_unique<Infrastructure::GyroscopeInitialization::GyroInitializationHelper>()) {}
Gyroscope::Gyroscope(const BV::uid& id)
    : Component(id), gyro_(std::make_unique<Infrastructure::GyroscopeInitialization::GyroInitializationHelper>()) {}
Gyroscope::~Gyroscope() = default;

bool Gyroscope::isOfType(std::string_view name) const { return name == typeNameString || Component::isOfType(name); }

uint32_t Gyroscope::getTrackingRequirement() const { return TrackingRequirement::DEVICE_MOTION; }

void Gyroscope::onAwake() {
    init(getScene());
    gyro_->onStart(getOwner());
}

void Gyroscope::setOnGyroscopeInitialized(
    Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback callback) {
    gyro_->setOnGyroscopeInitialized(std::move(callback));
}

glm::quat Gyroscope::deviceRotation(const glm::mat3& attitude, int32_t cameraType) const {
    // The quarter turn stands on the right, so it acts on a vector before the attitude does.
    // Swapping the factors would turn about a different frame's X axis.
    glm::quat q = glm::quat_cast(attitude * QUARTER_TURN_X);
    if (invertOnFrontCamera_ && cameraType == FRONT_CAMERA)
        q = inverse(q);
    // The two flags are applied one after the other, so with both set the front camera gets the
    // rotation inverted twice, that is, unchanged, while other cameras get it inverted once.
    if (invertRotation_)
        q = inverse(q);
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // The comparison is false for NaN as well as for zero, so a degenerate attitude gives the
    // identity instead of spreading NaN into the transform.
    return length > 0.0f ? q / length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
}

void Gyroscope::onUpdate() {
    const Scene* scene = getScene();
    const Infrastructure::TrackingSystem* tracking =
        scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    const DeviceMotionTrackingData* motion = frame ? frame->getDeviceMotionData() : nullptr;
    // Without a reading the helper is not called at all, so it cannot mistake a default matrix for
    // a first reading.
    if (!motion || !motion->isDataAvailable)
        return;
    gyro_->onUpdate(deviceRotation(motion->rotationMatrix, frame->getCameraType()));
}

std::string Gyroscope::toString() const {
    const Transform* transform = getOwner() ? getOwner()->getTransform().get() : nullptr;
    const glm::quat q = transform ? transform->getWorldRotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    const float pitch = std::atan2(2.0f * (q.y * q.z + q.w * q.x), q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z);
    // Rounding can push the sine slightly past 1, for which asin returns NaN, hence the clamp. For
    // a quarter turn about X (w = x = 0.7071) the three lines give pitch 1.5708, yaw 0 and roll 0.
    const float yaw = std::asin(std::clamp(2.0f * (q.w * q.y - q.x * q.z), -1.0f, 1.0f));
    const float roll = std::atan2(2.0f * (q.x * q.y + q.w * q.z), q.w * q.w + q.x * q.x - q.y * q.y - q.z * q.z);
    return Component::toString() + ", worldRotation: X: " + NumberText::fixed(pitch) +
           ", Y: " + NumberText::fixed(yaw) + ", Z: " + NumberText::fixed(roll);
}

void Gyroscope::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    invertRotation_ = context->readBool(Keys::INVERT_ROTATION, false);
    invertOnFrontCamera_ = context->readBool(Keys::INVERT_ON_FRONT_CAMERA, false);
    gyro_->read(context);
}

void Gyroscope::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->writeBool(Keys::INVERT_ROTATION, invertRotation_);
    context->writeBool(Keys::INVERT_ON_FRONT_CAMERA, invertOnFrontCamera_);
    gyro_->write(context);
}

Component* Gyroscope::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new Gyroscope(copyUid(context));
    registerCopy(target, clone);
    clone->invertRotation_ = invertRotation_;
    clone->invertOnFrontCamera_ = invertOnFrontCamera_;
    // The clone's constructor has already made its own helper, so the settings are copied into
    // that one and the two components share no helper.
    clone->gyro_->copy(*gyro_);
    return clone;
}

void Gyroscope::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = Gyroscope;
    binder.beginClass<Self, Component>("Gyroscope", PUBLIC);
    binder.addProperty(
        "invertRotation", [](Self& self) { return self.getInvertRotation(); },
        [](Self& self, bool value) { self.setInvertRotation(value); }, PUBLIC);
    binder.addProperty(
        "invertOnFrontCamera", [](Self& self) { return self.getInvertOnFrontCamera(); },
        [](Self& self, bool value) { self.setInvertOnFrontCamera(value); }, PUBLIC);
    binder.addExternalMethod(
        "setOnGyroscopeInitialized",
        [](Self& self, std::shared_ptr<Scripting::ScriptCallback> callback) {
            using Callback = Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback;
            self.setOnGyroscopeInitialized(Callback::element_type::fromScript(Events::holdScriptFunction(callback)));
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
