/*
 * Corrects the IMU angles on each frame and turns the two rectified cameras by the alignment
 * angles, once or on every frame as configured. ProcessFrame stores the frame's record in m_data,
 * and the other steps work on that pointer, so they need it set first. The alignment model in the
 * record links the steps: the angles come from a file or are already there, m_bAlignmentChanged
 * says they still have to be applied, and m_bAlignmentBootstrapped lets the IMU correction use
 * them.
 */
#include "src/PellinCV/Depth/ORV_CalibrationAdjuster_Module.h"

#include <sstream>
#include <stdexcept>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVHorizon.h"
#include "src/PellinCV/Depth/ORV_CalibrationReader_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

namespace ORV_STEREO {

using namespace CalibrationAdjuster;

namespace {

// Used for log lines only; the angles themselves stay in radians.
constexpr float DEGREES_PER_RADIAN = 57.29578f;

// Reads three floats from the pointer.
std::string anglesText(const float* a) {
    std::ostringstream text;
    text << "[" << a[0] << ", " << a[1] << ", " << a[2] << "]";
    return text.str();
}

}  // namespace

ORV_CalibrationAdjuster_Module::ORV_CalibrationAdjuster_Module(const std::string& name, const std::string& path,
                                                               bool adjustEveryFrame)
    : ORVModule(name), m_adjFilePath(path), m_adjustEveryFrame(adjustEveryFrame) {
    m_params[PARAM_DEV_MODE] = 0.0f;
    m_params[PARAM_SEPARABLE_DISABLED] = 1.0f;
}

// The value must point to a double, whatever the parameter means.
bool ORV_CalibrationAdjuster_Module::SetParam(int id, const void* value) {
    const float v = static_cast<float>(*static_cast<const double*>(value));
    switch (id) {
        case StereoParams::DevModeEnable:
            m_params[PARAM_DEV_MODE] = v;
            logParameterLine(m_name, id, v);
            return true;
        case StereoParams::SeparableDistortionEnable:
            // Stored inverted: 0 becomes 1, and any other value becomes 0. The log line turns it
            // back, so a setting of 2 is logged as 1.
            m_params[PARAM_SEPARABLE_DISABLED] = v == 0.0f ? 1.0f : 0.0f;
            logParameterLine(m_name, id, 1.0f - m_params[PARAM_SEPARABLE_DISABLED]);
            return true;
        default: return false;
    }
}

bool ORV_CalibrationAdjuster_Module::ProcessFrame(ORVCommonData* data) {
    // The cast gives null both for a null pointer and for a record of another type, so one check
    // covers both.
    m_data = dynamic_cast<ORVCommonStereoData*>(data);
    m_pCommonData = m_data;
    if (m_data == nullptr)
        throw std::runtime_error("Null common data pointer received");
    // Only the first module of the chain stops on termination; a later one still handles the
    // frame.
    if (m_data->m_bTerminate && m_bFirstModule) {
        STEREO_LOG(logDEBUG1) << "Termination signal received";
        return false;
    }
    // Runs even when the calibration is left alone, and uses the alignment angles as they stand
    // before AdjustCalibration may read the file.
    AdjustIMU();
    if (!m_adjusted || m_adjustEveryFrame)
        AdjustCalibration();
    else
        STEREO_LOG(logDEBUG1) << "No need for adjustment";
    return true;
}

bool ORV_CalibrationAdjuster_Module::AdjustIMU() {
    ORVCommonStereoData& d = *m_data;
    // Without IMU data or an alignment, m_imuAngles keeps its values, and that counts as success.
    if (!d.m_bImuValid || !d.m_bAlignmentBootstrapped)
        return true;
    const float* imu = d.m_imuAnglesOrig;
    const float* al = d.m_alignmentModel.eulerAngles;
    // Angles about several axes cannot simply be subtracted, so the rotations are multiplied. The
    // transpose of a rotation is its inverse: if both attitudes are equal, the product is the
    // identity and the adjusted angles are zero.
    const cv::Vec3f adjusted =
        attitudeAngles(attitudeRotation(imu[0], imu[1], imu[2]) * attitudeRotation(al[0], al[1], al[2]).t());
    // The original angles are only read, so running this again on the same record does not add up.
    for (int i = 0; i < 3; ++i)
        d.m_imuAngles[i] = adjusted[i];
    STEREO_LOG(logDEBUG1) << "IMU orig angles =" << anglesText(d.m_imuAnglesOrig);
    STEREO_LOG(logDEBUG1) << "IMU adjusted. Updated angles =" << anglesText(d.m_imuAngles);
    return true;
}

bool ORV_CalibrationAdjuster_Module::loadADJFile(const std::string& path) { return ReadAdj(path, *m_data); }

bool ORV_CalibrationAdjuster_Module::AdjustCalibration() {
    ORVCommonStereoData& d = *m_data;
    // Set before the file is tried, so a missing file is not looked for again on the next frame
    // unless every frame is adjusted.
    m_adjusted = true;
    if (!m_adjFilePath.empty()) {
        if (!loadADJFile(m_adjFilePath)) {
            // Clearing the flag also switches off AdjustIMU. The cameras stay as they are, and
            // true is returned because running on the factory calibration is an accepted outcome.
            d.m_bAlignmentBootstrapped = false;
            STEREO_LOG(logDEBUG1) << "**** adj file not found. Using factory calibration ****";
            return true;
        }
        d.m_bAlignmentChanged = true;
        d.m_bAlignmentBootstrapped = true;
        STEREO_LOG(logDEBUG1) << "**** adj file found ****";
    }
    // With no file path the flag is the only trigger, and it comes with the record. It is cleared
    // once both cameras are done, so the same angles are not applied again on later frames.
    if (d.m_bAlignmentChanged) {
        adjustTransofrmation(true);
        adjustTransofrmation(false);
        d.m_bAlignmentChanged = false;
    } else {
        STEREO_LOG(logDEBUG1) << "Alignment values not updated so no need to adjust";
    }
    return true;
}

void ORV_CalibrationAdjuster_Module::adjustTransofrmation(bool left) {
    ORVCommonStereoData& d = *m_data;
    const float* a = d.m_alignmentModel.eulerAngles;
    STEREO_LOG(logDEBUG1) << "Adjustment angles=";
    STEREO_LOG(logDEBUG1) << "X =" << a[0] * DEGREES_PER_RADIAN << " deg";
    STEREO_LOG(logDEBUG1) << "Y =" << a[1] * DEGREES_PER_RADIAN << " deg";
    STEREO_LOG(logDEBUG1) << "Z =" << a[2] * DEGREES_PER_RADIAN << " deg";
    STEREO_LOG(logDEBUG1) << "polynoms valid =" << (d.m_alignmentModel.usePolynomial ? 1 : 0);
    // The sides turn in opposite directions: an angle of 0.01 gives +0.01 left and -0.01 right,
    // 0.02 between them.
    const float sign = left ? 1.0f : -1.0f;
    ORVTransformedCameraModel& camera = left ? d.m_leftCamera : d.m_rightCamera;
    // The camera must be turned first, because the transform assigned next is computed from it.
    camera.SetRotationMatrixEuler(sign * a[0], sign * a[1], sign * a[2]);
    (left ? d.m_leftHomography : d.m_rightHomography) = rectifiedToExtendedTransform(d, camera, left);
}

}  // namespace ORV_STEREO
