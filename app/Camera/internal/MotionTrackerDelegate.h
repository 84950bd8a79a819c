#pragma once
// The device-motion answers of a desktop computer, which has no motion
// sensors: one fixed sample (the device standing upright) when updates start,
// nothing afterwards.

#include "Src/Tracking/HostDelegates.h"

namespace VCam {

class MotionTrackerDelegate : public BV::DeviceMotionTrackerDelegate {
public:
    std::int32_t describeSensors() override { return 0; }
    // Calls the callback once, at once.
    void startDeviceMotionUpdates(const Settings* settings, UpdateCallback callback) override;
    void stopDeviceMotionUpdates() override {}
    bool getDeviceMotion(BV::DeviceMotionTrackingData*) override { return false; }
    bool getDeviceMotionAt(BV::Timestamp, BV::DeviceMotionTrackingData* data) override { return getDeviceMotion(data); }
};

}  // namespace VCam
