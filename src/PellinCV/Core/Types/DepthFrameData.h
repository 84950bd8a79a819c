#pragma once
// One camera's output of one processed frame, and the calibration record.
// Copies share the matrices (which may be the SDK's own buffers, overwritten
// by the next frame); clone makes an independent record.

#include <opencv2/core/mat.hpp>

#include <cstdint>

#include "src/PellinCV/Core/Types/CoreTypes.h"

namespace PellinCV {

struct DepthFrameData {
    std::int32_t frameIndex = 0;
    double timestamp = 0.0;  // seconds
    Core::PrimaryCamera camera = Core::PrimaryCamera::None;
    bool degradedQuality = false;
    Core::CameraData depthCameraData;
    Core::CameraData colorCameraData;
    cv::Mat colorImage;     // 8-bit, 3 channels
    cv::Mat matchingImage;  // as prepared for stereo matching
    cv::Mat depth;          // float
    cv::Mat disparity;      // float pixels, absolute value
    cv::Mat confidence;     // float
    cv::Mat alignmentComp;  // 3 x 3 float, normalised coordinates
    double alignmentAngles[3] = {};
    double imuAngles[3] = {};

    DepthFrameData clone() const;
    // A clone with 16-bit depth, 16-bit disparity in 1/16 pixel (at least 1)
    // and 8-bit confidence in 1/15 steps, ready to be written as PNGs.
    DepthFrameData prepareForStorage() const;
};

struct CalibrationData {
    float clbVersion = 0.0f;
    float fovX = 0.0f;  // degrees
    float fovY = 0.0f;
    Depth::FactoryCalibrationData factoryData;
    cv::Mat leftLut, rightLut;                ///< normalised positions in the input image
    cv::Mat leftInverseLut, rightInverseLut;  ///< normalised positions in the extended crop
    cv::Mat leftAlignmentComp, rightAlignmentComp;
};

}  // namespace PellinCV
