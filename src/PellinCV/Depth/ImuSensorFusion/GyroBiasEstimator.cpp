/*
 * Estimates gyroscope bias from samples taken while the device lies still. Each sensor's samples
 * pass through a low-pass filter, and their distance from the filtered value decides whether that
 * sensor counts as resting. Accelerometer samples only maintain their rest count; gyroscope
 * samples also trigger learning once both counts are long enough.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/GyroBiasEstimator.h"

#include <glm/geometric.hpp>

#include <algorithm>

namespace PellinCV::ImuSensorFusion {

namespace {

constexpr double ACCELEROMETER_REST = 0.5;
constexpr double GYROSCOPE_REST = 0.00800000037997961;    // single-precision 0.008
constexpr double FASTEST_BIAS_RATE = 0.3499999940395355;  // single-precision 0.35
constexpr int BIAS_FIRST_SAMPLES = 30;
constexpr double BIAS_RAMP_SAMPLES = 100.0;

}  // namespace

GyroBiasEstimator::GyroBiasEstimator() { reset(); }

void GyroBiasEstimator::reset() {
    // These filter settings repeat the member initialisers in the header; change both together.
    m_accelerometerFilter = LowPassFilter(1.0);
    m_gyroscopeFilter = LowPassFilter(10.0);
    m_biasFilter = LowPassFilter(0.15000000596046448);
    m_gyroscopeDeviation = m_accelerometerDeviation = glm::dvec3(0.0);
    m_accelerometerRest = RestCounter();
    m_gyroscopeRest = RestCounter();
}

void GyroBiasEstimator::processAccelerometer(const glm::dvec3& acceleration, double timestamp) {
    m_accelerometerFilter.addSample(acceleration, timestamp);
    m_accelerometerDeviation = acceleration - m_accelerometerFilter.getFilteredData();
    // A single sample beyond the threshold sets the count back to zero, so rest must be rebuilt
    // from ten consecutive samples.
    m_accelerometerRest.append(glm::length(m_accelerometerDeviation) < ACCELEROMETER_REST);
}

void GyroBiasEstimator::processGyroscope(const glm::dvec3& rate, double timestamp) {
    m_gyroscopeFilter.addSample(rate, timestamp);
    m_gyroscopeDeviation = rate - m_gyroscopeFilter.getFilteredData();
    m_gyroscopeRest.append(glm::length(m_gyroscopeDeviation) < GYROSCOPE_REST);
    if (m_gyroscopeRest.recentlyAtRest() && m_accelerometerRest.recentlyAtRest())
        updateGyroBias(rate, timestamp);
}

// Slow rates count most: 0.07 rad/s weighs (1 - 0.2)² = 0.64, and at 0.35 or above the sample is
// dropped, as is NaN. The rest test is the caller's, not repeated here.
void GyroBiasEstimator::updateGyroBias(const glm::dvec3& rate, double timestamp) {
    const double speed = glm::length(rate);
    if (!(speed < FASTEST_BIAS_RATE))
        return;
    const double w = std::max(0.0, 1.0 - speed / FASTEST_BIAS_RATE);
    // The smoothed rate is learned, while the raw one only sets the weight.
    m_biasFilter.addWeightedSample(m_gyroscopeFilter.getFilteredData(), timestamp, w * w);
}

glm::dvec3 GyroBiasEstimator::getGyroBias() const {
    const int n = m_biasFilter.getNumSamples();
    if (n < BIAS_FIRST_SAMPLES)
        return glm::dvec3(0.0);
    // The factor starts from 0 at 30 samples, so the correction does not jump in: 80 samples give
    // half the bias, 130 or more the whole.
    return m_biasFilter.getFilteredData() * std::min(1.0, (n - BIAS_FIRST_SAMPLES) / BIAS_RAMP_SAMPLES);
}

}  // namespace PellinCV::ImuSensorFusion
