/*
 * Blends each sample into a running vector with a gain taken from the elapsed time, so uneven
 * sample spacing is accounted for.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/LowPassFilter.h"

namespace PellinCV::ImuSensorFusion {

LowPassFilter::LowPassFilter(double cutoffHz) : m_timeConstant(1.0 / (6.283185307179586 * cutoffHz)) {}

void LowPassFilter::addWeightedSample(const glm::dvec3& sample, double timestamp, double weight) {
    const int previous = m_count++;
    if (previous == 0) {
        m_filtered = sample;
    } else {
        const double d = (timestamp - m_lastTimestamp) * weight;
        // A 1 Hz cutoff has a time constant of 0.159 s, so a 1 s step takes 0.863 of the new
        // sample.
        const double alpha = d / (m_timeConstant + d);
        m_filtered = alpha * sample + (1.0 - alpha) * m_filtered;
    }
    m_lastTimestamp = timestamp;
}

}  // namespace PellinCV::ImuSensorFusion
