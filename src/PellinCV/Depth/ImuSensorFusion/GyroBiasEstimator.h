#pragma once
// Learns the gyroscope's constant offset while both sensors have been at
// rest for a while; the bias ramps in between 30 and 130 accepted samples.

#include <glm/vec3.hpp>

#include <memory>

#include "src/PellinCV/Depth/ImuSensorFusion/LowPassFilter.h"

namespace PellinCV::ImuSensorFusion {

class GyroBiasEstimator {
public:
    GyroBiasEstimator();

    void reset();
    void processAccelerometer(const glm::dvec3& acceleration, double timestamp);  // m/s^2
    void processGyroscope(const glm::dvec3& rate, double timestamp);              // rad/s
    void updateGyroBias(const glm::dvec3& rate, double timestamp);
    glm::dvec3 getGyroBias() const;

private:
    struct RestCounter {
        int minimumFrames = 10;
        int consecutiveFrames = 0;
        void append(bool atRest) { consecutiveFrames = atRest ? consecutiveFrames + 1 : 0; }
        bool recentlyAtRest() const { return consecutiveFrames >= minimumFrames; }
    };

    LowPassFilter m_accelerometerFilter{1.0};
    LowPassFilter m_gyroscopeFilter{10.0};
    LowPassFilter m_biasFilter{0.15000000596046448};
    glm::dvec3 m_gyroscopeDeviation{0.0};
    glm::dvec3 m_accelerometerDeviation{0.0};
    RestCounter m_accelerometerRest;
    RestCounter m_gyroscopeRest;
};

}  // namespace PellinCV::ImuSensorFusion
