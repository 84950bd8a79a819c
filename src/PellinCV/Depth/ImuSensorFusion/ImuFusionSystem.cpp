/*
 * Merges a batch's sample streams in time order and drives two estimators with them: one learns
 * the gyroscope offset, the other turns the corrected rate into an orientation. The first samples
 * go through the bias estimator alone, then the whole batch is replayed through both. The
 * synchronous and the threaded call end in the same batch routine, which rewrites the vector that
 * the getter returns by reference, so batches on one object must not overlap.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/ImuFusionSystem.h"

#include <glm/mat4x4.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ImuSensorFusion/GyroBiasEstimator.h"
#include "src/PellinCV/Depth/ImuSensorFusion/OrientationEKF.h"

namespace PellinCV::ImuSensorFusion {

namespace {

constexpr double STANDARD_GRAVITY = 9.80665;
constexpr std::size_t WARM_UP_SAMPLES = 100;

glm::dvec3 vectorOf(const ImuFrame& f) { return glm::dvec3(f.x, f.y, f.z); }

// The state's quaternion, conjugated: sensor frame to world frame.
void quaternionOf(const glm::mat4& m, float out[4]) {
    const auto s = [&](int r, int c) { return m[c][r]; };
    // Each entry is four times one squared component (w, x, y, z) minus one. The squares sum to
    // one, so the largest entry is at least 0 and v at least 0.5, which keeps the division below
    // away from zero. The identity gives 3, -1, -1, -1, hence v = 1 and the result 0, 0, 0, 1.
    const float t[4] = {s(0, 0) + s(1, 1) + s(2, 2), s(0, 0) - s(1, 1) - s(2, 2), s(1, 1) - s(0, 0) - s(2, 2),
                        s(2, 2) - s(0, 0) - s(1, 1)};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (t[i] > t[best])
            best = i;
    const float v = std::sqrt(t[best] + 1.0f) * 0.5f;
    const float k = 0.25f / v;
    float w = 0, x = 0, y = 0, z = 0;
    switch (best) {
        case 0: w = v, x = (s(2, 1) - s(1, 2)) * k, y = (s(0, 2) - s(2, 0)) * k, z = (s(1, 0) - s(0, 1)) * k; break;
        case 1: w = (s(2, 1) - s(1, 2)) * k, x = v, y = (s(1, 0) + s(0, 1)) * k, z = (s(0, 2) + s(2, 0)) * k; break;
        case 2: w = (s(0, 2) - s(2, 0)) * k, x = (s(1, 0) + s(0, 1)) * k, y = v, z = (s(2, 1) + s(1, 2)) * k; break;
        default: w = (s(1, 0) - s(0, 1)) * k, x = (s(0, 2) + s(2, 0)) * k, y = (s(2, 1) + s(1, 2)) * k, z = v; break;
    }
    out[0] = -x;
    out[1] = -y;
    out[2] = -z;
    out[3] = w;
}

}  // namespace

class System::Impl : public std::enable_shared_from_this<System::Impl> {
public:
    bool runBatch(const ImuDataRaw& data);

    std::vector<ProcessedImuFrame> output;
    GyroBiasEstimator bias;
    OrientationEKF filter;
};

bool System::Impl::runBatch(const ImuDataRaw& data) {
    const auto& a = data.accelerometer;
    const auto& g = data.gyroscope;
    const auto& m = data.magnetometer;
    if (g.empty() || a.empty())
        return false;
    // The filter is left out of this pass, so the first rate it gets can already carry a
    // correction. A batch of 40 gyroscope samples warms up on 40.
    const std::size_t warmUp = std::min(WARM_UP_SAMPLES, g.size());
    std::size_t j = 0;
    for (std::size_t i = 0; i < warmUp; ++i) {
        for (; j < a.size() && a[j].timestamp <= g[i].timestamp; ++j)
            bias.processAccelerometer(vectorOf(a[j]) * STANDARD_GRAVITY, a[j].timestamp);
        bias.processGyroscope(vectorOf(g[i]), g[i].timestamp);
    }
    output.clear();
    output.reserve(g.size());
    float latest[3] = {0.0f, 0.0f, 0.0f};
    std::size_t i = 0, k = 0;
    j = 0;
    while (i < g.size()) {
        // At equal timestamps the accelerometer goes first, then the magnetometer, then the
        // gyroscope, so a frame reflects the readings up to its own time. Readings later than the
        // last gyroscope sample are not consumed.
        if (j < a.size() && a[j].timestamp <= g[i].timestamp) {
            const glm::dvec3 acceleration = vectorOf(a[j]) * STANDARD_GRAVITY;
            filter.processAcceleration(acceleration, a[j].timestamp);
            bias.processAccelerometer(acceleration, a[j].timestamp);
            latest[0] = a[j].x, latest[1] = a[j].y, latest[2] = a[j].z;
            ++j;
        } else if (k < m.size() && m[k].timestamp <= g[i].timestamp) {
            filter.processMag(vectorOf(m[k]), m[k].timestamp);
            ++k;
        } else {
            bias.processGyroscope(vectorOf(g[i]), g[i].timestamp);
            const glm::dvec3 b = bias.getGyroBias();
            filter.processGyro(vectorOf(g[i]) - b, g[i].timestamp);
            if (filter.isReady()) {
                ProcessedImuFrame frame;
                frame.timestamp = g[i].timestamp;
                quaternionOf(filter.getMatrix(), frame.quaternion);
                std::copy(latest, latest + 3, frame.accelerometer);
                output.push_back(frame);
            }
            ++i;
        }
    }
    return true;
}

System::System() : m_impl(std::make_shared<Impl>()) {}

System::~System() = default;

std::future<bool> System::process(const ImuDataRaw& data, bool synchronous) {
    std::weak_ptr<Impl> self = m_impl->weak_from_this();
    if (self.expired())
        throw std::bad_weak_ptr();
    if (synchronous) {
        // Capturing by reference holds because the task finishes before this call returns; the
        // threaded branch can outlive the caller's data and takes a copy.
        std::packaged_task<bool()> task([self, &data] {
            const std::shared_ptr<Impl> impl = self.lock();
            return impl ? impl->runBatch(data) : false;
        });
        std::future<bool> result = task.get_future();
        task();
        return result;
    }
    return std::async(std::launch::async, [self, copy = data] {
        // The lock keeps the implementation alive for the whole batch; if it was gone before the
        // thread got here, the result is false.
        const std::shared_ptr<Impl> impl = self.lock();
        return impl ? impl->runBatch(copy) : false;
    });
}

const std::vector<ProcessedImuFrame>& System::getProcessedImuData() const { return m_impl->output; }

}  // namespace PellinCV::ImuSensorFusion
