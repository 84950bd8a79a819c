/*
 * Converts raw sensor counts to core units, and turns a whole recording into Euler angles. For the
 * latter, the factory bias is taken off the gyroscope samples, a fusion system built for that one
 * call produces quaternions, and each of these is split into angles, rebuilt as a quaternion,
 * multiplied by the factory alignment and split again. Nothing is kept between calls.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/ImuUtils.h"

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ImuSensorFusion/FactoryImuCalibration.h"

namespace PellinCV::ImuSensorFusion::Utils {

namespace {

constexpr double DEGREES_TO_RADIANS = 0.017453292519943295;
constexpr double GYRO_COUNTS_PER_DEGREE = 32.8;
constexpr double ACCELEROMETER_G_PER_COUNT = 0.00006103515625;  // 1 / 16384
constexpr double MS_TO_SECONDS = 0.001;

struct Quaternion {
    double w, x, y, z;
};

Quaternion hamilton(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

}  // namespace

ImuFrame transformGyroDataToCore(double timeMs, const double raw[3]) {
    ImuFrame f;
    f.timestamp = timeMs * MS_TO_SECONDS;
    // Taking y as x and minus x as y is a quarter turn about z, so handedness is kept; the
    // accelerometer uses the same mapping, which keeps both sensors in one frame. Raw 328 on the
    // first axis is 10 degrees per second and gives y = -0.1745.
    f.x = static_cast<float>(raw[1] * DEGREES_TO_RADIANS / GYRO_COUNTS_PER_DEGREE);
    f.y = static_cast<float>(raw[0] * DEGREES_TO_RADIANS / (-GYRO_COUNTS_PER_DEGREE));
    f.z = static_cast<float>(raw[2] * DEGREES_TO_RADIANS / GYRO_COUNTS_PER_DEGREE);
    return f;
}

ImuFrame transformAccelerometerDataToCore(double timeMs, const double raw[3]) {
    ImuFrame f;
    f.timestamp = timeMs * MS_TO_SECONDS;
    f.x = static_cast<float>(raw[1] * ACCELEROMETER_G_PER_COUNT);
    f.y = static_cast<float>(raw[0] * -ACCELEROMETER_G_PER_COUNT);
    f.z = static_cast<float>(raw[2] * ACCELEROMETER_G_PER_COUNT);
    return f;
}

std::vector<ImuFrame> extractEulerAngles(const ImuDataRaw& raw, const Depth::FactoryCalibrationData& factory) {
    ImuDataRaw copy = raw;
    const FactoryImuCorrection correction = processFactoryCalibration(factory);
    const double* b = correction.gyroBias;
    if (b[0] != 0.0 || b[1] != 0.0 || b[2] != 0.0)
        for (ImuFrame& g : copy.gyroscope) {
            g.x = static_cast<float>(static_cast<double>(g.x) - b[0]);
            g.y = static_cast<float>(static_cast<double>(g.y) - b[1]);
            g.z = static_cast<float>(static_cast<double>(g.z) - b[2]);
        }
    // A new system per recording means no bias or orientation leaks in from an earlier one. The
    // synchronous run has filled the output by the next line; a refused batch leaves it empty, and
    // so is the result.
    System system;
    (void)system.process(copy, true);
    // The alignment is stored x, y, z, w; the negated vector part makes this its inverse rotation.
    const Quaternion fc{correction.alignmentRotation[3], -correction.alignmentRotation[0],
                        -correction.alignmentRotation[1], -correction.alignmentRotation[2]};
    std::vector<ImuFrame> out;
    out.reserve(system.getProcessedImuData().size());
    for (const ProcessedImuFrame& p : system.getProcessedImuData()) {
        const float x = p.quaternion[0], y = p.quaternion[1], z = p.quaternion[2], w = p.quaternion[3];
        const float a1 = std::atan2(2.0f * (y * z - x * w), w * w - x * x - y * y + z * z);
        // Rounding can push the argument just past 1, where asin would return NaN; hence the
        // clamp.
        const float a2 = -std::asin(std::clamp(-2.0f * (x * z + y * w), -1.0f, 1.0f));
        const float a3 = -std::atan2(2.0f * (x * y - z * w), w * w + x * x - y * y - z * z);
        const double hp = -static_cast<double>(a1) / 2.0, hq = -static_cast<double>(a2) / 2.0,
                     hr = -static_cast<double>(a3) / 2.0;
        const double cp = std::cos(hp), sp = std::sin(hp), cq = std::cos(hq), sq = std::sin(hq), cr = std::cos(hr),
                     sr = std::sin(hr);
        // Rebuilt from the negated angles, in the order that the second split undoes: with an
        // identity alignment the frame gets a1, a2, a3 back. A quarter turn about x has a1 =
        // -pi/2, e = (0.707, 0.707, 0, 0) and x = -pi/2 again.
        const Quaternion e{cp * cq * cr + sp * sq * sr, sp * cq * cr - cp * sq * sr, cp * sq * cr + sp * cq * sr,
                           cp * cq * sr - sp * sq * cr};
        const Quaternion g = hamilton(e, fc);
        ImuFrame frame;
        frame.timestamp = p.timestamp;
        frame.x = static_cast<float>(
            -std::atan2(2.0 * (g.y * g.z + g.w * g.x), g.w * g.w - g.x * g.x - g.y * g.y + g.z * g.z));
        frame.y = static_cast<float>(-std::asin(std::clamp(-2.0 * (g.x * g.z - g.w * g.y), -1.0, 1.0)));
        frame.z = static_cast<float>(
            -std::atan2(2.0 * (g.x * g.y + g.w * g.z), g.w * g.w + g.x * g.x - g.y * g.y - g.z * g.z));
        out.push_back(frame);
    }
    return out;
}

}  // namespace PellinCV::ImuSensorFusion::Utils
