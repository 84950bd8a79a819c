#pragma once
// The device's attitude and acceleration as scripts read them, latched from the last
// frame with device motion, and the tracker setting that aligns the attitude to north.

#include <string>
#include <string_view>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "Src/Diorel/Components/AbstractData.h"

namespace BV {
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel::Components {

class DeviceMotion final : public AbstractData {
public:
    static constexpr std::string_view TYPE_NAME = "DeviceMotion";

    ~DeviceMotion() override;
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || AbstractData::isOfType(name); }
    std::string getTypeName() const override { return std::string(TYPE_NAME); }

    // The flag follows every frame; the readings only frames with device motion.
    void update(const TrackingData* data);
    void updateTrackingParameters(TrackingParameters& parameters) const;

    bool isDeviceMotionAvailable() const { return available_; }
    glm::vec3 getAcceleration() const { return acceleration_; }
    glm::mat3 getRotationMatrix() const { return rotation_; }
    bool getCompassAligned() const { return compassAligned_; }
    void setCompassAligned(bool aligned) { compassAligned_ = aligned; }

    // Every member at level 50.
    static void bindScript(Scripting::Binder& binder);

private:
    bool available_ = false;
    glm::vec3 acceleration_{0.0f};
    glm::mat3 rotation_{1.0f};
    bool compassAligned_ = false;
    bool hostFlag_ = false;  // never set by lenses
};

}  // namespace BV::Diorel::Components
