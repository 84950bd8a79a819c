#pragma once
// The factory IMU values of a device calibration file and what they give:
// the gyroscope bias and the IMU-to-jig alignment rotation.

#include <istream>

#include "src/PellinCV/Core/Types/CoreTypes.h"

namespace PellinCV::ImuSensorFusion {

struct FactoryImuCorrection {
    double gyroBias[3] = {};                             // rad/s, core frame
    double alignmentRotation[4] = {0.0, 0.0, 0.0, 1.0};  // unit quaternion x, y, z, w
};

// Nine zeros for a stream in a failed state or a file older than 2.31.
Depth::FactoryCalibrationData readFactoryCalibration(std::istream& stream);
FactoryImuCorrection processFactoryCalibration(const Depth::FactoryCalibrationData& raw);

}  // namespace PellinCV::ImuSensorFusion
