#pragma once
// Runs one batch of raw IMU samples through the gyroscope bias estimator and
// the orientation filter, one orientation per gyroscope sample once the
// filter found gravity. The estimators carry on from batch to batch.

#include <future>
#include <memory>
#include <vector>

#include "src/PellinCV/Core/Types/CoreTypes.h"

namespace PellinCV::ImuSensorFusion {

// Time-ordered raw samples: accelerometer in g, gyroscope in rad/s (both in
// the core frame), magnetometer in any unit; the fourth is carried along.
struct ImuDataRaw {
    std::vector<ImuFrame> accelerometer;
    std::vector<ImuFrame> gyroscope;
    std::vector<ImuFrame> magnetometer;
    std::vector<ImuFrame> fourth;
};

struct ProcessedImuFrame {
    double timestamp = 0.0;
    float quaternion[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // x, y, z, w: sensor frame to world frame
    float accelerometer[3] = {};                     // latest sample so far, in g
};

class System {
public:
    System();
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Synchronous: runs here, the future is ready on return. Otherwise on a
    // thread of its own over a copy; dropping the future waits for it. False
    // without accelerometer or gyroscope samples (the last output stays).
    std::future<bool> process(const ImuDataRaw& data, bool synchronous);
    // The last completed batch; read only once its future is ready.
    const std::vector<ProcessedImuFrame>& getProcessedImuData() const;

    class Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace PellinCV::ImuSensorFusion
