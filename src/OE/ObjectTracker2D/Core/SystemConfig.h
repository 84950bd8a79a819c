#pragma once
// The records that cross the boundary between the system facade and its
// track logic: the frame, the per-update request, the stereo calibration and
// the system configuration ("track_logic_type" and the whole document).

#include <cstdint>
#include <climits>
#include <memory>
#include <opencv2/core/mat.hpp>
#include <optional>
#include <string>
#include <vector>

#include "src/OE/Common/IConfig.h"
#include "src/OE/ObjectTracker2D/Core/Object.h"

namespace OE::ObjectTracker2D {

// Copies share each matrix's data.
struct StereoCalibration {
    cv::Mat leftCameraMatrix;
    cv::Mat leftDistortionCoefficients;
    cv::Mat rightCameraMatrix;
    cv::Mat rightDistortionCoefficients;
    cv::Mat leftToRightRotationVector;
    cv::Mat leftToRightTranslationVector;
};

namespace FrameFormat {
constexpr std::uint8_t RGBA = 0;
constexpr std::uint8_t BGR = 2;
constexpr std::uint8_t NONE = 3;
}  // namespace FrameFormat

struct FrameData {
    cv::Mat image;
    std::uint8_t format = FrameFormat::NONE;
    Quaternion attitude = DefaultAttitude;
    double time = -1.0;
};

struct IUpdateParameters {
    int maxObjects = INT_MAX;
    std::vector<std::shared_ptr<Object>> targetsToAdd;
    std::vector<int> targetIdsToRemove;
};

class SystemConfig : public IConfig {
public:
    // Reads "track_logic_type" (device section over the top level); false when empty.
    bool Load(std::shared_ptr<JsonFileReader> reader, TargetDeviceClass deviceClass) override;

    int frameWidth = 0;
    int frameHeight = 0;
    std::string trackLogicType;
    std::shared_ptr<JsonFileReader> jsonReader;
    std::optional<StereoCalibration> stereoCalibration;
};

}  // namespace OE::ObjectTracker2D
