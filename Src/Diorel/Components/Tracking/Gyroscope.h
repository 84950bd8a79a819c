#pragma once
// Turns its scene object with the device: the frame's device attitude brought
// into the scene's axes, optionally inverted (always, or on the front camera),
// applied through the gyroscope initialiser's mode (as it is, eased in from the
// authored rotation, or relative to the first reading).

#include <memory>
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/GyroInitializationHelper.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Components {

class Gyroscope final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.Gyroscope";
    static int32_t getVisibility() { return 100; }
    using Mode = Infrastructure::GyroscopeInitialization::GyroscopeInitializationMode;

    Gyroscope();
    explicit Gyroscope(const BV::uid& id);
    ~Gyroscope() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // The base text, then the world rotation's pitch, yaw and roll in radians.
    std::string toString() const override;

    void onAwake() override;
    void onUpdate() override;
    uint32_t getTrackingRequirement() const override;

    void setInvertRotation(bool value) { invertRotation_ = value; }
    bool getInvertRotation() const { return invertRotation_; }
    void setInvertOnFrontCamera(bool value) { invertOnFrontCamera_ = value; }
    bool getInvertOnFrontCamera() const { return invertOnFrontCamera_; }
    // A mode outside None..RelativeRotation is refused with a log.
    void setGyroInitializeMode(Mode mode) { gyro_->setGyroInitializeMode(mode); }
    Mode getGyroInitializeMode() const { return gyro_->getGyroInitializeMode(); }
    // Throws BV::Exception before the component is awake.
    void setOnGyroscopeInitialized(
        Infrastructure::GyroscopeInitialization::GyroInitializationHelper::InitializedCallback callback);

    // The rotation the object takes for a device attitude (column-major) and camera type.
    glm::quat deviceRotation(const glm::mat3& attitude, int32_t cameraType) const;

    static void bindScript(Scripting::Binder& binder);

private:
    bool invertRotation_ = false;
    bool invertOnFrontCamera_ = false;
    std::unique_ptr<Infrastructure::GyroscopeInitialization::GyroInitializationHelper> gyro_;
};

}  // namespace BV::Diorel::Components
