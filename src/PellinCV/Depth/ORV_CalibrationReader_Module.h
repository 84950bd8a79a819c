#pragma once
// Loads the device's factory calibration on the first frame and publishes
// it in the frame record: the header, both cameras' forward (and on request
// inverse) rectification tables, the two rectified cameras and the
// transforms from each rectified image into its extended board crop.
// A caller's buffer wins over a calibration file, a file over the
// per-device folder "<path>/Tarnwick_<ID>/tarnwick.clb".

#include <array>
#include <string>
#include <vector>

#include <opencv2/core/matx.hpp>

#include "src/PellinCV/Depth/ORVCalibData.h"
#include "src/PellinCV/Depth/ORVModule.h"

namespace ORV_STEREO {

class ORVCommonStereoData;
struct ORVTransformedCameraModel;

namespace CalibrationReader {
constexpr int PARAM_DEV_MODE = 0;
constexpr int PARAM_RECTIFIED_WIDTH = 1;
constexpr int PARAM_INPUT_WIDTH = 2;
constexpr int PARAM_INPUT_HEIGHT = 3;
constexpr int PARAM_ZOOM = 4;
constexpr double OLDEST_VERSION = 1.9999;
}  // namespace CalibrationReader

// K_ext R K_cam^-1 of the record's alignment model: the camera's rectified
// pixels to the pixels of its extended board crop (the published header's
// extended camera).
cv::Matx33f rectifiedToExtendedTransform(const ORVCommonStereoData& data, const ORVTransformedCameraModel& camera,
                                         bool left);
// Gives `camera` the extended camera's intrinsics.
void ConfigureExtendedCamera(const ORVCommonStereoData& data, ORVTransformedCameraModel& camera, bool left);

class ORV_CalibrationReader_Module : public ORVModule {
public:
    // `bytes` (may be null) of `byteCount` bytes is copied and wins over the
    // path; the device ID is kept only with `useDeviceId`.
    ORV_CalibrationReader_Module(const std::string& name, const std::string& deviceId, const std::string& videoName,
                                 const std::string& calibrationPath, bool useDeviceId, const std::string& metadataPath,
                                 bool photoMode, const unsigned char* bytes, int byteCount, bool inverseTables);

    // Throws std::runtime_error "Null common data pointer received" for a
    // record that is not a stereo record; false while no calibration could
    // be read (retried on the next frame).
    bool ProcessFrame(ORVCommonData* data) override;
    // DevModeEnable, RectifiedWidth, OverrideInputWidth, OverrideInputHeight
    // and ZoomRatio (> 0); false for any other id.
    bool SetParam(int id, const void* value) override;

    bool ReadCalibration();
    void OverrideDefaultParams();
    bool SetupCameraModels();
    void OverrideInputWidth();
    void OverrideInputHeight();
    void OverrideRectifiedWidth();
    void SetupLeftCamera();
    void SetupRightCamera();
    cv::Matx33f ComputeRectifiedToExtendedLUTTrans(const ORVTransformedCameraModel& camera, bool left) const;

    // The file a read without a buffer opens.
    std::string calibrationFile() const;

    ORVCommonStereoData* commonData = nullptr;
    std::string deviceId;
    std::string videoName;
    std::vector<unsigned char> buffer;
    std::string calibrationPath;
    bool photoMode = false;
    bool inverseTables = false;
    bool pathIsFile = false;
    bool calibrationRead = false;
    ORVCalibHeader header{};

private:
    float slot(int index) const;
    void setSlot(int index, float value);
    void overrideInputSide(int param, int slotIndex, int channel, const char* error);
};

}  // namespace ORV_STEREO
