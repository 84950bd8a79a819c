/*
 * Keeps one rotation and its 3x3 covariance, moved by gyroscope samples and pulled back by the
 * other two sensors. The first usable acceleration sets the tilt outright and the first usable
 * field after it sets the heading; later ones are weighted Kalman corrections. Magnetometer
 * samples are ignored until gravity is known. Each change of the state leaves its rotation in
 * m_lastMotion, which the covariance update then consumes, so these steps must stay in that order.
 */
#include "src/PellinCV/Depth/ImuSensorFusion/OrientationEKF.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>

#include "src/PellinCV/Depth/ImuSensorFusion/SO3Util.h"

namespace PellinCV::ImuSensorFusion {

using SO3::apply;
using SO3::mul;

namespace {

constexpr double LONG_GAP = 0.03999999910593033;  // single-precision 0.04
constexpr double FALLBACK_STEP = 0.01;
constexpr double STEP_KEEP = 0.95;
// Exactly 1.0 - 0.95 in double arithmetic, so the two weights add up to one.
constexpr double STEP_TAKE = 0.050000000000000044;
constexpr int STEP_VALID_AFTER = 10;
constexpr double JACOBIAN_DELTA = 1e-7;
constexpr double INITIAL_COVARIANCE = 25.0;
constexpr double MAG_NOISE = 0.0625;
constexpr double ACCELERATION_NOISE = 0.5625;
constexpr double SIGMA_FLOOR = 0.75;
constexpr double SIGMA_CAP = 7.0;
constexpr double NORM_CHANGE_SCALE = 0.15;
constexpr double NORM_CHANGE_GAIN = 6.25;
constexpr double DEGREES_PER_RADIAN = 57.29577951308232;
constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;
constexpr double LEVEL_LIMIT = 0.1;

// A zero or non-finite vector has no direction: the filter would turn NaN for good.
bool usable(const glm::dvec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && glm::dot(v, v) > 0.0;
}

}  // namespace

OrientationEKF::OrientationEKF() { reset(); }

void OrientationEKF::reset() {
    m_state = glm::dmat3(1.0);
    m_lastMotion = glm::dmat3(1.0);
    m_covariance = glm::dmat3(INITIAL_COVARIANCE);
    m_processNoise = glm::dmat3(1.0);
    m_magNoise = glm::dmat3(MAG_NOISE);
    m_accelerationNoise = glm::dmat3(ACCELERATION_NOISE);
    m_innovationCovariance = glm::dmat3(0.0);
    m_jacobian = glm::dmat3(0.0);
    m_gain = glm::dmat3(0.0);
    m_innovation = m_measurement = m_predicted = m_motion = m_correction = glm::dvec3(0.0);
    m_down = glm::dvec3(0.0, 0.0, 9.81);
    m_north = glm::dvec3(0.0, 1.0, 0.0);
    // Zero stands for no previous sample: the next gyroscope sample then only records its time and
    // rate.
    m_lastGyroTime = 0.0;
    m_alignedToGravity = false;
    m_alignedToNorth = false;
}

double OrientationEKF::getHeadingDegrees() const {
    // Row 2 of the state is the sensor's z axis in world coordinates. When it is nearly vertical
    // its horizontal part gives no usable heading, and 0 is returned. With x = 1, y = 0 the
    // heading is -90, wrapped to 270.
    const double x = m_state[2][0], y = m_state[2][1];
    if (std::sqrt(x * x + y * y) < LEVEL_LIMIT)
        return 0.0;
    double heading = -90.0 - std::atan2(y, x) * DEGREES_PER_RADIAN;
    if (heading < 0.0)
        heading += 360.0;
    if (heading >= 360.0)
        heading -= 360.0;
    return heading;
}

void OrientationEKF::setHeadingDegrees(double degrees) {
    // The turn is about the world's vertical axis, applied on the world side, so the tilt is kept.
    // Near vertical the current heading reads as 0 and the full angle is applied.
    const double delta = (degrees - getHeadingDegrees()) * RADIANS_PER_DEGREE;
    const double c = std::cos(delta), s = std::sin(delta);
    glm::dmat3 z(1.0);
    z[0][0] = c, z[0][1] = -s, z[1][0] = s, z[1][1] = c;
    m_state = mul(m_state, z);
}

glm::mat4 OrientationEKF::getMatrix() const {
    glm::mat4 out(1.0f);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[c][r] = static_cast<float>(m_state[r][c]);
    return out;
}

glm::dmat4 OrientationEKF::getPredictedGLMatrix(double seconds) const {
    const glm::dmat3 e = mul(SO3Util::so3FromMu(-seconds * m_lastGyroRate), m_state);
    glm::dmat4 out(1.0);
    // Element [4 r + c] is E(r, c): storage index 4 col + row of glm.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = e[r][c];
    return out;
}

void OrientationEKF::processGyro(const glm::dvec3& rate, double time) {
    if (m_lastGyroTime != 0.0) {
        double dt = time - m_lastGyroTime;
        // A step over 0.04 s is not integrated at its full length, and it stays out of the average
        // so that a dropout cannot stretch the later substitute steps.
        if (dt > LONG_GAP)
            dt = m_timestepValid ? m_filteredTimestep : FALLBACK_STEP;
        else
            filterGyroTimestep(dt);
        // The state maps world to sensor, so a turn of the device appears as the opposite turn of
        // the world, multiplied on the sensor side.
        m_motion = -dt * rate;
        m_lastMotion = SO3Util::so3FromMu(m_motion);
        m_state = mul(m_lastMotion, m_state);
        updateCovariancesAfterMotion();
        m_covariance += (dt * dt) * m_processNoise;
    }
    m_lastGyroTime = time;
    m_lastGyroRate = rate;
}

void OrientationEKF::filterGyroTimestep(double step) {
    if (!m_timestepFilterStarted) {
        m_filteredTimestep = step;
        m_timestepCount = 1;
        m_timestepFilterStarted = true;
        return;
    }
    m_filteredTimestep = STEP_KEEP * m_filteredTimestep + STEP_TAKE * step;
    ++m_timestepCount;
    // The first step only seeds the average; the eleventh is the first to make the count exceed
    // ten.
    m_timestepValid = m_timestepCount > STEP_VALID_AFTER;
}

void OrientationEKF::updateCovariancesAfterMotion() {
    m_covariance = mul(mul(m_lastMotion, m_covariance), glm::transpose(m_lastMotion));
    // Back to identity, so a repeated call cannot rotate the covariance twice.
    m_lastMotion = glm::dmat3(1.0);
}

void OrientationEKF::updateAccelerationCovariance(double norm) {
    const double change = std::abs(norm - m_previousAccelerationNorm);
    m_previousAccelerationNorm = norm;
    m_averageNormChange = 0.5 * change + 0.5 * m_averageNormChange;
    // Steady readings leave sigma at 0.75; shaking raises it, so accelerations that are not pure
    // gravity count for less. An average change of 0.15 already gives 0.75 + 6.25 = 7, the cap,
    // and a variance of 49.
    const double sigma =
        std::min(SIGMA_CAP, SIGMA_FLOOR + (m_averageNormChange / NORM_CHANGE_SCALE) * NORM_CHANGE_GAIN);
    m_accelerationNoise = glm::dmat3(sigma * sigma);
}

glm::dvec3 OrientationEKF::accelerationObservationFunctionForNumericalJacobian(const glm::dmat3& rotation) {
    // Overwrites m_predicted on every call. The returned rotation vector leads from the predicted
    // to the measured direction and is zero when they agree.
    m_predicted = apply(rotation, m_down);
    return SO3Util::muFromSO3(SO3Util::so3FromTwoVecN(m_predicted, m_measurement));
}

void OrientationEKF::processAcceleration(const glm::dvec3& acceleration, double) {
    if (!usable(acceleration))
        return;
    m_measurement = acceleration;
    updateAccelerationCovariance(glm::length(acceleration));
    if (!m_alignedToGravity) {
        // Only the tilt is determined here, the turn about the vertical is arbitrary. A reading of
        // (0, 0, 9.81) gives the identity.
        m_state = SO3Util::so3FromTwoVecN(m_down, m_measurement);
        m_alignedToGravity = true;
        return;
    }
    m_innovation = accelerationObservationFunctionForNumericalJacobian(m_state);
    // Each pass turns the state slightly about one sensor axis and stores the drop of the residual
    // per radian as a column. Taking the old residual minus the new one gives the sign that makes
    // the correction shrink it.
    for (int k = 0; k < 3; ++k) {
        glm::dvec3 delta(0.0);
        delta[k] = JACOBIAN_DELTA;
        const glm::dvec3 v =
            accelerationObservationFunctionForNumericalJacobian(mul(SO3Util::so3FromMu(delta), m_state));
        const glm::dvec3 column = (m_innovation - v) * (1.0 / JACOBIAN_DELTA);
        for (int r = 0; r < 3; ++r)
            m_jacobian[r][k] = column[r];
    }
    const glm::dmat3 ht = glm::transpose(m_jacobian);
    // A turn about gravity does not change the residual, so the first term alone is close to
    // singular; the added noise makes the inverse possible.
    m_innovationCovariance = mul(mul(m_jacobian, m_covariance), ht) + m_accelerationNoise;
    m_gain = mul(mul(m_covariance, ht), glm::inverse(m_innovationCovariance));
    m_correction = apply(m_gain, m_innovation);
    m_covariance = mul(glm::dmat3(1.0) - mul(m_gain, m_jacobian), m_covariance);
    m_lastMotion = SO3Util::so3FromMu(m_correction);
    m_state = mul(m_lastMotion, m_state);
    updateCovariancesAfterMotion();
}

glm::dvec3 OrientationEKF::magObservationFunctionForNumericalJacobian(const glm::dmat3& rotation) {
    m_predicted = apply(glm::transpose(rotation), m_north);
    return SO3Util::muFromSO3(SO3Util::so3FromTwoVecN(m_predicted, m_measurement));
}

void OrientationEKF::processMag(const glm::dvec3& field, double) {
    if (!m_alignedToGravity || !usable(field))
        return;
    const glm::dvec3 u = field / glm::length(field);
    const glm::dvec3 down(m_state[2][0], m_state[2][1], m_state[2][2]);
    if (!usable(glm::cross(u, down)))
        return;  // a vertical field has no horizontal direction
    const glm::dvec3 p = glm::normalize(glm::cross(u, down));
    // The two cross products strip the part of the field along `down`, so its dip has no
    // influence. With down = (0, 0, 1), a field (0, 30, -40) becomes (0, 1, 0).
    m_measurement = glm::normalize(glm::cross(down, p));
    if (!m_alignedToNorth) {
        // The first field is taken at full weight, with no gain.
        m_innovation = magObservationFunctionForNumericalJacobian(m_state);
        m_lastMotion = SO3Util::so3FromMu(m_innovation);
        m_state = mul(m_state, m_lastMotion);
        updateCovariancesAfterMotion();
        m_alignedToNorth = true;
        return;
    }
    m_innovation = magObservationFunctionForNumericalJacobian(m_state);
    for (int k = 0; k < 3; ++k) {
        glm::dvec3 delta(0.0);
        delta[k] = JACOBIAN_DELTA;
        const glm::dvec3 v = magObservationFunctionForNumericalJacobian(mul(m_state, SO3Util::so3FromMu(delta)));
        const glm::dvec3 row = (m_innovation - v) * (1.0 / JACOBIAN_DELTA);
        // Derivatives go into rows here, the transpose of the accelerometer's layout. The products
        // below are mirrored to match: m_gain holds the transposed gain and is turned back before
        // use. The correction is likewise applied on the right of the state, the side that was
        // perturbed.
        for (int c = 0; c < 3; ++c)
            m_jacobian[k][c] = row[c];
    }
    const glm::dmat3 ht = glm::transpose(m_jacobian);
    m_innovationCovariance = mul(mul(ht, m_covariance), m_jacobian) + m_magNoise;
    m_gain = mul(mul(glm::inverse(m_innovationCovariance), ht), m_covariance);
    m_correction = apply(glm::transpose(m_gain), m_innovation);
    m_covariance = mul(m_covariance, glm::dmat3(1.0) - mul(m_jacobian, m_gain));
    m_lastMotion = SO3Util::so3FromMu(m_correction);
    m_state = mul(m_state, m_lastMotion);
    updateCovariancesAfterMotion();
}

}  // namespace PellinCV::ImuSensorFusion
