#pragma once
// Where the hand box tracker looks for a hand: the crop about its box and the
// quarter turn that makes its direction point up.

#include <opencv2/core/types.hpp>

#include "src/OE/ObjectDetector/HandRegressor.h"

namespace OE::ObjectDetector {

// Normalised to the frame.
struct HandCrop {
    float left, top, right, bottom;
};

// Square in pixels, `expansionRatio` times the box's longer side, scaled down to
// fit the frame and slid inside it.
HandCrop cropAbout(const cv::Rect_<float>& box, float frameWidth, float frameHeight, float expansionRatio);

// The code with which the regressor turns the crop so that `direction` points up.
HandRegressor::RotateFlags rotationFor(const cv::Point3_<float>& direction);

}  // namespace OE::ObjectDetector
