#pragma once
// How a gyroscope-driven scene object takes the device rotation from its first frame on:
// unchanged, blended in from its authored rotation over half a second of scene time, or
// relative to the device orientation of the first frame. The owning component calls it
// on the scene's thread and keeps its mode with the component's data.

#include <cstdint>
#include <memory>

#include <glm/gtc/quaternion.hpp>

#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {
class SceneObject;
}

namespace BV::Diorel::Infrastructure::GyroscopeInitialization {

enum class GyroscopeInitializationMode : int32_t {
    None = 0,
    InterpolateRotation = 1,
    RelativeRotation = 2,
};

namespace GyroConstants {
inline constexpr float BLEND_SECONDS = 0.5f;
inline constexpr const char* MODE_KEY = "GyroInitializeMode";
}  // namespace GyroConstants

class GyroInitializationHelper final : public Serialization::ISerializable {
public:
    // The script's function, queued once at the first update.
    using InitializedCallback = std::shared_ptr<Events::JSStateCallback<Events::EmptyArgNames, void>>;

    GyroInitializationHelper() = default;
    ~GyroInitializationHelper() override;

    // Takes the object's local rotation as the authored one.
    void onStart(SceneObject* object);
    // The first call fixes the reference orientation and queues the script callback.
    void onUpdate(const glm::quat& device);
    glm::quat getRotation(const glm::quat& device) const;

    // Stored as given: a value outside the modes makes the next update (and getRotation)
    // throw.
    void setGyroInitializeMode(GyroscopeInitializationMode mode);
    GyroscopeInitializationMode getGyroInitializeMode() const { return mode_; }
    void setOnGyroscopeInitialized(InitializedCallback callback);
    void copy(const GyroInitializationHelper& other) { mode_ = other.mode_; }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

private:
    glm::quat initialRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::quat firstInverse_{1.0f, 0.0f, 0.0f, 0.0f};
    InitializedCallback onInitialized_;
    GyroscopeInitializationMode mode_ = GyroscopeInitializationMode::None;
    SceneObject* object_ = nullptr;
    bool initialized_ = false;
    float blendTime_ = 0.0f;
};

}  // namespace BV::Diorel::Infrastructure::GyroscopeInitialization
