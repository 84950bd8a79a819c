#pragma once
// First-order, time-aware exponential filter on 3-vectors.

#include <glm/vec3.hpp>

namespace PellinCV::ImuSensorFusion {

class LowPassFilter {
public:
    explicit LowPassFilter(double cutoffHz);

    void addSample(const glm::dvec3& sample, double timestamp) { addWeightedSample(sample, timestamp, 1.0); }
    // The step is weighted; a timestamp before the last one is applied as it is.
    void addWeightedSample(const glm::dvec3& sample, double timestamp, double weight);
    glm::dvec3 getFilteredData() const { return m_filtered; }
    int getNumSamples() const { return m_count; }

private:
    double m_timeConstant;
    glm::dvec3 m_filtered{0.0};
    double m_lastTimestamp = 0.0;
    int m_count = 0;
};

}  // namespace PellinCV::ImuSensorFusion
