#pragma once
// Raw sensor readings into the core frame and units, and the whole path from
// a recording's raw IMU data to the Euler-angle frames the engine takes.

#include <vector>

#include "src/PellinCV/Core/Types/CoreTypes.h"
#include "src/PellinCV/Depth/ImuSensorFusion/ImuFusionSystem.h"

namespace PellinCV::ImuSensorFusion::Utils {

// Milliseconds and counts (32.8 per degree per second) to seconds and rad/s,
// sensor x and y exchanged, one negated.
ImuFrame transformGyroDataToCore(double timeMs, const double raw[3]);
// Milliseconds and counts (16384 per g) to seconds and g, same exchange.
ImuFrame transformAccelerometerDataToCore(double timeMs, const double raw[3]);

// One Euler-angle frame per gyroscope sample once the filter found gravity,
// corrected by the factory bias and rotation; empty without accelerometer
// or gyroscope samples.
std::vector<ImuFrame> extractEulerAngles(const ImuDataRaw& raw, const Depth::FactoryCalibrationData& factory);

}  // namespace PellinCV::ImuSensorFusion::Utils
