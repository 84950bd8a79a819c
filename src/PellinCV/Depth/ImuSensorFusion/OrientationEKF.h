#pragma once
// Extended Kalman filter of the device orientation on the rotation group:
// the gyroscope rate propagates the state, the accelerometer and the
// magnetometer correct it through numerically differentiated observations.
// The state S rotates the world frame into the sensor frame. Matrices are
// read row by row (see SO3Util.h). One thread, time-ordered samples.

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace PellinCV::ImuSensorFusion {

class OrientationEKF {
public:
    OrientationEKF();

    // Back to not aligned; keeps the time-step filter and the norm history.
    void reset();
    bool isReady() const { return m_alignedToGravity; }
    double getHeadingDegrees() const;
    void setHeadingDegrees(double degrees);
    // Column-major rendering matrix of S.
    glm::mat4 getMatrix() const;
    // Row by row: S turned on by the last rate for `seconds`.
    glm::dmat4 getPredictedGLMatrix(double seconds) const;

    void processGyro(const glm::dvec3& rate, double time);
    void filterGyroTimestep(double step);
    void updateCovariancesAfterMotion();
    void processAcceleration(const glm::dvec3& acceleration, double time);
    void updateAccelerationCovariance(double norm);
    glm::dvec3 accelerationObservationFunctionForNumericalJacobian(const glm::dmat3& rotation);
    void processMag(const glm::dvec3& field, double time);
    glm::dvec3 magObservationFunctionForNumericalJacobian(const glm::dmat3& rotation);

    const glm::dmat3& state() const { return m_state; }
    const glm::dmat3& covariance() const { return m_covariance; }
    const glm::dmat3& accelerationNoise() const { return m_accelerationNoise; }
    double filteredTimestep() const { return m_filteredTimestep; }
    int timestepCount() const { return m_timestepCount; }
    bool timestepValid() const { return m_timestepValid; }

private:
    glm::dmat3 m_state;
    glm::dmat3 m_lastMotion;
    glm::dmat3 m_covariance;
    glm::dmat3 m_processNoise;
    glm::dmat3 m_magNoise;
    glm::dmat3 m_accelerationNoise;
    glm::dmat3 m_innovationCovariance;
    glm::dmat3 m_jacobian;
    glm::dmat3 m_gain;
    glm::dvec3 m_innovation;
    glm::dvec3 m_measurement;
    glm::dvec3 m_predicted;
    glm::dvec3 m_motion;
    glm::dvec3 m_correction;
    glm::dvec3 m_down;
    glm::dvec3 m_north;
    double m_lastGyroTime = 0.0;
    glm::dvec3 m_lastGyroRate{0.0};
    double m_previousAccelerationNorm = 0.0;
    double m_averageNormChange = 0.0;
    double m_filteredTimestep = 0.0;
    bool m_timestepFilterStarted = false;
    int m_timestepCount = 0;
    bool m_timestepValid = true;
    bool m_alignedToGravity = false;
    bool m_alignedToNorth = false;
};

}  // namespace PellinCV::ImuSensorFusion
