#pragma once
// The motion of the camera picture between frames as scripts read it: the global flow and
// the flow at a point of the last flow field, and whether the optical-flow tracker
// compensates for the device's own motion.

#include <glm/vec2.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/ScriptObjects/AbstractData.h"

namespace BV {
class OpticalFlowProvider;
class TrackingData;
struct TrackingParameters;
}  // namespace BV

namespace BV::Diorel::Components {

class OpticalFlow final : public AbstractData {
public:
    static constexpr std::string_view typeNameString = "OpticalFlow";

    OpticalFlow();
    ~OpticalFlow() override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || AbstractData::isOfType(name);
    }

    // On from construction; while on, the flow's provider also asks for device motion.
    bool getDeviceMotionCompensationEnabled() const;
    void setDeviceMotionCompensationEnabled(bool enabled);

    // A frame whose two flow maps hold data replaces the field; others keep it.
    void update(const TrackingData* data);
    void updateTrackingParameters(TrackingParameters& parameters) const;
    bool isOpticalFlowTrackingSupported() const;
    // (0, 0) until a field arrives.
    glm::vec2 getGlobalFlow() const;
    // x across and y down, each within [0, 1]; another point throws.
    glm::vec2 getFlowAt(float x, float y) const;

    static void bindScript(Scripting::Binder& binder);

private:
    // The engine's last flow field, owned alone.
    std::unique_ptr<::BV::OpticalFlowProvider> context_;
};

}  // namespace BV::Diorel::Components
