#pragma once
// Applies the alignment correction on top of the factory calibration
// ("Calibration_adjustment"): angles from the `.adj` file or from the
// alignment module turn the left rectified camera by (x, y, z) and the right
// one by their negatives and renew the rectified-to-crop transforms; every
// frame's adjusted IMU angles have the alignment rotation taken out.

#include <string>

#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVCommonStereoData;
struct ORVTransformedCameraModel;

namespace CalibrationAdjuster {
constexpr int PARAM_DEV_MODE = 0;
constexpr int PARAM_SEPARABLE_DISABLED = 1;
}  // namespace CalibrationAdjuster

class ORV_CalibrationAdjuster_Module : public ORVModule {
public:
    ORV_CalibrationAdjuster_Module(const std::string& name, const std::string& adjFilePath, bool adjustEveryFrame);

    // Throws std::runtime_error "Null common data pointer received" for a
    // record that is not a stereo record.
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable and SeparableDistortionEnable (kept inverted).
    bool SetParam(int id, const void* value) override;

    bool AdjustIMU();
    bool AdjustCalibration();
    void adjustTransofrmation(bool left);
    bool loadADJFile(const std::string& path);

    bool adjusted() const { return m_adjusted; }

private:
    ORVCommonStereoData* m_data = nullptr;
    std::string m_adjFilePath;
    bool m_adjusted = false;
    bool m_adjustEveryFrame;
};

}  // namespace ORV_STEREO
