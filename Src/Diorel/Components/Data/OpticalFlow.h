#pragma once
// The motion of the camera picture between frames as scripts read it. Its one setting so
// far is whether the optical-flow tracker compensates for the device's own motion.

#include <string>
#include <string_view>

#include "Src/Diorel/Components/AbstractData.h"

namespace BV::Diorel::Components {

class OpticalFlow final : public AbstractData {
public:
    static constexpr std::string_view TYPE_NAME = "OpticalFlow";

    ~OpticalFlow() override;
    bool isOfType(const std::string& name) const override { return name == TYPE_NAME || AbstractData::isOfType(name); }
    std::string getTypeName() const override { return std::string(TYPE_NAME); }

    // On from construction; while on, the flow's provider also asks for device motion.
    bool getDeviceMotionCompensationEnabled() const { return deviceMotionCompensation_; }
    void setDeviceMotionCompensationEnabled(bool enabled) { deviceMotionCompensation_ = enabled; }

    static void bindScript(Scripting::Binder& binder);

private:
    bool deviceMotionCompensation_ = true;
};

}  // namespace BV::Diorel::Components
