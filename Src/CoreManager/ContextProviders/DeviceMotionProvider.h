#pragma once
// The device's last orientation and acceleration for lens content, kept on
// frames without a new reading, and the lens's wish to align the orientation
// with the compass.

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "Src/CoreManager/ContextProviders/ContextProviderBase.h"

namespace BV {

class DeviceMotionProvider : public ContextProviderBase {
public:
    void updateContext(const TrackingData* data) override;
    // Writes the compass-aligned flag and the second flag into the device-motion entry.
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    // "deviceMotion" 0x20.
    const std::unordered_map<std::string, uint32_t>& getRequestMappings() const override;

    // Read (and, for the compass alignment, written) by the owning component.
    bool dataAvailable = false;
    glm::vec3 acceleration{0.0f};
    glm::mat3 rotationMatrix{1.0f};  // column-major
    bool compassAligned = false;
    // Sent beside the compass alignment; nothing sets it.
    bool secondTrackingFlag = false;
};

}  // namespace BV
