/*
 * Makes independent copies of a frame record and, from such a copy, the integer form in which it
 * is stored, so shared engine buffers are never converted in place.
 */
#include "src/PellinCV/Core/Types/DepthFrameData.h"

namespace PellinCV {

namespace {

constexpr double DISPARITY_STEPS = 16.0;
constexpr double CONFIDENCE_STEPS = 15.0;
constexpr double LEAST_DISPARITY = 1.0;  // 0 would read as "no value"

}  // namespace

DepthFrameData DepthFrameData::clone() const {
    DepthFrameData out;
    out.frameIndex = frameIndex;
    out.timestamp = timestamp;
    out.camera = camera;
    out.degradedQuality = degradedQuality;
    out.depthCameraData = depthCameraData;
    out.colorCameraData = colorCameraData;
    colorImage.copyTo(out.colorImage);
    matchingImage.copyTo(out.matchingImage);
    depth.copyTo(out.depth);
    disparity.copyTo(out.disparity);
    confidence.copyTo(out.confidence);
    alignmentComp.copyTo(out.alignmentComp);
    for (int i = 0; i < 3; ++i) {
        out.alignmentAngles[i] = alignmentAngles[i];
        out.imuAngles[i] = imuAngles[i];
    }
    return out;
}

DepthFrameData DepthFrameData::prepareForStorage() const {
    DepthFrameData out = clone();
    // Conversion to 16 bits rounds and saturates, so depths above 65535 are stored as 65535.
    if (!out.depth.empty())
        out.depth.convertTo(out.depth, CV_16U);
    if (!out.disparity.empty()) {
        cv::Mat scaled;
        out.disparity.convertTo(scaled, CV_32F, DISPARITY_STEPS, 0.5);
        // The floor is applied while the values are still float: a disparity of 0 is 0.5 after
        // scaling and is raised to 1.
        scaled.setTo(LEAST_DISPARITY, scaled < LEAST_DISPARITY);
        scaled.convertTo(out.disparity, CV_16U);
    }
    if (!out.confidence.empty())
        out.confidence.convertTo(out.confidence, CV_8U, CONFIDENCE_STEPS, 0.5);
    return out;
}

}  // namespace PellinCV
