#pragma once
// The device's attitude and acceleration as scripts read them, latched from the last
// frame with device motion, and the tracker setting that aligns the attitude to north.

#include <string>
#include <string_view>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <memory>

#include "Src/Diorel/ScriptObjects/AbstractData.h"

namespace BV {
class DeviceMotionProvider;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel::Components {

class DeviceMotion final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "DeviceMotion";

    DeviceMotion();
    ~DeviceMotion() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    // The flag follows every frame; the readings only frames with device motion.
    void update(const TrackingData* data);
    void updateTrackingParameters(TrackingParameters& parameters) const;

    bool isDeviceMotionAvailable() const;
    glm::vec3 getAcceleration() const;
    glm::mat3 getRotationMatrix() const;
    bool getCompassAligned() const;
    void setCompassAligned(bool aligned);

    // Every member at level 50.
    static void bindScript(Scripting::Binder& binder);

private:
    // The engine's reading of the device, owned alone.
    std::unique_ptr<::BV::DeviceMotionProvider> context_;
};

}  // namespace BV::Diorel::Components
